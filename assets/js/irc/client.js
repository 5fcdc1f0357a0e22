// IrcClient: one connection to one IRC network, seen by the interfaces as an observable state (`state`), a set of
// operations and a set of events. The class is the public face only: each concern (connection lifecycle,
// registration, conversations, history, …) lives in a sibling module of plain functions taking the client first,
// and the methods here delegate to them.
//
// How a concern module adds IRC command handlers: it exports `handlers`, an object whose members are named "on_"
// followed by the command ("on_CAP", "on_001") and are called as handler(client, line) with the parsed line. Add
// that object to HANDLER_TABLES below; the tables are merged into one dispatch table when this module loads, and a
// name claimed twice stops the load, so two concerns can never silently fight over a command. A table may also
// provide `onErrorNumeric`, which receives every 4xx and 5xx numeric that has no handler of its own.

import { NO_TAGS, casefold, isChannelName, isTargetName, parseReceivedLine } from "./message.js";
import { Emitter } from "./emitter.js";
import { foldName } from "./names.js";
import { BufferRecord } from "./records.js";
import * as lifecycle from "./lifecycle.js";
import * as registration from "./registration.js";
import * as conversations from "./conversations.js";
import * as history from "./history.js";
import * as messages from "./messages.js";
import * as channels from "./channels.js";
import * as requests from "./requests.js";
import * as services from "./services.js";
import * as operator from "./operator.js";

import { MAX_BUFFERS, SERVER_BUFFER } from "./constants.js";

export {
  WANTED_CAPS,
  SERVICES,
  SERVER_BUFFER,
  HISTORY_PAGE,
  MAX_MESSAGES_PER_BUFFER,
  MAX_BUFFERS,
  MAX_OPEN_BATCHES,
  MAX_BATCH_LINES,
  MAX_TEXT_BYTES,
  PING_AFTER_MS,
  DEAD_AFTER_MS,
  JOIN_ERRORS,
} from "./constants.js";
export { defaultIrcUrl } from "./lifecycle.js";
export { recoverPassword } from "./recovery.js";

/**
 * @typedef {import("./message.js").IrcLine} IrcLine
 *
 * @typedef {{ mode: "login" | "register" | "token", account?: string, password?: string, token?: string }} AuthRecord
 *
 * @typedef {object} FatalRecord
 * @property {string} key  translation key
 * @property {string} [text]  the server's words (may be empty)
 * @property {Record<string, string>} [params]  parameters for the key
 *
 * @typedef {import("./records.js").ChatMessage} ChatMessage
 * @typedef {import("./records.js").MemberRecord} Member
 * @typedef {import("./records.js").Buffer} Buffer
 *
 * @typedef {object} ClientState
 * @property {"idle" | "connecting" | "connected" | "reconnecting" | "disconnected"} status
 * @property {boolean} secure
 * @property {string} nick
 * @property {string | null} account
 * @property {boolean | null} alwaysOn  null while unknown
 * @property {Set<string>} caps
 * @property {Map<string, string | true>} isupport
 * @property {Map<string, Buffer>} buffers
 * @property {number | null} reconnectAt
 * @property {number} attempt
 * @property {{ key: string, text?: string } | null} lastError
 * @property {string} serverName
 * @property {boolean} [oper]
 *
 * @typedef {object} Transport  what the client needs of its socket (the shape of a browser WebSocket)
 * @property {number} readyState
 * @property {((event: any) => void) | null} onopen
 * @property {((event: { data: unknown }) => void) | null} onmessage
 * @property {((event: any) => void) | null} onerror
 * @property {((event: any) => void) | null} onclose
 * @property {(line: string) => unknown} send
 * @property {(code?: number) => void} close
 *
 * @typedef {new (url: string, protocols: string[]) => Transport} TransportFactory
 *
 * @typedef {object} ClientOptions
 * @property {string} url
 * @property {string} nick
 * @property {AuthRecord | null} [auth]
 * @property {string[]} [autojoin]
 * @property {TransportFactory} [WebSocketImpl]
 */

/** @type {[string, string][]} */
const INITIAL_ISUPPORT = [
  ["CASEMAPPING", "ascii"],
  ["CHANTYPES", "#"],
  ["PREFIX", "(qaohv)~&@%+"],
  ["CHANMODES", "beI,k,l,imnpst"],
];

