// Connection lifecycle of an IrcClient: opening the transport, keepalive, back-off retries, dropping a dead
// connection, the user's disconnect, and the server's ERROR.

import { buildLine } from "./message.js";
import { DEAD_AFTER_MS, PING_AFTER_MS } from "./constants.js";
import { onDeletionError } from "./services.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./client.js").Transport} Transport
 * @typedef {import("./message.js").IrcLine} IrcLine
 */

/** The IRCv3 WebSocket text subprotocol. */
export const WS_SUBPROTOCOL = "text.ircv3.net";
const KEEPALIVE_TICK_MS = 15000;
const MAX_RETRY_MS = 30000;

/** @param {IrcClient} client */
export function connect(client) {
  client.userClosed = false;
  client.accountDeleted = false;
  client.fatal = null;
  cancelReconnect(client);
  // An abandoned transport's keepalive must not judge the new one by the old silence.
  stopKeepalive(client);
  const state = client.state;
  state.status = client.everConnected ? "reconnecting" : "connecting";
  state.reconnectAt = null;
  state.lastError = null;
  client.capLs = [];
  client.capValues = new Map();
  client.capsDone = false;
  client.registered = false;
  client.emitChange();

  /** @type {Transport} */
  let ws;
  try {
    ws = new client.WebSocketImpl(client.url, [WS_SUBPROTOCOL]);
  } catch {
    // An address the transport cannot use counts as a failed connection: it is retried like one.
    onSocketClosed(client, "connect.failed");
    return;
  }
  client.ws = ws;
  setHandlers(ws, {
    open: () => {
      if (client.ws === ws) onOpen(client);
    },
    message: (event) => {
      if (client.ws === ws) onData(client, ws, event?.data);
    },
    error: () => {},
    close: () => {
      if (client.ws !== ws) return;
      client.ws = null;
      onSocketClosed(client, client.registered ? undefined : "connect.failed");
    },
  });
}

/**
 * Gives a transport its handlers. They are made apart from the properties they go into on purpose: an engine takes a
 * function written straight into a property for a long-lived method and makes it in its old generation, and such a
 * handler would keep its client (every conversation, member and message) from being collected young after the
 * client is dropped.
 * @param {Transport} ws
 * @param {{ open: () => void, message: (event: any) => void, error: () => void, close: () => void }} handlers
 */
function setHandlers(ws, { open, message, error, close }) {
  ws.onopen = open;
  ws.onmessage = message;
  ws.onerror = error;
  ws.onclose = close;
}

/** @param {IrcClient} client */
function onOpen(client) {
  client.lastRecv = Date.now();
  client.send("CAP", ["LS", "302"]);
  const nick = client.auth ? client.auth.account || client.desiredNick : client.currentNickCandidate();
  if (client.state.nick !== nick) {
    client.state.nick = nick;
    client.emitChange();
  }
  client.send("NICK", [nick]);
  client.send("USER", ["wisp", "0", "*", "Wisp web user"]);
  startKeepalive(client);
}

/**
 * @param {IrcClient} client
 * @param {Transport} ws
 * @param {unknown} data
 */
function onData(client, ws, data) {
  client.lastRecv = Date.now();
  if (typeof data !== "string") return;
  for (const line of data.split(/\r?\n/)) {
    // A handler may have ended this transport (a failed sign-in closes it); the rest of its data is stale.
    if (client.ws !== ws) return;
    if (line !== "") client.handleLine(line);
  }
}

/**
 * Everything a lost connection ends; then either the final stop or a retry.
 * @param {IrcClient} client
 * @param {string} [errorKey]
 */
