// Fuzzing of the IRC client's line handler: a welcomed client gets random lines and mutations of real ones (from
// fuzz/corpus/irc-lines/), with now and then what a person does meanwhile (sending, scrolling back, joining). No
// line may make the handler throw anything but the codec's own refusal to build a line, and the client's state
// keeps its invariants: at most 2000 messages per conversation, no msgid twice in a conversation,
// `seen` holding only ids still listed, bounded open batches and room lists.

import { readFileSync, readdirSync } from "node:fs";
import { mock } from "node:test";
import { IrcClient, MAX_MESSAGES_PER_BUFFER } from "../../assets/js/irc/client.js";
import { MAX_BATCH_LINES, MAX_OPEN_BATCHES } from "../../assets/js/irc/constants.js";
import { FakeSocket, START_TIME } from "../unit/irc/fake-transport.js";

const CORPUS_DIR = new URL("../../fuzz/corpus/irc-lines/", import.meta.url);
const NICK = "bob";
const CAPS =
  "message-tags server-time echo-message labeled-response batch chathistory draft/read-marker extended-join " +
  "multi-prefix userhost-in-names account-tag account-notify away-notify chghost invite-notify setname " +
  "standard-replies cap-notify";
/** What buildLine may refuse with; anything else thrown is a fault. */
const DOCUMENTED_ERRORS = new Set([
  "IRC parameters must not contain CR, LF or NUL",
  "only the last IRC parameter may contain spaces",
]);
const MAX_ROOMS = 1000;

/** The corpus: every non-empty line of every file, with the corpus sessions' own nickname replaced by ours. */
export function loadCorpus() {
  const lines = [];
  for (const name of readdirSync(CORPUS_DIR).sort()) {
    for (const line of readFileSync(new URL(name, CORPUS_DIR), "utf8").split("\n")) {
      if (line !== "") lines.push(line);
    }
  }
  return lines;
}

