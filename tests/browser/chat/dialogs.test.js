// The web chat's dialogs about rooms, members and reports in Chromium, against the built site with "/webirc"
// relayed to a scripted network server: rooms found and made (existing or new, as a guest or an account, public or
// private), a room's settings as operator, half-operator and member, invitation links used from another browser,
// what operators and administrators do with a person (server bans for the durations asked), reports and their
// refusals, the drawers at three widths, and every dialog walked with the keyboard alone and checked by axe-core.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { createAccount, eventually, joinAsGuest, openChat, rawUser, screenshot, shellShown, startChat } from './support.js';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/** @type {Awaited<ReturnType<typeof startChat>>} */
let chat;
before(async () => {
  chat = await startChat();
});
after(() => chat?.close());

/** @typedef {import('playwright-core').Page} Page */

/** @param {Page} page */
const title = (page) => page.locator('#conv-title').innerText();
/** @param {Page} page */
const toasts = (page) => page.locator('.toast .toast-text').allInnerTexts();
/** @param {Page} page @param {string} text */
const toastShown = (page, text) => eventually(() => toasts(page), (all) => all.includes(text), `the toast "${text}"`);
/** @param {Page} page @param {string} id */
const isOpen = (page, id) => page.evaluate((i) => /** @type {HTMLDialogElement} */ (document.getElementById(i)).open, id);
/** @param {Page} page @param {string} text */
async function type(page, text) {
  await page.fill('#composer-input', text);
  await page.press('#composer-input', 'Enter');
}
/** The scripted network's record of a room. @param {string} name */
const room = (name) => chat.irc.network.channel(name);
/** @param {string} name @param {string} nick @returns {string | undefined} the member's rank symbols */
const rankOf = (name, nick) => {
  const channel = room(name);
  const user = chat.irc.network.user(nick);
  return channel && user ? channel.members.get(user) : undefined;
};

/** @param {Page} page @param {string} name */
async function signIn(page, name) {
  await createAccount(chat.irc, name, `${name}-password`);
  await openChat(page, chat.base + '/chat/');
  await page.click('#tab-login');
  await page.fill('#account', name);
  await page.fill('#password', `${name}-password`);
  await page.click('#join-submit');
  await shellShown(page);
  await eventually(() => page.locator('#me-kind').innerText(), 'signed in');
}

/** @param {Page} page @param {string} name @param {'public' | 'private'} kind */
async function createRoom(page, name, kind) {
  await page.click('#newroom-btn');
  await page.fill('#newroom-name', name);
  await page.check(`#newroom-${kind}`);
  await page.click('#newroom-form button[type="submit"]');
  await eventually(() => isOpen(page, 'newroom-dialog'), false);
}

/** @param {Page} page @param {string} nick */
async function openMember(page, nick) {
  await page.locator('#member-list .member', { has: page.locator('.member-nick', { hasText: new RegExp(`^${nick}$`) }) }).click();
  await eventually(() => isOpen(page, 'member-dialog'), true);
  assert.equal(await page.locator('#member-heading').innerText(), nick);
}

/** @param {Page} page @param {string} label */
const memberAction = (page, label) => page.locator('#member-actions button', { hasText: new RegExp(`^${label}$`) }).click();

