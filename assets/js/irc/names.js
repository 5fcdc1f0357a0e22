// The names that every client meets again and again (nicknames, accounts, hosts, channel names) and their folded
// forms, kept once for all clients of the page instead of once per message, member or line.
//
// A table of recent names with one place per name, chosen by a hash of the name: asked for several times per line,
// it must be cheap, and a Map of thousands of names costs several reads from main memory per question where this
// table costs one. A name that loses its place to another with the same hash is only stored once more, and folded
// once more.

import { casefold } from "./message.js";

const SLOTS = 8192;
/** @type {string[]} */
const names = new Array(SLOTS).fill("");
/** @type {string[]} the folded form of the name in the same place, or "" when not folded yet */
const folds = new Array(SLOTS).fill("");
/** @type {string[]} the case mapping that `folds` holds the name under */
const foldMappings = new Array(SLOTS).fill("");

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
 * Hashed from the length and a few characters, the last ones above all: names that share a start mostly differ
 * at the end ("Guest41", "Guest42"), and reading every character cost more than the rare clash.
 * @param {string} name  not empty
 */
function slotOf(name) {
  const n = name.length;
  let hash = Math.imul(n, 0x9e3779b1) ^ name.charCodeAt(0);
  hash = Math.imul(hash ^ name.charCodeAt(n - 1), 0x85ebca6b);
  hash = Math.imul(hash ^ name.charCodeAt(n >> 1), 0xc2b2ae35);
  if (n > 2) hash = Math.imul(hash ^ name.charCodeAt(n - 2), 0x27d4eb2f);
  return (hash ^ (hash >>> 15)) & (SLOTS - 1);
}

/**
 * @param {string} name
 * @returns {string} an equal string, the same one every time while the name keeps its place
 */
export function sharedName(name) {
  if (name.length === 0) return name;
  const slot = slotOf(name);
  const known = names[slot];
  if (known === name) return known;
  const kept = detached(name);
  names[slot] = kept;
  folds[slot] = "";
  foldMappings[slot] = "";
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
  const n = to - from;
  // slotOf, read from the text in place.
  let hash = Math.imul(n, 0x9e3779b1) ^ text.charCodeAt(from);
  hash = Math.imul(hash ^ text.charCodeAt(to - 1), 0x85ebca6b);
  hash = Math.imul(hash ^ text.charCodeAt(from + (n >> 1)), 0xc2b2ae35);
  if (n > 2) hash = Math.imul(hash ^ text.charCodeAt(to - 2), 0x27d4eb2f);
  const slot = (hash ^ (hash >>> 15)) & (SLOTS - 1);
  const known = names[slot];
  if (known.length === n) {
    let k = 0;
    while (k < n && known.charCodeAt(k) === text.charCodeAt(from + k)) k++;
    if (k === n) return known;
  }
  const name = detached(text.slice(from, to));
  names[slot] = name;
  folds[slot] = "";
  foldMappings[slot] = "";
  return name;
}

/**
 * `casefold`(name, mapping), the same string every time while the name keeps its place: map keys made from it
 * are then kept once, and their hash is computed once.
 * @param {string} name
 * @param {string} mapping  lower case
 * @returns {string}
 */
export function foldName(name, mapping) {
  if (typeof name !== "string" || name.length === 0) return casefold(name, mapping);
  const slot = slotOf(name);
  let kept = names[slot];
  if (kept === name) {
    if (foldMappings[slot] === mapping) return folds[slot];
  } else {
    kept = detached(name);
    names[slot] = kept;
  }
  const folded = casefold(kept, mapping);
  folds[slot] = folded;
  foldMappings[slot] = mapping;
  return folded;
}
