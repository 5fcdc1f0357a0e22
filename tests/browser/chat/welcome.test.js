// The web chat's way in, in Chromium against the built site, "/webirc" relayed to a scripted network server: the
// welcome form's checks, guests, accounts, remembered sessions, signing out, the password reset and invitations.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { collect, writeFolder } from '../../../site/build.mjs';
import { startDevServer } from '../../../tools/dev-server.mjs';
import { checkSecret } from '../../servers/scripted/network.js';
import {
  createAccount, errorLine, eventually, joinAsGuest, openChat, rawUser, screenshot, shellShown, startChat, storedText,
  tokenAccepted,
} from './support.js';

/** @type {Awaited<ReturnType<typeof startChat>>} */
let chat;
before(async () => {
  chat = await startChat();
});
after(() => chat?.close());

const CODE = /^[A-HJ-NP-Z2-9]{5}(-[A-HJ-NP-Z2-9]{5}){3}$/;

/** @param {import('playwright-core').Page} page @param {string} password */
async function assertNoPassword(page, password) {
  assert.ok(!(await storedText(page)).includes(password), 'a password in local or session storage');
}

/** @param {import('playwright-core').Page} page @param {string} account @param {string} password */
async function signIn(page, account, password) {
  await page.click('#tab-login');
  await page.fill('#account', account);
  await page.fill('#password', password);
  await page.click('#join-submit');
}

/** @param {import('playwright-core').Page} page */
const storedSession = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('wisp.session') ?? 'null'));

/** @param {import('playwright-core').Page} page */
async function signOut(page) {
  await page.click('#me');
  await page.click('#leave-btn');
  await eventually(() => page.locator('#welcome').isVisible(), true, 'the welcome card after signing out');
}

test('the welcome form refuses in its order, at the field at fault, before anything is sent', async () => {
  const { page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/');
  const cases = [
    { tab: 'guest', fill: { nick: '' }, error: 'Please choose a nickname.', focus: 'nick' },
    { tab: 'guest', fill: { nick: 'Guest-12' }, error: "Names starting with 'Guest-' are reserved.", focus: 'nick' },
    { tab: 'guest', fill: { nick: 'a b' }, error: 'Use only letters, numbers and _ - [ ] { } | ^ `.', focus: 'nick' },
    { tab: 'login', fill: { account: '9lives', password: 'whatever1' }, error: "Account names can't start with a number or a dash.", focus: 'account' },
    { tab: 'login', fill: { account: 'x'.repeat(32) + 'y', password: '' }, error: 'That account name is too long (max. 32 characters).', focus: 'account' },
    { tab: 'login', fill: { account: 'frank', password: '' }, error: 'Please enter your password.', focus: 'password' },
    { tab: 'register', fill: { account: 'frank', password: 'seven77' }, error: 'Please choose a password of at least 8 characters.', focus: 'password' },
    { tab: 'register', fill: { account: 'frank', password: 'has space1' }, error: "Passwords can't contain spaces.", focus: 'password' },
    { tab: 'register', fill: { account: 'frank', password: 'longenough' }, error: 'Please confirm that you accept the rules and the privacy notice.', focus: 'accept' },
  ];
  for (const c of cases) {
    await page.click(`#tab-${c.tab}`);
    // The guest field keeps 32 characters at most; a longer account name comes from a script, not from typing.
    for (const [id, value] of Object.entries(c.fill)) await page.locator(`#${id}`).evaluate((el, v) => { /** @type {HTMLInputElement} */ (el).value = v; }, value);
    await page.click('#join-submit');
    assert.equal(await errorLine(page), c.error, JSON.stringify(c));
    assert.equal(await page.evaluate(() => document.activeElement?.id), c.focus, JSON.stringify(c));
    await screenshot(page, `welcome-${c.tab}`);
  }
  assert.equal(await page.evaluate(() => 'wispClient' in window), false, 'no client was started');
  // A sign-in password is never checked for length or spaces: the server answers.
  await signIn(page, 'nobody', 'short');
  await eventually(() => errorLine(page), (t) => t.startsWith('Wrong account name or password.'));
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'password');
  await assertNoPassword(page, 'short');
  assert.deepEqual(errors, []);
});

