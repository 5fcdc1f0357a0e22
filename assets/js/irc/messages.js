// Chat lines of an IrcClient: PRIVMSG and NOTICE and how they find their conversation (STATUSMSG, direct
// messages, echoes of our own), server and service notices, invitations, and the error numerics.

import { NO_TAGS, parseAction } from "./message.js";
import { sharedName } from "./names.js";
import { ReceivedMessage } from "./records.js";
import { JOIN_ERRORS, SERVER_BUFFER, SERVICES } from "./constants.js";
import { ANNOUNCE_TAG_DOMAIN } from "../product.js";
import { failMessage, keptTime, latestPending, matchEcho, nowText, onNickServSetting } from "./conversations.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./client.js").Buffer} Buffer
 * @typedef {import("./client.js").ChatMessage} ChatMessage
 * @typedef {import("./message.js").IrcLine} IrcLine
 */

/** The network's vendor tag on notices meant as announcements. */
export const ANNOUNCE_TAG = ANNOUNCE_TAG_DOMAIN + "/announcement";

/**
 * @param {IrcLine} line
 * @returns {string}
 */
function lastParam(line) {
  return line.params.length > 0 ? line.params[line.params.length - 1] : "";
}

/**
 * The buffer that shows what belongs to no conversation: the one on screen, else the server buffer.
 * @param {IrcClient} client
 * @returns {Buffer}
 */
export function activeBuffer(client) {
  return (client.activeKey !== null && client.state.buffers.get(client.activeKey)) || client.state.buffers.get(SERVER_BUFFER);
}

/**
 * A source without user and host whose name has a dot (or no name at all) is a server.
 * @param {IrcLine} line
 */
function isFromServer(line) {
  // The nickname first: user and host are cut from the line only when read.
  return (line.nick === "" || line.nick.includes(".")) && line.user === "" && line.host === "";
}

/**
 * Converts a PRIVMSG or NOTICE (live or from history) to a message; CTCP other than ACTION gives none.
 * @param {IrcClient} client
 * @param {IrcLine} line
 * @param {boolean} [fromMe]  whether the sender's nickname is ours, when the caller knows already
 * @returns {ChatMessage | null}
 */
export function toChatMessage(client, line, fromMe = client.isMe(line.nick)) {
  let text = line.params[1] ?? "";
  let type = line.command === "NOTICE" ? "notice" : "privmsg";
  if (text.charCodeAt(0) === 1) {
    // CTCP is never answered: only an ACTION becomes a message.
    const action = parseAction(text);
    if (action === undefined) return null;
    type = "action";
    text = action;
  }
  const tags = line.tags;
  const tagged = tags !== NO_TAGS;
  const account = tagged && tags.account ? sharedName(tags.account) : null;
  const nick = sharedName(line.nick);
  const ours = client.state.account;
  const self = fromMe || (ours !== null && account === ours);
  if (nick.length === 8 && client.fold(nick) === "histserv") type = "event";
  let msgid = (tagged && tags.msgid) || null;
  let time = tagged ? keptTime(tags.time) : null;
  // One reading of the clock serves the time and the local id of a message that has neither from the server.
  const now = time === null ? Date.now() : 0;
  if (time === null) time = nowText(now);
  if (msgid !== null) {
    // Substrings keep their whole line alive, and a line is mostly tags and prefix that the message does not
    // need. One flat copy of the kept parts lets the line go: a full conversation then takes about half the memory.
    // Concatenated without separators, each "+" being one more piece to flatten and collect.
    const kept = msgid + time + text;
    const timeAt = msgid.length;
    const textAt = timeAt + time.length;
    msgid = kept.slice(0, timeAt);
    time = kept.slice(timeAt, textAt);
    text = kept.slice(textAt);
  }
  const id = msgid ?? (now !== 0 ? client.localId(now) : client.localId());
  if (self) return { id, msgid, time, type, nick, account, text, self, status: "confirmed" };
  return new ReceivedMessage(id, msgid, time, type, nick, account, text, self);
}

/**
 * PRIVMSG and NOTICE.
 * @param {IrcClient} client
 * @param {IrcLine} line
 */
