#!/usr/bin/env node
// Resident memory of the desktop program beside the minimal WebKitGTK program (bench/startup_baseline.cpp), all in
// one run under one private Xvfb and D-Bus session, read from /proc once each window has settled:
//   - the minimal program as it is (WebKit's default drawing: composited layers), and drawn without composited
//     layers, as the program draws;
//   - the program just started (first start, no network: the network editor open);
//   - the program with three networks and ten conversations of 2000 messages each.
// Every process of each program is counted (the host, WebKit's network process, and the web process, which runs
// under the sandbox's bwrap when there is one). The web process of the program is then set beside the minimal one's,
// split by what the pages are mapped from: anonymous memory (script heap, DOM, styles, decoded images and glyphs),
// the engine's code, ICU's tables, fonts, and the software GL.
// The networks are three listeners of bench/support/irc-blast-server.mjs; the program gets them from a development
// profile (4, 3 and 3 rooms) and runs driven through WebKitWebDriver only to check what it holds (the test build
// `wisp-e2e`: the shipped program's page keeps the interface's state to itself). The first start is the benchmark
// build of the shipped program, `wisp-startup-bench`, which prints "ready" when the interface is.
// Usage: node bench/memory.mjs   (after a build)
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { basename, join } from 'node:path';
import { BUILD, WISP_TEST, childrenOf, startDesktop, startProgram } from '../tests/support/desktop.js';

const BASELINE = join(BUILD, 'apps/desktop/host/wisp-startup-baseline');
const FIRST_START = join(BUILD, 'apps/desktop/host/wisp-startup-bench');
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

/** @param {number} pid @returns {number[]} the process and everything it started, bwrap's own processes left out */
function treeOf(pid) {
  const all = [pid, ...childrenOf(pid).flatMap(treeOf)];
  return all.filter((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim() !== 'bwrap';
    } catch {
      return false;
    }
  });
}

/** @param {number} host */
function measure(host) {
  const rows = treeOf(host).map(memoryOf);
  const named = rows.map((r, i) => ({
    ...r,
    name: r.name.startsWith('WebKitWeb') ? 'web process' : r.name.startsWith('WebKitNet') ? 'network process' : i === 0 ? 'host' : r.name,
  }));
  const web = treeOf(host).find((p) => memoryOf(p).name.startsWith('WebKitWeb'));
  return { rows: named, rss: named.reduce((s, r) => s + r.rss, 0), pss: named.reduce((s, r) => s + r.pss, 0), web: web ? splitOf(web) : null };
}

/** @type {[string, RegExp][]} */
const KINDS = [
  ['anonymous (script heap, DOM, styles, images, glyphs)', /^\[(anon|heap|stack)/],
  ['engine code (WebKit, JavaScriptCore)', /^lib(webkit2gtk|javascriptcoregtk)/],
  ['ICU tables and code', /^libicu/],
  ['fonts', /\.(ttf|otf|ttc|pcf(\.gz)?)$/],
  ['software GL (Mesa, LLVM)', /^(swrast_dri|libLLVM|libgallium|libGL|libEGL|libglapi|libz3|mesa_shader)/],
  ['shared memory with the host', /memfd|SharedMemory/],
];

/**
 * The web process's resident kB by what its pages are mapped from.
 * @param {number} pid
 * @returns {Map<string, number>}
 */
function splitOf(pid) {
  /** @type {Map<string, number>} */
  const split = new Map([...KINDS.map(([k]) => /** @type {[string, number]} */ ([k, 0])), ['other libraries and files', 0]]);
  let kind = '';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const map = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (map) {
      const name = map[1] ? (map[1].startsWith('/') && !map[1].includes('memfd') ? basename(map[1]) : map[1]) : '[anon]';
      kind = KINDS.find(([, re]) => re.test(name))?.[0] ?? 'other libraries and files';
      continue;
    }
    const rss = /^Rss:\s+(\d+)/.exec(line);
    if (rss) split.set(kind, (split.get(kind) ?? 0) + Number(rss[1]));
  }
  return split;
}

/**
 * Starts a program that prints "ready" when its page is, lets it settle and measures it.
 * @param {string} binary
 * @param {Record<string, string | undefined>} env
 */
async function measureReady(binary, env) {
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('ready')) resolve(undefined);
    });
    child.on('exit', (code) => reject(new Error(`${basename(binary)} ended (${code}) before it was ready`)));
  });
  await sleep(SETTLE_MS);
  const m = measure(/** @type {number} */ (child.pid));
  const ended = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await ended;
  return m;
}

const mb = (/** @type {number} */ kb) => `${(kb / 1024).toFixed(1)} MiB`.padStart(10);

/** @param {string} title @param {ReturnType<typeof measure>} m */
function print(title, m) {
  console.log(`${title}:`);
  for (const r of m.rows) console.log(`  ${r.name.padEnd(18)} RSS ${mb(r.rss)}   PSS ${mb(r.pss)}`);
  console.log(`  ${'all'.padEnd(18)} RSS ${mb(m.rss)}   PSS ${mb(m.pss)}`);
}

/** @param {ReturnType<typeof measure>} m */
function webRss(m) {
  return m.rows.find((r) => r.name === 'web process')?.rss ?? 0;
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
    const fresh = (/** @type {string} */ name, /** @type {Record<string, string>} */ more = {}) =>
      ({ ...desktop.env, XDG_DATA_HOME: join(desktop.home, name), XDG_CACHE_HOME: join(desktop.home, `${name}-cache`), ...more });
    const minimal = await measureReady(BASELINE, fresh('minimal'));
    const minimalFlat = await measureReady(BASELINE, fresh('minimal-flat', { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }));
    const first = await measureReady(FIRST_START, fresh('first'));

    // The same first start in the test build, as the base of the growth below.
    let program = await startProgram({ ...desktop, env: fresh('idle') }, { binary: WISP_TEST, args: ['--automation'] });
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    await sleep(SETTLE_MS);
    const idle = measure(program.programPids()[0]);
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
    const loaded = measure(program.programPids()[0]);
    await program.screenshot(join(desktop.home, "memory.png"));
    await program.close();

    print('minimal WebKitGTK program, WebKit\'s default drawing (composited layers)', minimal);
    print('minimal WebKitGTK program drawn without composited layers, as the program draws', minimalFlat);
    print('the program, first start (no network, the network editor open)', first);
    console.log('web process of the first start beside the minimal program drawn the same way (RSS):');
    for (const [kind, kb] of first.web ?? []) {
      const base = minimalFlat.web?.get(kind) ?? 0;
      console.log(`  ${kind.padEnd(54)} ${mb(base)} -> ${mb(kb)}   ${((kb - base) / 1024).toFixed(1).padStart(6)} MiB`);
    }
    console.log(`  the interface's own share: ${((webRss(first) - webRss(minimalFlat)) / 1024).toFixed(1)} MiB; ` +
      `the program's web process against the minimal program's as it is: ${((webRss(first) - webRss(minimal)) / 1024).toFixed(1)} MiB`);
    print('the test build, first start', idle);
    print(`the test build with three networks, ${held.length} conversations holding ${held.join('/')} messages`, loaded);
    console.log(`  growth: RSS ${((loaded.rss - idle.rss) / 1024).toFixed(1)} MiB, PSS ${((loaded.pss - idle.pss) / 1024).toFixed(1)} MiB`);
  } finally {
    server.kill();
    await desktop.close();
  }
}

await main();
