// Conversations of an IrcClient: joining and leaving channels, direct messages, sending with delivery states
// (pending → confirmed / sent / unknown / failed), the bounded ordered message list of a buffer with its unread and
// mention counters, read positions (IRCv3 draft/read-marker), the account's always-on setting, and the small
// channel and service commands.

import { splitMessage } from "./message.js";
import { MAX_MESSAGES_PER_BUFFER, MAX_TEXT_BYTES, SERVER_BUFFER } from "./constants.js";
import { OwnMessage } from "./records.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./client.js").Buffer} Buffer
 * @typedef {import("./client.js").ChatMessage} ChatMessage
 * @typedef {import("./message.js").IrcLine} IrcLine
 */

const SETTING_TIMEOUT_MS = 10000;

// Formatting a time is slow in some engines and every message without a server time needs one: the text is kept
// for the millisecond it stands for.
let nowMillis = -1;
let nowTextCache = "";

/**
 * @param {number} [now]  the clock's time, when the caller has just read it for the same message
 * @returns {string} the current time in the state's text form
 */
export function nowText(now = Date.now()) {
  if (now !== nowMillis) {
    nowMillis = now;
    nowTextCache = new Date(now).toISOString();
  }
  return nowTextCache;
}

// Times are kept as "YYYY-MM-DDTHH:MM:SS.mmmZ" and compared as text, so a server's time must have exactly this
// form; one in another ISO 8601 form is rewritten to it, and a value that is no time at all counts as received now.
const KEPT_TIME = /^\d{4}-(?:0[1-9]|1[0-2])-(?:0[1-9]|[12]\d|3[01])T(?:[01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}Z$/;
const OTHER_TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d(?::\d\d(?:\.\d+)?)?(?:Z|[+-]\d\d:?\d\d)$/;

/**
 * KEPT_TIME, checked character by character: asked for every message with a server time, where the regular
 * expression cost more than the rest of the message's own handling.
 * @param {string} text
 */
function isKeptTime(text) {
  if (text.length !== 24) return false;
  for (let i = 0; i < 24; i++) {
    const c = text.charCodeAt(i);
    const expected = KEPT_TIME_FORM.charCodeAt(i);
    if (expected === 100 /* "d" */) {
      if (c < 48 || c > 57) return false;
    } else if (c !== expected) return false;
  }
  const month = twoDigits(text, 5);
  const day = twoDigits(text, 8);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && twoDigits(text, 11) <= 23 && twoDigits(text, 14) <= 59 && twoDigits(text, 17) <= 59;
}

const KEPT_TIME_FORM = "dddd-dd-ddTdd:dd:dd.dddZ";

/**
 * @param {string} text
 * @param {number} at
 */
function twoDigits(text, at) {
  return (text.charCodeAt(at) - 48) * 10 + text.charCodeAt(at + 1) - 48;
}

/**
 * @param {string | null | undefined} time  a server's time (server-time tag, read marker)
 * @returns {string | null} the time in the state's text form, or null when it is not a time
 */
export function keptTime(time) {
  if (!time) return null;
  if (isKeptTime(time)) return time;
  if (!OTHER_TIME.test(time)) return null;
  const millis = Date.parse(time);
  if (!Number.isFinite(millis)) return null;
  const text = new Date(millis).toISOString();
  return KEPT_TIME.test(text) ? text : null;
}

/**
 * Joins a channel now when the transport is open; either way the channel is rejoined at the next welcome.
 * @param {IrcClient} client
 * @param {string} channel
 * @param {string} key
 * @returns {string} the buffer key
 */
export function join(client, channel, key) {
  const buffer = client.ensureBuffer(channel, "channel");
  buffer.wantJoined = true;
  buffer.error = null;
  // Joining again before the server confirmed a part: the confirmation must not take the buffer away.
  buffer.closing = false;
  client.send("JOIN", key ? [channel, key] : [channel]);
  client.emitChange(buffer.key);
  return buffer.key;
}

/**
 * @param {IrcClient} client
 * @param {string} channel
 * @param {string} reason
 */
export function part(client, channel, reason) {
  const buffer = client.getBuffer(channel);
  // Only channels are left this way; the server buffer and direct messages have nothing to part.
  if (!buffer || buffer.kind !== "channel") return;
  buffer.wantJoined = false;
  buffer.closing = true;
  if (buffer.joined) {
    client.send("PART", [channel, reason]);
  } else {
    client.state.buffers.delete(buffer.key);
    client.emitChange(buffer.key);
  }
}

/**
 * @param {IrcClient} client
 * @param {string} nick
 * @returns {string} the buffer key
 */
export function openDm(client, nick) {
  const buffer = client.ensureBuffer(nick, "dm");
  if (!buffer.historyRequested && client.registered) client.requestHistory(buffer);
  client.emitChange(buffer.key);
  return buffer.key;
}

/**
 * @param {IrcClient} client
 * @param {string} key
 */
export function closeBuffer(client, key) {
  const buffer = client.state.buffers.get(key);
  if (!buffer || key === SERVER_BUFFER) return;
  if (buffer.kind === "channel" && buffer.joined) {
    part(client, buffer.name, "Leaving");
  } else {
    client.state.buffers.delete(key);
    client.emitChange(key);
  }
}

/**
 * Sends a text as one or more messages of at most MAX_TEXT_BYTES each, and adds them to the conversation.
 * @param {IrcClient} client
 * @param {string} target  channel or nickname
 * @param {string} text
 * @param {{ action?: boolean }} options
 * @returns {ChatMessage[]}
 */
export function sendMessage(client, target, text, { action = false } = {}) {
  const buffer = client.ensureBuffer(target, client.isChannel(target) ? "channel" : "dm");
  const echo = client.hasCap("echo-message");
  const labelled = echo && client.hasCap("labeled-response");
  /** @type {ChatMessage[]} */
  const sent = [];
  for (const piece of splitMessage(text, MAX_TEXT_BYTES)) {
    /** @type {ChatMessage} */
    const message = new OwnMessage(client.localId(), nowText(), action ? "action" : "privmsg", client.state.nick,
      client.state.account, piece);
    const payload = action ? `\x01ACTION ${piece}\x01` : piece;
    const label = labelled ? client.nextLabel() : null;
    const delivered = client.registered && client.send("PRIVMSG", [target, payload], label ? { label } : null);
    if (!delivered) {
      message.status = "failed";
      message.reason = "send.notConnected";
    } else if (!echo) {
      message.status = "sent";
    }
    if (delivered && label) {
      message.label = label;
      client.pendingByLabel.set(label, { key: buffer.key, message });
    }
    if (message.status === "pending") client.pendingMessages.set(message, buffer);
    pushMessage(client, buffer, message, NOT_COUNTED);
    sent.push(message);
  }
  client.emitChange(buffer.key);
  return sent;
}

/**
 * The server's echo of a message we sent (IRCv3 echo-message): confirms the pending message it belongs to.
 * @param {IrcClient} client
 * @param {Buffer} buffer  the buffer the echo was assigned to
 * @param {IrcLine} line
 * @param {ChatMessage} echo  the echo converted to a message
 * @returns {boolean} whether a pending message was confirmed (then nothing is to be added)
 */
export function matchEcho(client, buffer, line, echo) {
  const label = line.tags.label;
  if (label !== undefined) {
    const entry = client.pendingByLabel.get(label);
    if (!entry) return false;
    client.pendingByLabel.delete(label);
    client.pendingMessages.delete(entry.message);
    confirm(buffer, entry.message, echo);
    if (echo.msgid) entry.message.id = echo.msgid;
    // The server's time may be earlier than messages received meanwhile; pending ones stay last.
    buffer.messages.sort(pendingLast);
    client.emitChange(buffer.key);
    return true;
  }
  if (!client.hasCap("echo-message")) return false;
  // The oldest of our pending messages in this buffer with the same text; kept apart from the message list so
  // that an echo does not cost a walk over the whole conversation.
  for (const [pending, pendingBuffer] of client.pendingMessages) {
    if (pendingBuffer !== buffer || pending.text !== echo.text) continue;
    client.pendingMessages.delete(pending);
    confirm(buffer, pending, echo);
    client.emitChange(buffer.key);
    return true;
  }
  return false;
}

/**
 * @param {Buffer} buffer
 * @param {ChatMessage} message
 * @param {ChatMessage} copy  the server's copy (echo or history)
 */
function confirm(buffer, message, copy) {
  message.status = "confirmed";
  message.msgid = copy.msgid;
  message.time = copy.time;
  if (copy.msgid) buffer.seen.add(copy.msgid);
}

/**
 * Our pending message is refused.
 * @param {IrcClient} client
 * @param {ChatMessage} message
 * @param {{ reason?: string, reasonText?: string }} why
 */
export function failMessage(client, message, why) {
  client.pendingMessages.delete(message);
  message.status = "failed";
  if (why.reason !== undefined) message.reason = why.reason;
  if (why.reasonText !== undefined) message.reasonText = why.reasonText;
}

/**
 * @param {ChatMessage} a
 * @param {ChatMessage} b
 */
function pendingLast(a, b) {
  const pa = a.status === "pending";
  const pb = b.status === "pending";
  if (pa !== pb) return pa ? 1 : -1;
  return byTime(a, b);
}

/**
 * @param {ChatMessage} a
 * @param {ChatMessage} b
 */
function byTime(a, b) {
  return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
}

/**
 * The labelled message is refused by the server.
 * @param {IrcClient} client
 * @param {string} label
 * @param {string} reasonText  the server's words
 * @returns {boolean} whether a pending message carried the label
 */
export function failPending(client, label, reasonText) {
  const entry = client.pendingByLabel.get(label);
  if (!entry) return false;
  client.pendingByLabel.delete(label);
  failMessage(client, entry.message, { reasonText });
  client.emitChange(entry.key);
  return true;
}

/**
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @returns {ChatMessage | undefined} the newest of our messages in the buffer still waiting for the echo
 */
export function latestPending(client, buffer) {
  let latest;
  for (const [message, pendingBuffer] of client.pendingMessages) {
    if (pendingBuffer === buffer) latest = message;
  }
  return latest;
}

/**
 * A lost or closed connection leaves our pending messages in doubt: they may or may not have arrived.
 * @param {IrcClient} client
 */
export function markPendingUnknown(client) {
  // Rare enough to look at every message, so that nothing pending escapes the change.
  for (const buffer of client.state.buffers.values()) {
    for (const message of buffer.messages) {
      if (message.status === "pending") message.status = "unknown";
    }
  }
  client.pendingMessages.clear();
  client.pendingByLabel.clear();
}

/** Messages the user made or the client wrote: they never count as unread. */
const NOT_COUNTED = Object.freeze({ count: false });

/**
 * Adds a message in time order, keeps at most MAX_MESSAGES_PER_BUFFER, and counts it as unread when the user
 * cannot be seeing it.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @param {ChatMessage} message
 * @param {{ count?: boolean, history?: boolean }} [options]
 * @returns {boolean} whether the message was added
 */
export function pushMessage(client, buffer, message, options) {
  // Read field by field: a default record would be made anew for every message.
  const count = options?.count ?? true;
  const history = options?.history ?? false;
  const msgid = message.msgid;
  if (msgid) {
    // One hash lookup instead of has() then add(): a set that did not grow knew the id already.
    const seen = buffer.seen;
    const known = seen.size;
    seen.add(msgid);
    if (seen.size === known) return false;
  }
  const list = buffer.messages;
  const type = message.type;
  if (history && message.self && (type === "privmsg" || type === "action")) {
    // A message whose delivery was in doubt when the connection went: history shows it arrived.
    const unknown = list.find((m) => m.self && m.status === "unknown" && m.text === message.text);
    if (unknown) {
      confirm(buffer, unknown, message);
      list.sort(byTime);
      return false;
    }
  }

  const n = list.length;
  if (message.status === "pending" || n === 0 || !(message.time < list[n - 1].time)) {
    list.push(message);
  } else if (n >= MAX_MESSAGES_PER_BUFFER && message.time < list[0].time) {
    // Older than all a full conversation keeps, so it would be the one to go: history pages of a busy room come
    // this way by the thousand, and finding the place of each would walk the whole list.
    if (msgid) buffer.seen.delete(msgid);
  } else {
    // Nearly always the newest already: the walk is usually a single comparison.
    let at = n - 1;
    while (at >= 0 && list[at].time > message.time) at--;
    list.splice(at + 1, 0, message);
  }
  while (list.length > MAX_MESSAGES_PER_BUFFER) {
    const dropped = list.shift();
    // Forgotten with it, so that it is accepted again should it come back.
    if (dropped.msgid) buffer.seen.delete(dropped.msgid);
  }

  if (
    count &&
    !history &&
    !message.self &&
    (type === "privmsg" || type === "action") &&
    (buffer.key !== client.activeKey || !client.viewing)
  ) {
    buffer.unread += 1;
    if (buffer.kind === "dm" || mentionsMe(client, message.text)) buffer.mentions += 1;
  }
  return true;
}

/**
 * Adds a message made by the client (join, part, error, …). A msgid takes part in the duplicate check, so that a
 * repeated server line does not repeat the message.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @param {string} type
 * @param {Record<string, any>} fields
 * @param {string | null} [time]
 * @param {string | null} [msgid]
 */
export function systemMessage(client, buffer, type, fields, time = null, msgid = null) {
  /** @type {ChatMessage} */
  const message = { id: client.localId(), msgid: msgid || null, time: keptTime(time) ?? nowText(), type, system: true, ...fields };
  pushMessage(client, buffer, message, NOT_COUNTED);
}

/**
 * Adds a system message that the caller built whole, with the fields `systemMessage` gives it: the handlers of the
 * lines that come by the thousand (joins, parts, quits, nickname changes) spare the record of fields.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @param {ChatMessage} message
 */
export function pushSystemMessage(client, buffer, message) {
  pushMessage(client, buffer, message, NOT_COUNTED);
}

// Our nickname as a whole word: neither neighbour may be a letter, a digit or "_".
let mentionNick = "";
/** @type {RegExp | null} */
let mentionPattern = null;
// A new message is asked about twice (for the counters, then for the "message" event): the last answer is kept.
let mentionText = "";
let mentionFound = false;

/**
 * @param {IrcClient} client
 * @param {string} text
 * @returns {boolean}
 */
export function mentionsMe(client, text) {
  const nick = client.state.nick;
  if (!nick) return false;
  if (nick !== mentionNick) {
    const literal = nick.replace(/[.*+?^${}()|[\]\\\/-]/g, "\\$&");
    mentionPattern = new RegExp(`(?<![A-Za-z0-9_])${literal}(?![A-Za-z0-9_])`, "i");
    mentionNick = nick;
  } else if (text === mentionText) {
    return mentionFound;
  }
  mentionText = text;
  mentionFound = mentionPattern.test(text);
  return mentionFound;
}

// ---- Read positions --------------------------------------------------------------------------------------------

/**
 * @param {IrcClient} client
 * @returns {"local" | "synced" | "kept"}
 */
export function readSync(client) {
  if (!client.hasCap("draft/read-marker") || !client.state.account) return "local";
  return client.state.alwaysOn === true ? "kept" : "synced";
}

/**
 * @param {Buffer} buffer
 * @returns {string | null} the time of the newest message the server knows
 */
export function latestMessageTime(buffer) {
  const list = buffer.messages;
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].msgid && list[i].status !== "pending") return list[i].time;
  }
  return null;
}

