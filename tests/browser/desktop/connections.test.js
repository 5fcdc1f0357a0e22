// Connections against the scripted network server: sign-in choices, sessions, the credential store, the
// "joined" bookkeeping, toasts, and the rule that no password ever reaches the page's storage.
import test from 'node:test';
import assert from 'node:assert/strict';
import { hashSecret } from '../../servers/scripted/network.js';
import { tokenHash } from '../../servers/scripted/registration.js';
import { fold } from '../../servers/scripted/line.js';
import { RawClient, register } from '../../servers/raw-client.js';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { IrcClient } from '../../../assets/js/irc/client.js';
import { startHarness, net, waitState } from './support.js';
import { ARGS, CHROMIUM } from '../../support/browser.js';
import { eventually } from '../../support/wait.js';

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  h = await startHarness();
});
test.after(() => h.close());

/** @param {string} name @param {string} password */
function addAccount(name, password) {
  h.irc.network.accounts.set(fold(name), {
    name, password: hashSecret(password), email: null, created: h.irc.network.now(), alwaysOn: false,
    autoAway: false, suspended: false, sessions: new Map(), recovery: null, failedResets: 0,
  });
  return h.irc.network.account(name);
}

/** The address the interface gives the scripted Wisp network's record. */
const WISP_URL = 'ircs://irc.example:6697';

/** @param {import('playwright-core').Page} page */
const sentLines = async (page) => (await page.evaluate(() => /** @type {any} */ (window).__host.calls))
  .filter((c) => c.command === 'irc_send').map((c) => c.args.line);

test('a stored session signs in with the token and the session account as nickname, and asks for no new one', async () => {
  const account = addAccount('tokenuser', 'pw-never-used-1');
  const token = 'valid-token-123';
  account.sessions.set('s1', { id: 's1', label: 'x', token: tokenHash(token), created: '', lastUsed: '',
    expires: '2999-01-01T00:00:00.000Z' });
  const { page, context } = await h.open({ storage: {
    'wisp.app.networks': [net({ id: 'w', preset: 'wisp', nick: 'someoneelse', account: '' })],
    'wisp.app.session.w': { account: 'tokenuser', token, id: 's1', url: WISP_URL },
  } });
  // A new session would be asked for on the change that completes the sign-in.
  await waitState(page, "S.clients.get('w')?.state.account === 'tokenuser' && S.clients.get('w').state.status === 'connected'");
  const lines = await sentLines(page);
  assert.ok(lines.includes('NICK tokenuser'), lines.join('\n'));
  assert.ok(lines.includes('AUTHENTICATE WISP-TOKEN'));
  assert.ok(!(await sentLines(page)).some((l) => l.startsWith('SESSION')));
  assert.equal(account.sessions.size, 1);
  await context.close();
});

