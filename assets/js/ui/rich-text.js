// The display form of a message text: plain text, http(s) links and mention chips. Everything is built as text
// nodes and elements, never parsed as markup, so a message can only ever show as what it says.
import { stripFormatting } from '../irc/message.js';

// A link runs until white space or a character that cannot stand in an address as written in chat; trailing
// sentence punctuation stays outside ("see https://x.org/a." links "https://x.org/a").
const LINK = /\bhttps?:\/\/[^\s<>"']*[^\s<>"'.,;:!?)\]}]/gi;
const AT_NICK = '@[A-Za-z0-9_\\[\\]\\\\^{}|`-]+';
const LINK_RELATIONS = 'noopener noreferrer nofollow';

/** @typedef {{ kind: 'text' | 'link' | 'chip', text: string }} RichPart */

/** @param {string} text @returns {string} the text as a pattern that matches it literally */
const literal = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * @param {string} nick  the user's nickname, or empty
 * @returns {RegExp} mentions: "@" and nickname characters, or the nickname as a whole word in any letter case
 */
function mentionPattern(nick) {
  // Look-arounds instead of \b: a nickname may begin or end with "[", "|" or "`", where \b would never match.
  return new RegExp(nick ? `${AT_NICK}|(?<!\\w)${literal(nick)}(?!\\w)` : AT_NICK, 'gi');
}

/**
 * @param {string} text
 * @param {RegExp} pattern  global
 * @param {'link' | 'chip'} kind
 * @param {RichPart[]} out
 */
function split(text, pattern, kind, out) {
  let from = 0;
  pattern.lastIndex = 0;
  for (const match of text.matchAll(pattern)) {
    const at = /** @type {number} */ (match.index);
    if (at > from) out.push({ kind: 'text', text: text.slice(from, at) });
    out.push({ kind, text: match[0] });
    from = at + match[0].length;
  }
  if (from < text.length) out.push({ kind: 'text', text: text.slice(from) });
}

/**
 * Splits a message text into plain runs, links and mentions, after removing IRC formatting.
 * @param {string} text
 * @param {string} [myNick]
 * @returns {RichPart[]}
 */
export function richParts(text, myNick = '') {
  /** @type {RichPart[]} */
  const linked = [];
  split(stripFormatting(text), LINK, 'link', linked);
  const mentions = mentionPattern(myNick);
  /** @type {RichPart[]} */
  const out = [];
  for (const part of linked) {
    if (part.kind === 'text') split(part.text, mentions, 'chip', out);
    else out.push(part);
  }
  return out;
}

/**
 * @param {string} text
 * @param {string} [myNick]
 * @returns {DocumentFragment} text nodes, links that open outside, and chips reading "@nick"
 */
export function richText(text, myNick = '') {
  const fragment = document.createDocumentFragment();
  for (const part of richParts(text, myNick)) {
    if (part.kind === 'text') {
      fragment.append(part.text);
    } else if (part.kind === 'link') {
      const a = document.createElement('a');
      a.href = part.text;
      a.target = '_blank';
      a.rel = LINK_RELATIONS;
      a.textContent = part.text;
      fragment.append(a);
    } else {
      const chip = document.createElement('span');
      chip.className = 'chip';
      chip.textContent = part.text.startsWith('@') ? part.text : '@' + part.text;
      fragment.append(chip);
    }
  }
  return fragment;
}

/**
 * A message text as plain text with its http(s) addresses as links, and nothing else marked: the web chat's form,
 * where a mention is shown by the message's highlight rather than by changing its words.
 * @param {string} text
 * @returns {DocumentFragment}
 */
export function linkedText(text) {
  /** @type {RichPart[]} */
  const parts = [];
  split(stripFormatting(text), LINK, 'link', parts);
  const fragment = document.createDocumentFragment();
  for (const part of parts) {
    if (part.kind === 'text') {
      fragment.append(part.text);
      continue;
    }
    const a = document.createElement('a');
    a.href = part.text;
    a.target = '_blank';
    // Written by people in chat: search engines are told so.
    a.rel = `${LINK_RELATIONS} ugc`;
    a.textContent = part.text;
    fragment.append(a);
  }
  return fragment;
}