/**
 * The user has seen the buffer.
 * @param {IrcClient} client
 * @param {string} key
 */
export function markRead(client, key) {
  const buffer = client.state.buffers.get(key);
  if (!buffer) return;
  const changed = buffer.unread !== 0 || buffer.mentions !== 0;
  buffer.unread = 0;
  buffer.mentions = 0;
  const latest = latestMessageTime(buffer);
  if (latest) {
    if (buffer.localRead === null || buffer.localRead < latest) buffer.localRead = latest;
    if (
      readSync(client) !== "local" &&
      client.registered &&
      key !== SERVER_BUFFER &&
      (buffer.readMarker === null || buffer.readMarker < latest)
    ) {
      // Moved before the server confirms, so that a second call does not send the same position again.
      buffer.readMarker = latest;
      client.send("MARKREAD", [buffer.name, "timestamp=" + latest]);
    }
  }
  if (changed) client.emitChange(key);
}

/**
 * Counts again what is unread after the synchronised read marker.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 */
export function recomputeUnread(client, buffer) {
  const marker = buffer.readMarker;
  if (!marker || readSync(client) === "local") return;
  let unread = 0;
  let mentions = 0;
  for (const m of buffer.messages) {
    if (m.self || m.system || (m.type !== "privmsg" && m.type !== "action") || !(m.time > marker)) continue;
    unread += 1;
    if (buffer.kind === "dm" || mentionsMe(client, m.text)) mentions += 1;
  }
  buffer.unread = unread;
  buffer.mentions = mentions;
}