/**
 * The server's ISUPPORT tokens: a Map that counts its changes, so that the values read for nearly every line
 * (CASEMAPPING, CHANTYPES, STATUSMSG) are looked up again only after a change.
 * @extends {Map<string, string | true>}
 */
export class IsupportMap extends Map {
  /** @param {Iterable<readonly [string, string | true]>} [entries] */
  constructor(entries) {
    super();
    this.version = 0;
    if (entries) for (const [key, value] of entries) this.set(key, value);
  }

  /**
   * @param {string} key
   * @param {string | true} value
   */
  set(key, value) {
    this.version++;
    return super.set(key, value);
  }

  /** @param {string} key */
  delete(key) {
    this.version++;
    return super.delete(key);
  }

  clear() {
    this.version++;
    super.clear();
  }
}

/** Concern modules whose `handlers` make up the dispatch table (see the comment at the top). */
const HANDLER_TABLES = [
  lifecycle.handlers,
  registration.handlers,
  conversations.handlers,
  messages.handlers,
  channels.handlers,
  history.handlers,
  requests.handlers,
  services.handlers,
  operator.handlers,
];

/** @typedef {(client: IrcClient, line: IrcLine) => void} Handler */

const { byCommand: HANDLERS, onErrorNumeric: ON_ERROR_NUMERIC } = mergeHandlers(HANDLER_TABLES);

/**
 * Keyed by the bare command, so that dispatching a line needs no string of its own.
 * @param {Record<string, Handler>[]} tables
 * @returns {{ byCommand: Map<string, Handler>, onErrorNumeric: Handler | undefined }}
 */
function mergeHandlers(tables) {
  /** @type {Map<string, Handler>} */
  const byCommand = new Map();
  /** @type {Handler | undefined} */
  let onErrorNumeric;
  for (const table of tables) {
    for (const [name, handler] of Object.entries(table)) {
      if (name === "onErrorNumeric") {
        if (onErrorNumeric) throw new Error("two IRC handlers claim onErrorNumeric");
        onErrorNumeric = handler;
        continue;
      }
      const command = name.replace(/^on_/, "");
      if (byCommand.has(command)) throw new Error(`two IRC handlers claim ${name}`);
      byCommand.set(command, handler);
    }
  }
  return { byCommand, onErrorNumeric };
}

// Shared by every client of the program, so that local ids never repeat across networks.
let localIdCounter = 0;
// An id is kept with every message that has no server id, so it is made of two shared pieces: the start ("local-",
// the time in base 36, "-" and the counter's digits above the last three), kept while the millisecond and the
// thousand stay the same, and the last three digits, from a table. Only the joining piece is new per id, where a
// number written out for each id would be one more string to keep per message.
let localIdMillis = -1;
let localIdThousand = -1;
let localIdStart = "";
/** @type {string[]} "0" to "999", for counters below a thousand */
const COUNTER_DIGITS = Array.from({ length: 1000 }, (_, n) => String(n));
/** @type {string[]} "000" to "999", the last three digits of larger counters */
const COUNTER_LAST_DIGITS = COUNTER_DIGITS.map((digits) => digits.padStart(3, "0"));

