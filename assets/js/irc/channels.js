// Channel and user events of an IrcClient: JOIN, PART, QUIT, KICK, NICK, TOPIC, MODE, ACCOUNT, AWAY, CHGHOST, the
// NAMES, topic, channel-mode and room-list numerics, ISUPPORT (005) and PING.

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./client.js").Buffer} Buffer
 * @typedef {import("./client.js").Member} Member
 * @typedef {import("./message.js").IrcLine} IrcLine
 */

import { sharedName, sharedNameAt } from "./names.js";
import { NO_TAGS, isTargetName } from "./message.js";
import { keptTime, nowText, pushSystemMessage } from "./conversations.js";
import { JoinMessage, LeaveMessage, MemberRecord, NickMessage } from "./records.js";

/**
 * Applies a channel mode string with its arguments, by the types of the server's CHANMODES.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @param {string} modeString
 * @param {string[]} args
 */
export function applyChannelModes(client, buffer, modeString, args) {
  const { modes: memberModes, symbols } = client.prefixInfo();
  const [listModes = "", alwaysArg = "", argWhenSet = ""] = (client.isupportValue("CHANMODES") ?? "").split(",");
  let adding = true;
  let next = 0;
  for (const mode of modeString) {
    if (mode === "+" || mode === "-") {
      adding = mode === "+";
      continue;
    }
    const rank = memberModes.indexOf(mode);
    if (rank !== -1) {
      const nick = args[next++];
      const member = nick === undefined ? undefined : buffer.members.get(client.fold(nick));
      if (member) member.prefix = changePrefix(member.prefix, symbols[rank], adding, symbols);
    } else if (listModes.includes(mode)) {
      // Ban and exception lists are not tracked; the mask is only skipped.
      next++;
    } else if (alwaysArg.includes(mode) || (adding && argWhenSet.includes(mode))) {
      const arg = args[next++] ?? "";
      if (adding) {
        buffer.modes.add(mode);
        buffer.modeParams.set(mode, arg);
      } else {
        buffer.modes.delete(mode);
        buffer.modeParams.delete(mode);
      }
    } else if (adding) {
      buffer.modes.add(mode);
    } else {
      buffer.modes.delete(mode);
      buffer.modeParams.delete(mode);
    }
  }
}

/**
 * @param {string} prefix
 * @param {string} symbol
 * @param {boolean} adding
 * @param {string} symbols  in rank order, highest first
 * @returns {string} the prefix with the symbol added or removed, in rank order
 */
function changePrefix(prefix, symbol, adding, symbols) {
  const at = prefix.indexOf(symbol);
  let result = at === -1 ? prefix : prefix.slice(0, at) + prefix.slice(at + 1);
  if (adding) result += symbol;
  return [...result].sort((a, b) => symbols.indexOf(a) - symbols.indexOf(b)).join("");
}

/**
 * @param {IrcClient} client
 * @param {IrcLine} line
 * @param {string} type
 * @param {Record<string, any>} fields
 * @param {Buffer} buffer
 */
function lineEvent(client, line, type, fields, buffer) {
  client.systemMessage(buffer, type, fields, line.tags.time, line.tags.msgid);
}

/**
 * @param {IrcLine} line
 * @returns {string} the time a system message about the line takes: the server's, else now
 */
function lineTime(line) {
  return (line.tags !== NO_TAGS && keptTime(line.tags.time)) || nowText();
}

/**
 * @param {IrcLine} line
 * @returns {string | null} the msgid a system message about the line takes
 */
function lineMsgid(line) {
  return (line.tags !== NO_TAGS && line.tags.msgid) || null;
}