test('New room: existing or new, as a guest or an account, public or private', async () => {
  const { page: guest, errors: guestErrors } = await chat.newPage();
  await openChat(guest, chat.base + '/chat/');
  await joinAsGuest(guest, 'maker');
  const { page: member, errors: memberErrors } = await chat.newPage();
  await signIn(member, 'keeper');
  const owner = await rawUser(chat.irc, 'gamer');
  owner.send('JOIN #games', 'TOPIC #games :Board games');
  await owner.expect('TOPIC');

  // A name the network cannot take keeps the dialog open with the reason.
  await guest.click('#newroom-btn');
  assert.equal(await guest.locator('#newroom-note').innerText(), 'As a guest you get a temporary room: it disappears when everyone leaves. Create an account to keep a room.');
  await guest.fill('#newroom-name', 'two words');
  await guest.press('#newroom-name', 'Enter');
  await eventually(() => guest.locator('#newroom-error').innerText(), 'Please enter a valid room name (no spaces or commas).');
  assert.equal(await isOpen(guest, 'newroom-dialog'), true);
  await guest.keyboard.press('Escape');
  await member.click('#newroom-btn');
  assert.equal(await member.locator('#newroom-note').innerText(), 'The room is registered to your account, so it stays yours.');
  await member.keyboard.press('Escape');

  const cases = [
    { page: guest, name: 'games', kind: /** @type {const} */ ('public'), shown: '#games', toast: '#games already exists, so you joined it.',
      modes: '', registered: false },
    { page: member, name: '#games', kind: /** @type {const} */ ('private'), shown: '#games', toast: '#games already exists, so you joined it.',
      modes: '', registered: false },
    { page: guest, name: 'guest-open', kind: /** @type {const} */ ('public'), shown: '#guest-open',
      toast: '#guest-open is a temporary room. It disappears when everyone leaves.', modes: '', registered: false },
    { page: guest, name: '#guest-hidden', kind: /** @type {const} */ ('private'), shown: '#guest-hidden',
      toast: '#guest-hidden is a temporary room. It disappears when everyone leaves.', modes: 'is', registered: false },
    { page: member, name: '#kept-open', kind: /** @type {const} */ ('public'), shown: '#kept-open',
      toast: '#kept-open is registered to your account.', modes: '', registered: true, cutoff: 'none' },
    { page: member, name: 'kept-hidden', kind: /** @type {const} */ ('private'), shown: '#kept-hidden',
      toast: '#kept-hidden is registered to your account.', modes: 'is', registered: true, cutoff: 'join-time' },
  ];
  for (const c of cases) {
    await createRoom(c.page, c.name, c.kind);
    await eventually(() => title(c.page), c.shown, `${c.name} shown`);
    await toastShown(c.page, c.toast);
    if (c.registered) {
      await eventually(() => room(c.shown)?.queryCutoff, c.cutoff, `${c.shown}'s history setting`);
      assert.equal(room(c.shown)?.founder, 'keeper');
    }
    await eventually(() => [...(room(c.shown)?.modes ?? [])].filter((m) => 'is'.includes(m)).sort().join(''), c.modes, `${c.shown}'s modes`);
    assert.equal(room(c.shown)?.registered, c.registered, c.shown);
  }
  // The existing room was joined and nothing in it changed.
  assert.equal(room('#games')?.topic, 'Board games');
  assert.equal(rankOf('#games', 'maker'), '');
  owner.close();
  assert.deepEqual([...guestErrors, ...memberErrors].map(String), []);
  await guest.context().close();
  await member.context().close();
});