export class IrcClient extends Emitter {
  /** @param {ClientOptions} options */
  constructor({ url, nick, auth = null, autojoin = [], WebSocketImpl = globalThis.WebSocket }) {
    super();
    this.url = url;
    this.desiredNick = nick;
    /** @type {AuthRecord | null} */
    this.auth = auth;
    this.autojoin = autojoin;
    /** @type {TransportFactory} */
    this.WebSocketImpl = WebSocketImpl;
    /** @type {Map<string, string> | null} key per folded autojoin channel, for the first join only */
    this.autojoinKeys = null;
    /** @type {string | null} */
    this.activeKey = null;
    this.viewing = true;
    /** @type {Set<string>} folded nicknames */
    this.ignored = new Set();
    this.everConnected = false;
    this.registered = false;
    /** @type {FatalRecord | null} */
    this.fatal = null;

    // Connection.
    /** @type {Transport | null} */
    this.ws = null;
    this.userClosed = false;
    /** @type {ReturnType<typeof setTimeout> | null} */
    this.reconnectTimer = null;
    /** @type {ReturnType<typeof setInterval> | null} */
    this.keepaliveTimer = null;
    this.lastRecv = 0;
    this.labelSeq = 0;

    // Registration, per connection attempt.
    /** @type {string[]} */
    this.capLs = [];
    /** @type {Map<string, string>} */
    this.capValues = new Map();
    this.capsDone = false;
    this.nickAttempt = 0;

    // Requests that a lost connection abandons.
    /** @type {Map<string, { key: string, message: ChatMessage }>} */
    this.pendingByLabel = new Map();
    /** @type {Map<ChatMessage, Buffer>} our messages in the state "pending", oldest first, with their buffer */
    this.pendingMessages = new Map();
    /** @type {Set<string>} */
    this.silentLabels = new Set();
    /** @type {{ kind: "get" | "set", [more: string]: any }[]} */
    this.settingWaiters = [];
    /** @type {Map<string, { key: string, kind: "latest" | "since" | "before" }>} */
    this.historyRequests = new Map();
    /** @type {Map<string, { key: string, kind: "latest" | "since" | "before" }>} by buffer key, without labeled-response */
    this.unlabelledHistory = new Map();
    /** @type {Map<string, import("./history.js").HistoryBatch>} */
    this.batches = new Map();
    /** lines captured by all open batches together (bounded by MAX_BATCH_LINES) */
    this.batchLines = 0;
    /** @type {((rooms: any[]) => void)[]} callers of the room list, each answered with the finished list */
    this.listWaiters = [];
    /** @type {any[] | null} */
    this.listResults = null;

    /** @type {ClientState} */
    this.state = {
      status: "idle",
      secure: /^(wss|ircs):/i.test(url),
      nick,
      account: null,
      alwaysOn: null,
      caps: new Set(),
      isupport: new IsupportMap(INITIAL_ISUPPORT),
      buffers: new Map(),
      reconnectAt: null,
      attempt: 0,
      lastError: null,
      serverName: "",
    };
    this.ensureBuffer(SERVER_BUFFER, "server", "Wisp");
  }

  // ---- Events ----------------------------------------------------------------------------------------------

  /** @param {string | null} [key] the buffer concerned, when the change concerns one */
  emitChange(key = null) {
    if (this.listens("change")) this.emit("change", { key });
  }

  /**
   * @param {"error" | "warning" | "success"} level
   * @param {string} key
   * @param {Record<string, string>} [params]
   * @param {string} [text]
   */
  notice(level, key, params = {}, text = "") {
    this.emit("notice", { level, key, params, text });
  }

  // ---- Shared operations -----------------------------------------------------------------------------------

  /**
   * @param {string} name
   * @returns {string | undefined} the token's value; a token without a value counts as absent
   */
  isupportValue(name) {
    const value = this.state.isupport.get(name);
    return typeof value === "string" && value !== "" ? value : undefined;
  }

  /**
   * The tokens read for nearly every line, kept until the server's ISUPPORT changes. A map put in place of ours
   * (one that does not count its changes) is read afresh every time.
   */
  #readIsupport() {
    const isupport = this.state.isupport;
    // A plain map has no version, which never equals the -1 kept for it.
    if (isupport === this.#isupportOf && /** @type {IsupportMap} */ (isupport).version === this.#isupportVersion) return;
    this.#isupportOf = isupport;
    this.#isupportVersion = isupport instanceof IsupportMap ? isupport.version : -1;
    this.#foldMapping = (this.isupportValue("CASEMAPPING") ?? "ascii").toLowerCase();
    this.#chantypes = this.isupportValue("CHANTYPES") ?? "#";
    this.#statusPrefixes = this.isupportValue("STATUSMSG") ?? "";
  }

  /** @type {Map<string, string | true> | null} */
  #isupportOf = null;
  #isupportVersion = -1;
  #foldMapping = "ascii";
  #chantypes = "#";
  #statusPrefixes = "";

  /** @returns {string} the STATUSMSG prefixes, or "" */
  statusPrefixes() {
    this.#readIsupport();
    return this.#statusPrefixes;
  }

