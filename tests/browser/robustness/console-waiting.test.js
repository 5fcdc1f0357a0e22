// Every panel and form of the administrators' console that waits for the network's answer, with the answer lost on
// the way: dropped, stalled, cut half-way through a line, or a server that goes away once the question has left.
// Each ends with its error text and gives its button back. The page's clock is Playwright's: once the question has
// reached the server, the test moves it past the client's time limit instead of sitting through it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startScriptedServer } from '../../servers/scripted-server.js';
import { createAccount, launchChromium, serveChat } from '../chat/support.js';
import { ADMIN, eventually, openConsole, signIn } from '../admin/support.js';
import { REQUEST_TIMEOUT_MS } from '../../../assets/js/irc/requests.js';
import { DEAD_AFTER_MS } from '../../../assets/js/irc/constants.js';
import { startFaultyRelay } from './faulty-relay.js';

/** @type {Record<string, string>} */
const en = JSON.parse(readFileSync(new URL('../../../i18n/en.json', import.meta.url), 'utf8'));

/** @type {Awaited<ReturnType<typeof startScriptedServer>>} */
let irc;
/** @type {Awaited<ReturnType<typeof startFaultyRelay>>} */
let relay;
/** @type {Awaited<ReturnType<typeof serveChat>>} */
let site;
/** @type {Awaited<ReturnType<typeof launchChromium>>} */
let chromium;
test.before(async () => {
  irc = await startScriptedServer();
  await createAccount(irc, ADMIN.account, ADMIN.password);
  relay = await startFaultyRelay({ host: irc.host, port: irc.tcpPort });
  site = await serveChat({ host: relay.host, port: relay.port, tls: false });
  chromium = await launchChromium();
});
test.after(async () => {
  await chromium?.close();
  await site?.close();
  await relay?.close();
  await irc?.close();
});

/** @typedef {import('playwright-core').Page} Page */

/** @param {Page} page @param {string} selector */
const text = (page, selector) => page.locator(selector).innerText();
/** @param {string} name */
const tab = (name) => (/** @type {Page} */ page) => page.click(`#tab-${name}`);
/** @param {string} name */
const listFailed = (name) => ({ read: (/** @type {Page} */ page) => text(page, `#${name}-state`), shows: en['mod.failed'] });

/**
 * @typedef {object} WaitingCase
 * @property {'drop' | 'stall' | 'cut-mid-line' | 'gone'} fault
 * @property {'login' | 'oper'} [step]  asked at a sign-in step, before the console shows
 * @property {number} [limit]  how long the client waits for the answer
 * @property {(page: Page) => Promise<void>} [prepare]
 * @property {(page: Page) => Promise<void>} ask
 * @property {RegExp} line
 * @property {(page: Page) => Promise<string>} read
 * @property {string | ((shown: string) => boolean)} shows
 * @property {string} [button]
 */

/** @type {Record<string, WaitingCase>} */
const CASES = {
  'account sign-in to a server that never answers': {
    fault: 'stall',
    step: 'login',
    prepare: async (page) => {
      await page.fill('#login-account', ADMIN.account);
      await page.fill('#login-password', ADMIN.password);
    },
    ask: (page) => page.click('#login-submit'),
    line: /^NICK\b/,
    // Silence is noticed at the keepalive tick after the dead-connection limit.
    limit: DEAD_AFTER_MS + 15000,
    read: (page) => text(page, '#step-connecting'),
    shows: (shown) => shown.startsWith(en['connect.failed']),
  },
  'operator sign-in': {
    fault: 'gone',
    step: 'oper',
    prepare: (page) => page.fill('#oper-password', irc.operPassword),
    ask: (page) => page.click('#oper-submit'),
    line: /^OPER\b/,
    read: (page) => text(page, '#oper-error'),
    shows: en['admin.failed'],
    button: '#oper-submit',
  },
  'overview': { fault: 'drop', prepare: tab('users'), ask: tab('overview'), line: /^ADMIN OVERVIEW\b/, ...listFailed('overview') },
  'people online': { fault: 'stall', ask: tab('users'), line: /^ADMIN USERS\b/, ...listFailed('users') },
  'rooms': { fault: 'cut-mid-line', ask: tab('rooms'), line: /^ADMIN ROOMS\b/, ...listFailed('rooms') },
  'reports': { fault: 'gone', ask: tab('reports'), line: /^REPORTS\b/, ...listFailed('reports') },
  'security list': { fault: 'stall', ask: tab('security'), line: /^SECURITY LIST\b/, ...listFailed('security') },
  'server bans': { fault: 'drop', ask: tab('bans'), line: /^UBAN LIST\b/, ...listFailed('bans') },
  'suspended accounts': { fault: 'cut-mid-line', ask: tab('accounts'), line: /^PRIVMSG NickServ :SUSPEND LIST\b/i, ...listFailed('suspended') },
  'action log': { fault: 'gone', ask: tab('log'), line: /^ADMIN LOG\b/, ...listFailed('log') },
  'look-up': {
    fault: 'drop',
    prepare: async (page) => {
      await page.click('#tab-users');
      await page.fill('#lookup-query', 'someone');
    },
    ask: (page) => page.press('#lookup-query', 'Enter'),
    line: /^ADMIN LOOKUP\b/,
    read: (page) => text(page, '#lookup-result'),
    shows: en['mod.failed'],
  },
  'new server ban': {
    fault: 'stall',
    prepare: async (page) => {
      await page.click('#tab-bans');
      await page.fill('#ban-target', '*!*@bad.example');
      page.once('dialog', (d) => d.accept());
    },
    ask: (page) => page.press('#ban-target', 'Enter'),
    line: /^UBAN ADD\b/,
    read: (page) => text(page, '#status'),
    shows: en['mod.failed'],
  },
  'announcement': {
    fault: 'gone',
    prepare: async (page) => {
      await page.click('#tab-announce');
      await page.fill('#announce-text', 'the network restarts soon');
      page.once('dialog', (d) => d.accept());
    },
    ask: (page) => page.click('#announce-send'),
    line: /^ADMIN ANNOUNCE\b/,
    read: (page) => text(page, '#status'),
    shows: en['mod.failed'],
    button: '#announce-send',
  },
};

for (const [name, c] of Object.entries(CASES)) {
  test(`a waiting console panel ends: ${name} (${c.fault})`, async (t) => {
    const context = await chromium.browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 900 } });
    t.after(async () => {
      relay.set('pass');
      await context.close();
    });
    await context.clock.install();
    const page = await context.newPage();
    /** @type {Error[]} */
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await openConsole(page, `${site.base}/admin/`);
    if (c.step === 'oper') {
      await page.fill('#login-account', ADMIN.account);
      await page.fill('#login-password', ADMIN.password);
      await page.click('#login-submit');
      await page.locator('#oper-password').waitFor({ state: 'visible' });
    } else if (!c.step) {
      await signIn(page, irc.operPassword);
    }
    await c.prepare?.(page);
    const from = relay.mark();
    relay.set(c.fault === 'gone' ? 'drop' : c.fault);
    await c.ask(page);
    await relay.sent(c.line, from);
    if (c.fault === 'gone') {
      relay.cutAll();
      relay.set('pass');
    }
    await context.clock.fastForward((c.limit ?? REQUEST_TIMEOUT_MS) + 1000);
    const shows = c.shows;
    await eventually(() => c.read(page), typeof shows === 'string' ? (v) => v === shows : shows, `${name}: its error text`);
    if (c.button) assert.equal(await page.locator(c.button).isEnabled(), true, 'the button is usable again');
    assert.deepEqual(errors.map(String), []);
  });
}
