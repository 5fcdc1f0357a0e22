#!/usr/bin/env node
// Drawing the conversation pane in Chromium: a room of 2000 messages (the most a conversation keeps) that gets one
// new message per animation frame, so that the oldest one goes at the same time, while the reader follows the end of
// the list. Each frame is timed from the new message to a clean layout (script, style and layout, the scroll to the
// end included; painting is the browser's and not counted), once with the pane's own renderer (rows cached by
// signature, only differing rows moved) and once with a full rebuild of the list (every row drawn anew and the
// list's children replaced). Two clocks: the page's own (performance.now, wall time, so it grows with the machine's
// load) and the renderer thread's processor time for the same frames, from Chromium's trace. Figures are the median
// and 95th percentile; a frame that starts with the view away from the end fails the run, since the reader must
// stay at the end.
//
//   node bench/render.bench.mjs [--frames N] [--messages N]
import { frameOptions, ratio, row, runFrames, start } from './support/frames.mjs';

const MESSAGES = frameOptions().messages;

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
  // The reader sits at the end, as when following a live conversation.
  const scroller = /** @type {HTMLElement} */ (document.getElementById('messages')?.parentElement);
  for (let i = 0; i < 3; i++) {
    scroller.scrollTop = scroller.scrollHeight;
    await new Promise((frame) => requestAnimationFrame(frame));
  }
  /** @type {any} */ (window).__bench = { c, b, next };
}

/**
 * Runs in the page: one new message per animation frame, timed.
 * @param {{ frames: number, mode: 'cached' | 'rebuild' }} run
 * @returns {Promise<{ times: number[], strayed: number }>} milliseconds per frame, and the frames that began with
 *   the view away from the end
 */
async function frames({ frames: count, mode }) {
  const load = (/** @type {string} */ path) => /** @type {Promise<any>} */ (import(path));
  const { renderConversation } = await load('/app/conversation.js');
  const { drawMessage, layRows } = await load('/app/messages-view.js');
  const { c, b, next } = /** @type {any} */ (window).__bench;
  const list = /** @type {HTMLElement} */ (document.getElementById('messages'));
  const scroller = /** @type {HTMLElement} */ (list.parentElement);
  const rebuild = () => {
    layRows(list, b.messages.map((/** @type {any} */ m) => drawMessage(c, b, m)));
    scroller.scrollTop = scroller.scrollHeight;
  };
  /** @type {number[]} */
  const times = [];
  let strayed = 0;
  for (let i = 0; i < count; i++) {
    await new Promise((frame) => requestAnimationFrame(frame));
    if (scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight >= 1) strayed += 1;
    const start = performance.now();
    c.pushMessage(b, next(), { count: false });
    if (mode === 'cached') renderConversation();
    else rebuild();
    // Style and layout of what changed, as the frame would need them.
    void document.body.offsetHeight;
    times.push(performance.now() - start);
  }
  if (list.querySelectorAll('li.msg').length !== b.messages.length) throw new Error('the list does not match the room');
  return { times, strayed };
}

start(() => runFrames({
  part: 'desktop',
  path: '/',
  fill: fillRoom,
  frames,
  trace: true,
  report: async (_page, { cached, rebuild }) => {
    const line = (/** @type {string} */ name, /** @type {number[]} */ t) => row(name, t, 44);
    console.log(`conversation of ${MESSAGES} messages, one new message per frame, ${cached.wall.length} frames each`);
    console.log(line('pane renderer (cached rows), wall', cached.wall));
    console.log(line('full rebuild of the list, wall', rebuild.wall));
    console.log(line('pane renderer (cached rows), thread time', cached.cpu));
    console.log(line('full rebuild of the list, thread time', rebuild.cpu));
    console.log(`ratio cached / full rebuild (medians): wall ${ratio(cached.wall, rebuild.wall)}, ` +
      `thread time ${ratio(cached.cpu, rebuild.cpu)}  (target: at most 2 ms per frame and at most 0.1)`);
    if (cached.strayed || rebuild.strayed) {
      throw new Error(`the view left the end of the list in ${cached.strayed} + ${rebuild.strayed} frames`);
    }
  },
}));
