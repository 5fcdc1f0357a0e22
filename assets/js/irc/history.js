// History of an IrcClient (IRCv3 chathistory, ratified or draft): the requests, the batches that answer them, and
// how a page is merged into its conversation without duplicates and in the right place.
//
// Replies are matched to requests by label. A server with chathistory but without labeled-response sends
// unlabelled batches, so each buffer then has at most one unlabelled request in flight, remembered by its buffer
// key in `unlabelledHistory`: the batch's target names the buffer, and the buffer names the request. A further
// request for that buffer is not sent until the reply (or a CHATHISTORY standard reply) has come.

import {
  HISTORY_PAGE,
  MAX_BATCH_LINES,
  MAX_MESSAGES_PER_BUFFER,
  MAX_OPEN_BATCHES,
  SERVER_BUFFER,
  SERVICES,
} from "./constants.js";
import { nowText } from "./conversations.js";
import { toChatMessage } from "./messages.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./client.js").Buffer} Buffer
 * @typedef {import("./client.js").ChatMessage} ChatMessage
 * @typedef {import("./message.js").IrcLine} IrcLine
 *
 * @typedef {object} HistoryBatch  an open IRCv3 batch
 * @property {string} type
 * @property {string[]} params  the BATCH parameters after the type
 * @property {string | undefined} label  the label tag of the opening line
 * @property {IrcLine[]} messages  the captured lines not yet applied, in order
 * @property {number} taken  lines captured in all, applied or not
 * @property {boolean} end  the page reaches the beginning of the stored history
 */

const TARGETS_BATCH = "draft/chathistory-targets";

const PARTNER_DAYS = 8;
const PARTNER_LIMIT = 50;
const FROM_HISTORY = Object.freeze({ history: true });

/**
 * Asks for the newest page of a conversation, or for what came after a time.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @param {{ after?: string | null }} options
 */
export function requestHistory(client, buffer, { after = null } = {}) {
  if (!client.historyCap() || buffer.key === SERVER_BUFFER) return;
  buffer.historyRequested = true;
  const reference = after ? "timestamp=" + after : "*";
  sendHistoryRequest(client, buffer, after ? "since" : "latest", ["LATEST", buffer.name, reference, String(HISTORY_PAGE)]);
}

/**
 * Replies are matched to their request by label, so one is taken whenever labeled-response allows.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @param {"latest" | "since" | "before"} kind
 * @param {string[]} params
 * @returns {boolean} whether the request was sent
 */
export function sendHistoryRequest(client, buffer, kind, params) {
  if (client.hasCap("labeled-response")) {
    const label = client.nextLabel();
    client.historyRequests.set(label, { key: buffer.key, kind });
    return client.send("CHATHISTORY", params, { label });
  }
  if (client.unlabelledHistory.has(buffer.key)) return false;
  const sent = client.send("CHATHISTORY", params);
  if (sent) client.unlabelledHistory.set(buffer.key, { key: buffer.key, kind });
  return sent;
}

/**
 * Asks for the direct-message partners of the last days (signed-in users only).
 * @param {IrcClient} client
 */
export function requestDmTargets(client) {
  if (!client.historyCap() || !client.state.account) return;
  const now = Date.now();
  const then = now - PARTNER_DAYS * 24 * 60 * 60 * 1000;
  client.send("CHATHISTORY", [
    "TARGETS",
    "timestamp=" + new Date(now).toISOString(),
    "timestamp=" + new Date(then).toISOString(),
    String(PARTNER_LIMIT),
  ]);
}

/**
 * @param {Buffer} buffer
 * @returns {string | null} the time of the last message the server has confirmed
 */
export function lastConfirmedTime(buffer) {
  for (let i = buffer.messages.length - 1; i >= 0; i--) {
    const message = buffer.messages[i];
    if (message.msgid && message.status !== "pending") return message.time;
  }
  return null;
}

/**
 * Asks for the page before the oldest message shown, when the user scrolls back.
 * @param {IrcClient} client
 * @param {string} key
 * @returns {boolean} whether the checks passed and a request was attempted
 */