test('a password sign-in on the Wisp network creates exactly one session, bound to the address; no password is stored', {
  skip: typeof (/** @type {any} */ (IrcClient.prototype)).createSession !== 'function' && 'the client has no sessions yet',
}, async () => {
  const password = 'correct-horse-battery-9';
  const account = addAccount('pwuser', password);
  const { page, context } = await h.open({ storage: {
    'wisp.app.networks': [net({ id: 'w', preset: 'wisp', nick: 'pwuser', account: 'pwuser', passwordSaved: true })],
  }, bridge: { secrets: { w: password } } });
  await waitState(page, "S.clients.get('w')?.state.account === 'pwuser'");
  await page.waitForFunction(() => localStorage.getItem('wisp.app.session.w') !== null);
  const session = JSON.parse(await page.evaluate(() => localStorage.getItem('wisp.app.session.w') ?? ''));
  assert.deepEqual(Object.keys(session), ['account', 'token', 'id', 'url']);
  assert.equal(session.account, 'pwuser');
  assert.equal(session.url, WISP_URL);
  const creates = (await sentLines(page)).filter((l) => l.startsWith('SESSION CREATE'));
  assert.equal(creates.length, 1);
  const label = [...account.sessions.values()][0].label;
  assert.ok(label.startsWith('Wisp app on ') && label.length <= 60, label);

  // More changes of the same client ask for nothing more (a session would be asked for within the change).
  await page.evaluate(() => /** @type {any} */ (window).wispApp.clients.get('w').emitChange());
  assert.equal((await sentLines(page)).filter((l) => l.startsWith('SESSION CREATE')).length, 1);
  assert.equal(account.sessions.size, 1);

  const calls = await page.evaluate(() => /** @type {any} */ (window).__host.calls);
  assert.equal(calls.filter((c) => c.command === 'secret_get').length, 1);
  const everything = await page.evaluate(() => Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\n'));
  assert.ok(!everything.includes(password), everything);
  await context.close();
});

test('an expired session is forgotten with a sticky toast naming the network; the next connection does without it', async () => {
  // The page's clock is a test clock, so that the toast's time can pass at once.
  const context = await h.browser.newContext();
  await context.clock.install();
  const { page } = await h.openIn(context, { storage: {
    'wisp.app.networks': [net({ id: 'w', name: 'Wisp', preset: 'wisp', nick: 'x' })],
    'wisp.app.session.w': { account: 'ghost', token: 'stale', id: 's9', url: WISP_URL },
  } });
  await page.waitForSelector('#toasts .toast.warn');
  await eventually(() => page.evaluate(() => localStorage.getItem('wisp.app.session.w')), null);
  const toast = page.locator('#toasts .toast.warn');
  await eventually(() => toast.innerText(), (text) => /^Wisp: /.test(text));
  await eventually(() => toast.getAttribute('role'), 'alert');
  // Past the time after which a toast that does not stay goes.
  await page.clock.runFor(7000);
  assert.equal(await toast.count(), 1, 'the toast stays');
  await toast.click();
  await eventually(() => toast.count(), 0);

  // Reconnecting: no password in memory, so no sign-in at all, under the record's own nickname.
  await page.evaluate(() => {
    const S = /** @type {any} */ (window).wispApp;
    return import('/app/connections.js').then((m) => m.connectNetwork(S.networks[0]));
  });
  await waitState(page, "S.clients.get('w')?.state.status === 'connected'");
  const lines = await sentLines(page);
  assert.equal(lines.filter((l) => l.startsWith('AUTHENTICATE WISP-TOKEN')).length, 1);
  assert.equal(lines.filter((l) => l === 'NICK x').length, 1);
  await context.close();
});

test('the credential store is asked once per connection, and not when the password is in memory', async () => {
  addAccount('keyuser', 'key-password-42');
  const { page, context } = await h.open({ storage: {
    'wisp.app.networks': [net({ id: 'k', nick: 'keyuser', account: 'keyuser', passwordSaved: true })],
  }, bridge: { secrets: { k: 'key-password-42' } } });
  await waitState(page, "S.clients.get('k')?.state.account === 'keyuser'");
  await page.evaluate(() => {
    const S = /** @type {any} */ (window).wispApp;
    return import('/app/connections.js').then((m) => m.connectNetwork(S.networks[0]));
  });
  await waitState(page, "S.clients.get('k')?.state.account === 'keyuser'");
  const calls = await page.evaluate(() => /** @type {any} */ (window).__host.calls);
  assert.equal(calls.filter((c) => c.command === 'secret_get').length, 1);
  await context.close();
});

test('two quick connects while the store answers leave one live client', async () => {
  const { page, context } = await h.open({ storage: {
    'wisp.app.networks': [net({ id: 'k', nick: 'dup', account: 'dup', passwordSaved: true, autoconnect: false })],
  }, bridge: { secrets: { k: 'whatever-1' } } });
  await page.evaluate(async () => {
    const S = /** @type {any} */ (window).wispApp;
    const m = await import('/app/connections.js');
    await Promise.all([m.connectNetwork(S.networks[0]), m.connectNetwork(S.networks[0])]);
  });
  // The live client's connection is open and it has begun to register: any other would have asked for its
  // connection before that.
  await page.waitForFunction(() => /** @type {any} */ (window).__host.calls.some((c) => c.command === 'irc_send'));
  const connects = (await page.evaluate(() => /** @type {any} */ (window).__host.calls)).filter((c) => c.command === 'irc_connect');
  assert.equal(connects.length, 1);
  await context.close();
});

test('without nickname or account a network connects as "wisper"; joined rooms join autojoin once, in any case', async () => {
  const { page, context } = await h.open({ storage: {
    'wisp.app.networks': [net({ id: 'g', nick: '', account: '', autojoin: ['#Lobby'] })],
  } });
  // Such a network is not connected at start-up (the editor asks for a nickname); connecting it anyway:
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispApp.clients.size), 0);
  await page.evaluate(() => {
    const S = /** @type {any} */ (window).wispApp;
    return import('/app/connections.js').then((m) => m.connectNetwork(S.networks[0]));
  });
  await waitState(page, "S.clients.get('g')?.state.buffers.has('#lobby')");
  assert.ok((await sentLines(page)).includes('NICK wisper'));
  await page.evaluate(() => /** @type {any} */ (window).wispApp.clients.get('g').join('#lobby'));
  await page.evaluate(() => /** @type {any} */ (window).wispApp.clients.get('g').join('#new'));
  await waitState(page, "S.networks[0].autojoin.length === 2");
  await eventually(async () => JSON.parse(await page.evaluate(() => localStorage.getItem('wisp.app.networks') ?? 'null'))[0].autojoin,
    ['#Lobby', '#new']);
  // The first room joined became the active conversation.
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispApp.active), { net: 'g', key: '#lobby' });
  await context.close();
});