function onChat(client, line) {
  const tags = line.tags;
  const tagged = tags !== NO_TAGS;
  const notice = line.command === "NOTICE";
  if (tagged) {
    if (notice && tags[ANNOUNCE_TAG] !== undefined) client.emit("announcement", { text: lastParam(line) });
    const label = tags.label;
    // The echo of a service command we sent.
    if (label !== undefined && client.silentLabels.delete(label)) return;
  }

  let target = line.params[0] ?? "";
  const statusPrefixes = client.statusPrefixes();
  if (statusPrefixes !== "" && target !== "" && statusPrefixes.includes(target[0])) {
    // A message to the operators of a channel ("@#room") belongs in the channel.
    while (target !== "" && statusPrefixes.includes(target[0]) && client.isChannel(target.slice(1))) target = target.slice(1);
  }
  const toChannel = client.isChannel(target);
  const nick = line.nick;
  const self = client.isMe(nick);
  if (isFromServer(line) || (!toChannel && SERVICES.includes(client.fold(nick)))) {
    if (!notice && self) return;
    onServiceNotice(client, line);
    return;
  }
  if (!toChannel && SERVICES.includes(client.fold(target))) return;
  if (!self && client.ignored.size > 0 && client.ignored.has(client.fold(nick))) return;

  const message = toChatMessage(client, line, self);
  if (!message) return;
  let buffer;
  if (toChannel) {
    buffer = client.bufferForServer(target, "channel");
  } else if (self) {
    buffer = client.bufferForServer(target, "dm");
  } else {
    buffer = client.bufferForServer(nick, "dm");
    if (buffer && client.isMe(target)) buffer.name = nick;
  }
  if (!buffer) {
    // No room for another conversation: the message is shown where server notices go rather than lost.
    const server = client.state.buffers.get(SERVER_BUFFER);
    client.systemMessage(server, "service", { nick, text: message.text }, message.time, message.msgid);
    client.emitChange(SERVER_BUFFER);
    return;
  }
  if (self && matchEcho(client, buffer, line, message)) return;
  if (!client.pushMessage(buffer, message)) return;
  client.emitChange(buffer.key);
  if (!message.self && (message.type === "privmsg" || message.type === "action") && client.listens("message")) {
    const mention = buffer.kind === "dm" || client.mentionsMe(message.text);
    client.emit("message", { key: buffer.key, name: buffer.name, kind: buffer.kind, msg: message, mention });
  }
}

// ChanServ's answers, matched ignoring letter case; a channel name runs up to white space.
const CHANSERV_STATUS = /^Channel (\S+)( is an official room| is registered| successfully registered| is not registered)/i;
const CHANSERV_PROBE_ANSWER = /^Channel \S+ is (?:not )?registered$/i;
const CHANSERV_QUIET_START = /^(?:Founder:|Registered at:)/i;
const CHANSERV_ALREADY = /^Channel is already registered/i;
const CHANSERV_QUIET = /query cutoff setting is|successfully changed the channel settings/i;

/**
 * ChanServ's texts about channel registration.
 * @param {IrcClient} client
 * @param {string} text
 * @returns {boolean} whether the text was taken (and is not to be shown)
 */
function onChanServText(client, text) {
  const status = CHANSERV_STATUS.exec(text);
  if (status) {
    const buffer = client.getBuffer(status[1]);
    const what = status[2].toLowerCase();
    if (what === " is an official room") {
      if (buffer) {
        buffer.registered = false;
        buffer.official = true;
        client.emitChange(buffer.key);
      }
      return true;
    }
    if (buffer) {
      buffer.registered = what !== " is not registered";
      client.emitChange(buffer.key);
    }
    // The bare answer to the registration probe is for the client alone.
    if (CHANSERV_PROBE_ANSWER.test(text)) return true;
  }
  if (CHANSERV_QUIET_START.test(text)) return true;
  if (CHANSERV_ALREADY.test(text)) {
    activeBuffer(client).registered = true;
    return true;
  }
  return CHANSERV_QUIET.test(text);
}

/**
 * Notices from the server, and messages from services that are not addressed to a channel.
 * @param {IrcClient} client
 * @param {IrcLine} line
 */