// ---- Always-on ------------------------------------------------------------------------------------------------

/**
 * Asks NickServ for the always-on setting; the answer is matched to the oldest queued request.
 * @param {IrcClient} client
 */
export function fetchAlwaysOn(client) {
  if (!client.state.account) return;
  client.settingWaiters.push({ kind: "get" });
  serviceCommand(client, "NickServ", "GET always-on");
}

/**
 * @param {IrcClient} client
 * @param {boolean} on
 * @returns {Promise<boolean>} the new setting
 */
export function setAlwaysOn(client, on) {
  if (!client.state.account) return Promise.reject(new Error("not logged in"));
  return new Promise((resolve, reject) => {
    // A request that timed out stays queued: it takes the next answer, so that later ones stay in step.
    const timer = setTimeout(() => reject(new Error("timeout")), SETTING_TIMEOUT_MS);
    client.settingWaiters.push({ kind: "set", resolve, timer });
    serviceCommand(client, "NickServ", `SET always-on ${on}`);
    serviceCommand(client, "NickServ", `SET auto-away ${on}`);
  });
}

const ALWAYS_ON_OFF = /client is not always-on/i;
const ALWAYS_ON_ON = /client is always-on/i;
const QUIET_NICKSERV = /always-on setting is|auto-away|successfully changed your account settings/i;