export const handlers = {
  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_PING(client, line) {
    client.send("PONG", line.params);
  },

  /** The arrival itself counts as a sign of life. */
  on_PONG() {},

  /**
   * ISUPPORT: "TOKEN", "TOKEN=value" and "-TOKEN" between our nickname and the trailing text.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_005(client, line) {
    const isupport = client.state.isupport;
    for (const token of line.params.slice(1, -1)) {
      if (token.startsWith("-")) {
        isupport.delete(token.slice(1));
        continue;
      }
      const eq = token.indexOf("=");
      if (eq === -1) isupport.set(token, true);
      else isupport.set(token.slice(0, eq), token.slice(eq + 1));
    }
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_JOIN(client, line) {
    const channel = line.params[0] ?? "";
    const buffer = client.bufferForServer(channel, "channel");
    if (!buffer) return;
    if (client.isMe(line.nick)) {
      buffer.name = channel;
      buffer.joined = true;
      buffer.wantJoined = true;
      buffer.error = null;
      buffer.members.clear();
      client.send("MODE", [channel]);
      // Registration status is asked for every channel, for guests too (answered by ChanServ's notices).
      client.serviceCommand("ChanServ", "INFO " + channel);
      if (buffer.historyLoaded) client.requestHistory(buffer, { after: client.lastConfirmedTime(buffer) });
      else client.requestHistory(buffer);
      client.emit("joined", { key: buffer.key });
    } else {
      const extended = client.hasCap("extended-join") ? line.params[1] : undefined;
      const account = extended && extended !== "*" ? extended : null;
      const nick = sharedName(line.nick);
      buffer.members.set(client.fold(nick), new MemberRecord(nick, "", account, sharedName(line.host)));
      pushSystemMessage(client, buffer, new JoinMessage(client.localId(), lineMsgid(line), lineTime(line), nick));
    }
    client.emitChange(buffer.key);
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_PART(client, line) {
    const buffer = client.getBuffer(line.params[0] ?? "");
    if (!buffer) return;
    if (client.isMe(line.nick)) {
      buffer.joined = false;
      buffer.members.clear();
      if (buffer.closing) client.state.buffers.delete(buffer.key);
    } else {
      const nick = sharedName(line.nick);
      buffer.members.delete(client.fold(nick));
      const text = line.params[1] ?? "";
      pushSystemMessage(client, buffer, new LeaveMessage(client.localId(), lineMsgid(line), lineTime(line), "part", nick, text));
    }
    client.emitChange(buffer.key);
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_QUIT(client, line) {
    const nick = sharedName(line.nick);
    const folded = client.fold(nick);
    const text = line.params[0] ?? "";
    /** @type {string | undefined} */
    let time;
    let changed = false;
    for (const buffer of client.state.buffers.values()) {
      if (buffer.kind !== "channel" || !buffer.members.delete(folded)) continue;
      time ??= lineTime(line);
      pushSystemMessage(client, buffer, new LeaveMessage(client.localId(), lineMsgid(line), time, "quit", nick, text));
      changed = true;
    }
    const dm = client.state.buffers.get(folded);
    if (dm?.kind === "dm") {
      time ??= lineTime(line);
      pushSystemMessage(client, dm, new LeaveMessage(client.localId(), lineMsgid(line), time, "quit", nick, text));
      changed = true;
    }
    if (changed) client.emitChange();
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_KICK(client, line) {
    const buffer = client.getBuffer(line.params[0] ?? "");
    if (!buffer) return;
    const kicked = line.params[1] ?? "";
    const reason = line.params[2] ?? "";
    lineEvent(client, line, "kick", { nick: kicked, by: line.nick, text: reason }, buffer);
    if (client.isMe(kicked)) {
      // Not rejoined: being removed is the channel's decision, not a lost connection.
      buffer.joined = false;
      buffer.wantJoined = false;
      buffer.members.clear();
      buffer.error = { key: "room.kicked", params: { by: line.nick, reason } };
    } else {
      buffer.members.delete(client.fold(kicked));
    }
    client.emitChange(buffer.key);
  },

  /**
   * A nickname change: members move, a direct message follows its partner, the ignore list too.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_NICK(client, line) {
    const oldNick = sharedName(line.nick);
    // A new name we could never address (blank, comma, leading colon) is refused rather than taken over.
    if (!isTargetName(line.params[0] ?? "")) return;
    const newNick = sharedName(line.params[0] ?? "");
    const oldKey = client.fold(oldNick);
    const newKey = client.fold(newNick);
    const state = client.state;
    if (client.isMe(oldNick)) {
      state.nick = newNick;
      if (!client.auth) client.desiredNick = newNick;
    }
    /** @type {string | undefined} */
    let time;
    for (const buffer of state.buffers.values()) {
      if (buffer.kind !== "channel") continue;
      const members = buffer.members;
      const member = members.get(oldKey);
      if (!member) continue;
      members.delete(oldKey);
      member.nick = newNick;
      members.set(newKey, member);
      time ??= lineTime(line);
      pushSystemMessage(client, buffer, new NickMessage(client.localId(), time, oldNick, newNick));
    }
    // The direct-message buffer follows its partner, unless a conversation under the new name exists already.
    const dm = state.buffers.get(oldKey);
    if (dm?.kind === "dm" && (newKey === oldKey || !state.buffers.has(newKey))) {
      if (newKey !== oldKey) {
        state.buffers.delete(oldKey);
        dm.key = newKey;
        state.buffers.set(newKey, dm);
        if (client.activeKey === oldKey) client.activeKey = newKey;
      }
      dm.name = newNick;
      pushSystemMessage(client, dm, new NickMessage(client.localId(), time ?? lineTime(line), oldNick, newNick));
    }
    if (oldKey !== newKey && client.ignored.delete(oldKey)) client.ignored.add(newKey);
    client.emitChange();
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_TOPIC(client, line) {
    const buffer = client.getBuffer(line.params[0] ?? "");
    if (!buffer) return;
    const topic = line.params[1] ?? "";
    buffer.topic = topic;
    buffer.topicBy = line.nick;
    lineEvent(client, line, "topic", { nick: line.nick, text: topic }, buffer);
    client.emitChange(buffer.key);
  },

  /**
   * No topic (RPL_NOTOPIC).
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_331(client, line) {
    const buffer = client.getBuffer(line.params[1] ?? "");
    if (!buffer) return;
    buffer.topic = "";
    client.emitChange(buffer.key);
  },

  /**
   * The topic (RPL_TOPIC).
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_332(client, line) {
    const buffer = client.getBuffer(line.params[1] ?? "");
    if (!buffer) return;
    buffer.topic = line.params[2] ?? "";
    client.emitChange(buffer.key);
  },

  /**
   * Who set the topic (RPL_TOPICWHOTIME); a full mask is cut to the nickname.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_333(client, line) {
    const buffer = client.getBuffer(line.params[1] ?? "");
    if (buffer) buffer.topicBy = (line.params[2] ?? "").split("!")[0];
  },

  /**
   * One part of a NAMES reply (RPL_NAMREPLY), with IRCv3 multi-prefix and userhost-in-names.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_353(client, line) {
    const buffer = client.getBuffer(line.params[2] ?? "");
    if (!buffer) return;
    const pending = (buffer.namesPending ??= new Map());
    const symbols = client.prefixInfo().symbols;
    // Walked in place rather than split: a reply names hundreds of people, and every piece would be garbage.
    const names = line.params[3] ?? "";
    const length = names.length;
    let from = 0;
    while (from < length) {
      let to = names.indexOf(" ", from);
      if (to === -1) to = length;
      let start = from;
      while (start < to && symbols.includes(names[start])) start++;
      if (start < to) {
        let bang = names.indexOf("!", start);
        if (bang >= to) bang = -1;
        let at = names.indexOf("@", start);
        if (at >= to) at = -1;
        // The same people are in many channels and write most messages: their nickname and host are kept once.
        const nick = sharedNameAt(names, start, bang !== -1 ? bang : at !== -1 ? at : to);
        const key = client.fold(nick);
        const host = at === -1 || at + 1 === to ? "" : sharedNameAt(names, at + 1, to);
        pending.set(key, new MemberRecord(nick, names.slice(from, start), null, host));
      }
      from = to + 1;
    }
  },

  /**
   * End of NAMES (RPL_ENDOFNAMES): the collected list replaces the members, keeping known accounts.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_366(client, line) {
    const buffer = client.getBuffer(line.params[1] ?? "");
    const pending = buffer?.namesPending;
    if (!pending) return;
    const members = buffer.members;
    // Walked with forEach: an entry iterator makes a pair for every member.
    pending.forEach((member, key) => {
      const account = members.get(key)?.account;
      if (account) member.account = account;
    });
    buffer.members = pending;
    buffer.namesPending = null;
    client.emitChange(buffer.key);
  },

  /**
   * The channel's modes (RPL_CHANNELMODEIS) replace what was known.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_324(client, line) {
    const buffer = client.getBuffer(line.params[1] ?? "");
    if (!buffer) return;
    buffer.modes.clear();
    buffer.modeParams.clear();
    applyChannelModes(client, buffer, line.params[2] ?? "", line.params.slice(3));
    client.emitChange(buffer.key);
  },

  /**
   * Channel modes; user modes are not tracked.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_MODE(client, line) {
    const target = line.params[0] ?? "";
    if (!client.isChannel(target)) return;
    const buffer = client.getBuffer(target);
    if (!buffer) return;
    applyChannelModes(client, buffer, line.params[1] ?? "", line.params.slice(2));
    const nick = client.fold(line.nick) === "chanserv" ? "ChanServ" : line.nick;
    lineEvent(client, line, "mode", { nick, text: line.params.slice(1).join(" ") }, buffer);
    client.emitChange(buffer.key);
  },

  /**
   * IRCv3 account-notify.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_ACCOUNT(client, line) {
    const account = line.params[0] ?? "*";
    forEachMember(client, line.nick, (member) => {
      member.account = account === "*" ? null : account;
    });
    client.emitChange();
  },

  /**
   * IRCv3 away-notify.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_AWAY(client, line) {
    const away = (line.params[0] ?? "") !== "";
    forEachMember(client, line.nick, (member) => {
      member.away = away;
    });
    client.emitChange();
  },

  /**
   * IRCv3 chghost.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_CHGHOST(client, line) {
    const host = line.params[1] ?? "";
    forEachMember(client, line.nick, (member) => {
      member.host = host;
    });
  },
};

/**
 * @param {IrcClient} client
 * @param {string} nick
 * @param {(member: Member) => void} change
 */
function forEachMember(client, nick, change) {
  const key = client.fold(nick);
  for (const buffer of client.state.buffers.values()) {
    const member = buffer.members.get(key);
    if (member) change(member);
  }
}