export function onSocketClosed(client, errorKey) {
  stopKeepalive(client);
  client.registered = false;
  client.markPendingUnknown();
  for (const buffer of client.state.buffers.values()) {
    buffer.loadingOlder = false;
    if (buffer.kind !== "channel") continue;
    if (buffer.joined) buffer.wantJoined = true;
    buffer.joined = false;
    buffer.members.clear();
    // A NAMES reply cut off by the loss would otherwise be merged into the next connection's member list.
    buffer.namesPending = null;
  }
  client.batches.clear();
  client.batchLines = 0;
  client.historyRequests.clear();
  client.unlabelledHistory.clear();
  const listWaiters = client.listWaiters;
  client.listWaiters = [];
  client.listResults = null;
  for (const answer of listWaiters) answer([]);

  const state = client.state;
  if (client.userClosed) {
    state.status = "disconnected";
    client.emitChange();
    return;
  }
  if (client.fatal) {
    state.status = "disconnected";
    client.emit("fatal", client.fatal);
    client.emitChange();
    return;
  }
  if (!client.everConnected && errorKey) state.lastError = { key: errorKey };
  scheduleReconnect(client);
}

/**
 * Back-off of 1, 2, 4, 8, 16 and then 30 seconds, each with a jitter of ±25 %.
 * @param {IrcClient} client
 */
export function scheduleReconnect(client) {
  const state = client.state;
  state.attempt += 1;
  const base = Math.min(MAX_RETRY_MS, 1000 * 2 ** Math.min(state.attempt - 1, 5));
  const delay = Math.round(base * (0.75 + Math.random() * 0.5));
  state.status = "reconnecting";
  state.reconnectAt = Date.now() + delay;
  client.emitChange();
  cancelReconnect(client);
  client.reconnectTimer = setTimeout(() => {
    client.reconnectTimer = null;
    connect(client);
  }, delay);
}

/** @param {IrcClient} client */
function cancelReconnect(client) {
  if (client.reconnectTimer !== null) {
    clearTimeout(client.reconnectTimer);
    client.reconnectTimer = null;
  }
}

/** @param {IrcClient} client */
export function reconnectNow(client) {
  if (client.userClosed || client.fatal) return;
  const status = client.state.status;
  if (status !== "reconnecting" && status !== "disconnected") return;
  cancelReconnect(client);
  connect(client);
}

/**
 * Ticks run from the transport's opening; every received line (a PONG too) counts as a sign of life.
 * @param {IrcClient} client
 */
export function startKeepalive(client) {
  stopKeepalive(client);
  client.keepaliveTimer = setInterval(() => {
    const silence = Date.now() - client.lastRecv;
    if (silence > DEAD_AFTER_MS) dropConnection(client);
    else if (silence > PING_AFTER_MS && client.registered) client.send("PING", ["wisp-keepalive"]);
  }, KEEPALIVE_TICK_MS);
}

/** @param {IrcClient} client */
export function stopKeepalive(client) {
  if (client.keepaliveTimer !== null) {
    clearInterval(client.keepaliveTimer);
    client.keepaliveTimer = null;
  }
}

/**
 * Abandons a connection that looks dead and retries. The transport is forgotten before it is closed, so that a
 * close handler it runs from inside close() is ignored.
 * @param {IrcClient} client
 */
export function dropConnection(client) {
  const ws = client.ws;
  if (!ws) return;
  client.ws = null;
  closeQuietly(ws);
  // A connection that went silent before the welcome failed like one that closed: the page says so while it retries,
  // instead of showing "connecting" for as long as the server stays silent.
  onSocketClosed(client, client.registered ? undefined : "connect.failed");
}

/**
 * @param {IrcClient} client
 * @param {string} reason
 */
export function disconnect(client, reason) {
  client.userClosed = true;
  cancelReconnect(client);
  const ws = client.ws;
  if (ws) {
    try {
      client.send("QUIT", [reason]);
    } catch {
      // A reason that cannot be sent (a line break in it) must not keep the client from closing.
    }
    // Forgotten before it is closed: a close handler run from inside close() must find nothing to undo.
    client.ws = null;
    closeQuietly(ws, 1000);
  }
  stopKeepalive(client);
  client.markPendingUnknown();
  client.state.status = "disconnected";
  client.emitChange();
}