function onServiceNotice(client, line) {
  const text = lastParam(line);
  const sender = client.fold(line.nick);
  if (sender === "nickserv" && onNickServSetting(client, text)) return;
  if (client.servicesTakeNotice(line, text)) return;
  if (sender === "chanserv" && onChanServText(client, text)) return;
  const buffer = activeBuffer(client);
  client.systemMessage(buffer, "service", { nick: line.nick, text }, line.tags.time);
  client.emitChange(buffer.key);
}

/**
 * Every 4xx and 5xx numeric without a handler of its own.
 * @param {IrcClient} client
 * @param {IrcLine} line
 */
export function onErrorNumeric(client, line) {
  const text = lastParam(line);
  const label = line.tags.label;
  if (label !== undefined && client.failPending(label, text)) return;
  const numeric = line.command;
  const subject = line.params[1] ?? "";

  const joinBuffer = Object.hasOwn(JOIN_ERRORS, numeric) ? client.bufferForServer(subject, "channel") : null;
  // A join failure for a channel we are in cannot be about that membership: it is shown like any other error.
  if (joinBuffer && !joinBuffer.joined) {
    const buffer = joinBuffer;
    buffer.joined = false;
    buffer.wantJoined = false;
    // A key from an invitation that no longer opens the channel: the invitation itself is at fault.
    const invitationFault = buffer.usedInvite && (numeric === "471" || numeric === "473" || numeric === "475");
    const key = invitationFault ? "join.inviteInvalid" : JOIN_ERRORS[numeric];
    buffer.usedInvite = false;
    buffer.error = { key, params: { channel: subject }, text };
    client.emit("joinFailed", { key: buffer.key, error: buffer.error });
    client.emitChange(buffer.key);
    return;
  }
  if (numeric === "404") {
    const buffer = client.getBuffer(subject);
    const pending = buffer && latestPending(client, buffer);
    if (pending) {
      failMessage(client, pending, { reasonText: text });
      client.emitChange(buffer.key);
      return;
    }
  } else if (numeric === "401") {
    const buffer = client.getBuffer(subject);
    if (buffer) {
      const pending = latestPending(client, buffer);
      if (pending) failMessage(client, pending, { reason: "dm.offline" });
      client.systemMessage(buffer, "error", { key: "dm.offline", params: { nick: subject } });
      client.emitChange(buffer.key);
      return;
    }
  } else if (numeric === "482") {
    const buffer = client.getBuffer(subject) ?? (client.activeKey !== null ? client.state.buffers.get(client.activeKey) : undefined);
    if (buffer) {
      client.systemMessage(buffer, "error", { key: "room.needOp", params: {} });
      client.emitChange(buffer.key);
      return;
    }
  } else if (!client.registered && (numeric === "421" || numeric === "462" || numeric === "451")) {
    // Registration probes commands the server may not know yet; these replies mean nothing to the user.
    return;
  }
  const buffer = activeBuffer(client);
  client.systemMessage(buffer, "error", { text });
  client.emitChange(buffer.key);
}

export const handlers = {
  on_PRIVMSG: onChat,
  on_NOTICE: onChat,

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_INVITE(client, line) {
    const invited = line.params[0] ?? "";
    const channel = line.params[1] ?? "";
    const time = line.tags.time;
    if (client.isMe(invited)) {
      client.emit("invited", { by: line.nick, channel });
      const buffer = activeBuffer(client);
      client.systemMessage(buffer, "invite", { nick: line.nick, channel }, time);
      client.emitChange(buffer.key);
      return;
    }
    // Someone else was invited (IRCv3 invite-notify).
    const buffer = client.getBuffer(channel);
    if (!buffer) return;
    client.systemMessage(buffer, "invited", { nick: line.nick, target: invited }, time);
    client.emitChange(buffer.key);
  },

  /**
   * Our INVITE succeeded (RPL_INVITING).
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_341(client, line) {
    const buffer = client.getBuffer(line.params[2] ?? "");
    if (!buffer) return;
    client.systemMessage(buffer, "invited", { nick: client.state.nick, target: line.params[1] ?? "" });
    client.emitChange(buffer.key);
  },

  onErrorNumeric,
};
