// What the web flows share: Firefox ESR beside Chromium, the few page reads both engines answer alike, the language
// catalogues, and the screenshot of every step. Each step's picture goes to build/screenshots/flows/ as PNG; with
// WISP_FLOW_SHOTS set to a folder (docs/screenshots/flows for the published ones) it is also written there as WebP.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { framesDrawn } from '../support/wait.js';

export { FIREFOX, launchFirefox } from '../support/firefox.js';
const SHOTS = fileURLToPath(new URL('../../build/screenshots/flows/', import.meta.url));
const I18N = fileURLToPath(new URL('../../i18n/', import.meta.url));

/** @param {string} lang @returns {Record<string, string>} */
export const catalogue = (lang) => JSON.parse(readFileSync(join(I18N, `${lang}.json`), 'utf8'));


/**
 * @typedef {{ evaluate: Function, screenshot: (options: { path: string }) => Promise<unknown> }} AnyPage
 *   a Playwright or a puppeteer page: both read the page the same way here
 */

/**
 * What an element shows, or "" while there is none.
 * @param {AnyPage} page @param {string} selector
 * @returns {Promise<string>}
 */
export const text = (page, selector) =>
  page.evaluate((/** @type {string} */ s) => /** @type {HTMLElement | null} */ (document.querySelector(s))?.innerText ?? '', selector);

/**
 * Whether the chat's shell shows.
 * @param {AnyPage} page
 * @returns {Promise<boolean>}
 */
export const shellVisible = (page) => page.evaluate(() => {
  const shell = /** @type {HTMLElement | null} */ (document.getElementById('shell'));
  return Boolean(shell && !shell.hidden && shell.getClientRects().length);
});

/** @param {AnyPage} page @param {string} id @returns {Promise<boolean>} */
export const dialogOpen = (page, id) => page.evaluate((/** @type {string} */ i) => /** @type {HTMLDialogElement} */ (document.getElementById(i)).open, id);

/**
 * The texts a person sees: every text node drawn on screen (inside an open dialog only, when one is open), and the
 * placeholders and accessible names of what is drawn.
 * @param {AnyPage} page
 * @returns {Promise<string[]>}
 */
export const textsOnScreen = (page) => page.evaluate(() => {
  const dialog = document.querySelector('dialog[open]');
  const root = dialog ?? document.body;
  /** @param {Element} el */
  const drawn = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const seen = new Set();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const value = (node.textContent ?? '').trim();
    if (value && node.parentElement && drawn(node.parentElement)) seen.add(value);
  }
  for (const el of root.querySelectorAll('[placeholder], [aria-label], [title]')) {
    if (!drawn(el)) continue;
    for (const name of ['placeholder', 'aria-label', 'title']) {
      const value = el.getAttribute(name)?.trim();
      if (value) seen.add(value);
    }
  }
  return [...seen];
});

/**
 * The screenshots of one flow, numbered in the order taken.
 * @param {string} flow  the flow's short name, the first part of every file name
 */
export function screenshots(flow) {
  const webp = process.env.WISP_FLOW_SHOTS ? resolve(process.env.WISP_FLOW_SHOTS) : null;
  // A run's pictures replace the last run's whole: a step renamed or gone leaves no stale file behind.
  for (const folder of [SHOTS, webp]) {
    if (!folder) continue;
    mkdirSync(folder, { recursive: true });
    for (const file of readdirSync(folder)) if (file.startsWith(`${flow}-`)) rmSync(join(folder, file));
  }
  /** @type {string[]} */
  const names = [];
  /**
   * @param {string} step
   * @param {(path: string) => Promise<unknown>} capture  writes a PNG of the state reached to the path
   */
  async function take(step, capture) {
    const name = `${flow}-${String(names.length + 1).padStart(2, '0')}-${step}`;
    names.push(name);
    const png = join(SHOTS, `${name}.png`);
    await capture(png);
    if (webp) execFileSync('cwebp', ['-quiet', '-metadata', 'none', '-q', '80', png, '-o', join(webp, `${name}.webp`)]);
    writeFileSync(join(SHOTS, `${flow}.txt`), names.map((n) => `${n}.png`).join('\n') + '\n');
  }
  return {
    /**
     * A screenshot of a browser page, of the frame that shows the state reached.
     * @param {AnyPage} page @param {string} step
     */
    page: (page, step) => take(step, async (path) => {
      await framesDrawn(/** @type {any} */ (page));
      await page.screenshot({ path });
    }),
    /**
     * A screenshot of the real program's window.
     * @param {{ screenshot: (path: string) => Promise<unknown> }} program @param {string} step
     */
    program: (program, step) => take(step, (path) => program.screenshot(path)),
  };
}
