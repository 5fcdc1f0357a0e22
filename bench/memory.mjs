#!/usr/bin/env node
// Resident memory of the desktop program with three networks and ten conversations of 2000 messages each: the
// host process and WebKit's web and network processes, read from /proc once the messages are in and the window
// has settled, beside the same program just started (first start, no network).
// The networks are three listeners of bench/support/irc-blast-server.mjs; the program gets them from a development
// profile (4, 3 and 3 rooms) and runs under Xvfb, driven through WebKitWebDriver only to check what it holds (the
// test build `wisp-e2e`: the shipped program's page keeps the interface's state to itself).
// Usage: node bench/memory.mjs   (after a build)
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { WISP_TEST, childrenOf, startDesktop, startProgram } from '../tests/support/desktop.js';

const MESSAGES = 2000;
const ROOMS = [['#one', '#two', '#three', '#four'], ['#five', '#six', '#seven'], ['#eight', '#nine', '#ten']];
const SETTLE_MS = 5000;
const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

/** @param {number} pid @returns {{ name: string, rss: number, pss: number }} kB */
function memoryOf(pid) {
  const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (/** @type {string} */ text, /** @type {string} */ key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
  return { name, rss: field(status, 'VmRSS'), pss: field(rollup, 'Pss') };
}

/** @param {Awaited<ReturnType<typeof startProgram>>} program */
function measure(program) {
  const [host] = program.programPids();
  const rows = [memoryOf(host), ...childrenOf(host).map(memoryOf)];
  const named = rows.map((r) => ({
    ...r,
    name: r.name.startsWith('WebKitWeb') ? 'web process' : r.name.startsWith('WebKitNet') ? 'network process' : `host (${r.name})`,
  }));
  return { rows: named, rss: named.reduce((s, r) => s + r.rss, 0), pss: named.reduce((s, r) => s + r.pss, 0) };
}

/** @param {string} title @param {ReturnType<typeof measure>} m */
function print(title, m) {
  const mb = (/** @type {number} */ kb) => `${(kb / 1024).toFixed(1)} MiB`.padStart(10);
  console.log(`${title}:`);
  for (const r of m.rows) console.log(`  ${r.name.padEnd(18)} RSS ${mb(r.rss)}   PSS ${mb(r.pss)}`);
  console.log(`  ${'all'.padEnd(18)} RSS ${mb(m.rss)}   PSS ${mb(m.pss)}`);
}

async function main() {
  const server = spawn(process.execPath, ['bench/support/irc-blast-server.mjs', '--ports', '3', '--fill', String(MESSAGES)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  /** @type {any[]} */
  const records = [];
  createInterface({ input: /** @type {import('node:stream').Readable} */ (server.stdout) }).on('line', (l) => records.push(JSON.parse(l)));
  while (!records.length) await sleep(20);
  const ports = /** @type {number[]} */ (records[0].listening);

  const desktop = await startDesktop();
  try {
    // Just started: the first start's editor, nothing connected.
    let program = await startProgram({ ...desktop, env: { ...desktop.env, XDG_DATA_HOME: join(desktop.home, 'idle') } },
      { binary: WISP_TEST, args: ['--automation'] });
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    await sleep(SETTLE_MS);
    const idle = measure(program);
    await program.close();

    const profile = join(desktop.home, 'profile.json');
    writeFileSync(profile, JSON.stringify({
      networks: ports.map((port, i) => ({ name: `Net ${i + 1}`, host: '127.0.0.1', port, tls: false, nick: `mem${i}`, autojoin: ROOMS[i] })),
    }));
    program = await startProgram(desktop, { binary: WISP_TEST, args: ['--automation', '--profile', profile] });
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    const rooms = ROOMS.flat().length;
    const started = Date.now();
    while (records.filter((r) => r.done).length < rooms) {
      if (Date.now() - started > 180000) throw new Error('the rooms were not filled in three minutes');
      await sleep(100);
    }
    const held = await program.execute(`return [...window.wispApp.clients.values()].flatMap((c) =>
      [...c.state.buffers.values()].filter((b) => b.kind === 'channel').map((b) => b.messages.length));`);
    await sleep(SETTLE_MS);
    const loaded = measure(program);
    await program.screenshot(join(desktop.home, 'memory.png'));
    await program.close();

    print('just started (first start, no network)', idle);
    print(`three networks, ${held.length} conversations holding ${held.join('/')} messages`, loaded);
    console.log(`  growth: RSS ${((loaded.rss - idle.rss) / 1024).toFixed(1)} MiB, PSS ${((loaded.pss - idle.pss) / 1024).toFixed(1)} MiB`);
  } finally {
    server.kill();
    await desktop.close();
  }
}

await main();