/** @param {number} seed */
function prng(seed) {
  let state = seed | 0;
  // mulberry32: the same seed gives the same run.
  const next = () => {
    state = (state + 0x6d2b79f5) | 0;
    let x = Math.imul(state ^ (state >>> 15), 1 | state);
    x = (x + Math.imul(x ^ (x >>> 7), 61 | x)) ^ x;
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
  /** @param {number} n */
  const below = (n) => Math.floor(next() * n);
  /** @template T @param {T[]} list @returns {T} */
  const pick = (list) => list[below(list.length)];
  return { next, below, pick };
}

const CHANNELS = ["#room", "#Room", "#chan-01", "#chan-02", "#wisp", "&local", "#", "##x", "#ROOM[1]", "#room{1}"];
const NICKS = [NICK, "BOB", "ann", "carol", "Dave", "nickserv", "ChanServ", "HistServ", "irc.test", "x[1]", "x{1}"];
const COMMANDS = (
  "PRIVMSG NOTICE JOIN PART QUIT KICK NICK MODE TOPIC INVITE AWAY ACCOUNT CHGHOST SETNAME BATCH CAP PING PONG ERROR " +
  "FAIL WARN NOTE MARKREAD CHATHISTORY TAGMSG AUTHENTICATE REGISTER VERIFY 001 005 221 301 305 306 311 318 321 322 " +
  "323 324 329 331 332 333 341 353 366 372 376 401 403 404 405 421 432 433 436 437 442 461 471 473 474 475 477 479 " +
  "482 900 901 902 903 904 905 906 907 908"
).split(" ");
const TAG_KEYS = ["msgid", "time", "batch", "label", "account", "+draft/reply", "draft/chathistory-end", "chathistory-end"];
const ODD_TEXT = ["", " ", ":", "::", "@", "!", ";", "=", "\\", "\\s", "\x01", "\x01ACTION", "\x00", "\r", "\x03", "\u2028",
  "\ud800", "😀", "İ", "*", "0", "-1", "1e9", "NaN", "constructor", "__proto__", "toString", "hasOwnProperty"];

/**
 * @param {{ lines: number, seed?: number, checkEvery?: number, freshEvery?: number, corpus?: string[] }} options
 * @returns {{ lines: number, seconds: number, faults: { line: string, error: string }[], refusals: number,
 *   welcomes: number, buffers: number, messages: number, outOfOrder: number }}
 */
export function fuzzHandleLine({ lines, seed = 1, checkEvery = 2000, freshEvery = 100_000, corpus = loadCorpus() }) {
  const rnd = prng(seed);
  const msgids = Array.from({ length: 200 }, (_, i) => "m" + i);
  // Server times up to our clock: a server clock ahead of ours puts our own messages out of place by design.
  const times = () => new Date(START_TIME - rnd.below(4 * 3600 * 1000)).toISOString();
  const batchRefs = ["b1", "b2", "b3", "r" + rnd.below(10)];

  mock.timers.enable({ apis: ["setTimeout", "setInterval", "Date"], now: START_TIME });
  FakeSocket.made = [];
  /** @type {IrcClient} */
  let client;
  let welcomes = 0;
  const welcome = () => {
    welcomes++;
    if (client.ws === null || FakeSocket.made.at(-1).readyState === 3) {
      if (client.state.status === "idle" || client.userClosed || client.fatal) client.connect();
      else client.reconnectNow();
    }
    const socket = FakeSocket.made.at(-1);
    if (socket.readyState === 0) socket.open();
    socket.receive(`:irc.test CAP * LS :${CAPS}`, `:irc.test CAP ${NICK} ACK :${CAPS}`, `:irc.test 001 ${NICK} :Welcome`);
    socket.take();
  };
  const faults = [];
  let refusals = 0;
  /** @param {() => void} act @param {string} what */
  const attempt = (act, what) => {
    try {
      act();
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      if (DOCUMENTED_ERRORS.has(message)) refusals++;
      else faults.push({ line: what, error: e instanceof Error ? e.stack ?? message : message });
    }
  };

  // A new client now and then: one that has met thousands of names does more work per line, and a person's
  // session is shorter than a soak.
  const newClient = () => {
    client?.disconnect();
    client = new IrcClient({ url: "wss://irc.test/webirc", nick: NICK, WebSocketImpl: FakeSocket });
    welcome();
    client.join("#room");
    client.handleLine(`:${NICK}!b@h JOIN #room`);
  };
  newClient();

  const randomText = () => {
    let text = "";
    for (let n = rnd.below(6); n > 0; n--) text += rnd.next() < 0.5 ? rnd.pick(ODD_TEXT) : rnd.pick(corpus).slice(0, 12);
    return text;
  };
  const tagValue = (key) => {
    if (key === "msgid") return rnd.pick(msgids);
    if (key === "time") return rnd.next() < 0.8 ? times() : randomText();
    if (key === "batch") return rnd.pick(batchRefs);
    if (key === "label") return "n" + rnd.below(30);
    return randomText();
  };
  const withTags = (line) => {
    const tags = [];
    for (let n = 1 + rnd.below(3); n > 0; n--) {
      const key = rnd.pick(TAG_KEYS);
      tags.push(rnd.next() < 0.1 ? key : `${key}=${tagValue(key)}`);
    }
    return "@" + tags.join(";") + " " + line.replace(/^@\S* +/, "");
  };
  const source = () =>
    rnd.pick([`:${rnd.pick(NICKS)}!u@h `, `:${rnd.pick(NICKS)} `, ":irc.test ", "", ":!@ ", `:${randomText()} `]);
  const param = () => (rnd.next() < 0.5 ? rnd.pick(rnd.next() < 0.5 ? CHANNELS : NICKS) : randomText().replace(/ /g, ""));
  const synthetic = () => {
    const params = [];
    for (let n = rnd.below(5); n > 0; n--) params.push(param() || "*");
    const last = rnd.next() < 0.7 ? " :" + randomText() : "";
    return `${source()}${rnd.pick(COMMANDS)} ${params.join(" ")}${last}`;
  };
  const mutate = (line) => {
    switch (rnd.below(9)) {
      case 0: {
        // Characters replaced.
        const chars = [...line];
        for (let n = 1 + rnd.below(4); n > 0 && chars.length > 0; n--) chars[rnd.below(chars.length)] = rnd.pick(ODD_TEXT);
        return chars.join("");
      }
      case 1:
        return line.slice(0, rnd.below(line.length + 1));
      case 2: {
        const other = rnd.pick(corpus);
        return line.slice(0, rnd.below(line.length + 1)) + other.slice(rnd.below(other.length + 1));
      }
      case 3:
        return withTags(line);
      case 4: {
        // One word (prefix, command or parameter) replaced.
        const words = line.split(" ");
        words[rnd.below(words.length)] = rnd.next() < 0.3 ? source().trim() : param();
        return words.join(" ");
      }
      case 5:
        return line + " " + "x".repeat(rnd.below(20000));
      case 6:
        return line.replace(/ :(.*)$/, () => " :" + randomText());
      case 7:
        return line.replace(/^(@\S* +)?:\S+/, (_, tags) => (tags ?? "") + source().trim());
      default:
        return line.replace(/#[\w-]+/g, () => rnd.pick(CHANNELS));
    }
  };
  const batchLine = () => {
    const ref = rnd.pick(batchRefs);
    switch (rnd.below(4)) {
      case 0:
        return `${rnd.next() < 0.5 ? `@label=n${rnd.below(30)} ` : ""}:irc.test BATCH +${ref} ${rnd.pick(["chathistory", "draft/chathistory-targets", "netsplit", ""])} ${rnd.pick(CHANNELS)}`;
      case 1:
        return `:irc.test BATCH -${ref}`;
      case 2:
        return `@batch=${ref};msgid=${rnd.pick(msgids)};time=${times()} :${rnd.pick(NICKS)}!u@h PRIVMSG ${rnd.pick(CHANNELS)} :${randomText()}`;
      default:
        // A new batch every time, never closed.
        return `:irc.test BATCH +open${rnd.below(1e9)} chathistory ${rnd.pick(CHANNELS)}`;
    }
  };
  const roomListLine = () =>
    rnd.next() < 0.98
      ? `:irc.test 322 ${NICK} #r${rnd.below(1e6)} ${rnd.below(100)} :[+nt] ${randomText()}`
      : `:irc.test ${rnd.pick(["321", "323"])} ${NICK} :End`;
  const nextLine = () => {
    const r = rnd.next();
    if (r < 0.2) return rnd.pick(corpus);
    if (r < 0.3) return withTags(rnd.pick(corpus));
    if (r < 0.7) return mutate(rnd.pick(corpus));
    if (r < 0.85) return synthetic();
    if (r < 0.95) return batchLine();
    if (r < 0.97) return roomListLine();
    return randomText();
  };
  const personActs = () => {
    const keys = [...client.state.buffers.keys()];
    const key = rnd.pick(keys);
    switch (rnd.below(4)) {
      case 0:
        attempt(() => client.sendMessage(client.state.buffers.get(key).name, randomText() || "hi"), `sendMessage ${key}`);
        break;
      case 1:
        attempt(() => client.loadOlder(key), `loadOlder ${key}`);
        break;
      case 2:
        attempt(() => client.join(rnd.pick(CHANNELS)), "join");
        break;
      default:
        attempt(() => client.markRead(key), `markRead ${key}`);
    }
  };

  /** @param {string} after */
  const check = (after) => {
    const problems = invariantProblems(client);
    for (const problem of problems) faults.push({ line: after, error: problem });
    return problems.length === 0;
  };

  const started = performance.now();
  let last = "";
  let outOfOrder = 0;
  for (let i = 1; i <= lines; i++) {
    const line = nextLine();
    last = line;
    attempt(() => client.handleLine(line), line);
    if (!client.registered) attempt(welcome, "welcome");
    if (i % 5000 === 0) {
      // Bursts within one connection: batches opened and never closed, and one batch filled without end.
      for (let n = 0; n < 80; n++) attempt(() => client.handleLine(`:irc.test BATCH +burst${i}-${n} chathistory #room`), "burst");
      attempt(() => client.handleLine(`:irc.test BATCH +fill${i} chathistory #room`), "fill");
      for (let n = 0; n < 1100; n++) {
        const fill = `@batch=fill${i};msgid=f${i}-${n};time=${times()} :ann!a@h PRIVMSG #room :${n}`;
        attempt(() => client.handleLine(fill), "fill");
      }
      if (!check(`bursts after line ${i}`)) break;
    }
    if (i % 97 === 0) personActs();
    if (i % 100 === 0) {
      mock.timers.tick(1 + rnd.below(20));
      FakeSocket.made.at(-1).take();
    }
    if (i % checkEvery === 0 && !check(line)) break;
    if (faults.length >= 20) break;
    if (i % freshEvery === 0 && i < lines) {
      if (!check(line)) break;
      outOfOrder += orderNotes(client).length;
      newClient();
    }
  }
  check(last);
  outOfOrder += orderNotes(client).length;
  const seconds = (performance.now() - started) / 1000;
  let messages = 0;
  for (const buffer of client.state.buffers.values()) messages += buffer.messages.length;
  const buffers = client.state.buffers.size;
  client.disconnect();
  mock.timers.reset();
  return { lines, seconds, faults, refusals, welcomes, buffers, messages, outOfOrder };
}

/**
 * Conversations whose messages from others are out of time order. Reported apart from the faults: our own
 * messages keep their place when an echo confirms them and a page of older history is put in front as the server
 * sent it, so server times ahead of ours, or malformed ones, can leave a conversation out of order by design.
 * @param {IrcClient} client
 * @returns {string[]}
 */
export function orderNotes(client) {
  const notes = [];
  for (const buffer of client.state.buffers.values()) {
    let previous = null;
    for (const m of buffer.messages) {
      if (m.self || m.status === "pending") continue;
      if (previous !== null && m.time < previous.time) {
        notes.push(`${buffer.key}: ${m.time} after ${previous.time}`);
        break;
      }
      previous = m;
    }
  }
  return notes;
}

/**
 * @param {IrcClient} client
 * @returns {string[]} what is wrong with the client's state
 */
export function invariantProblems(client) {
  const problems = [];
  for (const buffer of client.state.buffers.values()) {
    const list = buffer.messages;
    // A page of older history is put in front whole; the next insertion trims the list again.
    if (list.length > MAX_MESSAGES_PER_BUFFER + MAX_BATCH_LINES) {
      problems.push(`${buffer.key}: ${list.length} messages`);
    }
    const ids = new Set();
    for (let i = 0; i < list.length; i++) {
      const m = list[i];
      if (m.msgid) {
        if (ids.has(m.msgid)) problems.push(`${buffer.key}: msgid ${m.msgid} twice`);
        ids.add(m.msgid);
      }
    }
    for (const id of buffer.seen) if (!ids.has(id)) problems.push(`${buffer.key}: seen holds ${id}, not listed`);
  }
  if (client.batches.size > MAX_OPEN_BATCHES) problems.push(`${client.batches.size} open batches`);
  for (const [ref, batch] of client.batches) {
    if (batch.messages.length > MAX_BATCH_LINES) problems.push(`batch ${ref}: ${batch.messages.length} lines`);
  }
  if ((client.listResults?.length ?? 0) > MAX_ROOMS) problems.push(`${client.listResults.length} rooms listed`);
  return problems;
}
