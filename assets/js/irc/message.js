// The IRC line codec: pure functions over single lines (no terminator), IRCv3 message tags included.
// Nothing here does I/O or keeps state (but for the shared table of names, from which the line handler's parser
// reads senders and targets), so every interface and the client share it.

import { sharedNameAt } from "./names.js";

export { casefold } from "./casefold.js";

/**
 * @typedef {object} IrcLine
 * @property {Record<string, string>} tags  IRCv3 tags, values unescaped; a tag without value maps to ""; read-only
 *   (a line without tags shares one frozen empty record)
 * @property {string} source  the prefix without ":", or ""
 * @property {string} nick
 * @property {string} user
 * @property {string} host
 * @property {string} command  upper-cased
 * @property {string[]} params  middle parameters, then the trailing one
 */

/** @typedef {{ nick: string, user: string, host: string }} SourceParts */

/** What a backslash escape in a tag value stands for (IRCv3 message-tags); other characters stand for themselves. */
export const TAG_UNESCAPE = Object.freeze({ ":": ";", s: " ", "\\": "\\", r: "\r", n: "\n" });

const SPACE = 32;
const COLON = 58;
const AT = 64;
const BACKSLASH = 92;

// The tags of every line without a tag block: one shared record, frozen so that nobody can add to it. Readers of
// several tags may compare a line's tags with it first: reads from tag records of ever other shapes are slow.
/** @type {Record<string, string>} */
export const NO_TAGS = Object.freeze({});

/**
 * Parses one received line into a plain record. The scan is index-based on purpose: it is the hottest path of the
 * client (which takes the lean record of parseReceivedLine) and creates only the strings that end up in the record.
 * @param {unknown} input
 * @returns {IrcLine | undefined}
 */
export function parseLine(input) {
  if (typeof input !== "string" || !scanLine(input, false)) return undefined;
  const sourceAt = scannedSourceAt;
  const source = sourceAt === -1 ? "" : input.slice(sourceAt, scannedSourceEnd);
  let user = "";
  let host = "";
  if (sourceAt !== -1) {
    const bang = source.indexOf("!");
    const at = source.indexOf("@");
    if (bang !== -1 && (at === -1 || at > bang)) user = source.slice(bang + 1, at === -1 ? source.length : at);
    if (at !== -1) host = source.slice(at + 1);
  }
  const line = { tags: scannedTags, source, nick: scannedNick, user, host, command: scannedCommand, params: scannedParams };
  scannedTags = NO_TAGS;
  scannedParams = NO_PARAMS;
  return line;
}

/**
 * A parsed line as the client's line handler uses it: the same fields as IrcLine, but the source and its user
 * and host parts are cut from the line only when read. Nearly every line has a source and hardly any handler
 * reads more of it than the nickname: three strings fewer per line are less garbage to collect.
 */
export class ReceivedLine {
  /**
   * @param {Record<string, string>} tags
   * @param {string} input  the whole line
   * @param {number} sourceAt  where the source starts (after ":"), or -1 when there is none
   * @param {string} nick
   * @param {string} command
   * @param {string[]} params
   */
  constructor(tags, input, sourceAt, nick, command, params) {
    this.tags = tags;
    this.nick = nick;
    this.command = command;
    this.params = params;
    this.#input = input;
    this.#sourceAt = sourceAt;
  }

  #input;
  #sourceAt;

  /** the prefix without ":", or "" */
  get source() {
    const at = this.#sourceAt;
    return at === -1 ? "" : this.#input.slice(at, this.#input.indexOf(" ", at));
  }

  get user() {
    const source = this.source;
    const bang = source.indexOf("!");
    const at = source.indexOf("@");
    return bang !== -1 && (at === -1 || at > bang) ? source.slice(bang + 1, at === -1 ? source.length : at) : "";
  }

  get host() {
    const source = this.source;
    const at = source.indexOf("@");
    return at === -1 ? "" : source.slice(at + 1);
  }
}

/**
 * parseLine, giving the lean record (see ReceivedLine).
 * @param {unknown} input
 * @returns {ReceivedLine | undefined}
 */
