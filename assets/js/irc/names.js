// The names that every client meets again and again (nicknames, accounts, hosts, channel names) and their folded
// forms, kept once for all clients of the page instead of once per message, member or line.
//
// A hash table of recent names with open addressing: asked for several times per line, it must be cheap, and it can
// be asked about a name inside a line without that name being cut out first (a Map would need the cut string, made
// and thrown away for nearly every question). Each place holds a name, its folded form, the mapping it was folded
// under and the name's hash, side by side, so that a probe rejects other names mostly without reading them.
//
// The hash reads every character: networks are full of names that differ in a single digit ("Guest1703",
// "Guest3703"), and a hash of a few sampled characters gives hundreds of them the same place, where they push each
// other out and each is made anew (and kept by every member and message that names it) on every line. The table
// grows when it is three quarters full and starts over empty once it holds MAX_NAMES; a name not found is only stored
// (and folded) once more.

import { casefold } from "./casefold.js";

const FIRST_SLOTS = 4096;
/** The table starts over when it holds this many names: enough for the people of several large networks. */
const MAX_NAMES = 1 << 15;

// Fields of a place in `entries`.
const NAME = 0;
const FOLD = 1;
const MAPPING = 2;
const HASH = 3;
const FIELDS = 4;
/** The hash of a free place: hashOf never gives it. */
const FREE = 0;

let slots = FIRST_SLOTS;
let mask = slots - 1;
let count = 0;
// The places of the two names asked for last: a line's sender and target are asked for again (shared, folded) while
// the line is handled, and a check of these two spares hashing them once more.
let lastSlot = -1;
let prevSlot = -1;
/** @type {(string | number)[]} per place: the name, its folded form ("" when not folded yet), the mapping, the hash (FREE when free) */
let entries = newEntries(slots);

/** @param {number} size */
function newEntries(size) {
  const table = new Array(size * FIELDS).fill("");
  for (let at = HASH; at < table.length; at += FIELDS) table[at] = FREE;
  return table;
}

// Engines cut a substring of this length or more as a view into the whole text: a name kept in the table must not
// keep its line (a NAMES reply of hundreds of people) alive, so a long one is stored as a copy of its own.
const VIEW_LENGTH = 13;

/**
 * @param {string} name
 * @returns {string} an equal string that keeps no larger text alive
 */
function detached(name) {
  // Joining makes a new string and cutting it copies the joined characters, so the result holds only the name.
  return name.length < VIEW_LENGTH ? name : (name + " ").slice(0, -1);
}

/**
 * @param {string} text
 * @param {number} from
 * @param {number} to  after `from`
 */
