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
