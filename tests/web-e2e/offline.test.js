// Installed and offline: the chat page is installable by Chromium's own judgement; a guest chats; then the whole
// site goes away (the development server with its gateway stops). Pages asked for meanwhile get the offline page
// from the service worker, the open chat waits for the network, and once the server is back on the same port the
// chat is in its room again and sends, and the offline page's link leads back to the chat. Firefox ESR's worker
// shows the offline page too.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { collect, writeFolder } from '../../site/build.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { startScriptedServer } from '../servers/scripted-server.js';
import { launchBrowser } from '../support/browser.js';
import { eventually, joinAsGuest, openChat, rawUser } from '../browser/chat/support.js';
import { launchFirefox, screenshots, text } from './support.js';

/** @type {import('../servers/scripted-server.js').ScriptedServer} */
let irc;
/** @type {Awaited<ReturnType<typeof launchBrowser>>} */
let chromium;
/** @type {import('node:http').Server | null} */
let server = null;
let root = '';
const shot = screenshots('offline');

/** Starts the development server over the built site, on `port` (0: any free one). @param {number} port */
async function serve(port) {
  if (server) throw new Error('the development server is already running');
  server = await startDevServer({ root, port, irc: { host: irc.host, port: irc.tcpPort, tls: false } });
  return /** @type {import('node:net').AddressInfo} */ (server.address()).port;
}

/** Stops the development server: its files, its gateway and every connection a browser holds to it. */
async function stop() {
  const s = server;
  server = null;
  if (!s) return;
  const closed = new Promise((done) => s.close(done));
  s.closeAllConnections();
  await closed;
}

before(async () => {
  irc = await startScriptedServer();
  root = mkdtempSync(join(tmpdir(), 'wisp-flow-site-'));
  writeFolder(collect().site, root);
  // A browser profile of its own: a private window never offers installation.
  chromium = await launchBrowser();
});
after(async () => {
  await chromium?.close();
  await stop();
  await irc?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test('installable, offline while the site is down, and chatting again once it is back', async () => {
  const port = await serve(0);
  const base = `http://127.0.0.1:${port}`;
  const page = await chromium.browser.newPage();
  /** @type {Error[]} */
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await openChat(page, base + '/chat/');

  const cdp = await chromium.browser.newCDPSession(page);
  const manifest = await cdp.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, []);
  assert.equal(manifest.url, `${base}/manifest.webmanifest`);
  await eventually(() => cdp.send('Page.getInstallabilityErrors').then((r) => r.installabilityErrors), [], 'installable');
  await cdp.detach();
  // The worker controls the chat before the site goes away.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);

  const mate = await rawUser(irc, 'mate');
  try {
    mate.send('JOIN #lobby');
    await mate.expect('366');
    await joinAsGuest(page, 'nomad');
    await eventually(() => text(page, '#conv-title'), '#lobby');
    await mate.next((l) => l.command === 'JOIN' && l.source.startsWith('nomad!'));
    await shot.page(page, 'chatting');

    await stop();
    await mate.next((l) => l.command === 'QUIT' && l.source.startsWith('nomad!'));
    await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.state.status), 'reconnecting');
    const other = await chromium.browser.newPage();
    await other.goto(base + '/about/');
    assert.equal(await other.innerText('h1'), "You're offline");
    await shot.page(other, 'offline-page');
    await shot.page(page, 'chat-waiting');

    await serve(port);
    await mate.next((l) => l.command === 'JOIN' && l.source.startsWith('nomad!'));
    await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.state.status), 'connected');
    await page.fill('#composer-input', 'back again');
    await page.press('#composer-input', 'Enter');
    const said = await mate.next((l) => l.command === 'PRIVMSG' && l.source.startsWith('nomad!'));
    assert.deepEqual(said.params, ['#lobby', 'back again']);
    await shot.page(page, 'chat-back');

    await other.getByRole('link', { name: 'Back to the chat' }).click();
    await other.waitForURL(base + '/chat/');
    await other.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    assert.equal(await other.locator('#welcome').isVisible(), true);
    await other.close();
  } finally {
    mate.close();
    await stop();
  }
  assert.deepEqual(errors.map(String), []);
  await page.close();
});

test('Firefox ESR: the worker shows the offline page while the site is down, and the site is back after', async () => {
  const port = await serve(0);
  const base = `http://127.0.0.1:${port}`;
  const firefox = await launchFirefox();
  try {
    const { page, errors } = await firefox.newPage();
    await page.goto(base + '/fr/chat/');
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => undefined));
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);

    await stop();
    await page.goto(base + '/fr/rules/');
    assert.equal(await text(page, 'h1'), 'Vous êtes hors ligne');
    await shot.page(page, 'firefox-offline-page');

    await serve(port);
    await page.goto(base + '/fr/rules/');
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    assert.notEqual(await text(page, 'h1'), 'Vous êtes hors ligne');
    assert.deepEqual(errors, []);
  } finally {
    await firefox.close();
    await stop();
  }
});
