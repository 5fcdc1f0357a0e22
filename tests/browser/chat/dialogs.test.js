// The web chat's dialogs about rooms, members and reports in Chromium, against the built site with "/webirc"
// relayed to a scripted network server: rooms found and made (existing or new, as a guest or an account, public or
// private), a room's settings as operator, half-operator and member, invitation links used from another browser,
// what operators and administrators do with a person (server bans for the durations asked), reports and their
// refusals, the drawers at three widths, and every dialog walked with the keyboard alone and checked by axe-core.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { createAccount, eventually, guestWithOther, joinAsGuest, openChat, rawUser, screenshot, shellShown, startChat } from './support.js';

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
/**
 * A page of its own that records every toast it shows: a toast leaves after a few seconds, which a loaded machine
 * may take to read it.
 * @param {Parameters<typeof chat.newPage>[0]} [opts]
 */
async function newPage(opts) {
  const opened = await chat.newPage(opts);
  await opened.page.addInitScript(() => {
    /** @type {string[]} */
    const seen = [];
    /** @type {any} */ (window).toastsSeen = seen;
    new MutationObserver((records) => {
      for (const r of records) {
        for (const node of r.addedNodes) {
          if (node instanceof HTMLElement && node.classList.contains('toast')) seen.push(node.querySelector('.toast-text')?.textContent ?? '');
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  return opened;
}
/** @param {Page} page @returns {Promise<string[]>} every toast shown since the page was loaded */
const toasts = (page) => page.evaluate(() => /** @type {any} */ (window).toastsSeen);
/** @param {Page} page @param {string} text @param {number} [times] */
const toastShown = (page, text, times = 1) =>
  eventually(() => toasts(page), (all) => all.filter((x) => x === text).length >= times, `the toast "${text}"`);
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
  const { page: guest, errors: guestErrors } = await newPage();
  await openChat(guest, chat.base + '/chat/');
  await joinAsGuest(guest, 'maker');
  const { page: member, errors: memberErrors } = await newPage();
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
  // A room the visitor is in already is shown and left as it is (the network takes commands in order, so by the
  // next room's answer any change to it would have been made).
  await createRoom(member, 'kept-open', 'private');
  await eventually(() => title(member), '#kept-open');
  await createRoom(member, 'kept-last', 'public');
  await toastShown(member, '#kept-last is registered to your account.');
  assert.equal(room('#kept-open')?.modes.has('i'), false);
  owner.close();
  assert.deepEqual([...guestErrors, ...memberErrors].map(String), []);
  await guest.context().close();
  await member.context().close();
});

test('Browse rooms: the public rooms, filtered by name or topic, and joined from the list', async () => {
  const { page, errors } = await newPage();
  await openChat(page, chat.base + '/chat/');
  await joinAsGuest(page, 'browser');
  const host = await rawUser(chat.irc, 'hostess');
  host.send('JOIN #knitting', 'TOPIC #knitting :Wool \x0304and\x03 needles', 'JOIN #secret-society', 'MODE #secret-society +s');
  await host.expect('MODE');
  await page.click('#browse-btn');
  await eventually(() => isOpen(page, 'browse-dialog'), true);
  const rooms = () => page.evaluate(() => [...document.querySelectorAll('#browse-list .browse-room')]
    .map((r) => [r.querySelector('.browse-name')?.textContent, r.querySelector('.browse-topic')?.textContent ?? '']));
  await eventually(rooms, (all) => all.some(([name, topic]) => name === '#knitting · 1 here' && topic === 'Wool and needles'));
  assert.equal((await rooms()).some(([name]) => name?.includes('#secret-society')), false);
  for (const [filter, shown] of [['  WOOL ', ['#knitting']], ['knit', ['#knitting']], ['nothing like it', []]]) {
    await page.fill('#browse-filter', String(filter));
    await eventually(() => page.locator('#browse-list .browse-name strong').allInnerTexts(), shown, `rooms for "${filter}"`);
  }
  assert.equal(await page.locator('#browse-status').innerText(), 'No rooms match that filter.');
  await page.fill('#browse-filter', 'knit');
  await page.click('#browse-list button:has-text("Join")');
  await eventually(() => title(page), '#knitting');
  assert.equal(await isOpen(page, 'browse-dialog'), false);
  host.close();
  assert.deepEqual(errors.map(String), []);
  await page.context().close();
});

test('Room settings: what an operator, a half-operator and a member may change, and the registration box', async () => {
  const { page, errors } = await newPage();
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

test('Invitation links: made for one person or without limit, copied with and without the clipboard, used from another browser, revoked', async () => {
  const context = await chat.browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: chat.base });
  const { page, errors } = await newPage({ context });
  await openChat(page, chat.base + '/chat/');
  await joinAsGuest(page, 'host');
  await createRoom(page, 'hideout', 'private');
  await toastShown(page, '#hideout is a temporary room. It disappears when everyone leaves.');
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.getBuffer('#hideout').modes.has('i')), true);
  await page.click('#settings-btn');
  await eventually(() => page.locator('#link-list').innerText(), 'No active invitation links.');
  assert.equal(await page.locator('#share-box').isVisible(), false);

  const entries = () => page.locator('#link-list .link-entry span').allInnerTexts();
  await page.selectOption('#link-uses', '1');
  await page.click('#link-create');
  await eventually(() => entries(), (all) => all.length === 1 && /^Expires .+ · used 0 of 1$/.test(all[0]));
  const once = await page.inputValue('#new-link');
  assert.match(once, new RegExp(`^${chat.base}/chat/#join=hideout&invite=[^&]+$`));
  await page.selectOption('#link-hours', '1');
  await page.selectOption('#link-uses', '0');
  await page.click('#link-create');
  await eventually(() => entries(), (all) => all.length === 2 && all.some((e) => /^Expires .+ · used 0 times$/.test(e)));
  const unlimited = await page.inputValue('#new-link');
  assert.notEqual(unlimited, once);

  // Copied through the clipboard where the page may write it ...
  await page.click('#new-link-copy');
  await toastShown(page, 'Link copied.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), unlimited);
  // ... and with the document's copy command where there is no clipboard interface.
  await page.evaluate(() => {
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    document.addEventListener('copy', () => {
      const field = /** @type {HTMLInputElement} */ (document.activeElement);
      /** @type {any} */ (window).copiedText = field.value.slice(field.selectionStart ?? 0, field.selectionEnd ?? 0);
    });
  });
  await page.click('#new-link-copy');
  await toastShown(page, 'Link copied.', 2);
  assert.equal(await page.evaluate(() => /** @type {any} */ (window).copiedText), unlimited);

  // The one-person link lets someone in another browser into the private room, once.
  const { page: friend, errors: friendErrors } = await newPage();
  await openChat(friend, once);
  assert.equal(await friend.locator('#invite-banner').innerText(), "You've been invited to #hideout. Choose how to join below.");
  await joinAsGuest(friend, 'friend');
  await eventually(() => title(friend), '#hideout');
  await eventually(() => rankOf('#hideout', 'friend'), '');
  await page.keyboard.press('Escape');
  await page.click('#settings-btn');
  await eventually(() => entries(), (all) => all.some((e) => / · used 1 of 1$/.test(e)));

  // Revoked one by one, until none is left.
  for (const left of ['1 link', 'none']) {
    await page.locator('#link-list .link-entry button').first().click();
    if (left === 'none') await eventually(() => page.locator('#link-list').innerText(), 'No active invitation links.');
    else await eventually(() => entries().then((all) => all.length), 1);
  }
  assert.equal(room('#hideout')?.inviteLinks.size, 0);
  assert.deepEqual([...errors, ...friendErrors].map(String), []);
  await friend.context().close();
  await context.close();
});

/** @param {string} name a person signed in with an account of that name, in `channel` */
async function accountUser(name, channel) {
  await createAccount(chat.irc, name, `${name}-password`);
  const user = await rawUser(chat.irc, name, { account: name, password: `${name}-password` });
  user.send(`JOIN ${channel}`);
  await user.expect('366');
  return user;
}

test('The member dialog: a message, ignoring, a report, the operators\' ranks, removal and bans, and server-wide bans', async () => {
  const { page, errors } = await newPage();
  await signIn(page, 'chief');
  await createRoom(page, 'deck', 'public');
  await toastShown(page, '#deck is registered to your account.');
  await eventually(() => rankOf('#deck', 'chief'), '~@');
  const people = Object.fromEntries(await Promise.all(['owner2', 'admin2', 'plain', 'kicked', 'banned', 'pest'].map(async (nick) => {
    const user = await rawUser(chat.irc, nick);
    user.send('JOIN #deck');
    await user.expect('366');
    return [nick, user];
  })));
  const sysop = await rawUser(chat.irc, 'sysop');
  sysop.send(`OPER ${chat.irc.operName} ${chat.irc.operPassword}`);
  await sysop.expect('381');
  // An owner and an admin who hold no "o": taking their rank away must name their own modes.
  sysop.send('MODE #deck +q owner2', 'MODE #deck +a admin2');
  await eventually(() => page.locator('#member-list').innerText(), (text) => /~\s*owner2/.test(text) && /&\s*admin2/.test(text));

  const ranks = [
    { nick: 'owner2', info: 'Guest: nickname not verified · owner', button: 'Remove operator', after: '' },
    { nick: 'admin2', info: 'Guest: nickname not verified · admin', button: 'Remove operator', after: '' },
    { nick: 'plain', info: 'Guest: nickname not verified', button: 'Make operator', after: '@' },
  ];
  for (const r of ranks) {
    await openMember(page, r.nick);
    assert.equal(await page.locator('#member-info').innerText(), r.info);
    await memberAction(page, r.button);
    await eventually(() => rankOf('#deck', r.nick), r.after, `${r.nick}'s rank`);
  }

  await openMember(page, 'kicked');
  await memberAction(page, 'Remove from room');
  const kick = await people.kicked.next((l) => l.command === 'KICK' && l.params[1] === 'kicked');
  assert.deepEqual(kick.params, ['#deck', 'kicked', 'Removed by a room operator']);

  // A ban is confirmed first, then the member is removed too.
  await openMember(page, 'banned');
  page.once('dialog', (d) => {
    assert.equal(d.message(), 'Ban banned from #deck?');
    d.accept();
  });
  await memberAction(page, 'Ban');
  const banKick = await people.banned.next((l) => l.command === 'KICK' && l.params[1] === 'banned');
  assert.deepEqual(banKick.params, ['#deck', 'banned', 'Banned by a room operator']);
  assert.equal(room('#deck')?.bans.length, 1);

  // Ignoring hides the person's messages at once, and lasts across a reload.
  people.pest.send('PRIVMSG #deck :buy cheap stuff');
  await eventually(() => page.locator('#messages').innerText(), (text) => text.includes('buy cheap stuff'));
  await openMember(page, 'pest');
  await memberAction(page, 'Ignore');
  await eventually(() => page.locator('#messages').innerText(), (text) => !text.includes('buy cheap stuff'));
  assert.equal(await page.evaluate(() => localStorage.getItem('wisp.ignored')), '["pest"]');
  await page.reload();
  await shellShown(page);
  await eventually(() => title(page), '#deck');
  await eventually(() => page.locator('#member-list').innerText(), (text) => text.includes('pest'));
  assert.equal((await page.locator('#messages').innerText()).includes('buy cheap stuff'), false);
  await openMember(page, 'pest');
  await memberAction(page, 'Stop ignoring');
  assert.equal(await page.evaluate(() => localStorage.getItem('wisp.ignored')), '[]');
  people.pest.send('PRIVMSG #deck :still selling');
  await eventually(() => page.locator('#messages').innerText(), (text) => text.includes('still selling'));

  // A report about the person, tied to the room, with no message.
  await openMember(page, 'pest');
  await memberAction(page, 'Report');
  await eventually(() => isOpen(page, 'report-dialog'), true);
  assert.equal(await page.locator('#report-about').innerText(), "You're reporting pest.");
  assert.equal(await page.locator('#report-quote').isVisible(), false);
  await page.selectOption('#report-category', 'spam');
  await page.fill('#report-note', '  sells things  ');
  await page.click('#report-submit');
  await toastShown(page, 'Thank you. The server administrator will review your report.');
  const report = /** @type {any} */ (chat.irc.network.reports.at(-1));
  assert.deepEqual([report.target, report.context, report.category, report.note, report.excerpt], ['pest', '#deck', 'spam', 'sells things', null]);

  // Writing to the person.
  await openMember(page, 'plain');
  await memberAction(page, 'Send message');
  await eventually(() => title(page), 'plain');
  await page.locator('.conv-open', { hasText: '#deck' }).click();
  await eventually(() => title(page), '#deck');

  // The visitor's own entry offers nothing.
  await openMember(page, 'chief');
  assert.equal(await page.locator('#member-actions button').count(), 0);
  await page.keyboard.press('Escape');

  // A server administrator disconnects people and bans them from the network for as long as asked.
  await type(page, `/quote OPER ${chat.irc.operName} ${chat.irc.operPassword}`);
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.state.oper), true);
  await openMember(page, 'plain');
  page.once('dialog', (d) => {
    assert.equal(d.message(), 'Disconnect plain from the server?');
    d.accept();
  });
  await memberAction(page, 'Disconnect from server');
  await people.plain.waitClosed();
  await toastShown(page, 'Done.');

  const HOUR = 3600000;
  const bans = [
    { nick: 'forever', answer: '2w', lasts: null },
    { nick: 'shortly', answer: '90m', lasts: 1.5 * HOUR },
    { nick: 'daylong', answer: '1d', lasts: 24 * HOUR },
    { nick: 'spared', answer: null, lasts: undefined },
  ];
  for (const b of bans) {
    const victim = await accountUser(b.nick, '#deck');
    await eventually(() => page.locator('#member-list').innerText(), (text) => text.includes(b.nick));
    await openMember(page, b.nick);
    const asked = new Promise((resolve) => page.once('dialog', (d) => {
      resolve([d.message(), d.defaultValue()]);
      if (b.answer === null) d.dismiss();
      else d.accept(b.answer);
    }));
    const before = Date.now();
    await memberAction(page, 'Ban from server');
    assert.deepEqual(await asked, [`Ban ${b.nick}'s network for how long? (e.g. 1h, 1d, 7d; leave empty for permanent)`, '1d']);
    if (b.lasts === undefined) {
      // Nobody is banned: the next ban is the only one that shows up.
      victim.close();
      continue;
    }
    await victim.waitClosed();
    await toastShown(page, `${b.nick} has been banned from the server.`);
    const ban = chat.irc.network.bans.find((x) => x.display === b.nick);
    assert.ok(ban, b.nick);
    assert.equal(ban.reason, 'Banned by an operator');
    if (b.lasts === null) assert.equal(ban.expires, null);
    else {
      const lasts = Date.parse(/** @type {string} */ (ban.expires)) - before;
      assert.ok(lasts >= b.lasts && lasts < b.lasts + HOUR / 2, `${b.nick}: ${lasts} ms`);
    }
  }
  assert.equal(chat.irc.network.bans.some((x) => x.display === 'spared'), false);
  for (const user of [...Object.values(people), sysop]) user.close();
  assert.deepEqual(errors.map(String), []);
  await page.context().close();
});

/** @returns {Promise<number>} a port that was free a moment ago and has no listener now */
const closedPort = () => new Promise((resolve) => {
  const probe = createServer().listen(0, '127.0.0.1', () => {
    const { port } = /** @type {import('node:net').AddressInfo} */ (probe.address());
    probe.close(() => resolve(port));
  });
});

test('Reports: a message quoted and sent by its id, and each refusal in the dialog', async () => {
  const { page, errors } = await newPage();
  const troll = await guestWithOther(page, chat, '#court', 'witness', 'troll');
  /** @param {string} text */
  const reportMessage = async (text) => {
    const item = page.locator('#messages .msg', { hasText: text });
    await eventually(() => item.count(), 1, `the message "${text}"`);
    await item.hover();
    await item.locator('button.report').click();
    await eventually(() => isOpen(page, 'report-dialog'), true);
  };
  const errorLine = () => page.locator('#report-error').innerText();

  troll.send('PRIVMSG #court :you are all \x02fools\x02');
  await reportMessage('you are all fools');
  assert.deepEqual(await page.evaluate(() => ['report-about', 'report-quote', 'report-disclosure'].map((id) => document.getElementById(id)?.textContent)), [
    "You're reporting this message from troll:",
    'you are all fools',
    'The server administrator will see this message, who sent it, the room, your nickname and your details. Nobody else is told.',
  ]);
  assert.equal(await page.inputValue('#report-category'), 'harassment');
  await page.click('#report-submit');
  await toastShown(page, 'Thank you. The server administrator will review your report.');
  const filed = /** @type {any} */ (chat.irc.network.reports.at(-1));
  assert.deepEqual([filed.target, filed.context, filed.category, filed.excerpt], ['troll', '#court', 'harassment', 'you are all \x02fools\x02']);

  // A message the server no longer keeps.
  troll.send('PRIVMSG #court :soon forgotten');
  await reportMessage('soon forgotten');
  const history = chat.irc.network.history;
  for (const [key, list] of history) history.set(key, list.filter((m) => m.text !== 'soon forgotten'));
  await page.click('#report-submit');
  await eventually(errorLine, "That message can't be reported anymore (it may have expired).");
  assert.equal(await isOpen(page, 'report-dialog'), true);
  assert.equal(await page.locator('#report-submit').isEnabled(), true);
  await page.keyboard.press('Escape');

  // Too many reports in a short time.
  troll.send('PRIVMSG #court :one more insult');
  await page.evaluate(async () => {
    const client = /** @type {any} */ (window).wispClient;
    for (let i = 0; i < 4; i++) await client.report({ nick: 'troll', context: '#court', category: 'other' });
  });
  await reportMessage('one more insult');
  await page.click('#report-submit');
  await eventually(errorLine, "You've sent a lot of reports. Please try again later.");
  await page.keyboard.press('Escape');

  // No answer at all: the network is gone and cannot be reached again.
  const upstream = chat.upstream.port;
  chat.upstream.port = await closedPort();
  try {
    await reportMessage('one more insult');
    for (const c of chat.irc.network.connections) if (c.user?.nick === 'witness') c.close('Connection cut');
    await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.state.status), 'reconnecting');
    await page.click('#report-submit');
    await eventually(errorLine, "The report couldn't be sent. Please try again.");
  } finally {
    chat.upstream.port = upstream;
  }
  troll.close();
  assert.deepEqual(errors.map(String), []);
  await page.context().close();
});