function hashOf(text, from, to) {
  let hash = Math.imul(to - from, 0x9e3779b1);
  for (let i = from; i < to; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  // Small enough for every engine to keep as a small integer in the table, and never FREE.
  return ((hash ^ (hash >>> 15)) & 0x3fffffff) | 1;
}

/**
 * The place of the part of `text` from `from` to `to`, or where it would go as `-1 - place` when the table does
 * not hold it.
 * @param {string} text
 * @param {number} from
 * @param {number} to
 * @param {number} hash  hashOf the part
 */
function placeOf(text, from, to, hash) {
  const n = to - from;
  let slot = hash & mask;
  for (;;) {
    const at = slot * FIELDS;
    const held = entries[at + HASH];
    if (held === FREE) return -1 - slot;
    if (held === hash) {
      const known = /** @type {string} */ (entries[at + NAME]);
      let k = 0;
      if (known.length === n) while (k < n && known.charCodeAt(k) === text.charCodeAt(from + k)) k++;
      if (k === n) return slot;
    }
    slot = (slot + 1) & mask;
  }
}

/**
 * placeOf a whole name: compared as a string, which is one check when it is the very string the table holds.
 * @param {string} name
 * @param {number} hash
 */
function placeOfName(name, hash) {
  let slot = hash & mask;
  for (;;) {
    const at = slot * FIELDS;
    const held = entries[at + HASH];
    if (held === FREE) return -1 - slot;
    if (held === hash && entries[at + NAME] === name) return slot;
    slot = (slot + 1) & mask;
  }
}

/**
 * Stores a name the table does not hold.
 * @param {string} name  detached
 * @param {number} hash
 * @param {number} free  the free place placeOf gave (as a place, not as `-1 - place`)
 * @returns {number} its place
 */
function insert(name, hash, free) {
  let slot = free;
  if (count >= MAX_NAMES) {
    // Full: the table starts over, empty.
    resize(slots, false);
    slot = -1 - placeOfName(name, hash);
  } else if (4 * (count + 1) > 3 * slots) {
    // Past three quarters full: twice the places.
    resize(slots * 2, true);
    slot = -1 - placeOfName(name, hash);
  }
  const at = slot * FIELDS;
  entries[at + NAME] = name;
  entries[at + FOLD] = "";
  entries[at + MAPPING] = "";
  entries[at + HASH] = hash;
  count++;
  return slot;
}

/**
 * @param {number} size  places, a power of two
 * @param {boolean} keep  whether the names move to the new table
 */
function resize(size, keep) {
  const oldEntries = entries;
  const oldSlots = slots;
  slots = size;
  mask = size - 1;
  entries = newEntries(size);
  count = 0;
  lastSlot = -1;
  prevSlot = -1;
  if (!keep) return;
  for (let old = 0; old < oldSlots; old++) {
    const hash = /** @type {number} */ (oldEntries[old * FIELDS + HASH]);
    if (hash === FREE) continue;
    const name = oldEntries[old * FIELDS];
    let slot = hash & mask;
    while (entries[slot * FIELDS + HASH] !== FREE) slot = (slot + 1) & mask;
    const at = slot * FIELDS;
    const from = old * FIELDS;
    entries[at + NAME] = name;
    entries[at + FOLD] = oldEntries[from + FOLD];
    entries[at + MAPPING] = oldEntries[from + MAPPING];
    entries[at + HASH] = hash;
    count++;
  }
}

/** @param {number} slot  the place asked for now */
function remember(slot) {
  if (slot !== lastSlot) {
    prevSlot = lastSlot;
    lastSlot = slot;
  }
}

/**
 * The place of `name` when it is one of the two names asked for last, else -1: one check each when it is the very
 * string the table holds.
 * @param {string} name
 */
function recentPlace(name) {
  if (lastSlot >= 0 && entries[lastSlot * FIELDS] === name) return lastSlot;
  if (prevSlot >= 0 && entries[prevSlot * FIELDS] === name) {
    const slot = prevSlot;
    prevSlot = lastSlot;
    lastSlot = slot;
    return slot;
  }
  return -1;
}

/**
 * @param {string} name
 * @returns {string} an equal string, the same one every time while the table holds the name
 */
export function sharedName(name) {
  const n = name.length;
  if (n === 0) return name;
  const recent = recentPlace(name);
  if (recent >= 0) return /** @type {string} */ (entries[recent * FIELDS]);
  const hash = hashOf(name, 0, n);
  const slot = placeOfName(name, hash);
  if (slot >= 0) {
    remember(slot);
    return /** @type {string} */ (entries[slot * FIELDS]);
  }
  const kept = detached(name);
  remember(insert(kept, hash, -1 - slot));
  return kept;
}

/**
 * sharedName of the part of `text` from `from` to `to` (not empty), cut from the text only when the table does
 * not hold it: the sender's nickname of nearly every line is then no new string.
 * @param {string} text
 * @param {number} from
 * @param {number} to
 * @returns {string}
 */
export function sharedNameAt(text, from, to) {
  const hash = hashOf(text, from, to);
  const slot = placeOf(text, from, to, hash);
  if (slot >= 0) {
    remember(slot);
    return /** @type {string} */ (entries[slot * FIELDS]);
  }
  const name = detached(text.slice(from, to));
  remember(insert(name, hash, -1 - slot));
  return name;
}

/**
 * `casefold`(name, mapping), the same string every time while the table holds the name: map keys made from it are
 * then kept once, and their hash is computed once.
 * @param {string} name
 * @param {string} mapping  lower case
 * @returns {string}
 */
export function foldName(name, mapping) {
  if (typeof name !== "string" || name.length === 0) return casefold(name, mapping);
  let slot = recentPlace(name);
  if (slot < 0) {
    const hash = hashOf(name, 0, name.length);
    slot = placeOfName(name, hash);
    if (slot < 0) slot = insert(detached(name), hash, -1 - slot);
    remember(slot);
  }
  const at = slot * FIELDS;
  if (entries[at + MAPPING] === mapping) return /** @type {string} */ (entries[at + FOLD]);
  const folded = casefold(/** @type {string} */ (entries[at + NAME]), mapping);
  entries[at + FOLD] = folded;
  entries[at + MAPPING] = mapping;
  return folded;
}

/** @returns {{ names: number, slots: number }} how full the table is (for tests) */
export function tableSize() {
  return { names: count, slots };
}
