// The records an IrcClient keeps, and the one definition of each record's shape: conversations (`BufferRecord`),
// their members (`MemberRecord`), and the messages (`ChatMessage`) of chat lines, joins, parts, quits, nickname
// changes and our own lines. The message classes implement `ChatMessage`, so the type check holds them to it.
//
// They are made by constructors rather than written as object literals. An engine watches the objects made at each
// literal, and when most of them outlive a collection of its young generation it makes the later ones straight in
// its old generation. A client's records would then stay after the client is dropped (a new session, a removed
// network, a web-chat guest leaving) until the next full collection, and keep alive everything young they point to:
// texts, ids, member tables, whole conversations. Fed one session after another, each to a new client, the engine
// spent about half of the time copying those (bench/session.bench.js: a 1.2 MB array hung on each client reached the
// old generation after every pass until the records were made this way). Objects made by constructors are not
// watched that way: they start young like any other, and the ones that really last are moved on as usual (a client
// that runs for hours ends up with the same old generation either way).

/**
 * One message of a conversation: every kind has the first four fields; the others depend on its type.
 * @typedef {object} ChatMessage
 * @property {string} id
 * @property {string | null} msgid
 * @property {string} time
 * @property {string} type
 * @property {string} [nick]
 * @property {string | null} [account]
 * @property {string} [text]
 * @property {boolean} [self]
 * @property {"pending" | "sent" | "confirmed" | "unknown" | "failed"} [status]
 * @property {string} [reason]
 * @property {string} [reasonText]
 * @property {string} [label]
 * @property {true} [system]
 * @property {string} [by]
 * @property {string} [newNick]
 * @property {string} [channel]
 * @property {string} [target]
 * @property {string} [key]
 * @property {Record<string, string>} [params]
 */

/**
 * A conversation with the marks set on it after it was made.
 * @typedef {BufferRecord & { closing?: boolean, usedInvite?: boolean, official?: boolean, historyLoaded?: boolean }} Buffer
 */

/**
 * A line we sent ourselves, "pending" until the server echoes it: see sendMessage.
 * @implements {ChatMessage}
 */
export class OwnMessage {
  /**
   * @param {string} id
   * @param {string} time
   * @param {"privmsg" | "action"} type
   * @param {string} nick
   * @param {string | null} account
   * @param {string} text
   */
  constructor(id, time, type, nick, account, text) {
    this.id = id;
    /** @type {string | null} */
    this.msgid = null;
    this.time = time;
    this.type = type;
    this.nick = nick;
    this.account = account;
    this.text = text;
    this.self = true;
    /** @type {"pending" | "sent" | "confirmed" | "unknown" | "failed"} */
    this.status = "pending";
  }
}

/**
 * A chat line from someone else, or from us when the server names our account: see toChatMessage.
 * @implements {ChatMessage}
 */
export class ReceivedMessage {
  /**
   * @param {string} id
   * @param {string | null} msgid
   * @param {string} time
   * @param {string} type
   * @param {string} nick
   * @param {string | null} account
   * @param {string} text
   * @param {boolean} self
   */
  constructor(id, msgid, time, type, nick, account, text, self) {
    this.id = id;
    this.msgid = msgid;
    this.time = time;
    this.type = type;
    this.nick = nick;
    this.account = account;
    this.text = text;
    this.self = self;
  }
}

/**
 * Someone joined ("join").
 * @implements {ChatMessage}
 */
export class JoinMessage {
  /**
   * @param {string} id
   * @param {string | null} msgid
   * @param {string} time
   * @param {string} nick
   */
  constructor(id, msgid, time, nick) {
    this.id = id;
    this.msgid = msgid;
    this.time = time;
    this.type = "join";
    /** @type {true} */
    this.system = true;
    this.nick = nick;
  }
}

/**
 * Someone left ("part" or "quit"), with the reason.
 * @implements {ChatMessage}
 */
export class LeaveMessage {
  /**
   * @param {string} id
   * @param {string | null} msgid
   * @param {string} time
   * @param {"part" | "quit"} type
   * @param {string} nick
   * @param {string} text
   */
  constructor(id, msgid, time, type, nick, text) {
    this.id = id;
    this.msgid = msgid;
    this.time = time;
    this.type = type;
    /** @type {true} */
    this.system = true;
    this.nick = nick;
    this.text = text;
  }
}

/**
 * A nickname change ("nick").
 * @implements {ChatMessage}
 */
export class NickMessage {
  /**
   * @param {string} id
   * @param {string} time
   * @param {string} nick  the old nickname
   * @param {string} newNick
   */
  constructor(id, time, nick, newNick) {
    this.id = id;
    /** @type {string | null} */
    this.msgid = null;
    this.time = time;
    this.type = "nick";
    /** @type {true} */
    this.system = true;
    this.nick = nick;
    this.newNick = newNick;
  }
}

/** One entry of a channel's members, not away. */
export class MemberRecord {
  /**
   * @param {string} nick
   * @param {string} prefix
   * @param {string | null} account
   * @param {string} host
   */
  constructor(nick, prefix, account, host) {
    this.nick = nick;
    this.prefix = prefix;
    this.account = account;
    this.host = host;
    this.away = false;
  }
}

/** A conversation as ensureBuffer makes it. */
export class BufferRecord {
  /**
   * @param {string} key
   * @param {string} name
   * @param {"server" | "channel" | "dm"} kind
   */
  constructor(key, name, kind) {
    this.key = key;
    this.name = name;
    this.kind = kind;
    this.joined = false;
    this.wantJoined = false;
    this.topic = "";
    this.topicBy = "";
    /** @type {Set<string>} */
    this.modes = new Set();
    /** @type {Map<string, string>} */
    this.modeParams = new Map();
    /** @type {Map<string, MemberRecord>} */
    this.members = new Map();
    /** @type {Map<string, MemberRecord> | null} */
    this.namesPending = null;
    // Not a literal either: the engine watches array literals alike, and an old array keeps its young contents.
    /** @type {ChatMessage[]} */
    this.messages = Array.of();
    /** @type {Set<string>} */
    this.seen = new Set();
    this.unread = 0;
    this.mentions = 0;
    this.historyRequested = false;
    /** @type {{ key: string, params: Record<string, string>, text?: string } | null} */
    this.error = null;
    /** @type {boolean | null} */
    this.registered = null;
    /** @type {string | null} */
    this.readMarker = null;
    /** @type {string | null} */
    this.localRead = null;
    this.loadingOlder = false;
    this.historyExhausted = false;
  }
}
