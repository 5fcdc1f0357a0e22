import test from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startDevServer } from '../../tools/dev-server.mjs';
import { launchBrowser } from './support/browser.js';

const DESKTOP_DOCS = fileURLToPath(new URL('../../build/desktop', import.meta.url));

test('the desktop document set loads in Chromium and runs its entry module', async (t) => {
  const server = await startDevServer({ root: DESKTOP_DOCS });
  const { browser, close } = await launchBrowser();
  t.after(async () => {
    await close();
    server.close();
  });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  assert.equal(await page.title(), 'Wisp');
  assert.deepEqual(errors, []);
});
