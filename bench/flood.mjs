#!/usr/bin/env node
// The desktop program under a flood: a loopback server (bench/support/line-flood-server.mjs, a process of its own)
// sends 200 MB of ordinary chat lines on one connection as fast as the program takes them, and a listener in the page
// counts the lines as wispHost delivers them, checking that each is the next one. Prints the resident memory of the
// host and of the web process just started (idle), at their peak during the flood and a few seconds after it, the
// lines per second the page received, and whether every line came in order.
// The peaks are the kernel's own high-water marks (VmHWM, reset after the idle reading), so no short peak between
// two samples is missed. Runs the real program (`wisp`, first start, no network) under Xvfb, driven through
// WebKitWebDriver only to install the listener and open the connection.
// Usage: node bench/flood.mjs [--megabytes M] [--binary PATH]   (after a build)
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { WISP, startDesktop, startProgram } from '../tests/support/desktop.js';

const argv = process.argv.slice(2);
const option = (/** @type {string} */ name) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
};
const MEGABYTES = Number(option('--megabytes') ?? 200);
const BINARY = option('--binary') ?? WISP;
const SETTLE_MS = 5000;
const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

/** @param {number} pid @param {string} key @returns {number} kB */
function status(pid, key) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
}

/** @param {number[]} pids @param {string} key @returns {number} kB, summed */
const sum = (pids, key) => pids.reduce((total, pid) => total + status(pid, key), 0);

/** Forgets the peak so far: from here VmHWM is the peak of what follows. @param {number[]} pids */
function resetPeaks(pids) {
  for (const pid of pids) writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

// The page's side: one listener for every line and for the end of the connection. A line's message starts with
// its number; a line that is not the next one counts as out of order.
const LISTEN = `
  window.flood = { lines: 0, outOfOrder: 0, first: 0, last: 0, closed: null };
  const flood = window.flood;
  return Promise.all([
    wispHost.listen('irc:line', (e) => {
      const line = e.payload.line;
      const at = line.indexOf(' :', 1) + 2;
      if (parseInt(line.slice(at, at + 12), 10) !== flood.lines) flood.outOfOrder++;
      if (flood.lines++ === 0) flood.first = performance.now();
      flood.last = performance.now();
    }),
    wispHost.listen('irc:closed', (e) => { flood.closed = e.payload.reason; }),
  ]).then(() => true);`;

async function main() {
  const server = spawn(process.execPath, ['bench/support/line-flood-server.mjs', '--megabytes', String(MEGABYTES)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  /** @type {any[]} */
  const records = [];
  createInterface({ input: /** @type {import('node:stream').Readable} */ (server.stdout) }).on('line', (l) =>
    records.push(JSON.parse(l)),
  );
  while (!records.length) await sleep(20);
  const port = /** @type {number} */ (records[0].listening);

  const desktop = await startDesktop();
  /** @type {Awaited<ReturnType<typeof startProgram>> | null} */
  let program = null;
  try {
    program = await startProgram(desktop, { binary: BINARY, args: ['--automation'] });
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    await program.execute(LISTEN);
    await sleep(SETTLE_MS);
    const host = program.programPids().slice(0, 1);
    const web = program.webProcessPids();
    const idle = { host: sum(host, 'VmRSS'), web: sum(web, 'VmRSS') };
    resetPeaks([...host, ...web]);

    const started = Date.now();
    const opened = await program.execute('return wispHost.invoke("irc_connect", arguments[0]).then(() => true)', [
      { host: '127.0.0.1', port, tls: false },
    ]);
    if (opened !== true) throw new Error('the connection did not open');
    /** @type {any} */
    let state = { closed: null };
    let unanswered = 0; // the longest time the page did not answer a question of the driver, in ms
    for (;;) {
      const asked = Date.now();
      try {
        state = await program.execute('return window.flood');
      } catch (e) {
        // A page busy with one huge batch answers nothing for a while (the driver gives up after 30 s).
        if (!(e instanceof Error && e.name === 'TimeoutError')) throw e;
      }
      unanswered = Math.max(unanswered, Date.now() - asked);
      if (state.closed !== null) break;
      if (Date.now() - started > 900000) throw new Error(`not through in 15 minutes: ${JSON.stringify(state)}`);
      await sleep(500);
    }
    const peak = { host: sum(host, 'VmHWM'), web: sum(web, 'VmHWM') };
    await sleep(SETTLE_MS);
    const after = { host: sum(host, 'VmRSS'), web: sum(web, 'VmRSS') };
    const sent = records.find((r) => r.sent)?.sent ?? { lines: NaN, bytes: NaN };

    const mb = (/** @type {number} */ kb) => `${((kb * 1024) / 1e6).toFixed(1)} MB`.padStart(9);
    const delta = (/** @type {number} */ kb, /** @type {number} */ from) =>
      `(${kb >= from ? '+' : '-'}${((Math.abs(kb - from) * 1024) / 1e6).toFixed(1)})`.padEnd(9);
    const seconds = (state.last - state.first) / 1000;
    console.log(
      `flood of ${(sent.bytes / 1e6).toFixed(0)} MB (${sent.lines.toLocaleString('en')} chat lines) from a loopback ` +
        `server into a listener of the page (${BINARY.replace(/.*\//, '')}):`,
    );
    console.log(
      `  lines counted by the page: ${state.lines.toLocaleString('en')} of ${sent.lines.toLocaleString('en')}, ` +
        `${state.outOfOrder === 0 ? 'every one in order' : `${state.outOfOrder.toLocaleString('en')} out of order`}; ` +
        `connection ended: ${state.closed}`,
    );
    console.log(
      `  rate: ${Math.round(state.lines / seconds).toLocaleString('en')} lines/s ` +
        `(${(sent.bytes / 1e6 / seconds).toFixed(1)} MB/s) over ${seconds.toFixed(1)} s`,
    );
    console.log(`  the page answered the driver within ${(unanswered / 1000).toFixed(1)} s at worst during the flood`);
    console.log(`  resident memory      idle        peak (change)        ${SETTLE_MS / 1000} s after (change)`);
    for (const [name, key, goal] of /** @type {const} */ ([['host', 'host', 64], ['web process', 'web', 128]])) {
      console.log(
        `  ${name.padEnd(14)} ${mb(idle[key])}  ${mb(peak[key])} ${delta(peak[key], idle[key])}  ` +
          `${mb(after[key])} ${delta(after[key], idle[key])}   (aim: peak within ${goal} MB of idle, after within 16)`,
      );
    }
  } finally {
    await program?.close();
    server.kill();
    await desktop.close();
  }
}

await main();
