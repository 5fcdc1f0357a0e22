#!/usr/bin/env node
// Start-up time of the desktop shell, from exec to the page's own script running, beside a minimal GTK/WebKitGTK
// program that loads an empty page from a custom scheme. Both run under a private Xvfb and D-Bus session; each
// prints "ready" when its page's first script reaches the host. The shell runs as its test build, whose start
// document's first inline script calls the host.
// Usage: node bench/startup.mjs [--runs N]   (after a build)
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { join } from 'node:path';
import { BUILD, TEST_SHELL, startDesktop } from '../tests/desktop/support/desktop.js';

const BASELINE = join(BUILD, 'apps/desktop/host/wisp-startup-baseline');
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 15;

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
    await once(TEST_SHELL, env);
    await once(BASELINE, env);
    const shell = [];
    const baseline = [];
    for (let i = 0; i < RUNS; i++) {
      shell.push(await once(TEST_SHELL, env));
      baseline.push(await once(BASELINE, env));
    }
    const fmt = (/** @type {number} */ ms) => `${ms.toFixed(1)} ms`;
    console.log(`start-up, exec to the page's first script (${RUNS} runs each, median / min):`);
    console.log(`  wisp shell:                ${fmt(median(shell))} / ${fmt(Math.min(...shell))}`);
    console.log(`  minimal GTK/WebKitGTK:     ${fmt(median(baseline))} / ${fmt(Math.min(...baseline))}`);
    console.log(`  ratio (median):            ${(median(shell) / median(baseline)).toFixed(2)}`);
  } finally {
    bus.kill();
    await desktop.close();
  }
}

await main();
