// What the site's browser tests share: the web site folder built once per test file into a scratch folder, the
// development server over it with a configuration file and a statistics source that the test controls, and
// Chromium (Debian's, through playwright-core).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../../site/build.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { ARGS, CHROMIUM } from '../support/browser.js';

export const LANGS = ['en', 'nl', 'fr', 'de'];
export const PREFIX = { en: '', nl: '/nl', fr: '/fr', de: '/de' };
/** Every page of the site under a language prefix (the not-found page is one document per language). */
export const PAGES = ['/', '/about/', '/apps/', '/privacy/', '/rules/', '/support/', '/terms/', '/chat/', '/admin/',
  '/offline/', '/404.html'];

/**
 * Builds the web site folder into a scratch folder.
 * @param {'site'|'desktop'} [which]
 */
export function buildFolder(which = 'site') {
  const dir = mkdtempSync(join(tmpdir(), `wisp-${which}-`));
  writeFolder(collect()[which], dir);
  return dir;
}

/**
 * @typedef {import('../../tools/network-stats.mjs').Stats} Stats
 * @typedef {object} SiteOptions
 * @property {boolean} [stats] serve "/api/stats.json" from `setStats`
 */

/**
 * Starts the site: folder, development server, browser.
 * @param {SiteOptions} [options]
 */
export async function startSite(options = {}) {
  const root = buildFolder('site');
  const scratch = mkdtempSync(join(tmpdir(), 'wisp-site-cfg-'));
  const configFile = join(scratch, 'config.json');
  writeFileSync(configFile, '{}\n');
  /** @type {() => Promise<Stats>} */
  let stats = async () => {
    throw new Error('no statistics');
  };
  const server = await startDevServer({
    root,
    config: configFile,
    stats: options.stats ? () => stats() : undefined,
    statsReuseMs: 0,
  });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  const base = `http://127.0.0.1:${port}`;
  return {
    root,
    base,
    browser,
    /** The file the server answers "/config.json" with, read at every request. @param {unknown} value */
    writeConfig(value) {
      writeFileSync(configFile, typeof value === 'string' ? value : JSON.stringify(value, null, 2));
    },
    /** @param {() => Promise<Stats>} fn */
    setStats(fn) {
      stats = fn;
    },
    /**
     * A page in a new context, with its script errors and console messages recorded.
     * @param {{ languages?: string[], locale?: string, viewport?: { width: number, height: number } }} [opts]
     */
    async newPage(opts = {}) {
      const context = await browser.newContext({ locale: opts.locale ?? 'en-GB', viewport: opts.viewport ?? { width: 1280, height: 900 } });
      if (opts.languages) {
        await context.addInitScript((langs) => Object.defineProperty(navigator, 'languages', { get: () => langs }), opts.languages);
      }
      const page = await context.newPage();
      /** @type {Error[]} */
      const errors = [];
      /** @type {string[]} */
      const console = [];
      page.on('pageerror', (e) => errors.push(e));
      page.on('console', (m) => console.push(`${m.type()}: ${m.text()}`));
      return { context, page, errors, console };
    },
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
      rmSync(root, { recursive: true, force: true });
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}

/**
 * Opens a path and waits until the page's script has done its first round (configuration, statistics).
 * @param {import('playwright-core').Page} page
 * @param {string} url
 */
export async function openPage(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
}
