// The message list: one cached row per message, the unread divider, the empty hint and the scrolling rule.
//
// The pane is drawn on every frame in which anything changed and a conversation holds up to 2000 messages, so rows
// are never rebuilt wholesale: each message's row is kept with the signature it was drawn from (delivery status and
// text) and drawn again only when that changes; the list then only moves, adds and removes the rows that differ.
import { stripFormatting } from '../../../../assets/js/irc/message.js';
import { S, ck } from './state.js';
import { $, el } from './dom.js';
import { formatTime, t } from './text.js';
import { nickColor } from './nick-color.js';
import { richText } from './rich-text.js';

/**
 * @typedef {import('./state.js').Client} Client
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 * @typedef {import('../../../../assets/js/irc/client.js').ChatMessage} ChatMessage
 * @typedef {{ status: string | undefined, text: string | undefined, li: HTMLElement, time: string, nick: string }} CachedRow
 */

const NEAR_END_PX = 80;

/** Keyed by the message record itself, so a message the client drops takes its row with it. */
/** @type {WeakMap<ChatMessage, CachedRow>} */
const rows = new WeakMap();
/** @type {{ text: string, li: HTMLElement | null }} */
const divider = { text: '', li: null };
/** The conversation the list holds, as a connection key. */
let shown = '';

/** @param {ChatMessage} m @returns {string} the text of one system message */
export function systemText(m) {
  const text = stripFormatting(m.text ?? '');
  const reason = text ? ` (${text})` : '';
  const nick = m.nick ?? '';
  switch (m.type) {
    case 'join': return t('app.sys.join', { nick });
    case 'part': return t('app.sys.part', { nick }) + reason;
    case 'quit': return t('app.sys.quit', { nick }) + reason;
    case 'kick': return t('app.sys.kick', { nick, by: m.by ?? '' }) + reason;
    case 'nick': return t('app.sys.nick', { nick, other: m.newNick ?? '' });
    case 'topic': return t('app.sys.topic', { nick, topic: text });
    case 'mode': return t('app.sys.mode', { nick, modes: m.text ?? '' });
    case 'invite': case 'invited': return t('app.sys.invite', { nick, other: m.channel || m.target || '' });
    case 'service': return `${nick}: ${text}`;
    case 'error': return m.key ? t(m.key, m.params) : m.text ?? '';
    default: return text;
  }
}

/** @param {string} iso */
const timeElement = (iso) => el('time', { datetime: iso }, formatTime(iso));

/**
 * Draws the row of one message, without the cache.
 * @param {Client} c
 * @param {Buffer} b
 * @param {ChatMessage} m
 * @returns {HTMLElement}
 */
export function drawMessage(c, b, m) {
  if (m.system) return el('li.msg.sys', {}, timeElement(m.time), el('span.text', {}, systemText(m)));
  const nick = m.nick ?? '';
  // Out of the Tab order: a long conversation would otherwise put thousands of stops between the header and the
  // composer. The members column and "/msg" offer the same for the keyboard.
  const nickButton = el('button.nick', { type: 'button', tabindex: '-1', dataset: { nick } },
    m.type === 'action' ? `* ${nick}` : nick);
  nickButton.style.color = nickColor(nick || '?');
  const text = el('span.text', {});
  text.append(richText(m.text ?? '', c.state.nick));
  const row = el('li.msg', {}, timeElement(m.time), nickButton, text);
  if (m.type === 'action') row.classList.add('action');
  if (m.self && m.status) row.classList.add(m.status);
  if (m.self && m.status === 'failed' && m.reason) row.title = t(m.reason, { nick: b.name });
  return row;
}

/**
 * The row of one message: the cached one while its signature holds.
 * @param {Client} c
 * @param {Buffer} b
 * @param {ChatMessage} m
 * @returns {HTMLElement}
 */
export function messageLi(c, b, m) {
  const myNick = c.state.nick;
  const cached = rows.get(m);
  // The signature is the delivery status and the text, compared part by part so that no string is built for each
  // of up to 2000 rows on every frame. Mention chips follow the user's nickname: after a nickname change, chat rows
  // are drawn again.
  if (cached && cached.status === m.status && cached.text === m.text && (m.system || cached.nick === myNick)) {
    if (cached.time !== m.time) {
      // The row stays; only its clock is set to the new time.
      cached.time = m.time;
      cached.li.firstElementChild?.replaceWith(timeElement(m.time));
    }
    return cached.li;
  }
  const li = drawMessage(c, b, m);
  rows.set(m, { status: m.status, text: m.text, li, time: m.time, nick: myNick });
  return li;
}

/** @param {number} count @returns {HTMLElement} the divider row, kept while its text holds */
function dividerRow(count) {
  const text = count === 1 ? t('app.unread.one') : t('app.unread', { count });
  if (!divider.li || divider.text !== text) {
    // A separator's content is not read out: the label carries the text.
    divider.li = el('li.divider', { role: 'separator', 'aria-label': text }, el('span', { 'aria-hidden': 'true' }, text));
    divider.text = text;
  }
  return divider.li;
}

/**
 * Makes the list's children exactly `wanted`, touching only the rows that differ: rows that went are removed
 * first, so that a message dropped at the top does not shift every other row.
 * @param {HTMLElement} list
 * @param {HTMLElement[]} wanted
 */
function placeRows(list, wanted) {
  const keep = new Set(wanted);
  for (let node = list.firstElementChild; node;) {
    const next = node.nextElementSibling;
    if (!keep.has(/** @type {HTMLElement} */ (node))) node.remove();
    node = next;
  }
  let at = list.firstElementChild;
  for (const row of wanted) {
    if (row === at) at = at.nextElementSibling;
    else list.insertBefore(row, at);
  }
}

/**
 * Switching conversations replaces the whole list: the log stays quiet for that frame, so a screen reader
 * announces new messages, not a conversation's history.
 * @param {HTMLElement} list
 */
function quietSwitch(list) {
  list.setAttribute('aria-live', 'off');
  requestAnimationFrame(() => requestAnimationFrame(() => list.setAttribute('aria-live', 'polite')));
}

/** @param {Client} c @param {Buffer} b */
export function renderMessages(c, b) {
  const list = $('messages');
  const scroller = /** @type {HTMLElement} */ (list.parentElement);
  const nearEnd = scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < NEAR_END_PX;
  const conversation = ck(c.netId ?? '', b.key);
  const unread = S.dividers.get(conversation);
  let dividerDrawn = false;
  let onlySystem = true;
  /** @type {HTMLElement[]} */
  const wanted = [];
  for (const m of b.messages) {
    if (unread && !dividerDrawn && !m.system && !m.self && m.time >= unread.time) {
      dividerDrawn = true;
      wanted.push(dividerRow(unread.count));
    }
    if (!m.system) onlySystem = false;
    wanted.push(messageLi(c, b, m));
  }
  if (conversation !== shown) {
    shown = conversation;
    quietSwitch(list);
  }
  placeRows(list, wanted);

  const empty = $('empty');
  if (empty.hidden !== !onlySystem) empty.hidden = !onlySystem;
  if (onlySystem) {
    const hint = t(b.kind === 'dm' ? 'app.empty.dm' : b.kind === 'server' ? 'app.empty.server' : 'app.empty.room');
    if (empty.textContent !== hint) empty.textContent = hint;
  }
  if (nearEnd || S.scrollDown) scroller.scrollTop = scroller.scrollHeight;
  S.scrollDown = false;
}

/** Nothing is shown: the next conversation starts from an empty list. */
export function clearMessages() {
  $('messages').replaceChildren();
  shown = '';
}