export function parseReceivedLine(input) {
  if (typeof input !== "string" || !scanLine(input, true)) return undefined;
  const line = new ReceivedLine(scannedTags, input, scannedSourceAt, scannedNick, scannedCommand, scannedParams);
  scannedTags = NO_TAGS;
  scannedParams = NO_PARAMS;
  return line;
}

/** @type {string[]} */
const NO_PARAMS = [];

// What scanLine found in the line it scanned last, taken over at once by its caller: the two parsers share the
// scan without a record of its results made for every line.
let scannedTags = NO_TAGS;
let scannedSourceAt = -1;
let scannedSourceEnd = -1;
let scannedNick = "";
let scannedCommand = "";
/** @type {string[]} */
let scannedParams = NO_PARAMS;

/**
 * Scans a line into the scanned… variables.
 * @param {string} input
 * @param {boolean} shareNames  whether to read the sender and the first target from the shared table of names
 * @returns {boolean} whether it is a line at all
 */
function scanLine(input, shareNames) {
  let end = input.length;
  while (end > 0) {
    const c = input.charCodeAt(end - 1);
    if (c !== 13 && c !== 10) break;
    end--;
  }
  let i = 0;

  /** @type {Record<string, string>} */
  let tags = NO_TAGS;
  if (end > 0 && input.charCodeAt(0) === AT) {
    const space = input.indexOf(" ", 1);
    if (space === -1 || space >= end) return false;
    tags = {};
    parseTags(input, 1, space, tags);
    i = space + 1;
    while (i < end && input.charCodeAt(i) === SPACE) i++;
  }

  let sourceAt = -1;
  let sourceEnd = -1;
  let nick = "";
  if (i < end && input.charCodeAt(i) === COLON) {
    const space = input.indexOf(" ", i + 1);
    if (space === -1 || space >= end) return false;
    sourceAt = i + 1;
    sourceEnd = space;
    // The nickname runs up to the first "!" of the source, else up to its first "@", else is the whole source.
    let nickEnd = input.indexOf("!", sourceAt);
    if (nickEnd === -1 || nickEnd > space) {
      nickEnd = input.indexOf("@", sourceAt);
      if (nickEnd === -1 || nickEnd > space) nickEnd = space;
    }
    if (nickEnd > sourceAt) nick = shareNames ? sharedNameAt(input, sourceAt, nickEnd) : input.slice(sourceAt, nickEnd);
    i = space + 1;
    while (i < end && input.charCodeAt(i) === SPACE) i++;
  }

  let cmdEnd = input.indexOf(" ", i);
  if (cmdEnd === -1 || cmdEnd > end) cmdEnd = end;
  if (cmdEnd === i) return false;
  let command = commonCommand(input, i, cmdEnd);
  if (command === undefined) {
    command = input.slice(i, cmdEnd);
    for (let k = i; k < cmdEnd; k++) {
      // Only pay for upper-casing when there is something to change; servers send upper case.
      if (input.charCodeAt(k) > 96) {
        command = command.toUpperCase();
        break;
      }
    }
  }
  i = cmdEnd;
  const targetFirst = shareNames && (command === "PRIVMSG" || command === "NOTICE" || command === "JOIN" || command === "PART");

  // The first four parameters (all that most lines have) are held in locals and the array is made at its final
  // size: an array grown by push gets room for 16 parameters on the first one, and clearing a reused scratch array
  // is a call into the engine for every line.
  let p0 = "";
  let p1 = "";
  let p2 = "";
  let p3 = "";
  /** @type {string[] | null} */
  let more = null;
  let count = 0;
  while (i < end) {
    while (i < end && input.charCodeAt(i) === SPACE) i++;
    if (i >= end) break;
    let param;
    if (input.charCodeAt(i) === COLON) {
      param = input.slice(i + 1, end);
      i = end;
    } else {
      let next = input.indexOf(" ", i);
      if (next === -1 || next > end) next = end;
      // The target of a chat line, a join or a part is one of a few channels or people: read from the table of
      // names, it is no new string, and its folded form and hash are known.
      param = count === 0 && targetFirst ? sharedNameAt(input, i, next) : input.slice(i, next);
      i = next;
    }
    if (count === 0) p0 = param;
    else if (count === 1) p1 = param;
    else if (count === 2) p2 = param;
    else if (count === 3) p3 = param;
    else if (more === null) more = [p0, p1, p2, p3, param];
    else more.push(param);
    count++;
  }
  const params = more ?? (count === 2 ? [p0, p1] : count === 1 ? [p0] : count === 3 ? [p0, p1, p2] : count === 0 ? [] : [p0, p1, p2, p3]);
  scannedTags = tags;
  scannedSourceAt = sourceAt;
  scannedSourceEnd = sourceEnd;
  scannedNick = nick;
  scannedCommand = command;
  scannedParams = params;
  return true;
}

