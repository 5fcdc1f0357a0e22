// The message list: one cached row per message, the unread divider, the empty hint and the scrolling rule.
//
// The pane is drawn on every frame in which anything changed and a conversation holds up to 2000 messages, so rows
// are never rebuilt wholesale: each message's row is kept with the signature it was drawn from (delivery status and
// text) and drawn again only when that changes; the list then only moves, adds and removes the rows that differ.
//
// The usual frame in a live conversation adds a message at the end and, in a full one, drops the oldest. Such a frame
// is recognised from the message records compared by identity, and each kept message's signature is compared with the
// one its row was drawn from, kept beside it in plain arrays: no cache lookup per message, and only the rows that came,
// went or changed are touched. Anything else (another conversation, older history arriving, a new nickname, an unread
// divider to draw) takes the full pass.
//
// Rows sit in blocks of up to BLOCK_ROWS (plain containers the accessibility tree passes over), so that a new row and
// a dropped one cost the browser the style and layout of two blocks instead of a walk over 2000 siblings. Blocks out
// of view skip their rendering; the newest blocks never do, so that the list's end is measured exactly when the view
// follows it.
//
// Each day's first message follows a row naming the day. A frame in which a day begins at the end adds that row
// there; one in which the oldest day leaves the top takes the full pass, once a day at most.
import { stripFormatting } from '../../../../assets/js/irc/message.js';
import { S, ck } from './state.js';
import { $, el } from '../../../../assets/js/ui/dom.js';
import { formatTime, lang, t } from './text.js';
import { nickColor } from '../../../../assets/js/ui/nick-color.js';
import { richText } from '../../../../assets/js/ui/rich-text.js';

/**
 * @typedef {import('./state.js').Client} Client
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 * @typedef {import('../../../../assets/js/irc/client.js').ChatMessage} ChatMessage
 * @typedef {{ status: string | undefined, text: string | undefined, li: HTMLElement, time: string, nick: string,
 *   day: number }} CachedRow
 */

const NEAR_END_PX = 80;
export const BLOCK_ROWS = 64;
/** The newest blocks, always rendered: together they are taller than any window. */
const LIVE_BLOCKS = 2;

/** Keyed by the message record itself, so a message the client drops takes its row with it. */
/** @type {WeakMap<ChatMessage, CachedRow>} */
const rows = new WeakMap();
/** @type {{ text: string, li: HTMLElement | null }} */
const divider = { text: '', li: null };
/** The rows naming a day, by day (see dayOf). */
/** @type {Map<number, HTMLElement>} */
let dayRows = new Map();
/** The conversation the list holds, as a connection key. */
let shown = '';
/** The rows in the list, in their order, as last placed. */
/** @type {HTMLElement[]} */
let placed = [];
/**
 * What the list was last drawn from: the conversation's message records in order with the status, text, time and
 * day each row was drawn from, the nickname and unread divider they were drawn with, the message the divider stands
 * before, and how many are chat rather than system messages.
 * @typedef {{ messages: ChatMessage[], status: (string | undefined)[], text: (string | undefined)[], time: string[],
 *   day: number[], nick: string, unread: unknown, anchor: ChatMessage | null, chat: number }} Drawn
 */
/** @returns {Drawn} */
const nothingDrawn = () => ({ messages: [], status: [], text: [], time: [], day: [], nick: '', unread: undefined, anchor: null,
  chat: 0 });
let drawn = nothingDrawn();
/** Whether the list was near its end when the frame began, when noted before anything was written. */
/** @type {boolean | null} */
let nearEndNoted = null;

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

/**
 * @param {string} iso
 * @returns {number} the local calendar day of a time as one number (20261218), or -1 for a text that is no time
 */
function dayOf(iso) {
  const date = new Date(iso);
  const ms = date.getTime();
  return Number.isNaN(ms) ? -1 : date.getFullYear() * 10000 + date.getMonth() * 100 + date.getDate();
}

/** @type {{ lang: string, format: Intl.DateTimeFormat | null, days: Map<number, string> }} */
const dayNames = { lang: '', format: null, days: new Map() };

/** @param {number} day @returns {string} the day written out in the document's language ("Friday 18 December 2026") */
function dayText(day) {
  if (day < 0) return '';
  if (dayNames.lang !== lang || !dayNames.format) {
    Object.assign(dayNames, { lang, format: new Intl.DateTimeFormat(lang, { dateStyle: 'full' }), days: new Map() });
  }
  let text = dayNames.days.get(day);
  if (text === undefined) {
    const date = new Date(Math.floor(day / 10000), Math.floor(day / 100) % 100, day % 100);
    text = /** @type {Intl.DateTimeFormat} */ (dayNames.format).format(date);
    dayNames.days.set(day, text);
  }
  return text;
}

