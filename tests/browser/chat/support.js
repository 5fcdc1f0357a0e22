// What the web chat's browser tests share: the web site built once per test file, the development server over it
// with "/webirc" relayed to a scripted network server started fresh for the file, Debian's Chromium, and reading
// the page only through waits for the state an action leads to.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../../../site/build.mjs';
import { startDevServer } from '../../../tools/dev-server.mjs';
import { startScriptedServer } from '../../servers/scripted-server.js';
import { ARGS, CHROMIUM } from '../../support/browser.js';
import { eventually } from '../../support/wait.js';

export { eventually };

/**
 * Starts the scripted network, the built site on the development server with its gateway, and Chromium.
 */
export async function startChat() {
  const root = mkdtempSync(join(tmpdir(), 'wisp-chat-site-'));
  writeFolder(collect().site, root);
  const irc = await startScriptedServer();
  const server = await startDevServer({ root, irc: { host: irc.host, port: irc.tcpPort, tls: false } });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  const base = `http://127.0.0.1:${port}`;
  return {
    irc,
    base,
    browser,
    /**
     * A page in a context of its own (its own storage), with its script errors recorded.
     * @param {{ viewport?: { width: number, height: number }, context?: import('playwright-core').BrowserContext }} [opts]
     */
    async newPage(opts = {}) {
      const context = opts.context ?? await browser.newContext({ locale: 'en-GB', viewport: opts.viewport ?? { width: 1280, height: 900 } });
      const page = await context.newPage();
      /** @type {Error[]} */
      const errors = [];
      page.on('pageerror', (e) => errors.push(e));
      return { context, page, errors };
    },
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
      await irc.close();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/**
 * Opens the chat page and waits until its start-up has finished.
 * @param {import('playwright-core').Page} page
 * @param {string} url
 */
export async function openChat(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
}

/** @param {import('playwright-core').Page} page @param {string} nick */
export async function joinAsGuest(page, nick) {
  await page.fill('#nick', nick);
  await page.click('#join-submit');
  await shellShown(page);
}

/** @param {import('playwright-core').Page} page */
export async function shellShown(page) {
  await eventually(() => page.locator('#shell').isVisible(), true, 'the chat shell');
}

/** @param {import('playwright-core').Page} page */
export const errorLine = (page) => page.locator('#join-error').innerText();

/**
 * Everything the page keeps in local and session storage, as text.
 * @param {import('playwright-core').Page} page
 */
export function storedText(page) {
  return page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
}