// The commands of most lines; reusing the literals spares a string per line.
const COMMON_COMMANDS = ["PRIVMSG", "NOTICE", "JOIN", "PART", "QUIT", "MODE", "TAGMSG", "BATCH", "PING", "PONG"];

/**
 * @param {string} text
 * @param {number} from
 * @param {number} to
 * @returns {string | undefined}
 */
function commonCommand(text, from, to) {
  const length = to - from;
  for (const command of COMMON_COMMANDS) {
    if (command.length === length && matchesAt(text, from, command)) return command;
  }
  return undefined;
}

/**
 * Whether `word` stands in `text` at `at`. Compared code by code: startsWith with a position is a call into the
 * engine for every candidate, which costs more than the few comparisons it saves.
 * @param {string} text
 * @param {number} at
 * @param {string} word
 */
function matchesAt(text, at, word) {
  for (let k = 0; k < word.length; k++) {
    if (text.charCodeAt(at + k) !== word.charCodeAt(k)) return false;
  }
  return true;
}

/**
 * @param {string} text
 * @param {number} from  first character of the tag block (after "@")
 * @param {number} to  the space that ends it
 * @param {Record<string, string>} tags
 */
function parseTags(text, from, to, tags) {
  let start = from;
  while (start < to) {
    let semi = text.indexOf(";", start);
    if (semi === -1 || semi > to) semi = to;
    if (semi > start) {
      let key = commonTagKey(text, start);
      const eq = key === undefined ? text.indexOf("=", start) : start + key.length;
      let value = "";
      if (eq === -1 || eq > semi) {
        key = text.slice(start, semi);
      } else {
        key ??= text.slice(start, eq);
        if (eq + 1 < semi) {
          value = text.slice(eq + 1, semi);
          if (value.indexOf("\\") !== -1) value = unescapeTagValue(value);
        }
      }
      setTag(tags, key, value);
    }
    start = semi + 1;
  }
}

// Tags that nearly every line of a modern server carries. Reusing these literals spares a new string and its
// internalisation as a property name for every line.
const COMMON_TAG_KEYS = ["time", "msgid", "account", "batch", "label"];

/**
 * @param {string} text
 * @param {number} at  start of a tag
 * @returns {string | undefined} the common key that the tag at `at` has, followed by "="
 */
function commonTagKey(text, at) {
  for (const key of COMMON_TAG_KEYS) {
    if (text.charCodeAt(at + key.length) === 61 && matchesAt(text, at, key)) return key;
  }
  return undefined;
}

/**
 * Plain assignment of "__proto__" would change the record's prototype instead of adding a tag.
 * @param {Record<string, string>} tags
 * @param {string} key
 * @param {string} value
 */
function setTag(tags, key, value) {
  if (key === "__proto__") {
    Object.defineProperty(tags, key, { value, enumerable: true, writable: true, configurable: true });
  } else {
    tags[key] = value;
  }
}

/**
 * @param {string} value
 * @returns {string}
 */