test('The drawers at 1280, 900 and 390 pixels', async () => {
  const { page, errors } = await newPage();
  await openChat(page, chat.base + '/chat/#harbour');
  await joinAsGuest(page, 'sailor');
  await eventually(() => title(page), '#harbour');
  const state = () => page.evaluate(() => {
    const inView = (/** @type {string} */ id) => {
      const box = /** @type {HTMLElement} */ (document.getElementById(id)).getBoundingClientRect();
      return box.width > 0 && box.left >= 0 && box.right <= innerWidth;
    };
    return {
      sidebar: inView('sidebar'),
      members: inView('members-col'),
      scrim: !(/** @type {HTMLElement} */ (document.getElementById('scrim')).hidden),
      menuExpanded: document.getElementById('drawer-btn')?.getAttribute('aria-expanded'),
      membersExpanded: document.getElementById('members-btn')?.getAttribute('aria-expanded'),
    };
  });
  const closed = { sidebar: false, members: false, scrim: false, menuExpanded: 'false', membersExpanded: 'false' };

  // Wide: no drawers; the members button shows or hides the column.
  await page.setViewportSize({ width: 1280, height: 900 });
  await eventually(state, { sidebar: true, members: true, scrim: false, menuExpanded: 'false', membersExpanded: 'true' });
  await page.click('#members-btn');
  await eventually(state, { sidebar: true, members: false, scrim: false, menuExpanded: 'false', membersExpanded: 'false' });
  await page.click('#members-btn');
  await eventually(state, { sidebar: true, members: true, scrim: false, menuExpanded: 'false', membersExpanded: 'true' });

  // Middle: the members are a drawer over a scrim, closed by the scrim, Escape or its own button.
  await page.setViewportSize({ width: 900, height: 800 });
  await eventually(state, { ...closed, sidebar: true });
  for (const close of ['scrim', 'Escape', 'members-close']) {
    await page.click('#members-btn');
    await eventually(state, { ...closed, sidebar: true, members: true, scrim: true, membersExpanded: 'true' }, `members drawer before ${close}`);
    if (close === 'Escape') await page.keyboard.press('Escape');
    else if (close === 'scrim') await page.mouse.click(20, 400);
    else await page.click('#members-close');
    await eventually(state, { ...closed, sidebar: true }, `members drawer after ${close}`);
  }

  // Narrow: the side bar is a drawer too; choosing a conversation closes it.
  await page.setViewportSize({ width: 390, height: 800 });
  await eventually(state, closed);
  // Closed drawers are out of the keyboard's way.
  const inert = () => page.evaluate(() => ['sidebar', 'members-col'].map((id) => /** @type {HTMLElement} */ (document.getElementById(id)).inert));
  assert.deepEqual(await inert(), [true, true]);
  await page.click('#drawer-btn');
  await eventually(state, { ...closed, sidebar: true, scrim: true, menuExpanded: 'true' });
  assert.deepEqual(await inert(), [false, true]);
  await page.locator('.conv-open', { hasText: '#harbour' }).click();
  await eventually(state, closed);
  await page.click('#drawer-btn');
  await eventually(state, { ...closed, sidebar: true, scrim: true, menuExpanded: 'true' });
  await page.keyboard.press('Escape');
  await eventually(state, closed);
  await page.click('#members-btn');
  await eventually(state, { ...closed, members: true, scrim: true, membersExpanded: 'true' });
  await page.mouse.click(20, 400);
  await eventually(state, closed);
  assert.deepEqual(errors.map(String), []);
  await page.context().close();
});

