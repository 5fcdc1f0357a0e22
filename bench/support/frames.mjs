// The frame harness of the drawing benchmarks: a built site served on loopback, one Chromium page on it, a room
// filled by the benchmark's own page function, then frames timed by the benchmark's frame function, its renderer and
// a full rebuild taking turns (each part after a warm-up), and the figures printed as median and 95th percentile.
//
//   options: --frames N (default 400, split over two turns of each mode), --messages N (default 2000)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../../site/build.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';

const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
const WARMUP = 40;

/** @returns {{ frames: number, messages: number }} the options on the command line */
export function frameOptions() {
  const { values } = parseArgs({
    options: { frames: { type: 'string', default: '400' }, messages: { type: 'string', default: '2000' } },
  });
  return { frames: Number(values.frames), messages: Number(values.messages) };
}

/** @param {number[]} values @param {number} q */
export function quantile(values, q) {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

/** @param {number[]} a @param {number[]} b @returns {string} the ratio of the medians */
export const ratio = (a, b) => (quantile(a, 0.5) / quantile(b, 0.5)).toFixed(3);

/**
 * One line of figures.
 * @param {string} name @param {number[]} times @param {number} width  of the name's column
 */
export const row = (name, times, width) =>
  `${name.padEnd(width)} median ${quantile(times, 0.5).toFixed(3).padStart(8)} ms   p95 ${quantile(times, 0.95).toFixed(3).padStart(8)} ms`;

/**
 * Runs `work` under Chromium's trace and returns the renderer thread's processor time of each animation frame
 * callback in it, in milliseconds.
 * @param {import('playwright-core').Page} page
 * @param {() => Promise<unknown>} work
 */
async function cpuPerFrame(page, work) {
  const cdp = await page.context().newCDPSession(page);
  /** @type {any[]} */
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => { events.push(...e.value); });
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline', transferMode: 'ReportEvents' });
  await work();
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  return events.filter((e) => e.name === 'FireAnimationFrame' && e.ph === 'X').map((e) => (e.tdur ?? e.dur) / 1000);
}

/**
 * @typedef {{ wall: number[], cpu: number[], strayed: number }} ModeResult  milliseconds per frame on the page's
 *   clock and, when traced, in the renderer thread's processor time; the frames that began away from the end
 * @typedef {{ frames: number, mode: 'cached' | 'rebuild' }} FrameRun
 * @typedef {{ times: number[], strayed: number }} FrameTimes
 */

/**
 * Serves the built site's `part`, opens `path` in Chromium, waits for the page, fills it with `fill({ messages })`,
 * then times `frames` in both modes, taking turns, and hands the page and the figures to `report`.
 * @param {{ part: 'site' | 'desktop', path: string, fill: (setup: { messages: number }) => Promise<void>,
 *   frames: (run: FrameRun) => Promise<FrameTimes>, trace?: boolean,
 *   report: (page: import('playwright-core').Page, results: Record<'cached' | 'rebuild', ModeResult>) => Promise<void> }} bench
 */
export async function runFrames({ part, path, fill, frames, trace = false, report }) {
  const { frames: count, messages } = frameOptions();
  const docs = mkdtempSync(join(tmpdir(), 'wisp-bench-'));
  writeFolder(collect()[part], docs);
  const web = await startDevServer({ root: docs });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('crash', () => console.error('page crashed'));
    page.on('pageerror', (e) => console.error('page error:', e.message));
    const { port } = /** @type {import('node:net').AddressInfo} */ (web.address());
    await page.goto(`http://127.0.0.1:${port}${path}`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    await page.evaluate(fill, { messages });

    /** @type {Record<string, ModeResult>} */
    const results = {};
    const half = Math.ceil(count / 2);
    for (const mode of /** @type {const} */ (['cached', 'rebuild', 'cached', 'rebuild'])) {
      await page.evaluate(frames, { frames: WARMUP, mode });
      /** @type {FrameTimes} */
      let run = { times: [], strayed: 0 };
      const measure = async () => { run = await page.evaluate(frames, { frames: half, mode }); };
      const cpu = trace ? await cpuPerFrame(page, measure) : (await measure(), []);
      const into = results[mode] ??= { wall: [], cpu: [], strayed: 0 };
      into.wall.push(...run.times);
      into.cpu.push(...cpu);
      into.strayed += run.strayed;
    }
    await report(page, /** @type {Record<'cached' | 'rebuild', ModeResult>} */ (results));
  } finally {
    await browser.close();
    web.close();
    rmSync(docs, { recursive: true, force: true });
  }
}

/** @param {() => Promise<void>} main  runs the benchmark; a failure is printed and ends the process with status 1 */
export function start(main) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