export function loadOlder(client, key) {
  const buffer = client.state.buffers.get(key);
  if (!buffer || key === SERVER_BUFFER || buffer.loadingOlder || buffer.historyExhausted) return false;
  if (!client.historyCap() || !client.registered) return false;
  if (buffer.messages.length >= MAX_MESSAGES_PER_BUFFER) {
    // Anything older would push out what is shown; the buffer offers no more.
    buffer.historyExhausted = true;
    client.emitChange(key);
    return false;
  }
  const list = buffer.messages;
  const anchor = list.find((m) => m.msgid && !m.system) ?? list.find((m) => m.msgid);
  const reference = anchor ? "msgid=" + anchor.msgid : "timestamp=" + nowText();
  buffer.loadingOlder = true;
  if (!sendHistoryRequest(client, buffer, "before", ["BEFORE", buffer.name, reference, String(HISTORY_PAGE)])) {
    buffer.loadingOlder = false;
  }
  client.emitChange(key);
  return true;
}

/**
 * Takes a line that belongs to an open history batch, to be applied when the batch closes.
 * @param {IrcClient} client
 * @param {IrcLine} line
 * @returns {boolean} whether the line was taken
 */
export function captureBatchLine(client, line) {
  const reference = line.tags.batch;
  if (reference === undefined || line.command === "BATCH") return false;
  const batch = client.batches.get(reference);
  if (!batch || (batch.type !== "chathistory" && batch.type !== TARGETS_BATCH)) return false;
  // Partners past the number asked for would each open a conversation and ask for its history: they are dropped.
  if (batch.type === TARGETS_BATCH && batch.taken >= PARTNER_LIMIT) return true;
  // A server that never closes its batches must not grow the client without end: once the open batches hold the
  // bound together, all they hold is applied and they go on from there. Applying only this batch would leave the
  // others full, so that every further line would be applied on its own, each time with the work of a whole page
  // (counting unread messages, a change for the interfaces to draw).
  if (client.batchLines >= MAX_BATCH_LINES) {
    for (const open of client.batches.values()) if (open.messages.length > 0) applyBatch(client, open);
  }
  batch.messages.push(line);
  batch.taken += 1;
  client.batchLines += 1;
  return true;
}

/**
 * Applies what a batch holds; the batch stays open when it still is (the rest is merged as it comes).
 * @param {IrcClient} client
 * @param {HistoryBatch} batch
 */
function applyBatch(client, batch) {
  client.batchLines -= batch.messages.length;
  if (batch.type === "chathistory") applyHistory(client, batch);
  else if (batch.type === TARGETS_BATCH) applyTargets(client, batch);
  batch.messages = [];
  batch.label = undefined;
}

/**
 * Ends an open batch as its closing line would.
 * @param {IrcClient} client
 * @param {string} reference
 */
function closeBatch(client, reference) {
  const batch = client.batches.get(reference);
  if (!batch) return;
  client.batches.delete(reference);
  applyBatch(client, batch);
}

/**
 * @param {IrcClient} client
 * @param {string} target
 * @returns {Buffer | null}
 */
function targetBuffer(client, target) {
  return client.bufferForServer(target, client.isChannel(target) ? "channel" : "dm");
}

/**
 * Merges a page of history into its conversation.
 * @param {IrcClient} client
 * @param {HistoryBatch} batch
 */
