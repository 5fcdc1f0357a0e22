#!/usr/bin/env node
// Start-up time of the desktop program beside a minimal GTK/WebKitGTK program that loads an empty page from a custom
// scheme, all under a private Xvfb and D-Bus session; each prints "ready" at its mark:
//   - the real program (its benchmark build): exec to the interface marking itself ready (data-ready);
//   - the shell over its test documents: exec to the start document's first script;
//   - the minimal program: exec to its page's first script, as it is (WebKit's default drawing, composited layers)
//     and drawn without composited layers, as the program draws.
// Usage: node bench/startup.mjs [--runs N]   (after a build)
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { join } from 'node:path';
import { BUILD, TEST_SHELL, startDesktop } from '../tests/support/desktop.js';

const BASELINE = join(BUILD, 'apps/desktop/host/wisp-startup-baseline');
const PROGRAM = join(BUILD, 'apps/desktop/host/wisp-startup-bench');
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 15;

/** Milliseconds the real program's page took from its navigation start to the mark, per run. */
/** @type {number[]} */
const pageShare = [];

/**
 * @param {string} binary
 * @param {Record<string, string>} env
 * @returns {Promise<number>} milliseconds from spawn to "ready"
 */
function once(binary, env) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    let elapsed = -1;
    const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      if (elapsed < 0 && out.includes('ready')) {
        elapsed = performance.now() - start;
        const page = /ready (\d+)/.exec(out);
        if (page && binary === PROGRAM) pageShare.push(Number(page[1]));
        child.kill('SIGTERM');
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      if (elapsed < 0) reject(new Error(`${binary} never reported ready`));
      else resolve(elapsed);
    });
  });
}

/** @param {number[]} xs */
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const desktop = await startDesktop();
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: desktop.env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  try {
    const address = await new Promise((resolve) => bus.stdout.once('data', (d) => resolve(String(d).trim())));
    const env = { ...desktop.env, DBUS_SESSION_BUS_ADDRESS: /** @type {string} */ (address), WISP_TEST_REPORT_START: '1' };
    // One warm-up run each: the first start creates the storage folders and fills the system's file cache.
    await once(PROGRAM, env);
    await once(TEST_SHELL, env);
    await once(BASELINE, env);
    const flatEnv = { ...env, WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
    await once(BASELINE, flatEnv);
    const program = [];
    const shell = [];
    const baseline = [];
    const flat = [];
    // Interleaved, so a change in the machine's load touches all four alike.
    for (let i = 0; i < RUNS; i++) {
      program.push(await once(PROGRAM, env));
      shell.push(await once(TEST_SHELL, env));
      baseline.push(await once(BASELINE, env));
      flat.push(await once(BASELINE, flatEnv));
    }
    const fmt = (/** @type {number[]} */ xs) => `${median(xs).toFixed(1)} ms / ${Math.min(...xs).toFixed(1)} ms`;
    const ratio = (/** @type {number[]} */ xs) => (median(xs) / median(baseline)).toFixed(2);
    console.log(`start-up (${RUNS} runs each, median / min):`);
    console.log(`  wisp, exec to the interface ready (data-ready):  ${fmt(program)}   ratio ${ratio(program)}`);
    console.log(`    of which the page, navigation start to ready:  ${fmt(pageShare.slice(1))}`);
    console.log(`  wisp shell, exec to the page's first script:     ${fmt(shell)}   ratio ${ratio(shell)}`);
    console.log(`  minimal GTK/WebKitGTK, exec to its first script: ${fmt(baseline)}`);
    console.log(`    the same drawn without composited layers:      ${fmt(flat)}   ratio ${ratio(flat)}`);
  } finally {
    bus.kill();
    await desktop.close();
  }
}

await main();
