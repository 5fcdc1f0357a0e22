// The web chat as the apps serve it (the desktop document set), in Chromium with a stand-in for the program's
// bridge whose IRC connections are relayed to a scripted network server: the network choice, its checks before
// anything is sent, the transport note of the connection actually made, and links sent to the system browser.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../../../site/build.mjs';
import { startDevServer } from '../../../tools/dev-server.mjs';
import { startScriptedServer } from '../../servers/scripted-server.js';
import { ARGS, CHROMIUM } from '../../support/browser.js';
import { ircRelay } from '../../support/irc-relay.js';
import { SITE_URL } from '../../../assets/js/product.js';
import { eventually, errorLine, openChat, shellShown } from './support.js';

/** @type {{ base: string, browser: import('playwright-core').Browser, irc: Awaited<ReturnType<typeof startScriptedServer>>, close: () => Promise<void> }} */
let apps;
before(async () => {
  const root = mkdtempSync(join(tmpdir(), 'wisp-chat-apps-'));
  writeFolder(collect().desktop, root);
  const web = await startDevServer({ root });
  const irc = await startScriptedServer();
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  const { port } = /** @type {import('node:net').AddressInfo} */ (web.address());
  apps = {
    base: `http://127.0.0.1:${port}`,
    browser,
    irc,
    async close() {
      await browser.close();
      await irc.close();
      await new Promise((done) => web.close(done));
      rmSync(root, { recursive: true, force: true });
    },
  };
});
after(() => apps?.close());

/** The program's bridge as far as the chat uses it; every call is recorded in `window.__host.calls`. */
function bridge() {
  const w = /** @type {any} */ (window);
  const handlers = new Map();
  const calls = [];
  w.__host = {
    calls,
    emit(/** @type {string} */ event, /** @type {any} */ payload) {
      for (const handler of handlers.get(event) ?? []) handler({ payload });
    },
  };
  w.wispHost = {
    async invoke(/** @type {string} */ command, /** @type {any} */ args = {}) {
      calls.push({ command, args });
      if (command.startsWith('irc_')) return w.__hostIrc(command, args);
      throw new Error('unknown command');
    },
    async listen(/** @type {string} */ event, /** @type {Function} */ handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event).delete(handler);
    },
    openUrl: async (/** @type {string} */ url) => { calls.push({ command: 'openUrl', args: { url } }); },
  };
}

async function openInApps() {
  const context = await apps.browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  /** @type {Error[]} */
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  let delivery = Promise.resolve();
  const relay = ircRelay(apps.irc, (event, payloads) => {
    delivery = delivery
      .then(() => page.evaluate(([e, list]) => {
        for (const p of list) /** @type {any} */ (window).__host?.emit(e, p);
      }, /** @type {const} */ ([event, payloads])))
      .catch(() => {});
  });
  page.on('close', () => relay.dropAll());
  await page.exposeFunction('__hostIrc', (/** @type {string} */ command, /** @type {any} */ args) => relay.command(command, args));
  await page.addInitScript(bridge);
  await openChat(page, apps.base + '/chat/');
  return { page, errors };
}

/** @param {import('playwright-core').Page} page */
const connects = (page) => page.evaluate(() => /** @type {any} */ (window).__host.calls.filter((c) => c.command === 'irc_connect').map((c) => c.args));

test('inside the apps: the custom server is checked before anything is sent, and the note follows TLS', async () => {
  const { page, errors } = await openInApps();
  assert.equal(await page.locator('#net-choice').isVisible(), true);
  assert.equal(await page.locator('#net-preset option').first().innerText(), 'Wisp (irc.wisp.example)');
  const secure = '🔒 Your connection is encrypted. Messages are readable by the server, not end-to-end encrypted.';
  const insecure = "⚠ This is a local development connection and it isn't encrypted.";
  // The page is never on HTTPS there: the note tells what the chosen connection is.
  assert.equal(await page.locator('#transport-note').innerText(), secure);
  await page.selectOption('#net-preset', 'custom');
  await page.fill('#nick', 'appuser');
  const cases = [
    { host: '', port: '6697', error: "Enter the server's name, e.g. irc.example.org.", focus: 'net-host' },
    { host: 'irc.example.org', port: '70000', error: 'The port must be between 1 and 65535.', focus: 'net-port' },
    { host: 'irc.example.org', port: '65536', error: 'The port must be between 1 and 65535.', focus: 'net-port' },
  ];
  for (const c of cases) {
    await page.fill('#net-host', c.host);
    await page.fill('#net-port', c.port);
    await page.click('#join-submit');
    assert.equal(await errorLine(page), c.error, JSON.stringify(c));
    assert.equal(await page.evaluate(() => document.activeElement?.id), c.focus);
  }
  assert.deepEqual(await connects(page), [], 'nothing was connected');
  await page.uncheck('#net-tls');
  assert.equal(await page.locator('#transport-note').innerText(), insecure);
  await page.check('#net-tls');
  assert.equal(await page.locator('#transport-note').innerText(), secure);

  // A plain connection to the custom server: the address the host is asked for, and the header's label.
  await page.uncheck('#net-tls');
  await page.fill('#net-host', '127.0.0.1');
  await page.fill('#net-port', '');
  await page.click('#join-submit');
  await shellShown(page);
  assert.deepEqual((await connects(page)).map((a) => [a.host, a.port, a.tls]), [['127.0.0.1', 6667, false]]);
  await eventually(() => page.locator('#enc-label').innerText(), (t) => t.startsWith('Not encrypted'));
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('wisp.network') ?? 'null')),
    { preset: 'custom', host: '127.0.0.1', port: 6697, tls: false });

  // The site's pages open in the system browser, at the public site.
  const rules = page.locator('.side-links a').first();
  assert.equal(await rules.getAttribute('href'), SITE_URL.replace(/\/+$/, '') + '/rules/');
  assert.deepEqual(errors, []);
});