export function applyHistory(client, batch) {
  const target = batch.params[0];
  if (!target) return;
  const buffer = targetBuffer(client, target);
  if (!buffer) return;
  let request = null;
  if (batch.label !== undefined) {
    request = client.historyRequests.get(batch.label) ?? null;
    client.historyRequests.delete(batch.label);
  } else {
    // Without labeled-response a buffer has at most one request in flight, so the target names it.
    request = client.unlabelledHistory.get(buffer.key) ?? null;
    client.unlabelledHistory.delete(buffer.key);
  }
  const kind = request?.kind ?? null;

  /** @type {ChatMessage[]} */
  const messages = [];
  const ignored = client.ignored;
  for (const line of batch.messages) {
    if (line.command !== "PRIVMSG" && line.command !== "NOTICE") continue;
    if (ignored.size > 0 && ignored.has(client.fold(line.nick))) continue;
    const message = toChatMessage(client, line);
    if (message) messages.push(message);
  }

  let added = 0;
  if (kind === "before") {
    const seen = buffer.seen;
    /** @type {ChatMessage[]} */
    const block = [];
    for (const message of messages) {
      if (message.msgid) {
        if (seen.has(message.msgid)) continue;
        seen.add(message.msgid);
      }
      block.push(message);
    }
    // Older than everything shown, and times may tie to the millisecond: the server's order is kept as it is.
    buffer.messages.unshift(...block);
    added = block.length;
    buffer.loadingOlder = false;
    if (added === 0 || batch.end) buffer.historyExhausted = true;
  } else {
    for (const message of messages) {
      if (client.pushMessage(buffer, message, FROM_HISTORY)) added++;
    }
    if (kind === "latest" && batch.end) buffer.historyExhausted = true;
  }
  buffer.historyLoaded = true;
  client.recomputeUnread(buffer);
  client.emitChange(buffer.key);
}

/**
 * The recent direct-message partners: a conversation for each, with its newest page and read position.
 * @param {IrcClient} client
 * @param {HistoryBatch} batch
 */
export function applyTargets(client, batch) {
  for (const line of batch.messages) {
    const target = line.params[1] ?? "";
    if (target === "" || client.isChannel(target) || SERVICES.includes(client.fold(target))) continue;
    const buffer = client.bufferForServer(target, "dm");
    if (!buffer) continue;
    if (!buffer.historyRequested) requestHistory(client, buffer);
    if (client.hasCap("draft/read-marker")) client.send("MARKREAD", [target]);
  }
  client.emitChange();
}

/**
 * A FAIL or WARN standard reply about CHATHISTORY (routed here by the standard-reply handling): the request it
 * answers ends, and the buffer offers no more history. Such replies are never shown.
 * @param {IrcClient} client
 * @param {IrcLine} line
 * @returns {boolean} whether the reply was taken
 */
export function onHistoryReply(client, line) {
  if ((line.params[0] ?? "").toUpperCase() !== "CHATHISTORY") return false;
  let key = null;
  const label = line.tags.label;
  if (label !== undefined) {
    key = client.historyRequests.get(label)?.key ?? null;
    client.historyRequests.delete(label);
  } else {
    // Unlabelled: the reply names the target among its parameters ("FAIL CHATHISTORY code BEFORE #room :…").
    for (const param of line.params.slice(2, -1)) {
      const candidate = client.fold(param);
      if (client.unlabelledHistory.delete(candidate)) {
        key = candidate;
        break;
      }
    }
  }
  const buffer = key === null ? undefined : client.state.buffers.get(key);
  if (buffer) {
    buffer.loadingOlder = false;
    buffer.historyExhausted = true;
    client.emitChange(buffer.key);
  }
  return true;
}

export const handlers = {
  /**
   * IRCv3 batch: "+reference type params…" opens, "-reference" closes.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_BATCH(client, line) {
    const opener = line.params[0] ?? "";
    const reference = opener.slice(1);
    if (opener[0] === "+") {
      const tags = line.tags;
      // A reference opened again ends its first batch; past the bound the oldest open batch ends.
      closeBatch(client, reference);
      if (client.batches.size >= MAX_OPEN_BATCHES) closeBatch(client, client.batches.keys().next().value);
      client.batches.set(reference, {
        type: line.params[1] ?? "",
        params: line.params.slice(2),
        label: tags.label,
        messages: [],
        taken: 0,
        end: tags["draft/chathistory-end"] !== undefined || tags["chathistory-end"] !== undefined,
      });
    } else if (opener[0] === "-") {
      closeBatch(client, reference);
    }
  },
};