test('a guest joins and chats; two tabs each resume their own guest after a reload', async () => {
  const { context, page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/');
  assert.equal(await page.locator('#transport-note').innerText(), "⚠ This is a local development connection and it isn't encrypted.");
  await joinAsGuest(page, 'tab1');
  await eventually(() => page.locator('#conv-title').innerText(), '#lobby');
  const bob = await rawUser(chat.irc, 'bob');
  bob.send('JOIN #lobby');
  await bob.expect('366');
  await page.fill('#composer-input', 'hello bob');
  await page.press('#composer-input', 'Enter');
  const seen = await bob.next((l) => l.command === 'PRIVMSG' && l.params[0] === '#lobby');
  assert.equal(seen.params[1], 'hello bob');
  bob.send('PRIVMSG #lobby :hi tab1, see https://example.org/a.');
  const last = page.locator('#messages .msg').last();
  await eventually(() => last.locator('.text').innerText().catch(() => ''), 'hi tab1, see https://example.org/a.');
  assert.equal(await last.locator('a').getAttribute('href'), 'https://example.org/a');
  assert.equal(await last.locator('a').getAttribute('rel'), 'noopener noreferrer nofollow ugc');
  assert.equal(await last.getAttribute('class'), 'msg mention');
  assert.equal(await page.title(), '#lobby – Wisp');
  assert.equal(new URL(page.url()).hash, '#lobby');

  const second = await context.newPage();
  await openChat(second, chat.base + '/chat/');
  // The last nickname is remembered for the next visit, in any tab.
  assert.equal(await second.inputValue('#nick'), 'tab1');
  await joinAsGuest(second, 'tab2');
  for (const [p, nick] of [[page, 'tab1'], [second, 'tab2']]) {
    await p.reload();
    await p.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    await shellShown(p);
    await eventually(() => p.locator('#me-nick').innerText(), nick);
  }
  bob.close();
  assert.deepEqual(errors, []);
});

test('an account is created with its first recovery kit; password sign-in, resumed session and signing out', async () => {
  const { page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/');
  await page.click('#tab-register');
  await page.fill('#account', 'carol');
  await page.fill('#password', 'correct-horse');
  await page.check('#accept');
  await page.click('#join-submit');
  await shellShown(page);
  await eventually(() => page.locator('#kit-dialog').isVisible(), true, 'the recovery kit');
  assert.match(await page.locator('#kit-code').innerText(), CODE);
  assert.equal(await page.locator('#kit-account').innerText(), 'For the account carol');
  assert.ok(chat.irc.network.account('carol')?.recovery, 'the kit exists on the server');
  await page.check('#kit-saved');
  await page.click('#kit-done');
  assert.equal(await page.locator('#me-kind').innerText(), 'signed in');
  const created = await eventually(() => storedSession(page), Boolean);
  assert.equal(created.account, 'carol');
  await assertNoPassword(page, 'correct-horse');

  // Signing out right after a password sign-in removes the session this page made, not only the connection's.
  await signOut(page);
  assert.equal(await storedSession(page), null);
  assert.equal(await tokenAccepted(chat.irc, 'carol', created.token), false);
  assert.equal(await page.title(), 'Wisp');

  // Signing in again, reloading (the session resumes), then signing out: the key is refused afterwards.
  await signIn(page, 'carol', 'correct-horse');
  await shellShown(page);
  const session = await eventually(() => storedSession(page), Boolean);
  assert.equal(await tokenAccepted(chat.irc, 'carol', session.token), true);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  await shellShown(page);
  assert.equal(await page.locator('#me-nick').innerText(), 'carol');
  await assertNoPassword(page, 'correct-horse');
  await signOut(page);
  assert.equal(await tokenAccepted(chat.irc, 'carol', session.token), false);
  assert.deepEqual(errors, []);
});

test('a session revoked from another device lands on the login tab with the expiry text after a reload', async () => {
  await createAccount(chat.irc, 'dave', 'dave-password');
  const { page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/');
  await signIn(page, 'dave', 'dave-password');
  await shellShown(page);
  const session = await eventually(() => storedSession(page), Boolean);
  const other = await rawUser(chat.irc, 'davephone', { account: 'dave', password: 'dave-password' });
  other.send(`SESSION REVOKE ${session.id}`);
  await other.expect('NOTE', 'SESSION', 'REVOKED');
  other.close();
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  await eventually(() => errorLine(page), 'Your saved sign-in has expired or was cancelled. Please sign in again.');
  assert.equal(await page.getAttribute('#tab-login', 'aria-selected'), 'true');
  assert.equal(await page.locator('#welcome').isVisible(), true);
  assert.equal(await storedSession(page), null);
  assert.deepEqual(errors, []);
});

test('a password reset with a recovery code signs in with the new password and shows a new kit', async () => {
  await createAccount(chat.irc, 'erin', 'old-password');
  const owner = await rawUser(chat.irc, 'erin', { account: 'erin', password: 'old-password' });
  owner.send('RECOVERY CREATE old-password');
  const kit = await owner.expect('NOTE', 'RECOVERY', 'CREATED');
  owner.send('QUIT');
  owner.close();
  const code = kit.params[3];
  assert.match(code, CODE);
  const { page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/');
  await page.click('#tab-login');
  await page.fill('#account', 'erin');
  await page.click('#forgot-link');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'forgot-code');
  // Typed as a person might: lower case, without the hyphens.
  await page.fill('#forgot-code', code.replace(/-/g, '').toLowerCase());
  await page.fill('#forgot-password', 'new-password');
  await screenshot(page, 'reset-dialog');
  await page.click('#forgot-submit');
  await shellShown(page);
  await eventually(() => page.locator('#kit-dialog').isVisible(), true, 'the new recovery kit');
  const fresh = await page.locator('#kit-code').innerText();
  assert.match(fresh, CODE);
  assert.notEqual(fresh, code);
  const account = chat.irc.network.account('erin');
  assert.ok(account && checkSecret(account.password, 'new-password'));
  await assertNoPassword(page, 'new-password');
  assert.deepEqual(errors, []);
});

test('an invitation link opens an invite-only room once joined, with its banner on the welcome card', async () => {
  const op = await rawUser(chat.irc, 'opal');
  op.send('JOIN #secret');
  await op.expect('366');
  op.send('MODE #secret +i');
  await op.expect('MODE', '#secret');
  op.send('INVITELINK CREATE #secret 24 1');
  const link = await op.expect('NOTE', 'INVITELINK', 'CREATED');
  const token = link.params[3];
  const { page, errors } = await chat.newPage();
  await openChat(page, `${chat.base}/chat/#join=secret&invite=${encodeURIComponent(token)}`);
  assert.equal(await page.locator('#invite-banner').innerText(), "You've been invited to #secret. Choose how to join below.");
  await joinAsGuest(page, 'invitee');
  await eventually(() => page.locator('#conv-title').innerText(), '#secret');
  assert.equal(await page.locator('#room-error').isVisible(), false);
  op.close();
  assert.deepEqual(errors, []);
});

test('an unreachable network shows the failure with a countdown, and the form can be sent again', async () => {
  // A port that was free a moment ago and has no listener now.
  const port = await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port: free } = /** @type {import('node:net').AddressInfo} */ (probe.address());
      probe.close(() => resolve(free));
    });
  });
  const root = mkdtempSync(join(tmpdir(), 'wisp-chat-down-'));
  writeFolder(collect().site, root);
  const server = await startDevServer({ root, irc: { host: '127.0.0.1', port, tls: false } });
  const { port: webPort } = /** @type {import('node:net').AddressInfo} */ (server.address());
  try {
    const { page } = await chat.newPage();
    await openChat(page, `http://127.0.0.1:${webPort}/chat/`);
    await page.fill('#nick', 'lonely');
    await page.click('#join-submit');
    await eventually(() => errorLine(page), (t) => /^Can't reach Wisp right now\. Retrying in \d+s\.$/.test(t));
    assert.equal(await page.locator('#join-submit').isEnabled(), true);
    assert.equal(await page.locator('#welcome').isVisible(), true);
  } finally {
    await new Promise((done) => server.close(done));
    rmSync(root, { recursive: true, force: true });
  }
});