/**
 * The clock of a message; its whole date on hover, and for a screen reader instead of the bare clock. The style
 * sheet draws the clock with the date as its alternative text: a hidden text element in every row would cost each
 * new row a third more time.
 * @param {string} iso
 * @param {number} [day]
 */
function timeElement(iso, day = dayOf(iso)) {
  const clock = formatTime(iso);
  if (day < 0) return el('time', { datetime: iso, dataset: { clock, full: clock } });
  const full = t('app.time.full', { date: dayText(day), time: clock });
  return el('time', { datetime: iso, title: full, dataset: { clock, full } });
}

/**
 * The row naming a day: the one drawn before while its text holds. A day met twice in one pass (messages out of
 * time order) gets a second row, since an element has one place.
 * @param {number} day
 * @param {Set<HTMLElement>} [taken]  the rows this pass has placed
 */
function dayRow(day, taken) {
  const text = dayText(day);
  const kept = dayRows.get(day);
  if (kept && !taken?.has(kept) && kept.textContent === text) return kept;
  return el('li.day', {}, el('span', {}, text));
}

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
  // A nickname wider than its column is cut; the tooltip has it whole.
  const nickButton = el('button.nick', { type: 'button', tabindex: '-1', title: nick, dataset: { nick } },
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
  return rowOf(c, b, m).li;
}

/**
 * The cache entry of one message, made or drawn again when its signature changed.
 * @param {Client} c
 * @param {Buffer} b
 * @param {ChatMessage} m
 * @returns {CachedRow}
 */
