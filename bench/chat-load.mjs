#!/usr/bin/env node
// What the web chat costs a first-time visitor until it is ready to use (the root's `data-ready`): the bytes
// transferred, compressed as the web server sends them, by kind (the document, style sheets, scripts, the language's
// catalogue and other JSON, pictures), and the time from navigation start to ready. The site is served by Debian's
// nginx with the configuration of docs/deployment.md (gzip as documented), its gateway relaying to a scripted
// network server, and each load starts with an empty cache and no service worker. Times are measured side by side
// in one run: on loopback as it is, and under two of Chromium's network throttling profiles for mobile connections
// (DevTools' "Slow 4G" and "3G").
// The same pages without their module preloads are served beside them, for comparison.
// Usage: node bench/chat-load.mjs [--runs N] [--lang en|nl|fr|de|all]
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { ARGS, CHROMIUM } from '../tests/support/browser.js';
import { startNginxSite } from '../tests/site/nginx.js';
import { LANGS, PREFIX } from '../tests/site/support.js';

const args = process.argv.slice(2);
const opt = (/** @type {string} */ name) => (args.includes(name) ? args[args.indexOf(name) + 1] : undefined);
const RUNS = Number(opt('--runs') ?? 5);
const ONLY = opt('--lang') ?? 'all';

/** The throttling profiles of Chromium's developer tools, in bytes per second and milliseconds. */
const PROFILES = {
  loopback: null,
  'Slow 4G': { latency: 150 * 3.75, downloadThroughput: (1.6e6 / 8) * 0.9, uploadThroughput: (750e3 / 8) * 0.9 },
  '3G': { latency: 400 * 5, downloadThroughput: (500e3 / 8) * 0.8, uploadThroughput: (500e3 / 8) * 0.8 },
};

/** @param {string} name a resource's address @param {string} type its initiator kind */
function kind(name, type) {
  const path = new URL(name).pathname;
  if (type === 'navigation') return 'html';
  if (path.endsWith('.css')) return 'css';
  if (path.endsWith('.js') || path.endsWith('.mjs')) return 'js';
  if (path.endsWith('.json') || path.endsWith('.webmanifest')) return 'json';
  if (/\.(webp|png|svg|jpg|ico|woff2?)$/.test(path)) return 'img';
  return 'other';
}

/** Takes the module preloads out of every page of a built site folder. @param {string} folder */
function withoutPreloads(folder) {
  for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !entry.name.endsWith('.html')) continue;
    const file = join(entry.parentPath ?? entry.path, entry.name);
    writeFileSync(file, readFileSync(file, 'utf8').replace(/<link rel="modulepreload" href="[^"]+">\n/g, ''));
  }
}

/** @param {number[]} xs */
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/**
 * One first visit: what was transferred until the page was ready, and when it was.
 * @param {import('playwright-core').Browser} browser @param {string} url
 * @param {(typeof PROFILES)[keyof typeof PROFILES]} profile
 */
async function visit(browser, url, profile) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, serviceWorkers: 'block', ignoreHTTPSErrors: true });
  // The moment the root says ready, on the page's own clock, before anything else can run.
  await context.addInitScript(() => {
    // The document itself is watched: its root element does not exist yet when this runs.
    new MutationObserver((_, observer) => {
      if (document.documentElement?.dataset.ready !== 'true') return;
      /** @type {any} */ (window).__readyAt = performance.now();
      observer.disconnect();
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-ready'] });
  });
  const page = await context.newPage();
  if (profile) {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, ...profile });
  }
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => /** @type {any} */ (window).__readyAt !== undefined, null, { timeout: 120000 });
  const { readyAt, entries } = await page.evaluate(() => ({
    readyAt: /** @type {any} */ (window).__readyAt,
    entries: [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')].map((e) => {
      const r = /** @type {PerformanceResourceTiming} */ (e);
      return { name: r.name, type: r.entryType, bytes: r.transferSize, end: r.responseEnd };
    }),
  }));
  await context.close();
  /** @type {Record<string, number>} */
  const bytes = { html: 0, css: 0, js: 0, json: 0, img: 0, other: 0 };
  let files = 0;
  for (const e of entries) {
    if (e.end > readyAt) continue;
    bytes[kind(e.name, e.type)] += e.bytes;
    files++;
  }
  return { readyAt, bytes, files };
}

async function main() {
  const sites = { 'as built': await startNginxSite({ tls: true }), 'no preloads': await startNginxSite({ tls: true, edit: withoutPreloads }) };
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  try {
    const langs = ONLY === 'all' ? LANGS : [ONLY];
    const kb = (/** @type {number} */ n) => (n / 1024).toFixed(1).padStart(6);
    console.log(`/chat/ until ready, transferred (compressed, headers included), KB; time to ready, ms, median of ${RUNS} (min)`);
    console.log('page        pages        files   HTML    CSS     JS   JSON    img  total  ' + Object.keys(PROFILES).map((p) => p.padStart(17)).join(''));
    for (const lang of langs) {
      /** @type {Record<string, Record<string, number[]>>} */
      const times = {};
      /** @type {Record<string, Awaited<ReturnType<typeof visit>>>} */
      const first = {};
      // Interleaved, so that a busy moment of the machine falls on every variant and profile alike.
      for (let run = 0; run < RUNS; run++) {
        for (const [variant, site] of Object.entries(sites)) {
          for (const [name, profile] of Object.entries(PROFILES)) {
            const result = await visit(browser, `${site.base}${PREFIX[lang]}/chat/`, profile);
            if (name === 'loopback') first[variant] ??= result;
            ((times[variant] ??= {})[name] ??= []).push(result.readyAt);
          }
        }
      }
      for (const variant of Object.keys(sites)) {
        const { bytes: b, files } = first[variant];
        const total = Object.values(b).reduce((x, y) => x + y, 0);
        const t = times[variant];
        const cells = Object.keys(PROFILES).map((p) => `${median(t[p]).toFixed(0)} (${Math.min(...t[p]).toFixed(0)})`.padStart(17));
        console.log(`${(PREFIX[lang] + '/chat/').padEnd(11)} ${variant.padEnd(12)} ${String(files).padStart(5)} ${kb(b.html)} ${kb(b.css)} ${kb(b.js)} ${kb(b.json)} ${kb(b.img)} ${kb(total)}  ${cells.join('')}`);
      }
    }
    console.log('(KB = 1024 bytes. "Slow 4G": 562.5 ms latency, 1.44 Mbit/s down, 675 kbit/s up; "3G": 2000 ms, 400 kbit/s both ways.)');
  } finally {
    await browser.close();
    for (const site of Object.values(sites)) await site.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