/**
 * Closes a transport the client has already given up; a failure to close changes nothing for the client.
 * @param {Transport} ws
 * @param {number} [code]
 */
function closeQuietly(ws, code) {
  try {
    if (code === undefined) ws.close();
    else ws.close(code);
  } catch {
    // Nothing to do: the transport is no longer the client's.
  }
}

/**
 * @param {IrcClient} client
 * @param {string} command
 * @param {unknown[]} params
 * @param {Record<string, unknown> | null} tags
 * @returns {boolean}
 */
export function send(client, command, params, tags) {
  const ws = client.ws;
  if (!ws || ws.readyState !== 1) return false;
  ws.send(buildLine(command, params, tags));
  return true;
}

// How servers word the end of a connection: "Closing link: (ident@host) [reason]" (InspIRCd), "Closing Link: host
// (reason)" (Solanum, charybdis, ratbox, hybrid), "Closing Link: nick[host] (reason)" (UnrealIRCd), "Closing
// connection: nick[ident@host] (reason)" (ngIRCd), or a bare reason. The address names the user's own ident and host,
// in which any word may stand ("urbanite@cpe.brisbane.example.net"), so only the reason is looked at.
const CLOSING = /^closing (?:link|connection)\b:?\s*/i;
const BRACKETED = /^(?:\((.*)\)|\[(.*)\])$/s;
// A kill or a quit carries words someone chose, which may quote a ban elsewhere; a ban that is really in force meets
// the next connection, and ends that one.
const CHOSEN_WORDS = /^(?:killed|quit)\b/i;
// Connection limits and throttles come first: a server that bans a whole range for connecting too often (InspIRCd's
// connection-rate ban is a Z-line) asks the person to wait, not to give up.
const LIMITED = /too many (?:\w+ )?connections|too many times|throttl|connect(?:ing)? too fast|no more connection/i;
// Server bans: K-, G-, Z-, D- and R-lines in their spellings ("K-Lined", "G-line", "Z:Lined", "dlined"), and "banned".
const BANNED = /\b[dgkrz][-:]?lined?\b|\bbanned\b/i;

/**
 * The reason part of a server's closing text.
 * @param {string} text
 * @returns {string}
 */
function closingReason(text) {
  const head = CLOSING.exec(text);
  if (!head) return text.trim();
  const rest = text.slice(head[0].length).trim();
  const gap = rest.search(/\s/);
  // One piece alone is the reason only when bracketed and not an address: "(K-Lined)", not "(ident@host)" or "host".
  const reason = gap >= 0 ? rest.slice(gap).trim() : BRACKETED.test(rest) && !rest.includes("@") ? rest : "";
  const inner = BRACKETED.exec(reason);
  return inner ? (inner[1] ?? inner[2]) : reason;
}

/**
 * Whether a server's closing text forbids retrying, and why.
 * @param {string} text
 * @returns {"fatal.banned" | "fatal.limited" | null}
 */
function closingVerdict(text) {
  const reason = closingReason(text);
  if (CHOSEN_WORDS.test(reason)) return null;
  if (LIMITED.test(reason)) return "fatal.limited";
  if (BANNED.test(reason)) return "fatal.banned";
  return null;
}

export const handlers = {
  /**
   * The server is about to close the connection; its words decide whether a retry makes sense.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_ERROR(client, line) {
    // An account deletion in its second stage takes this ERROR as its completion (account services).
    if (onDeletionError(client)) return;
    const text = line.params[0] ?? "";
    client.state.lastError = { key: "server.error", text };
    const verdict = closingVerdict(text);
    if (verdict) client.fatal = { key: verdict, text };
    client.emitChange();
  },
};

/**
 * The default IRC WebSocket endpoint of a web page: the page's own host, path "/webirc".
 * @param {{ protocol: string, host: string }} [location]
 * @returns {string}
 */
export function defaultIrcUrl(location = globalThis.location) {
  return `${location.protocol === "https:" ? "wss:" : "ws:"}//${location.host}/webirc`;
}
