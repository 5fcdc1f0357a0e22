// Installable-app support: the worker is registered where the pages allow it and removed where they do not, it
// shows the offline page of the page's language when the network is gone, and every manifest makes the site
// installable by the browser's own judgement (DevTools protocol).
import test from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../../site/build.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { LANGS, PREFIX, buildFolder, openPage } from './support.js';
import { ARGS, CHROMIUM, launchBrowser } from '../support/browser.js';

/** @type {import('playwright-core').Browser} */
let browser;
test.before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
});
test.after(() => browser.close());

/** @param {string} root */
async function serve(root) {
  const server = await startDevServer({ root });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return { base: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) };
}

/** @param {import('playwright-core').Page} page */
const registrations = (page) => page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length);

test('the web site registers its worker, which shows the offline page in the page language without a network', async () => {
  const root = buildFolder('site');
  const web = await serve(root);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await openPage(page, web.base + '/fr/');
    assert.equal(await page.getAttribute('html', 'data-sw'), 'on');
    const scope = await page.evaluate(async () => (await navigator.serviceWorker.ready).scope);
    assert.equal(scope, web.base + '/');
    await openPage(page, web.base + '/fr/rules/');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await context.setOffline(true);
    await page.goto(web.base + '/fr/terms/');
    assert.equal(await page.innerText('h1'), 'Vous êtes hors ligne');
    assert.equal(await page.getAttribute('html', 'lang'), 'fr');
    await page.goto(web.base + '/about/');
    assert.equal(await page.innerText('h1'), "You're offline");
    await context.setOffline(false);
  } finally {
    await context.close();
    await web.close();
    rmSync(root, { recursive: true, force: true });
  }
});

test('a page with data-sw "off" removes a worker that an earlier page registered', async () => {
  // One origin that first serves the web site, then the program's document set (pages with data-sw "off").
  const root = buildFolder('site');
  const web = await serve(root);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await openPage(page, web.base + '/nl/');
    await page.evaluate(() => navigator.serviceWorker.ready);
    assert.equal(await registrations(page), 1);

    for (const name of readdirSync(root)) rmSync(join(root, name), { recursive: true, force: true });
    const desktop = mkdtempSync(join(tmpdir(), 'wisp-desktop-'));
    writeFolder(collect().desktop, desktop);
    cpSync(desktop, root, { recursive: true });
    rmSync(desktop, { recursive: true, force: true });

    await openPage(page, web.base + '/nl/about/');
    assert.equal(await page.getAttribute('html', 'data-sw'), 'off');
    assert.equal(await registrations(page), 0);
    await openPage(page, web.base + '/de/chat/');
    assert.equal(await registrations(page), 0);
  } finally {
    await context.close();
    await web.close();
    rmSync(root, { recursive: true, force: true });
  }
});

test('every language\'s manifest is read without errors and makes the site installable', async () => {
  const root = buildFolder('site');
  const web = await serve(root);
  // A browser profile of its own: a private window never offers installation.
  const { browser: context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    for (const lang of LANGS) {
      await openPage(page, web.base + PREFIX[lang] + '/chat/');
      const cdp = await context.newCDPSession(page);
      const manifest = await cdp.send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, [], lang);
      assert.equal(manifest.url, `${web.base}${PREFIX[lang]}/manifest.webmanifest`);
      const parsed = JSON.parse(manifest.data ?? '{}');
      assert.equal(parsed.id, '/chat/');
      assert.equal(parsed.start_url, `${PREFIX[lang]}/chat/`);
      assert.equal(parsed.lang, lang);
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, [], lang);
      await cdp.detach();
    }
  } finally {
    await close();
    await web.close();
    rmSync(root, { recursive: true, force: true });
  }
});

test('the install offer: held back, offered once, answered, and the states without one', async () => {
  const root = buildFolder('site');
  const web = await serve(root);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await openPage(page, web.base + '/chat/');
    const result = await page.evaluate(async () => {
      const pwa = await import('/assets/js/pwa.js');
      const seen = [];
      pwa.onInstallChange(() => seen.push(pwa.installState()));
      const before = pwa.installState();
      // The browser's offer, as Chromium fires it: cancelable, with a prompt and the visitor's choice.
      const offer = Object.assign(new Event('beforeinstallprompt', { cancelable: true }), {
        prompted: 0,
        prompt() { this.prompted += 1; return Promise.resolve(); },
        userChoice: Promise.resolve({ outcome: 'accepted' }),
      });
      window.dispatchEvent(offer);
      const held = { state: pwa.installState(), suppressed: offer.defaultPrevented };
      const accepted = await pwa.promptInstall();
      const again = await pwa.promptInstall();
      return { before, held, accepted, again, prompted: offer.prompted, after: pwa.installState(), seen };
    });
    assert.deepEqual(result, {
      before: 'manual', held: { state: 'prompt', suppressed: true }, accepted: true, again: false, prompted: 1,
      after: 'manual', seen: ['prompt', 'manual'],
    });
  } finally {
    await context.close();
    await web.close();
    rmSync(root, { recursive: true, force: true });
  }
  // An Apple tablet that presents itself as a desktop.
  const ipad = await browser.newContext({ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15' });
  try {
    const page = await ipad.newPage();
    await page.addInitScript(() => {
      Object.defineProperty(navigator, 'platform', { get: () => 'MacIntel' });
      Object.defineProperty(navigator, 'maxTouchPoints', { get: () => 5 });
    });
    const root2 = buildFolder('site');
    const web2 = await serve(root2);
    await openPage(page, web2.base + '/');
    assert.equal(await page.evaluate(async () => (await import('/assets/js/pwa.js')).installState()), 'ios');
    await web2.close();
    rmSync(root2, { recursive: true, force: true });
  } finally {
    await ipad.close();
  }
});