/**
 * NickServ's texts about the always-on setting.
 * @param {IrcClient} client
 * @param {string} text
 * @returns {boolean} whether the text was taken (and is not to be shown)
 */
export function onNickServSetting(client, text) {
  const on = ALWAYS_ON_OFF.test(text) ? false : ALWAYS_ON_ON.test(text) ? true : null;
  if (on === null) return QUIET_NICKSERV.test(text);
  client.state.alwaysOn = on;
  const waiter = client.settingWaiters.shift();
  if (waiter?.kind === "set") {
    clearTimeout(waiter.timer);
    waiter.resolve(on);
  }
  for (const buffer of client.state.buffers.values()) recomputeUnread(client, buffer);
  client.emitChange();
  return true;
}

// ---- Commands -------------------------------------------------------------------------------------------------

/**
 * Sends a command to a service; with labeled-response its echo is recognised by the label and not shown.
 * @param {IrcClient} client
 * @param {string} service
 * @param {string} text
 */
export function serviceCommand(client, service, text) {
  let tags = null;
  if (client.hasCap("labeled-response")) {
    const label = client.nextLabel();
    client.silentLabels.add(label);
    tags = { label };
  }
  client.send("PRIVMSG", [service, text], tags);
}

/**
 * Bans a member by account when known (it survives a new host), else by host, else by nickname.
 * @param {IrcClient} client
 * @param {string} channel
 * @param {string} nick
 * @returns {string} the mask sent
 */