test('Every dialog with the keyboard alone, checked by axe-core, and seen at 1280 and 390 pixels', async () => {
  const { page, errors } = await newPage();
  await openChat(page, chat.base + '/chat/#showroom');
  await joinAsGuest(page, 'guide');
  await eventually(() => title(page), '#showroom');
  await eventually(() => rankOf('#showroom', 'guide'), '@');
  const visitor = await rawUser(chat.irc, 'visitor');
  visitor.send('JOIN #showroom', 'JOIN #quiet-corner', 'TOPIC #quiet-corner :Reading and tea');
  await visitor.expect('TOPIC');
  visitor.send('PRIVMSG #showroom :Is anybody here selling fake watches?');
  await type(page, '/topic Cameras, lenses and film');
  await type(page, `/quote OPER ${chat.irc.operName} ${chat.irc.operPassword}`);
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.state.oper), true);
  await page.addScriptTag({ path: AXE });

  /** @type {{ name: string, dialog: string, opener: string, ready: (page: Page) => Promise<unknown> }[]} */
  const dialogs = [
    { name: 'browse', dialog: 'browse-dialog', opener: '#browse-btn',
      ready: (p) => eventually(() => p.locator('#browse-list .browse-room').count(), (n) => n >= 2) },
    { name: 'new-room', dialog: 'newroom-dialog', opener: '#newroom-btn', ready: async () => {} },
    { name: 'settings', dialog: 'settings-dialog', opener: '#settings-btn',
      ready: (p) => eventually(() => p.locator('#link-list').innerText(), 'No active invitation links.') },
    { name: 'member', dialog: 'member-dialog', opener: '#member-list .member:has-text("visitor")', ready: async () => {} },
    { name: 'report', dialog: 'report-dialog', opener: '#messages .msg:has-text("fake watches") button.report', ready: async () => {} },
  ];
  const where = () => page.evaluate(() => {
    const at = document.activeElement;
    return at?.closest('dialog[open]')?.id ?? (at?.id || at?.className || at?.tagName);
  });
  /** @type {string[]} */
  const findings = [];
  for (const d of dialogs) {
    await eventually(() => page.locator(d.opener).count(), 1, `the opener of ${d.name}`);
    await page.locator(d.opener).focus();
    await page.keyboard.press('Enter');
    await eventually(() => isOpen(page, d.dialog), true, `${d.name} open`);
    await d.ready(page);
    assert.equal(await where(), d.dialog, `${d.name}: the focus went in`);
    const stops = await page.evaluate((id) => [.../** @type {HTMLElement} */ (document.getElementById(id)).querySelectorAll('button, input, select, textarea')]
      .filter((n) => !n.closest('[hidden]') && !(/** @type {HTMLInputElement} */ (n).disabled) && n.getClientRects().length > 0).length, d.dialog);
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i <= stops; i++) {
        await page.keyboard.press(key);
        assert.equal(await where(), d.dialog, `${d.name}: ${key} ${i + 1} of ${stops + 1} stayed inside`);
      }
    }
    const found = await page.evaluate(async () => {
      const result = await /** @type {any} */ (window).axe.run(document, { resultTypes: ['violations'] });
      return result.violations
        .filter((/** @type {any} */ v) => v.impact === 'serious' || v.impact === 'critical')
        .flatMap((/** @type {any} */ v) => v.nodes.map((/** @type {any} */ node) => `${v.id} (${v.impact}) at ${node.target.join(' ')}: ${v.help}`));
    });
    findings.push(...found.map((f) => `${d.name}: ${f}`));
    await page.keyboard.press('Escape');
    await eventually(() => isOpen(page, d.dialog), false, `${d.name} closed`);
    assert.equal(await page.locator(d.opener).evaluate((node) => node === document.activeElement), true,
      `${d.name}: the focus went back to its opener`);
  }
  assert.deepEqual(findings, []);

  // Screenshots of each dialog, on a wide window and on a phone.
  for (const width of [1280, 390]) {
    await page.setViewportSize({ width, height: width === 390 ? 844 : 900 });
    // The drawers slide out of view when the window narrows: the pictures show where they come to rest.
    await eventually(() => page.evaluate(() => ['sidebar', 'members-col'].map((id) => {
      const box = /** @type {HTMLElement} */ (document.getElementById(id)).getBoundingClientRect();
      return box.right <= 0 || box.left >= innerWidth || (box.left >= 0 && box.right <= innerWidth);
    })), [true, true], `the drawers at rest at ${width} px`);
    for (const d of dialogs) {
      await page.locator(d.opener).evaluate((node) => /** @type {HTMLElement} */ (node).click());
      await eventually(() => isOpen(page, d.dialog), true);
      await d.ready(page);
      await page.evaluate(() => /** @type {HTMLElement | null} */ (document.activeElement)?.blur());
      await screenshot(page, `dialog-${d.name}-${width}`);
      await page.keyboard.press('Escape');
      await eventually(() => isOpen(page, d.dialog), false);
    }
  }
  visitor.close();
  assert.deepEqual(errors.map(String), []);
  await page.context().close();
});
