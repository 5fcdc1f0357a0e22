#!/usr/bin/env node
// Drawing the web chat's message list in Chromium: a room of 2000 messages (the most a conversation keeps) that
// gets one new message per animation frame, so that the oldest one goes at the same time, while the reader follows
// the end. Each frame is timed on the page's clock from the new message to a clean layout (the chat's render,
// style and layout; painting not counted), once with the chat's renderer (items kept by message identity, the list
// reconciled in place) and once with a full rebuild (the item cache and the list emptied before the same render).
// Figures are the median and 95th percentile.
//
//   node bench/chat-render.bench.mjs [--frames N] [--messages N]
import { frameOptions, ratio, row, runFrames, start } from './support/frames.mjs';

const MESSAGES = frameOptions().messages;

/**
 * Runs in the page: a client with one room full of messages, on screen in the chat shell.
 * @param {{ messages: number }} setup
 */
async function fillRoom({ messages }) {
  const load = (/** @type {string} */ path) => /** @type {Promise<any>} */ (import(path));
  const { current } = await load('/assets/js/chat/state.js');
  const { IrcClient } = await load('/assets/js/irc/client.js');
  const { activate } = await load('/assets/js/chat/nav.js');
  const { render } = await load('/assets/js/chat/view.js');
  /** A transport that never opens: the bench draws state, it does not talk. */
  class Idle {
    constructor() { this.readyState = 0; this.onopen = null; this.onmessage = null; this.onerror = null; this.onclose = null; }
    send() {}
    close() {}
  }
  const c = /** @type {any} */ (new IrcClient({ url: 'wss://127.0.0.1:1/webirc', nick: 'reader', WebSocketImpl: /** @type {any} */ (Idle) }));
  c.state.status = 'connected';
  current.client = c;
  const b = c.ensureBuffer('#bench', 'channel');
  b.joined = true;
  b.wantJoined = true;
  const nicks = ['alice', 'bob', 'carol', 'dave', 'nightowl', 'Marco', 'sunny', 'k[a]t', 'Guest-4812', 'reader'];
  for (const nick of nicks) b.members.set(nick.toLowerCase(), { nick, prefix: nick === 'alice' ? '@' : '', account: null, host: '', away: false });
  const words = 'the quick brown fox jumps over a lazy dog while we talk about builds releases and coffee'.split(' ');
  let clock = Date.UTC(2024, 4, 1, 9);
  let seq = 0;
  const next = () => {
    seq += 1;
    clock += 1000 + (seq * 7919) % 20000;
    const nick = nicks[seq % (nicks.length - 1)];
    const size = 4 + (seq * 31) % 18;
    let text = Array.from({ length: size }, (_, i) => words[(seq + i * 5) % words.length]).join(' ');
    if (seq % 9 === 0) text += ' https://example.org/notes/' + seq + '.';
    if (seq % 13 === 0) text = 'reader: ' + text;
    return { id: 'm' + seq, msgid: 'id' + seq, time: new Date(clock).toISOString(), type: seq % 29 === 0 ? 'action' : 'privmsg',
      nick, account: null, text };
  };
  for (let i = 0; i < messages; i++) c.pushMessage(b, next(), { count: false });
  activate(b.key);
  render();
  const list = /** @type {HTMLElement} */ (document.getElementById('messages'));
  for (let i = 0; i < 3; i++) {
    list.scrollTop = list.scrollHeight;
    await new Promise((frame) => requestAnimationFrame(frame));
  }
  /** @type {any} */ (window).__bench = { c, b, next };
}

/**
 * Runs in the page: one new message per animation frame, timed.
 * @param {{ frames: number, mode: 'cached' | 'rebuild' }} run
 * @returns {Promise<{ times: number[], strayed: number }>}
 */
async function frames({ frames: count, mode }) {
  const load = (/** @type {string} */ path) => /** @type {Promise<any>} */ (import(path));
  const { render } = await load('/assets/js/chat/view.js');
  const { resetMessages } = await load('/assets/js/chat/messages.js');
  const { c, b, next } = /** @type {any} */ (window).__bench;
  const list = /** @type {HTMLElement} */ (document.getElementById('messages'));
  /** @type {number[]} */
  const times = [];
  let strayed = 0;
  for (let i = 0; i < count; i++) {
    await new Promise((frame) => requestAnimationFrame(frame));
    if (list.scrollHeight - list.scrollTop - list.clientHeight >= 80) strayed += 1;
    const start = performance.now();
    c.pushMessage(b, next(), { count: false });
    if (mode === 'rebuild') resetMessages();
    render();
    const mid = performance.now();
    void document.body.offsetHeight;
    times.push(performance.now() - start);
    if (mode === 'cached') (/** @type {any} */ (window).__script ??= []).push(mid - start);
  }
  if (list.querySelectorAll('li.msg').length !== b.messages.length) throw new Error('the list does not match the room');
  return { times, strayed };
}

start(() => runFrames({
  part: 'site',
  path: '/chat/',
  fill: fillRoom,
  frames,
  report: async (page, { cached, rebuild }) => {
    const line = (/** @type {string} */ name, /** @type {number[]} */ t) => row(name, t, 40);
    console.log(`web chat room of ${MESSAGES} messages, one new message per frame, ${cached.wall.length} frames each`);
    console.log(line('chat renderer (items kept), wall', cached.wall));
    console.log(line('full rebuild of the list, wall', rebuild.wall));
    const script = await page.evaluate(() => /** @type {any} */ (window).__script);
    console.log(line('chat renderer, script alone', script));
    console.log(`ratio kept / full rebuild (medians): ${ratio(cached.wall, rebuild.wall)}` +
      '  (target: at most 2 ms per frame and at most 0.1)');
    if (cached.strayed || rebuild.strayed) throw new Error(`the view left the end in ${cached.strayed} + ${rebuild.strayed} frames`);
  },
}));