export function unescapeTagValue(value) {
  let out = "";
  let i = 0;
  const n = value.length;
  while (i < n) {
    const slash = value.indexOf("\\", i);
    if (slash === -1) {
      out += value.slice(i);
      break;
    }
    out += value.slice(i, slash);
    if (slash + 1 < n) {
      const next = value[slash + 1];
      out += Object.hasOwn(TAG_UNESCAPE, next) ? TAG_UNESCAPE[next] : next;
    }
    i = slash + 2;
  }
  return out;
}

/**
 * @param {unknown} value
 * @returns {string}
 */
export function escapeTagValue(value) {
  return String(value)
    .replace(/\\/g, "\\\\")
    .replace(/;/g, "\\:")
    .replace(/ /g, "\\s")
    .replace(/\r/g, "\\r")
    .replace(/\n/g, "\\n");
}

const FORBIDDEN_IN_PARAM = /[\r\n\0]/;

/**
 * Builds one line to send, without terminator.
 * @param {string} command
 * @param {unknown[]} [params]
 * @param {Record<string, unknown> | Map<string, unknown> | null} [tags]
 * @returns {string}
 */
export function buildLine(command, params = [], tags = null) {
  const texts = params.map((p) => String(p));
  // Checked before anything is built: text typed by a user must never become a second line.
  for (const text of texts) {
    if (FORBIDDEN_IN_PARAM.test(text)) throw new Error("IRC parameters must not contain CR, LF or NUL");
  }
  let line = "";
  if (tags) {
    const entries = tags instanceof Map ? [...tags] : Object.entries(tags);
    if (entries.length > 0) {
      line = "@" + entries.map(([key, value]) => (value === "" || value === true || value == null ? key : key + "=" + escapeTagValue(value))).join(";") + " ";
    }
  }
  line += command;
  const last = texts.length - 1;
  for (let k = 0; k < texts.length; k++) {
    const text = texts[k];
    const needsColon = text === "" || text.includes(" ") || text.charCodeAt(0) === COLON;
    if (k === last) {
      line += needsColon ? " :" + text : " " + text;
    } else if (needsColon) {
      throw new Error("only the last IRC parameter may contain spaces");
    } else {
      line += " " + text;
    }
  }
  return line;
}

/**
 * Splits "nick!user@host"; a server name comes back as the nickname with empty user and host.
 * @param {string} source
 * @returns {SourceParts}
 */
export function parseSource(source) {
  if (!source) return { nick: "", user: "", host: "" };
  const bang = source.indexOf("!");
  const at = source.indexOf("@");
  if (bang === -1 && at === -1) return { nick: source, user: "", host: "" };
  const nickEnd = bang !== -1 ? bang : at;
  const nick = source.slice(0, nickEnd);
  let user = "";
  if (bang !== -1 && !(at !== -1 && at < bang)) user = source.slice(bang + 1, at === -1 ? source.length : at);
  const host = at === -1 ? "" : source.slice(at + 1);
  return { nick, user, host };
}

/**
 * @param {string} text
 * @returns {number} the length of the UTF-8 encoding
 */
export function byteLength(text) {
  let bytes = 0;
  const n = text.length;
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && isLowSurrogate(text.charCodeAt(i + 1))) {
      bytes += 4;
      i++;
    } else bytes += 3; // BMP, or a lone surrogate (encoded as U+FFFD)
  }
  return bytes;
}

/** @param {number} c */
function isLowSurrogate(c) {
  return c >= 0xdc00 && c <= 0xdfff;
}

/**
 * Splits a text into the pieces sent as separate messages: one per line, long lines cut to maxBytes.
 * @param {unknown} text
 * @param {number} maxBytes  at least 4, so that one code point always fits
 * @returns {string[]}
 */
export function splitMessage(text, maxBytes) {
  /** @type {string[]} */
  const pieces = [];
  for (const line of String(text).split(/\r?\n/)) {
    if (line === "") continue;
    let rest = line;
    while (byteLength(rest) > maxBytes) {
      const runEnd = fittingPrefixLength(rest, maxBytes);
      const space = rest.lastIndexOf(" ", runEnd - 1);
      const pieceEnd = space > runEnd / 2 ? space : runEnd;
      pieces.push(rest.slice(0, pieceEnd));
      rest = rest.slice(rest.charCodeAt(pieceEnd) === SPACE ? pieceEnd + 1 : pieceEnd);
    }
    if (rest !== "") pieces.push(rest);
  }
  return pieces;
}