test('Room settings: what an operator, a half-operator and a member may change, and the registration box', async () => {
  const { page, errors } = await chat.newPage();
  await signIn(page, 'helper');
  const boss = await rawUser(chat.irc, 'boss');
  const carol = await rawUser(chat.irc, 'carol');
  boss.send('JOIN #workshop', 'MODE #workshop +t', 'TOPIC #workshop :Tools \x02and\x02 benches');
  await boss.expect('TOPIC');
  carol.send('JOIN #workshop');
  await carol.expect('366');
  await type(page, '/join #workshop');
  await eventually(() => title(page), '#workshop');
  const settingsState = () => page.evaluate(() => {
    const value = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ (document.getElementById(id));
    const shown = (/** @type {string} */ id) => !(/** @type {HTMLElement} */ (document.getElementById(id)).closest('[hidden]'));
    return {
      heading: document.getElementById('settings-heading')?.textContent,
      topic: value('settings-topic').value,
      topicOpen: !value('settings-topic').disabled,
      privacyOpen: !value('settings-private').disabled,
      accountsOpen: !value('settings-accounts').disabled,
      save: shown('settings-save'),
      cancel: document.getElementById('settings-cancel')?.textContent,
      createBox: shown('create-box'),
      shareBox: shown('share-box'),
      register: [document.getElementById('register-text')?.textContent, shown('register-btn')],
    };
  });

  // A member in a room whose topic only operators set: information, nothing to save.
  await page.click('#settings-btn');
  await eventually(settingsState, (s) => s.register[0] !== '', 'the registration answer');
  assert.deepEqual(await settingsState(), {
    heading: 'Room info', topic: 'Tools and benches', topicOpen: false, privacyOpen: false, accountsOpen: false, save: false,
    cancel: 'Close', createBox: false, shareBox: true,
    register: ['Only a room operator can register this room.', false],
  });
  await page.keyboard.press('Escape');
  // Without "t" the same member may change the topic, and only the topic.
  boss.send('MODE #workshop -t');
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.getBuffer('#workshop').modes.has('t')), false);
  await page.click('#settings-btn');
  assert.deepEqual(await settingsState().then((s) => [s.heading, s.topicOpen, s.privacyOpen, s.save, s.cancel]),
    ['Room info', true, false, true, 'Cancel']);
  await page.fill('#settings-topic', 'Saws and drills');
  await page.click('#settings-save');
  await eventually(() => room('#workshop')?.topic, 'Saws and drills');

  // A half-operator counts as an operator here: privacy, sign-in only and invitation links are theirs to change.
  boss.send('MODE #workshop +t', 'MODE #workshop +hh helper carol');
  await eventually(() => rankOf('#workshop', 'carol'), '%');
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.getBuffer('#workshop').members.get('helper')?.prefix), '%');
  await page.click('#settings-btn');
  await eventually(settingsState, (s) => s.createBox);
  assert.deepEqual(await settingsState(), {
    heading: 'Room settings', topic: 'Saws and drills', topicOpen: true, privacyOpen: true, accountsOpen: true, save: true,
    cancel: 'Cancel', createBox: true, shareBox: true,
    register: ['Register the room to your account so it stays yours.', true],
  });
  await page.fill('#settings-topic', 'Members only');
  await page.check('#settings-private');
  await page.check('#settings-accounts');
  await page.click('#settings-save');
  await eventually(() => [room('#workshop')?.topic, [...(room('#workshop')?.modes ?? [])].sort().join('')], ['Members only', 'Rinst']);
  // A guest is now kept out.
  const guest = await rawUser(chat.irc, 'drifter');
  guest.send('JOIN #workshop');
  await guest.expect('473');
  guest.close();

  // What a half-operator may not do: make someone an operator. Another half-operator's button offers exactly that,
  // and the network's refusal is shown in the room.
  await openMember(page, 'carol');
  assert.equal(await page.locator('#member-info').innerText(), 'Guest: nickname not verified · helper');
  await memberAction(page, 'Make operator');
  await eventually(() => page.locator('#messages').innerText(), (text) => text.includes('Only room operators can do that.'));
  assert.equal(rankOf('#workshop', 'carol'), '%');

  // The registration box follows the services' answer while the dialog is open.
  await page.click('#settings-btn');
  await page.click('#register-btn');
  await toastShown(page, '#workshop is registered to your account.');
  assert.equal(await isOpen(page, 'settings-dialog'), false);
  assert.deepEqual([room('#workshop')?.registered, room('#workshop')?.founder], [true, 'helper']);
  await page.click('#settings-btn');
  assert.equal(await page.locator('#register-text').innerText(), 'This room is registered. Its owner keeps control after leaving.');
  // Inviting someone by nickname.
  await page.fill('#invite-nick', ' carol ');
  await page.press('#invite-nick', 'Enter');
  await toastShown(page, 'Invited carol to #workshop.');
  assert.equal(await isOpen(page, 'settings-dialog'), true);
  assert.equal(await page.inputValue('#invite-nick'), '');
  await page.keyboard.press('Escape');
  boss.close();
  carol.close();
  assert.deepEqual(errors.map(String), []);
  await page.context().close();
});
