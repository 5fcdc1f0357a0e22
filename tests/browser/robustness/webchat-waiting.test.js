// Every dialog of the web chat that waits for the network's answer, with the answer lost on the way: a link that
// drops the server's lines, one that stalls them, one that cuts a line half-way, and a server that goes away once
// the question has left. Each dialog ends with its own error text and gives its button back; none waits forever.
// (The member dialog, "New room" and the room's settings send without waiting: their refusals come back as the
// room's error line or a toast, which the hostile cases cover.)
//
// The page's clock is Playwright's: it runs as usual, and once a question has reached the server the test moves
// it past the client's time limit instead of sitting through it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startScriptedServer } from '../../servers/scripted-server.js';
import { createAccount, eventually, launchChromium, openChat, serveChat, shellShown } from '../chat/support.js';
import { REQUEST_TIMEOUT_MS } from '../../../assets/js/irc/requests.js';
import { DEAD_AFTER_MS } from '../../../assets/js/irc/constants.js';
import { startFaultyRelay } from './faulty-relay.js';

/** @type {Record<string, string>} */
const en = JSON.parse(readFileSync(new URL('../../../i18n/en.json', import.meta.url), 'utf8'));
const PASSWORD = 'waiting-password-1';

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
/** @typedef {{ page: Page, room: string, account: string }} Visit */

/** @param {Page} page @param {string} selector */
const text = (page, selector) => page.locator(selector).innerText();
/** @param {Page} page @param {string} selector */
const enabled = (page, selector) => page.locator(selector).isEnabled();
/** @param {Page} page */
const toasts = (page) => page.locator('#toasts .toast-text').allInnerTexts();
/** @param {Page} page */
const openAccount = async (page) => {
  await page.click('#me');
  await page.locator('#account-dialog').waitFor({ state: 'visible' });
};
/** @param {Page} page @param {string} id */
const unfold = (page, id) => page.click(`#${id} > summary`);

/**
 * @typedef {object} WaitingCase
 * @property {'drop' | 'stall' | 'cut-mid-line' | 'gone'} fault
 * @property {boolean} [guest]  on the welcome card, before signing in
 * @property {(v: Visit) => Promise<void>} [prepare]  what the dialog needs, with the network answering
 * @property {(v: Visit) => Promise<void>} ask  what sends the question
 * @property {RegExp} line  the question, as the server receives it
 * @property {(v: Visit) => Promise<void>} [waiting]  what must hold while the dialog waits
 * @property {number} [limit]  how long the client waits for the answer
 * @property {(v: Visit) => Promise<unknown>} read  what shows the outcome
 * @property {string | ((value: any) => boolean)} shows
 * @property {string} [button]  the button that must be usable again
 */