/**
 * @param {string} text
 * @param {number} maxBytes
 * @returns {number} UTF-16 length of the longest run of whole code points from the start within maxBytes
 */
function fittingPrefixLength(text, maxBytes) {
  let bytes = 0;
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text.charCodeAt(i);
    let size = 3;
    let units = 1;
    if (c < 0x80) size = 1;
    else if (c < 0x800) size = 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && isLowSurrogate(text.charCodeAt(i + 1))) {
      size = 4;
      units = 2;
    }
    if (bytes + size > maxBytes) break;
    bytes += size;
    i += units;
  }
  return i;
}

const COLOUR_CODE = /\x03(?:\d{1,2}(?:,\d{1,2})?)?/g;
const HEX_COLOUR_CODE = /\x04(?:[0-9a-fA-F]{6}(?:,[0-9a-fA-F]{6})?)?/g;
const STYLE_CODE = /[\x02\x0f\x11\x16\x1d\x1e\x1f]/g;

/**
 * Removes mIRC colour and style codes; other control characters stay.
 * @param {unknown} text
 * @returns {string}
 */
export function stripFormatting(text) {
  return String(text).replace(COLOUR_CODE, "").replace(HEX_COLOUR_CODE, "").replace(STYLE_CODE, "");
}

const ACTION_PREFIX = "\x01ACTION";
const LINE_BREAK = /[\n\r\u2028\u2029]/;

/**
 * @param {unknown} text
 * @returns {string | undefined} the action text of a CTCP ACTION, else nothing
 */
export function parseAction(text) {
  if (typeof text !== "string" || !text.startsWith(ACTION_PREFIX)) return undefined;
  let rest = text.slice(ACTION_PREFIX.length);
  if (LINE_BREAK.test(rest)) return undefined;
  if (rest.startsWith(" ")) rest = rest.slice(1);
  if (rest.endsWith("\x01")) rest = rest.slice(0, -1);
  return rest;
}

/**
 * @param {unknown} name
 * @param {string} [chantypes]
 * @returns {boolean}
 */
export function isChannelName(name, chantypes = "#&") {
  return typeof name === "string" && name.length > 0 && chantypes.includes(name[0]);
}

const NICK_CHARS = /^[A-Za-z0-9_\-[\]\\^{}|`]+$/;

/**
 * @param {unknown} nick
 * @param {number} [maxLen]
 * @returns {string | undefined} the translation key of the first problem, or nothing when acceptable
 */
export function validateNick(nick, maxLen = 32) {
  if (nick == null || nick === "") return "nick.empty";
  const text = String(nick);
  if (text.length > maxLen) return "nick.tooLong";
  if (/^[0-9-]/.test(text)) return "nick.badStart";
  if (!NICK_CHARS.test(text)) return "nick.badChars";
  if (/^guest-/i.test(text)) return "nick.reservedGuest";
  return undefined;
}

/**
 * Turns what a user typed into a channel name ("lobby" becomes "#lobby").
 * @param {unknown} input
 * @returns {string | undefined}
 */
export function normaliseChannelName(input) {
  let name = String(input).trim();
  if (name === "") return undefined;
  if (!name.startsWith("#")) name = "#" + name;
  if (name.length > 64 || name === "#" || /[\s,\x07\0]/.test(name)) return undefined;
  return name;
}

/**
 * Whether `name` can stand as one target of a line we send: not empty, no blank or comma (a list separator), no
 * leading colon. Servers never name channels or nicknames otherwise; a hostile one might.
 * @param {string} name
 */
export function isTargetName(name) {
  const n = name.length;
  if (n === 0 || name.charCodeAt(0) === COLON) return false;
  // Asked for nearly every line about a short name: a walk costs less than a regular expression.
  for (let i = 0; i < n; i++) {
    const c = name.charCodeAt(i);
    if (c === SPACE || c === 44) return false;
  }
  return true;
}