  /** @param {string} name */
  fold(name) {
    this.#readIsupport();
    return foldName(name, this.#foldMapping);
  }

  /** @param {string} nick */
  isMe(nick) {
    const own = this.state.nick;
    if (nick === own) return true;
    // Asked for nearly every line, mostly about others. Folding keeps the length of every character but U+0130
    // ("İ", two units in lower case), so a nickname of another length is told apart without folding it.
    if (nick.length !== own.length && !nick.includes("\u0130") && !own.includes("\u0130")) return false;
    // Our folded nickname is kept until the nickname or the mapping changes.
    this.#readIsupport();
    if (own !== this.#foldedNickOf || this.#foldMapping !== this.#foldedNickMapping) {
      this.#foldedNickOf = own;
      this.#foldedNickMapping = this.#foldMapping;
      this.#foldedNick = casefold(own, this.#foldMapping);
    }
    return foldName(nick, this.#foldMapping) === this.#foldedNick;
  }

  #foldedNickOf = "";
  #foldedNickMapping = "";
  #foldedNick = "";

  /** @param {string} name */
  isChannel(name) {
    this.#readIsupport();
    return isChannelName(name, this.#chantypes);
  }

  /** @param {string} cap */
  hasCap(cap) {
    return this.state.caps.has(cap);
  }

  /** @returns {"chathistory" | "draft/chathistory" | undefined} */
  historyCap() {
    if (this.hasCap("chathistory")) return "chathistory";
    if (this.hasCap("draft/chathistory")) return "draft/chathistory";
    return undefined;
  }

  /** @returns {{ modes: string, symbols: string }} member modes and their symbols, highest rank first */
  prefixInfo() {
    const match = /^\(([^)]*)\)(.*)$/.exec(this.isupportValue("PREFIX") ?? "");
    return match ? { modes: match[1], symbols: match[2] } : { modes: "ov", symbols: "@+" };
  }

  /**
   * @param {string} name
   * @param {"server" | "channel" | "dm"} kind
   * @param {string} [display]
   * @returns {Buffer}
   */
  ensureBuffer(name, kind, display = name) {
    const key = kind === "server" ? SERVER_BUFFER : this.fold(name);
    const existing = this.state.buffers.get(key);
    if (existing) return existing;
    const buffer = new BufferRecord(key, display, kind);
    this.state.buffers.set(key, buffer);
    return buffer;
  }

  /**
   * The conversation a server's line is about, made when missing unless the client already holds MAX_BUFFERS: a
   * server that names ever new channels or senders must not grow the client without end. None for a name that is
   * empty or could not be a target (see isTargetName).
   * @param {string} name
   * @param {"channel" | "dm"} kind
   * @returns {Buffer | null}
   */
  bufferForServer(name, kind) {
    // A line without its channel or nickname names no conversation, nor does a name that could not be sent back as
    // one target: replies to it would fail to build, or address other targets.
    if (!isTargetName(name)) return null;
    const existing = this.state.buffers.get(this.fold(name));
    if (existing) return existing;
    if (this.state.buffers.size >= MAX_BUFFERS) return null;
    return this.ensureBuffer(name, kind);
  }

  /** @param {string} name */
  getBuffer(name) {
    return this.state.buffers.get(this.fold(name));
  }

  /** @param {number} [now]  the clock's time, when the caller has just read it for the same message */
  localId(now = Date.now()) {
    localIdCounter += 1;
    const thousand = Math.floor(localIdCounter / 1000);
    if (now !== localIdMillis || thousand !== localIdThousand) {
      localIdMillis = now;
      localIdThousand = thousand;
      localIdStart = `local-${now.toString(36)}-${thousand > 0 ? thousand : ""}`;
    }
    const last = localIdCounter % 1000;
    return localIdStart + (thousand > 0 ? COUNTER_LAST_DIGITS[last] : COUNTER_DIGITS[last]);
  }

  // ---- Connection lifecycle --------------------------------------------------------------------------------

  connect() {
    lifecycle.connect(this);
  }

  /** @param {string} [reason] */
  disconnect(reason = "Bye") {
    lifecycle.disconnect(this, reason);
  }

  dropConnection() {
    lifecycle.dropConnection(this);
  }

  reconnectNow() {
    lifecycle.reconnectNow(this);
  }

  /**
   * @param {string} command
   * @param {unknown[]} [params]
   * @param {Record<string, unknown> | null} [tags]
   * @returns {boolean} whether the line was handed to an open transport
   */
  send(command, params = [], tags = null) {
    return lifecycle.send(this, command, params, tags);
  }

  /** @returns {string} a label unique over the client's life */
  nextLabel() {
    this.labelSeq += 1;
    return "n" + this.labelSeq;
  }

  /** @param {string} [errorKey] */
  onSocketClosed(errorKey) {
    lifecycle.onSocketClosed(this, errorKey);
  }

  scheduleReconnect() {
    lifecycle.scheduleReconnect(this);
  }

  startKeepalive() {
    lifecycle.startKeepalive(this);
  }

  stopKeepalive() {
    lifecycle.stopKeepalive(this);
  }

  // ---- Registration ----------------------------------------------------------------------------------------

  currentNickCandidate() {
    return registration.currentNickCandidate(this);
  }

  /**
   * @param {string} key
   * @param {string} [text]
   */
  failAuth(key, text = "") {
    registration.failAuth(this, key, text);
  }

  // ---- Incoming lines --------------------------------------------------------------------------------------

  /** @param {string} raw one received line */
  handleLine(raw) {
    const line = parseReceivedLine(raw);
    if (!line) return;
    const tags = line.tags;
    if (tags !== NO_TAGS && tags.batch !== undefined && history.captureBatchLine(this, line)) return;
    const handler = HANDLERS.get(line.command) ?? (isErrorNumeric(line.command) ? ON_ERROR_NUMERIC : undefined);
    if (handler) handler(this, line);
  }

  // ---- Conversations ---------------------------------------------------------------------------------------

  /**
   * @param {string} channel
   * @param {string} [key]
   * @returns {string} the buffer key
   */
  join(channel, key = "") {
    return conversations.join(this, channel, key);
  }

  /**
   * @param {string} channel
   * @param {string} [reason]
   */
  part(channel, reason = "Leaving") {
    conversations.part(this, channel, reason);
  }

  /**
   * @param {string} nick
   * @returns {string} the buffer key
   */
  openDm(nick) {
    return conversations.openDm(this, nick);
  }

  /** @param {string} key */
  closeBuffer(key) {
    conversations.closeBuffer(this, key);
  }

  /**
   * @param {string} target  channel or nickname
   * @param {string} text
   * @param {{ action?: boolean }} [options]
   * @returns {ChatMessage[]} the new own messages, in order
   */
  sendMessage(target, text, options = {}) {
    return conversations.sendMessage(this, target, text, options);
  }

  /**
   * @param {Buffer} buffer
   * @param {ChatMessage} message
   * @param {{ count?: boolean, history?: boolean }} [options]
   * @returns {boolean} whether the message was added
   */
  pushMessage(buffer, message, options) {
    return conversations.pushMessage(this, buffer, message, options);
  }

  /**
   * @param {Buffer} buffer
   * @param {string} type
   * @param {Record<string, any>} fields
   * @param {string | null} [time]
   * @param {string | null} [msgid]
   */
  systemMessage(buffer, type, fields, time = null, msgid = null) {
    conversations.systemMessage(this, buffer, type, fields, time, msgid);
  }

  /** @param {string} text */
  mentionsMe(text) {
    return conversations.mentionsMe(this, text);
  }

  markPendingUnknown() {
    conversations.markPendingUnknown(this);
  }

  /** @param {string} key */
  markRead(key) {
    conversations.markRead(this, key);
  }

  readSync() {
    return conversations.readSync(this);
  }

  /** @param {Buffer} buffer */
  latestMessageTime(buffer) {
    return conversations.latestMessageTime(buffer);
  }

  /** @param {Buffer} buffer */
  recomputeUnread(buffer) {
    conversations.recomputeUnread(this, buffer);
  }

  fetchAlwaysOn() {
    conversations.fetchAlwaysOn(this);
  }

  /**
   * @param {boolean} on
   * @returns {Promise<boolean>} the new setting
   */
  setAlwaysOn(on) {
    return conversations.setAlwaysOn(this, on);
  }

  /**
   * @param {string} channel
   * @param {string} topic  empty clears it
   */
  setTopic(channel, topic) {
    this.send("TOPIC", [channel, topic]);
  }

  /**
   * @param {string} target
   * @param {...string} args
   */
  mode(target, ...args) {
    this.send("MODE", [target, ...args]);
  }

  /**
   * @param {string} channel
   * @param {string} nick
   * @param {string} [reason]
   */
  kick(channel, nick, reason = "") {
    this.send("KICK", reason ? [channel, nick, reason] : [channel, nick]);
  }

  /**
   * @param {string} nick
   * @param {string} channel
   */
  invite(nick, channel) {
    this.send("INVITE", [nick, channel]);
  }

  /**
   * Our nickname changes only when the server confirms it.
   * @param {string} nick
   */
  changeNick(nick) {
    this.desiredNick = nick;
    this.send("NICK", [nick]);
  }

  /**
   * @param {string} channel
   * @param {string} nick
   * @returns {string} the mask sent
   */
  ban(channel, nick) {
    return conversations.ban(this, channel, nick);
  }

  /**
   * @param {string} service
   * @param {string} text
   */
  serviceCommand(service, text) {
    conversations.serviceCommand(this, service, text);
  }

  /** @param {string} line */
  raw(line) {
    conversations.raw(this, line);
  }

  // ---- History ---------------------------------------------------------------------------------------------

  /**
   * @param {Buffer} buffer
   * @param {{ after?: string | null }} [options]
   */
  requestHistory(buffer, options = {}) {
    history.requestHistory(this, buffer, options);
  }

  /**
   * @param {Buffer} buffer
   * @param {"latest" | "since" | "before"} kind
   * @param {string[]} params
   */
  sendHistoryRequest(buffer, kind, params) {
    return history.sendHistoryRequest(this, buffer, kind, params);
  }

  requestDmTargets() {
    history.requestDmTargets(this);
  }

  /** @param {Buffer} buffer */
  lastConfirmedTime(buffer) {
    return history.lastConfirmedTime(buffer);
  }

  /**
   * @param {string} key
   * @returns {boolean} whether the checks passed and a request was attempted
   */
  loadOlder(key) {
    return history.loadOlder(this, key);
  }

  // ---- Account, room and operator services -----------------------------------------------------------------

  /** @type {import("./requests.js").Waiter[]} requests waiting for a standard reply, oldest first */
  waiters = [];
  /** @type {import("./services.js").DeletionWaiter | null} the account deletion under way */
  unregisterWaiter = null;
  /** the account was deleted on the current connection, whose end is then final */
  accountDeleted = false;
  /** @type {import("./operator.js").OperWaiter | null} the operator sign-in under way */
  operWaiter = null;

  /**
   * @param {import("./requests.js").MatchFunction} match
   * @param {number} [timeoutMs]
   */
  expect(match, timeoutMs) {
    return requests.expect(this, match, timeoutMs);
  }

  /**
   * @param {"FAIL" | "NOTE"} kind
   * @param {IrcLine} line
   * @returns {boolean} whether a waiter took the line
   */
  feedWaiters(kind, line) {
    return requests.feedWaiters(this, kind, line);
  }

  /**
   * @param {string} command
   * @param {string} entryCode
   * @param {string} endCode
   * @param {() => unknown} send
   * @param {(params: string[]) => any} [parse]
   */
  collect(command, entryCode, endCode, send, parse) {
    return requests.collect(this, command, entryCode, endCode, send, parse);
  }

  /**
   * @param {string} command
   * @param {string[]} codes
   * @param {() => unknown} send
   */
  adminDo(command, codes, send) {
    return requests.adminDo(this, command, codes, send);
  }

  /**
   * @param {string} label
   * @param {string} reasonText
   * @returns {boolean} whether a pending message carried the label
   */
  failPending(label, reasonText) {
    return requests.failPending(this, label, reasonText);
  }

  /**
   * Service texts that a waiting request owns are not shown (see services.js).
   * @param {IrcLine} line
   * @param {string} text
   */
  servicesTakeNotice(line, text) {
    return services.takeServiceNotice(this, line, text);
  }

  /**
   * The general handling of an error numeric, for handlers that pass one on.
   * @param {IrcLine} line
   */
  handleErrorNumeric(line) {
    ON_ERROR_NUMERIC?.(this, line);
  }

  /**
   * @param {string} current
   * @param {string} next
   */
  changePassword(current, next) {
    return services.changePassword(this, current, next);
  }

  /** @param {{ nick: string, context?: string, msgid?: string, category: string, note?: string }} details */
  report(details) {
    return services.report(this, details);
  }

  /**
   * @param {string} channel
   * @param {{ publicHistory?: boolean }} [options]
   */
  registerChannel(channel, options) {
    services.registerChannel(this, channel, options);
  }

  /** @param {string} channel */
  checkChannelRegistration(channel) {
    services.checkChannelRegistration(this, channel);
  }

  /**
   * @param {string} channel
   * @param {boolean} isPrivate
   */
  setPrivate(channel, isPrivate) {
    services.setPrivate(this, channel, isPrivate);
  }

  unregisterAccount() {
    return services.unregisterAccount(this);
  }

  listChannels() {
    return services.listChannels(this);
  }

  /** @param {string} label */
  createSession(label) {
    return services.createSession(this, label);
  }

  listSessions() {
    return services.listSessions(this);
  }

  /** @param {string} id */
  revokeSession(id) {
    return services.revokeSession(this, id);
  }

  /** @param {string} [password] */
  createRecoveryKit(password) {
    return services.createRecoveryKit(this, password);
  }

  recoveryStatus() {
    return services.recoveryStatus(this);
  }

  /**
   * @param {string} room
   * @param {number} hours
   * @param {number} uses
   */
  createInviteLink(room, hours, uses) {
    return services.createInviteLink(this, room, hours, uses);
  }

  /** @param {string} room */
  listInviteLinks(room) {
    return services.listInviteLinks(this, room);
  }

  /**
   * @param {string} room
   * @param {string} id
   */
  revokeInviteLink(room, id) {
    return services.revokeInviteLink(this, room, id);
  }

  /** @param {string} password */
  oper(password) {
    return operator.oper(this, password);
  }

  /** @param {string} [status] */
  adminReports(status) {
    return operator.adminReports(this, status);
  }

  /** @param {string | number} id */
  resolveReport(id) {
    return operator.resolveReport(this, id);
  }

  adminBans() {
    return operator.adminBans(this);
  }

  /**
   * @param {string} nick
   * @param {string} [duration]
   * @param {string} [reason]
   */
  banUser(nick, duration, reason) {
    return operator.banUser(this, nick, duration, reason);
  }

  /**
   * @param {string} target
   * @param {string} [duration]
   * @param {string} [reason]
   */
  addBan(target, duration, reason) {
    return operator.addBan(this, target, duration, reason);
  }

  /** @param {string} target */
  removeBan(target) {
    return operator.removeBan(this, target);
  }

  adminSecurity() {
    return operator.adminSecurity(this);
  }

  /**
   * @param {string} cloak
   * @param {string} [duration]
   * @param {string} [reason]
   */
  banNetwork(cloak, duration, reason) {
    return operator.banNetwork(this, cloak, duration, reason);
  }

  adminSuspended() {
    return operator.adminSuspended(this);
  }

  /**
   * @param {string} account
   * @param {boolean} on
   */
  setSuspended(account, on) {
    return operator.setSuspended(this, account, on);
  }

  /**
   * @param {string} account
   * @param {string} password
   */
  resetPassword(account, password) {
    return operator.resetPassword(this, account, password);
  }

  /** @param {string} account */
  eraseAccount(account) {
    return operator.eraseAccount(this, account);
  }

  /** @param {string} account */
  forgetMessages(account) {
    return operator.forgetMessages(this, account);
  }

  /** @param {string} account */
  exportMessages(account) {
    return operator.exportMessages(this, account);
  }

  adminOverview() {
    return operator.adminOverview(this);
  }

  adminUsers() {
    return operator.adminUsers(this);
  }

  adminRooms() {
    return operator.adminRooms(this);
  }

  /** @param {string} query */
  adminLookup(query) {
    return operator.adminLookup(this, query);
  }

  /**
   * @param {string} room
   * @param {string} action
   * @param {string} [argument]
   */
  adminRoom(room, action, argument) {
    return operator.adminRoom(this, room, action, argument);
  }

  /** @param {string} account */
  adminKitClear(account) {
    return operator.adminKitClear(this, account);
  }

  /** @param {number} [limit] */
  adminLog(limit) {
    return operator.adminLog(this, limit);
  }

  /** @param {string} text */
  announce(text) {
    return operator.announce(this, text);
  }

  /**
   * @param {string} nick
   * @param {string} [reason]
   */
  disconnectUser(nick, reason) {
    operator.disconnectUser(this, nick, reason);
  }
}

/** @param {string} command */
function isErrorNumeric(command) {
  return command.length === 3 && (command[0] === "4" || command[0] === "5") && /^\d\d\d$/.test(command);
}