test('notices: warnings show the server text, success notices are not shown; invitations and announcements', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Alpha' })] } });
  await waitState(page, "S.clients.get('a')?.state.status === 'connected'");
  await page.evaluate(() => {
    const c = /** @type {any} */ (window).wispApp.clients.get('a');
    c.notice('warning', 'app.cmd.unknown', { cmd: 'x' }, 'The server says no');
    c.notice('error', 'app.cmd.unknown', { cmd: 'zap' });
    c.notice('success', 'app.cmd.unknown', { cmd: 'ok' }, 'fine');
    c.emit('invited', { by: 'bob', channel: '#secret' });
    c.emit('announcement', { text: 'Maintenance at noon' });
  });
  const texts = await page.locator('#toasts .toast').allInnerTexts();
  assert.deepEqual(texts, ['Alpha: The server says no', 'Alpha: Unknown command: /zap',
    'bob invited you to #secret on Alpha. Join with /join #secret', 'Alpha: Maintenance at noon']);
  await context.close();
});

test('a real direct message from another person arrives and is counted', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', nick: 'annie', autojoin: ['#room'] })] } });
  await waitState(page, "S.clients.get('a')?.state.buffers.get('#room')?.joined");
  const bob = await RawClient.open({ tcp: { host: h.irc.host, port: h.irc.tcpPort } });
  await register(bob, { nick: 'bobby' });
  bob.send('PRIVMSG annie :hello there');
  await waitState(page, "S.clients.get('a')?.state.buffers.get('bobby')?.unread === 1");
  await page.waitForSelector('#network-list .conv[data-key="bobby"] .badge.mention');
  bob.close();
  await context.close();
});

test('signing in through the editor leaves the password in no local-storage key and no file of the profile', async () => {
  const password = 'profile-secret-7c1f';
  addAccount('diskuser', password);
  const profile = mkdtempSync(join(tmpdir(), 'wisp-profile-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: ARGS });
  try {
    const { page } = await h.openIn(context, { bridge: {} });
    await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispApp.view), 'netform');
    await page.fill('#nf-nick', 'diskuser');
    await page.fill('#nf-password', password);
    await page.click('#nf-submit');
    await waitState(page, "S.clients.get('wisp')?.state.account === 'diskuser'");
    await page.waitForFunction(() => localStorage.getItem('wisp.app.session.wisp') !== null);
    const stored = await page.evaluate(() => Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\n'));
    assert.ok(!stored.includes(password));
    const networks = JSON.parse(await page.evaluate(() => localStorage.getItem('wisp.app.networks') ?? ''));
    assert.equal(networks[0].passwordSaved, false);
    const calls = await page.evaluate(() => /** @type {any} */ (window).__host.calls);
    assert.equal(calls.filter((c) => c.command === 'secret_set').length, 0, 'a Wisp password never goes to the store');
  } finally {
    await context.close();
  }
  /** @param {string} dir @returns {string[]} */
  const files = (dir) => readdirSync(dir, { withFileTypes: true })
    .flatMap((e) => (e.isDirectory() ? files(join(dir, e.name)) : e.isFile() ? [join(dir, e.name)] : []));
  const all = files(profile);
  assert.ok(all.length > 0);
  for (const file of all) assert.ok(!readFileSync(file).includes(password), file);
  rmSync(profile, { recursive: true, force: true });
});
