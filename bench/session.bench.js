// A realistic session fed line by line to our IrcClient.handleLine, beside the clients of irc-framework (with
// channel tracking: one IrcChannel per channel) and matrix-org-irc, in the same process; then the heap that one
// conversation of 2000 messages keeps, against the floor of 2000 bare message records with the same fields.
//
//   node bench/session.bench.js [--rounds N]
//
// matrix-org-irc cannot read IRCv3 tags (it takes the tag block for the command), so it is fed the same lines with
// the tag blocks stripped; our client is measured on those too, for a like-for-like figure. On tagged lines our
// client does work the stripped lines never ask of anyone: it keeps each message's server id and time (a copy
// that lets the line go), checks every id against the conversation's, and holds history pages until they close.
// Neither peer keeps messages at all: our figures include keeping up to 2000 per conversation, theirs do not.
// Rounds interleave the clients so that machine noise hits them alike. Each rate is the median round, in lines per
// second by three clocks (see `measure`); each ratio is the median of the ratios within a round, whose two figures
// were taken seconds apart: on a shared machine the speed of the whole machine drifts between rounds, by a quarter
// and more, and a ratio of two medians from different rounds carries that drift.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { parseArgs } from "node:util";
import { getHeapSpaceStatistics, setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { IrcClient } from "../assets/js/irc/client.js";
import { makeSession } from "../tests/unit/irc/session-lines.js";

const require = createRequire(import.meta.url);
const { Client: FrameworkClient } = require("irc-framework");
const { Client: MatrixClient } = require("matrix-org-irc");
const { parseMessage: matrixParse } = require("matrix-org-irc/lib/parse_message");

setFlagsFromString("--expose-gc");
const gc = runInNewContext("gc");

const { values: options } = parseArgs({
  options: { rounds: { type: "string", default: "9" }, "heap-only": { type: "boolean", default: false } },
});
const ROUNDS = Number(options.rounds);

const session = makeSession();
// Flat strings, as a transport delivers them: joined and cut text would make every contender read each line through
// the engine's views into the generator's text.
const tagged = flat(session.lines);
const untagged = flat(session.lines.map((line) => (line.startsWith("@") ? line.slice(line.indexOf(" ") + 1) : line)));
const channelNames = [...session.expected.values()].filter((b) => b.kind === "channel").map((b) => b.key);

/**
 * @param {string[]} lines
 * @returns {string[]} equal lines, each a flat string of its own
 */
function flat(lines) {
  return JSON.parse(JSON.stringify(lines));
}

/** A transport that is open and swallows what the client sends. */
class NullSocket {
  constructor() {
    this.readyState = 1;
    this.onopen = null;
    this.onmessage = null;
    this.onerror = null;
    this.onclose = null;
  }
  send() {}
  close() {}
}

function wispPass(lines) {
  const client = new IrcClient({ url: "wss://irc.example.net/webirc", nick: session.nick, WebSocketImpl: NullSocket });
  client.activeKey = session.activeKey;
  client.connect();
  for (let i = 0; i < lines.length; i++) client.handleLine(lines[i]);
  return client.state.buffers.size;
}

function frameworkPass(lines) {
  const client = new FrameworkClient({ nick: session.nick });
  const channels = channelNames.map((name) => client.channel(name));
  const connection = client.connection;
  for (let i = 0; i < lines.length; i++) connection.addReadBuffer(lines[i]);
  connection.clearTimers();
  return channels.reduce((sum, channel) => sum + channel.users.length, 0);
}

function matrixPass(lines) {
  const client = new MatrixClient("irc.example.net", session.nick, { autoConnect: false });
  // Stands in for the socket: its replies (WHO after NAMES, PONG) go nowhere.
  client.conn = { write() {}, setTimeout() {}, on() {}, addListener() {} };
  for (let i = 0; i < lines.length; i++) client.emit("raw", matrixParse(lines[i], false));
  return client.chans ? Object.keys(client.chans).length : 0;
}

let sink = 0;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// ---- Heap of one conversation of 2000 messages ----------------------------------------------------------------

const MESSAGE_COUNT = 2000;

/**
 * The session's chat lines of one channel, as flat strings like those a transport delivers, made anew on each call
 * so that nothing but the client keeps them.
 * @returns {string[]}
 */
function chatLines() {
  const fresh = makeSession({ channels: 1, members: 60, messages: MESSAGE_COUNT * 1.2, directMessages: 0, seed: 7 });
  const lines = fresh.lines.filter((line) => / PRIVMSG #chan-00 :[^\x01]/.test(line) && !line.includes("batch=")).slice(0, MESSAGE_COUNT);
  return flat(lines);
}

/**
 * The bytes that live objects take, after full collections. Compiled code is left out: the engine compiles and
 * throws away code of its own accord while a client is fed, which moves the total by a few hundred KiB either way
 * and says nothing about what a conversation keeps.
 *
 * Collected until a collection frees next to nothing (as the engine does before a heap snapshot): now and then two
 * full collections still leave a client's worth of dead objects counted as used, and the third frees them.
 */
function heapUsed() {
  let used = usedNow();
  for (let round = 0; round < 6; round++) {
    const before = used;
    used = usedNow();
    if (before - used < 16 * 1024) break;
  }
  return used;
}

/** @returns {number} the bytes used after one full collection, compiled code left out */
function usedNow() {
  gc();
  let used = 0;
  for (const space of getHeapSpaceStatistics()) {
    if (!space.space_name.startsWith("code_")) used += space.space_used_size;
  }
  return used;
}

// The engine's own caches grow and shrink by a few hundred KiB between two readings now and then, whatever the
// program does: each reading is of several copies at once, so that such a jump is small beside what they keep.
const HEAP_COPIES = 4;

/**
 * @param {number} count  chat lines to feed each client
 * @returns {{ clients: IrcClient[], used: number }} HEAP_COPIES clients holding `count` messages each, and the heap
 *   they added
 */
function fedClients(count) {
  const before = heapUsed();
  const clients = [];
  for (let copy = 0; copy < HEAP_COPIES; copy++) {
    const client = new IrcClient({ url: "wss://irc.example.net/webirc", nick: "watcher", WebSocketImpl: NullSocket });
    client.connect();
    client.handleLine(":irc.example.net 001 watcher :Welcome");
    client.handleLine(":watcher!w@h JOIN #chan-00");
    // Made and dropped inside, so that what stays of the lines is only what the client keeps.
    (() => {
      for (const line of chatLines().slice(0, count)) client.handleLine(line);
    })();
    clients.push(client);
  }
  const used = heapUsed() - before;
  return { clients, used };
}

function clientHeapPerMessage() {
  // A first set of clients brings shared, bounded caches (the pool of senders' names, compiled code) to their
  // steady state, so that they count for neither of the two measured sets.
  sink += fedClients(MESSAGE_COUNT).used;
  const empty = fedClients(0);
  const full = fedClients(MESSAGE_COUNT);
  for (const client of full.clients) {
    const held = client.getBuffer("#chan-00").messages.length;
    if (held !== MESSAGE_COUNT) throw new Error(`expected ${MESSAGE_COUNT} messages, got ${held}`);
  }
  sink += empty.clients.length;
  return (full.used - empty.used) / (HEAP_COPIES * MESSAGE_COUNT);
}

/** The floor's records, as JSON: made in a call of its own, so that no frame of the measuring one still holds them. */
function floorJson() {
  // The same messages as plain records of flat strings (id and msgid one string), with nothing else kept.
  const source = chatLines().map((line) => {
    const tags = Object.fromEntries(line.slice(1, line.indexOf(" ")).split(";").map((tag) => tag.split("=")));
    const rest = line.slice(line.indexOf(" ") + 2);
    const text = rest.slice(rest.indexOf(" :") + 2);
    return { id: "", msgid: tags.msgid, time: tags.time, type: "privmsg", nick: rest.slice(0, rest.indexOf("!")), account: tags.account, text, self: false };
  });
  return JSON.stringify(source);
}

function floorHeapPerMessage() {
  const json = floorJson();
  const before = heapUsed();
  const copies = [];
  for (let copy = 0; copy < HEAP_COPIES; copy++) {
    const records = JSON.parse(json);
    for (const record of records) record.id = record.msgid;
    copies.push(records);
  }
  const after = heapUsed();
  // Read after the measurement, so that the text counts in both or in neither, whatever the compiler makes of it.
  sink += copies.length + json.length;
  return (after - before) / (HEAP_COPIES * MESSAGE_COUNT);
}

// The first round reads megabytes off (the engine settles its own bookkeeping): it is thrown away, and the median
// of the next nine taken.
const HEAP_ROUNDS = 9;
clientHeapPerMessage();
floorHeapPerMessage();
const ours = median(Array.from({ length: HEAP_ROUNDS }, clientHeapPerMessage));
const floor = median(Array.from({ length: HEAP_ROUNDS }, floorHeapPerMessage));

const contenders = [
  { name: "wisp IrcClient", lines: tagged, pass: wispPass },
  { name: "irc-framework (tracking)", lines: tagged, pass: frameworkPass },
  { name: "wisp IrcClient (no tags)", lines: untagged, pass: wispPass },
  { name: "matrix-org-irc (no tags)", lines: untagged, pass: matrixPass },
];

/** @returns {number} processor time of this process so far, in microseconds */
function cpuMicros() {
  const { user, system } = process.cpuUsage();
  return user + system;
}

// Where the system tells it (Linux), the processor time of the thread that runs the clients, in nanoseconds.
const THREAD_CLOCK = "/proc/thread-self/schedstat";
const hasThreadClock = (() => {
  try {
    return Number.isFinite(Number(readFileSync(THREAD_CLOCK, "utf8").split(" ")[0]));
  } catch {
    return false;
  }
})();
/** @returns {number} */
function threadNanos() {
  return hasThreadClock ? Number(readFileSync(THREAD_CLOCK, "utf8").split(" ")[0]) : 0;
}

/**
 * One contender's lines per second over passes that take at least 300 ms of processor time, by three clocks:
 * - processor time of the whole process: every thread, so it charges a client the engine's parallel and
 *   concurrent garbage collection in full; on a machine with few cores those helper threads also spend time
 *   waiting for each other;
 * - processor time of the thread that runs the clients (where the system tells it): the client's own work and the
 *   collection pauses it causes there, which is what keeps a page from answering; what the helper threads do is
 *   left out;
 * - the clock: what the program waits for, and also what the machine's neighbours take, so only meaningful on a
 *   quiet machine.
 * @returns {{ cpu: number, thread: number, wall: number }}
 */
function measure({ lines, pass }) {
  let passes = 0;
  const start = cpuMicros();
  const threadStart = threadNanos();
  const wallStart = performance.now();
  let elapsed = 0;
  do {
    sink += pass(lines);
    passes++;
    elapsed = cpuMicros() - start;
  } while (elapsed < 300_000);
  const wall = performance.now() - wallStart;
  const thread = threadNanos() - threadStart;
  const count = passes * lines.length;
  return { cpu: count / (elapsed / 1e6), thread: hasThreadClock ? count / (thread / 1e9) : NaN, wall: count / (wall / 1e3) };
}

/**
 * measure, after an untimed one of the same contender. A contender otherwise pays for collecting what the one
 * before it left: a client that keeps thousands of messages leaves megabytes of old objects, whose marking and
 * sweeping then run during the next contender's passes (matrix-org-irc lost about a tenth of its rate when it
 * followed our client rather than itself, and our client gained as much when it followed matrix-org-irc). After
 * its own untimed passes, each contender pays for its own garbage, as when it runs alone.
 */
function settledMeasure(/** @type {{ lines: string[], pass: (lines: string[]) => number }} */ contender) {
  measure(contender);
  return measure(contender);
}

// Swallow the rejected sends of matrix-org-irc's asynchronous helpers, should any happen.
process.on("unhandledRejection", () => {});

/** @type {Map<string, { cpu: number[], thread: number[], wall: number[] }>} */
const results = new Map(contenders.map((c) => [c.name, { cpu: [], thread: [], wall: [] }]));
if (!options["heap-only"]) for (const contender of contenders) measure(contender); // warm-up
for (let round = 0; round < (options["heap-only"] ? 0 : ROUNDS); round++) {
  for (const contender of contenders) {
    const figures = settledMeasure(contender);
    const kept = results.get(contender.name);
    kept.cpu.push(figures.cpu);
    kept.thread.push(figures.thread);
    kept.wall.push(figures.wall);
  }
}
const rate = new Map([...results].map(([name, values]) => [name, { cpu: median(values.cpu), thread: median(values.thread), wall: median(values.wall) }]));

const avgChars = tagged.reduce((sum, line) => sum + line.length, 0) / tagged.length;
console.log(`node ${process.version}; session of ${tagged.length} lines (${avgChars.toFixed(0)} characters on average): 20 channels, NAMES of 500, 10,000 channel messages, history, nick changes, parts, quits; median of ${ROUNDS} rounds`);
if (!options["heap-only"]) {
  const figure = (/** @type {number} */ n) => (Number.isNaN(n) ? "-" : Math.round(n).toLocaleString("en")).padStart(12);
  console.log(`${"lines per second, by:".padEnd(28)} ${"process".padStart(12)} ${"main thread".padStart(12)} ${"clock".padStart(12)}`);
  for (const [name, value] of rate) console.log(`${name.padEnd(28)} ${figure(value.cpu)} ${figure(value.thread)} ${figure(value.wall)}`);
  /**
   * @param {string} label
   * @param {string} a
   * @param {string} b
   * @param {string} target
   */
  const report = (label, a, b, target) => {
    const ratio = (/** @type {"cpu" | "thread" | "wall"} */ clock) => {
      const ours = results.get(a)[clock];
      const theirs = results.get(b)[clock];
      return `${median(ours.map((value, round) => value / theirs[round])).toFixed(2)}x`.padStart(12);
    };
    console.log(`${label.padEnd(28)} ${ratio("cpu")} ${ratio("thread")} ${ratio("wall")}   ${target}`);
  };
  report("wisp / irc-framework", "wisp IrcClient", "irc-framework (tracking)", "same tagged lines; target at least 2x");
  report("wisp / matrix-org-irc", "wisp IrcClient (no tags)", "matrix-org-irc (no tags)", "same lines without tags; target at least 1x");
  report("wisp tagged / matrix-org-irc", "wisp IrcClient", "matrix-org-irc (no tags)", "unlike work, see the top of this file");
}
console.log(`heap per 2000-message buffer: ${((ours * MESSAGE_COUNT) / 1024).toFixed(0)} KiB (${ours.toFixed(0)} bytes per message)`);
console.log(`floor, 2000 bare records:     ${((floor * MESSAGE_COUNT) / 1024).toFixed(0)} KiB (${floor.toFixed(0)} bytes per message)`);
console.log(`heap / floor:                 ${(ours / floor).toFixed(2)}x (target at most 1.5x)`);
if (sink === 42) console.log(""); // keeps the work observable