/** @type {Record<string, WaitingCase>} */
const CASES = {
  'room list': {
    fault: 'stall',
    ask: ({ page }) => page.click('#browse-btn'),
    line: /^LIST\b/,
    limit: 30000,
    read: ({ page }) => text(page, '#browse-status'),
    shows: en['chat.browse.none'],
  },
  'room list, server gone': {
    fault: 'gone',
    ask: ({ page }) => page.click('#browse-btn'),
    line: /^LIST\b/,
    read: ({ page }) => text(page, '#browse-status'),
    // Not "no public rooms": nobody answered.
    shows: en['links.failed'],
  },
  'invitation links of a room': {
    fault: 'drop',
    // A link of the room shown first; the settings of a second room then wait for that room's own list.
    prepare: async ({ page, room }) => {
      await page.click('#settings-btn');
      await eventually(() => text(page, '#link-list'), en['links.none']);
      await page.click('#link-create');
      await eventually(() => page.locator('#link-list .link-entry').count(), 1);
      await page.keyboard.press('Escape');
      await page.fill('#composer-input', `/join ${room}b`);
      await page.press('#composer-input', 'Enter');
      await eventually(() => text(page, '#conv-title'), `${room}b`);
    },
    ask: ({ page }) => page.click('#settings-btn'),
    waiting: async ({ page }) => assert.equal(await page.locator('#link-list .link-entry').count(), 0, 'no links of another room'),
    line: /^INVITELINK LIST\b/,
    read: ({ page }) => text(page, '#link-list'),
    shows: en['links.failed'],
  },
  'new invitation link': {
    fault: 'cut-mid-line',
    prepare: async ({ page }) => {
      await page.click('#settings-btn');
      await eventually(() => text(page, '#link-list'), en['links.none']);
    },
    ask: ({ page }) => page.click('#link-create'),
    line: /^INVITELINK CREATE\b/,
    read: ({ page }) => toasts(page),
    shows: (shown) => shown.includes(en['links.failed']),
    button: '#link-create',
  },
  'report': {
    fault: 'stall',
    prepare: ({ page, room }) => page.evaluate(async (r) => (await import('/assets/js/chat/reports.js'))
      .openReport({ nick: 'someone', context: r, msgid: '', excerpt: '' }), room),
    ask: ({ page }) => page.click('#report-submit'),
    line: /^REPORT\b/,
    read: ({ page }) => text(page, '#report-error'),
    shows: en['report.error.generic'],
    button: '#report-submit',
  },
  'recovery kit status': {
    fault: 'drop',
    ask: ({ page }) => openAccount(page),
    line: /^RECOVERY STATUS\b/,
    read: ({ page }) => text(page, '#recovery-status'),
    shows: en['links.failed'],
  },
  'new recovery kit': {
    fault: 'gone',
    prepare: async ({ page }) => {
      await openAccount(page);
      await page.click('#recovery-create');
      await page.fill('#recovery-password', PASSWORD);
    },
    ask: ({ page }) => page.click('#recovery-confirm-btn'),
    line: /^RECOVERY CREATE\b/,
    read: ({ page }) => text(page, '#recovery-error'),
    shows: en['recovery.err.create'],
    button: '#recovery-confirm-btn',
  },
  'password change': {
    fault: 'stall',
    prepare: async ({ page }) => {
      await openAccount(page);
      await unfold(page, 'password-section');
      await page.fill('#password-current', PASSWORD);
      await page.fill('#password-new', 'another-password-2');
      await page.fill('#password-confirm', 'another-password-2');
    },
    ask: ({ page }) => page.click('#password-submit'),
    line: /^PRIVMSG NickServ :PASSWD\b/i,
    read: ({ page }) => text(page, '#password-status'),
    shows: en['password.failed'],
    button: '#password-submit',
  },
  'signed-in devices': {
    fault: 'cut-mid-line',
    prepare: ({ page }) => openAccount(page),
    ask: ({ page }) => unfold(page, 'devices-section'),
    line: /^SESSION LIST\b/,
    read: ({ page }) => text(page, '#device-list'),
    shows: en['links.failed'],
  },
  'keep my place': {
    fault: 'drop',
    prepare: ({ page }) => openAccount(page),
    ask: ({ page }) => page.click('#away-toggle'),
    line: /^PRIVMSG NickServ :SET always-on\b/i,
    read: ({ page }) => toasts(page),
    shows: (shown) => shown.includes(en['prefs.away.failed']),
    button: '#away-toggle',
  },
  'server administrator sign-in': {
    fault: 'gone',
    prepare: async ({ page }) => {
      await openAccount(page);
      await unfold(page, 'admin-section');
      await page.fill('#admin-password', 'not-the-password');
    },
    ask: ({ page }) => page.click('#admin-btn'),
    line: /^OPER\b/,
    read: ({ page }) => text(page, '#admin-status'),
    shows: en['admin.failed'],
    button: '#admin-btn',
  },
  'account deletion': {
    fault: 'stall',
    prepare: async ({ page }) => {
      await openAccount(page);
      await unfold(page, 'delete-section');
      page.once('dialog', (d) => d.accept());
    },
    ask: ({ page }) => page.click('#delete-btn'),
    line: /^PRIVMSG NickServ :UNREGISTER\b/i,
    limit: 15000,
    read: ({ page }) => text(page, '#delete-error'),
    shows: en['chat.account.deleteFailed'],
    button: '#delete-btn',
  },
  'sign-in to a server that never answers': {
    fault: 'stall',
    guest: true,
    prepare: ({ page, account }) => page.fill('#nick', account),
    ask: ({ page }) => page.click('#join-submit'),
    line: /^NICK\b/,
    // Silence is noticed at the keepalive tick after the dead-connection limit.
    limit: DEAD_AFTER_MS + 15000,
    read: ({ page }) => text(page, '#join-error'),
    shows: (shown) => shown.startsWith(en['connect.failed']),
    button: '#join-submit',
  },
  'password reset with a kit': {
    fault: 'stall',
    guest: true,
    prepare: async ({ page, account }) => {
      await page.click('#tab-login');
      await page.fill('#account', account);
      await page.click('#forgot-link');
      await page.fill('#forgot-code', 'ABCDE-FGHJK-LMNPQ-RSTUV');
      await page.fill('#forgot-password', 'another-password-2');
    },
    ask: ({ page }) => page.click('#forgot-submit'),
    line: /^RECOVERY RESET\b/,
    limit: 20000,
    read: ({ page }) => text(page, '#forgot-error'),
    shows: en['recovery.err.connect'],
    button: '#forgot-submit',
  },
};

let seq = 0;
for (const [name, c] of Object.entries(CASES)) {
  test(`a waiting dialog ends: ${name} (${c.fault})`, async (t) => {
    seq += 1;
    const account = `waiter${seq}`;
    const room = `#waiting${seq}`;
    await createAccount(irc, account, PASSWORD);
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
    await openChat(page, `${site.base}/chat/${room}`);
    if (!c.guest) {
      await page.click('#tab-login');
      await page.fill('#account', account);
      await page.fill('#password', PASSWORD);
      await page.click('#join-submit');
      await shellShown(page);
      await eventually(() => page.evaluate((r) => Boolean(/** @type {any} */ (window).wispClient.getBuffer(r)?.joined), room), true, 'in the room');
    }
    const visit = { page, room, account };
    await c.prepare?.(visit);
    const from = relay.mark();
    // A server that goes away says nothing more once the question has left, and is back for the next connection.
    relay.set(c.fault === 'gone' ? 'drop' : c.fault);
    await c.ask(visit);
    await relay.sent(c.line, from);
    if (c.fault === 'gone') {
      relay.cutAll();
      relay.set('pass');
    }
    await c.waiting?.(visit);
    await context.clock.fastForward((c.limit ?? REQUEST_TIMEOUT_MS) + 1000);
    const shows = c.shows;
    await eventually(() => c.read(visit), typeof shows === 'string' ? (v) => v === shows : shows, `${name}: its error text`);
    if (c.button) assert.equal(await enabled(page, c.button), true, 'the button is usable again');
    assert.deepEqual(errors.map(String), []);
  });
}