export function ban(client, channel, nick) {
  const member = client.getBuffer(channel)?.members.get(client.fold(nick));
  const mask = !member?.account && member?.host ? "*!*@" + member.host : nick + "!*@*";
  client.send("MODE", [channel, "+b", mask]);
  return mask;
}

/**
 * Sends a line exactly as typed (the raw-command escape); only line breaks and NUL are refused.
 * @param {IrcClient} client
 * @param {string} line
 */
export function raw(client, line) {
  if (/[\r\n\0]/.test(line)) return;
  const ws = client.ws;
  if (ws && ws.readyState === 1) ws.send(line);
}

export const handlers = {
  /**
   * The server's stored read position of a conversation (IRCv3 draft/read-marker).
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_MARKREAD(client, line) {
    const buffer = client.getBuffer(line.params[0] ?? "");
    const reference = line.params[1] ?? "*";
    if (!buffer || !reference.startsWith("timestamp=")) return;
    let time = keptTime(reference.slice("timestamp=".length));
    if (time === null) return;
    // A position later than now (a clock gone wrong) would count every message still to come as read.
    const now = nowText();
    if (time > now) time = now;
    // Positions only move forward: an older one from another device is stale.
    if (buffer.readMarker === null || buffer.readMarker < time) buffer.readMarker = time;
    if (buffer.localRead === null || buffer.localRead < time) buffer.localRead = time;
    recomputeUnread(client, buffer);
    client.emitChange(buffer.key);
  },
};
