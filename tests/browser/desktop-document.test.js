import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { collect, writeFolder } from '../../site/build.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { launchBrowser } from '../support/browser.js';

const DESKTOP_DOCS = fileURLToPath(new URL('../../build/desktop', import.meta.url));

/**
 * Opens a document set's start page in Chromium, waits for the interface, and lists the globals its scripts added
 * (beside those of a blank frame).
 * @param {string} root
 */
async function openSet(root) {
  const server = await startDevServer({ root });
  const { browser, close } = await launchBrowser();
  try {
    const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
    const page = await browser.newPage();
    /** @type {Error[]} */
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    const added = await page.evaluate(() => {
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const plain = new Set(Object.getOwnPropertyNames(/** @type {Window} */ (frame.contentWindow)));
      frame.remove();
      return Object.getOwnPropertyNames(window).filter((name) => !plain.has(name));
    });
    return { title: await page.title(), errors, added };
  } finally {
    await close();
    server.close();
  }
}

test('the desktop document set loads in Chromium and runs its entry module, publishing nothing', async () => {
  const seen = await openSet(DESKTOP_DOCS);
  assert.equal(seen.title, 'Wisp');
  assert.deepEqual(seen.errors, []);
  // No global, wispApp least of all, hands page script the interface's state.
  assert.deepEqual(seen.added, []);
});

test('the desktop test document set publishes the interface\'s state as wispApp, for tests alone', async (t) => {
  const docs = mkdtempSync(join(tmpdir(), 'wisp-desktop-test-'));
  t.after(() => rmSync(docs, { recursive: true, force: true }));
  writeFolder(collect().desktopTest, docs);
  const seen = await openSet(docs);
  assert.deepEqual(seen.errors, []);
  assert.deepEqual(seen.added, ['wispApp']);
});