function rowOf(c, b, m) {
  const myNick = c.state.nick;
  const cached = rows.get(m);
  // The signature is the delivery status and the text, compared part by part so that no string is built for each
  // of up to 2000 rows on every frame. Mention chips follow the user's nickname: after a nickname change, chat rows
  // are drawn again.
  if (cached && cached.status === m.status && cached.text === m.text && (m.system || cached.nick === myNick)) {
    if (cached.time !== m.time) {
      // The row stays; only its clock is set to the new time.
      cached.time = m.time;
      cached.day = dayOf(m.time);
      cached.li.firstElementChild?.replaceWith(timeElement(m.time, cached.day));
    }
    return cached;
  }
  const entry = { status: m.status, text: m.text, li: drawMessage(c, b, m), time: m.time, nick: myNick, day: dayOf(m.time) };
  rows.set(m, entry);
  return entry;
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

/** @returns {HTMLElement} an empty block of rows */
const newBlock = () => el('div.rows', { role: 'none' });

/** @param {HTMLElement} row */
function removeRow(row) {
  const block = row.parentElement;
  row.remove();
  if (block && !block.firstChild) block.remove();
}

/** @param {HTMLElement} list @param {HTMLElement} row */
function appendRow(list, row) {
  let block = /** @type {HTMLElement | null} */ (list.lastElementChild);
  if (!block || block.childElementCount >= BLOCK_ROWS) list.append(block = newBlock());
  block.append(row);
}

/**
 * The list's children become blocks holding `rows`, in one step.
 * @param {HTMLElement} list
 * @param {HTMLElement[]} rows
 */
export function layRows(list, rows) {
  /** @type {HTMLElement[]} */
  const blocks = [];
  for (let i = 0; i < rows.length; i += BLOCK_ROWS) {
    const block = newBlock();
    block.append(...rows.slice(i, i + BLOCK_ROWS));
    blocks.push(block);
  }
  list.replaceChildren(...blocks);
  placed = rows;
  // Laid from outside the render pass, the rows no longer follow `drawn`: the next frame takes the full pass.
  drawn = nothingDrawn();
  settleBlocks(list);
}

/** @param {HTMLElement} list  older blocks may skip rendering while out of view; the newest never do */
function settleBlocks(list) {
  const blocks = list.children;
  for (let i = 0; i < blocks.length; i++) {
    const settled = i < blocks.length - LIVE_BLOCKS;
    if (blocks[i].classList.contains('settled') !== settled) blocks[i].classList.toggle('settled', settled);
  }
}

/**
 * The common frames: nothing changed, or rows went at the top and new ones came at the end (a full conversation
 * that receives a message), or some rows were drawn again in place (a delivery status).
 * @param {HTMLElement} list
 * @param {HTMLElement[]} wanted
 * @returns {boolean} whether the list now holds `wanted`
 */
function placeQuickly(list, wanted) {
  const dropped = wanted.length ? placed.indexOf(wanted[0]) : -1;
  if (dropped >= 0 && placed.length - dropped <= wanted.length) {
    let same = true;
    for (let i = dropped; same && i < placed.length; i++) same = placed[i] === wanted[i - dropped];
    if (same) {
      for (let i = 0; i < dropped; i++) removeRow(placed[i]);
      for (let i = placed.length - dropped; i < wanted.length; i++) appendRow(list, wanted[i]);
      return true;
    }
  }
  if (placed.length !== wanted.length) return false;
  /** @type {number[]} */
  const redrawn = [];
  for (let i = 0; i < wanted.length; i++) {
    if (placed[i] === wanted[i]) continue;
    // A row drawn anew is not in the document yet; anything else is a move.
    if (wanted[i].isConnected) return false;
    redrawn.push(i);
  }
  for (const i of redrawn) placed[i].replaceWith(wanted[i]);
  return true;
}

/** @param {HTMLElement} list @returns {HTMLElement | null} */
function firstRow(list) {
  for (let block = list.firstElementChild; block; block = block.nextElementSibling) {
    if (block.firstElementChild) return /** @type {HTMLElement} */ (block.firstElementChild);
  }
  return null;
}

/** @param {HTMLElement} row @returns {HTMLElement | null} the row after it, in the next block when it is the last */
function nextRow(row) {
  if (row.nextElementSibling) return /** @type {HTMLElement} */ (row.nextElementSibling);
  for (let block = row.parentElement?.nextElementSibling; block; block = block.nextElementSibling) {
    if (block.firstElementChild) return /** @type {HTMLElement} */ (block.firstElementChild);
  }
  return null;
}

/**
 * Makes the list's rows exactly `wanted`, touching only the rows that differ: rows that went are removed first, so
 * that a message dropped at the top does not shift every other row. Blocks left empty go; blocks grown past twice
 * their size (older history arriving at the top) are split.
 * @param {HTMLElement} list
 * @param {HTMLElement[]} wanted
 */
function placeRows(list, wanted) {
  if (!placeQuickly(list, wanted)) {
    const keep = new Set(wanted);
    for (const row of placed) if (!keep.has(row)) removeRow(row);
    let at = firstRow(list);
    for (const row of wanted) {
      if (row === at) at = nextRow(at);
      else if (at) at.before(row);
      else appendRow(list, row);
    }
    for (const block of [...list.children]) {
      if (!block.firstChild) block.remove();
      while (block.childElementCount > 2 * BLOCK_ROWS) {
        const part = newBlock();
        part.append(...[...block.children].slice(0, BLOCK_ROWS));
        block.before(part);
      }
    }
  }
  placed = wanted;
  settleBlocks(list);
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

/** @param {HTMLElement} scroller */
const isNearEnd = (scroller) => scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < NEAR_END_PX;

/**
 * Notes where the list stands before a frame writes anything, so that reading it costs no layout of the frame's
 * own changes.
 */
export function noteScroll() {
  nearEndNoted = isNearEnd(/** @type {HTMLElement} */ ($('messages').parentElement));
}

/**
 * The full pass: every message's row, the divider before the first unread message, then the list made to match.
 * @param {Client} c
 * @param {Buffer} b
 * @param {HTMLElement} list
 * @param {string} conversation
 * @param {{ time: string, count: number } | undefined} unread
 */
function drawAll(c, b, list, conversation, unread) {
  const next = nothingDrawn();
  /** @type {HTMLElement[]} */
  const wanted = [];
  /** @type {Set<HTMLElement>} */
  const taken = new Set();
  /** @type {Map<number, HTMLElement>} */
  const days = new Map();
  let day = -1;
  for (const m of b.messages) {
    const row = rowOf(c, b, m);
    if (row.day !== day && row.day >= 0) {
      const li = dayRow(row.day, taken);
      taken.add(li);
      if (!days.has(row.day)) days.set(row.day, li);
      wanted.push(li);
    }
    day = row.day;
    if (unread && !next.anchor && !m.system && !m.self && m.time >= unread.time) {
      next.anchor = m;
      wanted.push(dividerRow(unread.count));
    }
    if (!m.system) next.chat += 1;
    wanted.push(row.li);
    noteDrawn(next, m, row.day);
  }
  dayRows = days;
  if (conversation !== shown) {
    shown = conversation;
    quietSwitch(list);
    layRows(list, wanted);
  } else {
    placeRows(list, wanted);
  }
  next.nick = c.state.nick;
  next.unread = unread;
  drawn = next;
}

/** @param {Drawn} d @param {ChatMessage} m @param {number} day */
function noteDrawn(d, m, day) {
  d.messages.push(m);
  d.status.push(m.status);
  d.text.push(m.text);
  d.time.push(m.time);
  d.day.push(day);
}

/**
 * The frame in which messages only went at the top and came at the end, and some may have changed in place: done
 * here, touching just those rows.
 * @param {Client} c
 * @param {Buffer} b
 * @param {HTMLElement} list
 * @param {unknown} unread
 * @returns {boolean} false, having changed nothing, when the frame is not of that kind
 */
function followOn(c, b, list, unread) {
  const old = drawn.messages;
  const now = b.messages;
  if (!now.length || c.state.nick !== drawn.nick || unread !== drawn.unread) return false;
  const dropped = old.indexOf(now[0]);
  if (dropped < 0) return false;
  const kept = old.length - dropped;
  if (now.length < kept) return false;
  for (let i = 0; i < kept; i++) if (now[i] !== old[dropped + i]) return false;
  // The divider keeps its place while its message stays; one still to be drawn needs the full pass.
  if (unread && (!drawn.anchor || old.indexOf(drawn.anchor) < dropped)) return false;

  const { status, text, time, day } = drawn;
  // The row naming the oldest day stays on top while that day does.
  for (let i = 1; i <= dropped; i++) if (day[i] !== day[0]) return false;
  /** @type {number[]} */
  const changed = [];
  for (let i = dropped; i < old.length; i++) {
    const m = old[i];
    if (m.status === status[i] && m.text === text[i] && m.time === time[i]) continue;
    if (m.time !== time[i] && dayOf(m.time) !== day[i]) return false;
    changed.push(i - dropped);
  }
  /** @type {CachedRow[]} */
  const added = [];
  let last = day[old.length - 1];
  for (let i = kept; i < now.length; i++) {
    const row = rowOf(c, b, now[i]);
    // A day already shown further up (messages out of time order) is for the full pass.
    if (row.day !== last && row.day >= 0 && dayRows.get(row.day)?.isConnected) return false;
    last = row.day;
    added.push(row);
  }

  const blocks = list.childElementCount;
  // With the divider after them, the dropped messages' rows are the first ones placed after the day's row.
  const top = placed[0]?.classList.contains('day') ? 1 : 0;
  for (let i = 0; i < dropped; i++) {
    removeRow(placed[top + i]);
    if (!old[i].system) drawn.chat -= 1;
  }
  placed.splice(top, dropped);
  for (const column of [old, status, text, time, day]) column.splice(0, dropped);
  for (const i of changed) {
    const m = old[i];
    const before = rows.get(m)?.li;
    const li = messageLi(c, b, m);
    if (before && li !== before) {
      before.replaceWith(li);
      placed[placed.indexOf(before)] = li;
    }
    status[i] = m.status;
    text[i] = m.text;
    time[i] = m.time;
  }
  last = day[day.length - 1];
  added.forEach((row, k) => {
    const m = now[kept + k];
    if (row.day !== last && row.day >= 0) {
      const li = dayRow(row.day);
      dayRows.set(row.day, li);
      appendRow(list, li);
      placed.push(li);
    }
    last = row.day;
    appendRow(list, row.li);
    placed.push(row.li);
    if (!m.system) drawn.chat += 1;
    noteDrawn(drawn, m, row.day);
  });
  if (list.childElementCount !== blocks || dropped) settleBlocks(list);
  return true;
}

/** @param {Client} c @param {Buffer} b */
export function renderMessages(c, b) {
  const list = $('messages');
  const scroller = /** @type {HTMLElement} */ (list.parentElement);
  const nearEnd = nearEndNoted ?? isNearEnd(scroller);
  nearEndNoted = null;
  const conversation = ck(c.netId ?? '', b.key);
  const unread = S.dividers.get(conversation);
  if (conversation !== shown || !followOn(c, b, list, unread)) drawAll(c, b, list, conversation, unread);

  // A room that refused the join or removed the user says so above the list; an invitation to say hi there is
  // not true.
  const onlySystem = drawn.chat === 0 && !(b.kind === 'channel' && b.error);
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
  placed = [];
  drawn = nothingDrawn();
  dayRows = new Map();
  nearEndNoted = null;
  shown = '';
}
