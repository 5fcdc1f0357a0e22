#!/usr/bin/env node
// What each page of the web site costs a visitor: bytes transferred by kind (HTML, style sheets, scripts,
// pictures), compressed as the web server sends them (gzip, level 6, as in docs/deployment.md; pictures as they
// are), and the load time in Chromium on loopback with an empty cache (median of several loads). Figures only.
// Usage: node bench/site.mjs [--runs N] [--lang en|nl|fr|de|all] [--shots DIR]
//   --shots DIR also saves screenshots: the home page in each language at 1280 and 390 px wide, and every English
//   page at 1280 px (full length).
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { LANGS, PAGES, PREFIX, buildFolder } from '../tests/site/support.js';
import { ARGS, CHROMIUM } from '../tests/support/browser.js';
import { startDevServer } from '../tools/dev-server.mjs';

const args = process.argv.slice(2);
const opt = (/** @type {string} */ name) => (args.includes(name) ? args[args.indexOf(name) + 1] : undefined);
const RUNS = Number(opt('--runs') ?? 5);
const ONLY = opt('--lang') ?? 'en';
const SHOTS = opt('--shots');

/** @param {string} type a response's content type */
function kind(type) {
  if (type.includes('html')) return 'html';
  if (type.includes('css')) return 'css';
  if (type.includes('javascript')) return 'js';
  if (type.startsWith('image/')) return 'img';
  return 'other';
}
const TEXT = new Set(['html', 'css', 'js', 'other']);

async function main() {
  const root = buildFolder('site');
  const server = await startDevServer({ root, config: join(root, 'config.json'), stats: async () => ({ online: 12, accounts: 345, updatedAt: new Date().toISOString() }) });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  const base = `http://127.0.0.1:${port}`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  try {
    const langs = ONLY === 'all' ? LANGS : [ONLY];
    console.log('page                 HTML     CSS      JS   no img    img  total   load ms (median of %d)', RUNS);
    for (const lang of langs) {
      for (const path of PAGES) {
        const url = base + PREFIX[lang] + path;
        /** @type {number[]} */
        const times = [];
        /** @type {Record<string, number>} */
        let bytes = {};
        for (let run = 0; run < RUNS; run++) {
          // A new context each time: an empty cache and no service worker yet.
          const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
          const page = await context.newPage();
          /** @type {Promise<void>[]} */
          const pending = [];
          /** @type {Record<string, number>} */
          const seen = { html: 0, css: 0, js: 0, img: 0, other: 0 };
          page.on('response', (res) => {
            if (!res.url().startsWith(base) || res.url().endsWith('/sw.js')) return;
            pending.push(res.body().then((body) => {
              const k = kind(res.headers()['content-type'] ?? '');
              seen[k] += TEXT.has(k) ? gzipSync(body, { level: 6 }).length : body.length;
            }).catch(() => {}));
          });
          await page.goto(url, { waitUntil: 'load' });
          const ms = await page.evaluate(() => {
            const nav = /** @type {PerformanceNavigationTiming} */ (performance.getEntriesByType('navigation')[0]);
            return nav.loadEventEnd - nav.startTime;
          });
          await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
          await Promise.all(pending);
          times.push(ms);
          bytes = seen;
          await context.close();
        }
        times.sort((a, b) => a - b);
        const kb = (/** @type {number} */ n) => (n / 1024).toFixed(1).padStart(6);
        const noImg = bytes.html + bytes.css + bytes.js + bytes.other;
        console.log(`${(PREFIX[lang] + path).padEnd(18)} ${kb(bytes.html)} ${kb(bytes.css)} ${kb(bytes.js)} ${kb(noImg)} ${kb(bytes.img)} ${kb(noImg + bytes.img)} ${times[Math.floor(times.length / 2)].toFixed(0).padStart(6)}`);
      }
    }
    console.log('(KB = 1024 bytes; "no img" = HTML + CSS + JS + manifest and JSON; pictures loaded at the first view)');
    if (SHOTS) await screenshots(browser, base, SHOTS);
  } finally {
    await browser.close();
    server.close();
    rmSync(root, { recursive: true, force: true });
  }
}

/**
 * @param {import('playwright-core').Browser} browser
 * @param {string} base
 * @param {string} dir
 */
async function screenshots(browser, base, dir) {
  mkdirSync(dir, { recursive: true });
  /** @type {string[]} */
  const saved = [];
  /** @param {string} path @param {number} width @param {string} file */
  const shoot = async (path, width, file) => {
    // A browser that speaks the page's language, so that no other language is offered over the page.
    const lang = /^\/(nl|fr|de)\//.exec(path)?.[1] ?? 'en';
    const context = await browser.newContext({
      viewport: { width, height: width < 600 ? 844 : 900 }, deviceScaleFactor: 1, locale: lang === 'en' ? 'en-GB' : lang,
    });
    const page = await context.newPage();
    await page.goto(base + path, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    // Lazy pictures below the fold are loaded before a full-length picture is taken.
    await page.evaluate(async () => {
      for (const img of document.querySelectorAll('img[loading="lazy"]')) img.setAttribute('loading', 'eager');
      await Promise.all([...document.images].map((img) => (img.complete ? null : new Promise((r) => img.addEventListener('load', r, { once: true })))));
    });
    await page.screenshot({ path: join(dir, file), fullPage: true });
    saved.push(join(dir, file));
    await context.close();
  };
  for (const lang of LANGS) {
    for (const width of [1280, 390]) await shoot(PREFIX[lang] + '/', width, `home-${lang}-${width}.png`);
  }
  for (const path of PAGES.filter((p) => p !== '/')) {
    const name = path === '/404.html' ? '404' : path.replaceAll('/', '');
    await shoot(path, 1280, `en-${name}-1280.png`);
  }
  console.log('screenshots:\n' + saved.join('\n'));
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
