#!/usr/bin/env node
// Drawing the conversation pane in Chromium: a room of 2000 messages (the most a conversation keeps) that gets one
// new message per animation frame, so that the oldest one goes at the same time. Each frame is timed from the new
// message to a clean layout (script, style and layout; painting is the browser's and not counted), once with the
// pane's own renderer (rows cached by signature, only differing rows moved) and once with a full rebuild of the
// list (every row drawn anew and the list's children replaced). Figures are the median and 95th percentile.
//
//   node bench/render.bench.mjs [--frames N] [--messages N]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../site/build.mjs';
import { startDevServer } from '../tools/dev-server.mjs';

const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
const { values: options } = parseArgs({
  options: { frames: { type: 'string', default: '400' }, messages: { type: 'string', default: '2000' } },
});
const FRAMES = Number(options.frames);
const MESSAGES = Number(options.messages);
const WARMUP = 40;

/**
 * Runs in the page: a network with one room full of messages, active on screen.
 * @param {{ messages: number }} setup
 */
async function fillRoom({ messages }) {
  // The page's own modules, by their addresses in the page.
  const load = (/** @type {string} */ path) => /** @type {Promise<any>} */ (import(path));
  const { S } = await load('/app/state.js');
  const { IrcClient } = await load('/assets/js/irc/client.js');
  const { activate } = await load('/app/navigation.js');
  const { render } = await load('/app/render.js');
  /** A transport that never opens: the bench draws state, it does not talk. */
  class Idle {
    constructor() { this.readyState = 0; this.onopen = null; this.onmessage = null; this.onerror = null; this.onclose = null; }
    send() {}
    close() {}
  }
  const c = /** @type {any} */ (new IrcClient({ url: 'irc://127.0.0.1:1', nick: 'reader', WebSocketImpl: /** @type {any} */ (Idle) }));
  c.netId = 'b';
  S.networks = [/** @type {any} */ ({ id: 'b', name: 'Bench', preset: 'custom', host: 'irc.example', port: 6697, tls: true,
    nick: 'reader', account: '', autojoin: ['#bench'], autoconnect: false, collapsed: false, passwordSaved: false })];
  S.clients.set('b', c);
  const b = c.ensureBuffer('#bench', 'channel');
  b.joined = true;
  const nicks = ['alice', 'bob', 'carol', 'dave', 'nightowl', 'Marco', 'sunny', 'k[a]t', 'Guest-4812', 'reader'];
  for (const nick of nicks) b.members.set(nick.toLowerCase(), { nick, prefix: nick === 'alice' ? '@' : '', account: null, host: '', away: false });
  const words = 'the quick brown fox jumps over a lazy dog while we talk about builds releases and coffee'.split(' ');
  let clock = Date.UTC(2024, 4, 1, 9);
  let seq = 0;
  /** @returns {any} a message as the client keeps it */
  const next = () => {
    seq += 1;
    clock += 1000 + (seq * 7919) % 20000;
    const nick = nicks[seq % (nicks.length - 1)];
    const size = 4 + (seq * 31) % 18;
    let text = Array.from({ length: size }, (_, i) => words[(seq + i * 5) % words.length]).join(' ');
    if (seq % 9 === 0) text += ' https://example.org/notes/' + seq + '.';
    if (seq % 13 === 0) text = 'reader: ' + text;
    if (seq % 17 === 0) text = '@' + nicks[(seq + 3) % nicks.length] + ' ' + text;
    return { id: 'm' + seq, msgid: 'id' + seq, time: new Date(clock).toISOString(), type: seq % 29 === 0 ? 'action' : 'privmsg',
      nick, account: null, text };
  };
  for (let i = 0; i < messages; i++) c.pushMessage(b, next(), { count: false });
  activate('b', '#bench');
  render();
  /** @type {any} */ (window).__bench = { c, b, next };
}

/**
 * Runs in the page: one new message per animation frame, timed.
 * @param {{ frames: number, warmup: number, mode: 'cached' | 'rebuild' }} run
 * @returns {Promise<number[]>} milliseconds per frame
 */
async function frames({ frames: count, warmup, mode }) {
  const load = (/** @type {string} */ path) => /** @type {Promise<any>} */ (import(path));
  const { renderConversation } = await load('/app/conversation.js');
  const { drawMessage } = await load('/app/messages-view.js');
  const { c, b, next } = /** @type {any} */ (window).__bench;
  const list = /** @type {HTMLElement} */ (document.getElementById('messages'));
  const scroller = /** @type {HTMLElement} */ (list.parentElement);
  const rebuild = () => {
    list.replaceChildren(...b.messages.map((/** @type {any} */ m) => drawMessage(c, b, m)));
    scroller.scrollTop = scroller.scrollHeight;
  };
  /** @type {number[]} */
  const times = [];
  for (let i = 0; i < warmup + count; i++) {
    await new Promise((frame) => requestAnimationFrame(frame));
    const start = performance.now();
    c.pushMessage(b, next(), { count: false });
    if (mode === 'cached') renderConversation();
    else rebuild();
    // Style and layout of what changed, as the frame would need them.
    void document.body.offsetHeight;
    if (i >= warmup) times.push(performance.now() - start);
  }
  if (list.children.length !== b.messages.length) throw new Error('the list does not match the room');
  return times;
}

/** @param {number[]} values @param {number} q */
function quantile(values, q) {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

async function main() {
  const docs = mkdtempSync(join(tmpdir(), 'wisp-bench-'));
  writeFolder(collect().desktop, docs);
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
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    await page.evaluate(fillRoom, { messages: MESSAGES });

    /** @type {Record<string, number[]>} */
    const results = {};
    for (const mode of /** @type {const} */ (['cached', 'rebuild', 'cached', 'rebuild'])) {
      const times = await page.evaluate(frames, { frames: Math.ceil(FRAMES / 2), warmup: WARMUP, mode });
      results[mode] = [...(results[mode] ?? []), ...times];
    }
    const row = (/** @type {string} */ name, /** @type {number[]} */ t) =>
      `${name.padEnd(34)} median ${quantile(t, 0.5).toFixed(3).padStart(8)} ms   p95 ${quantile(t, 0.95).toFixed(3).padStart(8)} ms`;
    const cached = quantile(results.cached, 0.5);
    const rebuilt = quantile(results.rebuild, 0.5);
    console.log(`conversation of ${MESSAGES} messages, one new message per frame, ${results.cached.length} frames each`);
    console.log(row('pane renderer (cached rows)', results.cached));
    console.log(row('full rebuild of the list', results.rebuild));
    console.log(`ratio cached / full rebuild (median): ${(cached / rebuilt).toFixed(3)}  ` +
      `(target: at most 2 ms per frame and at most 0.1)`);
  } finally {
    await browser.close();
    web.close();
    rmSync(docs, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
