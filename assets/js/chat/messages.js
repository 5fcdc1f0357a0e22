// The message list of the conversation on screen: one item per message, built once per message and signature and
// kept by message identity; the list is reconciled in place (unwanted items out, missing ones in at their index),
// so the items of messages that stay keep their elements however fast lines arrive. Also the "New messages" line,
// the older-history control at the top and the scroll rules.
//
// A room keeps up to 2000 messages and, when busy, gets one on every frame while its oldest goes. Items therefore sit
// in blocks of up to BLOCK_ROWS (plain containers the accessibility tree passes over): a new item and a dropped one
// cost the browser the style and layout of two blocks instead of a walk over 2000 siblings, and blocks out of view
// skip their rendering. A block skips only once it has been laid out whole and left alone for a frame, so that the
// size it stands for is its real one and the scroll offsets computed here stay exact; the newest blocks never skip,
// so that the list's end is measured exactly when the view follows it.
import { formatFull, formatTime, t } from '../i18n.js';
import { SERVER_BUFFER } from '../irc/client.js';
import { stripFormatting } from '../irc/message.js';
import { $, el } from '../ui/dom.js';
import { nickColor } from '../ui/nick-color.js';
import { linkedText } from '../ui/rich-text.js';
import { current } from './state.js';
import { nav } from './nav.js';
import { errorText } from './page.js';
import { scheduleRender } from './schedule.js';

/** @typedef {import('../irc/client.js').Buffer} Buffer */
/** @typedef {import('../irc/client.js').ChatMessage} ChatMessage */

const NEAR_BOTTOM = 80;
const NEAR_TOP = 40;
const BLOCK_ROWS = 64;
/** The newest blocks, always rendered: together they are taller than any window. */
const LIVE_BLOCKS = 2;

/**
 * @typedef {object} MessageHooks  what the items' buttons open; the dialogs are set by the entry module
 * @property {(b: Buffer, nick: string) => void} openMember
 * @property {(target: { nick: string, context: string, msgid: string, excerpt: string }) => void} openReport
 */

/** @type {MessageHooks} */
export const hooks = { openMember: () => {}, openReport: () => {} };

const view = {
  /** @type {WeakMap<ChatMessage, { node: HTMLElement, status: string | undefined, time: string, text: string | undefined }>} */
  rendered: new WeakMap(),
  /** @type {Buffer | null} */
  renderedBuffer: null,
  /** @type {Buffer | null} the conversation whose older history is being inserted */
  pendingPrepend: null,
  ignoredSignature: '',
  divider: /** @type {HTMLElement | null} */ (null),
  history: /** @type {HTMLElement | null} */ (null),
  historyState: '',
  /** @type {HTMLElement[]} the items in the blocks, in their order, as last placed */
  placed: [],
  /** @type {Set<Element>} blocks changed in this frame */
  touched: new Set(),
  listWidth: 0,
  /** frames in which the list was drawn (read by the page's tests and benchmarks) */
  renders: 0,
};

const list = () => $('messages');

/** Forces the next render to build the list afresh (a new client, the ignore list changed). */
export function resetMessages() {
  view.rendered = new WeakMap();
  view.renderedBuffer = null;
  view.pendingPrepend = null;
  clearList();
}

/** @param {...HTMLElement} items  what the list holds instead of blocks of items */
function clearList(...items) {
  list().replaceChildren(...items);
  view.placed = [];
  view.touched.clear();
}

export function isNearBottom() {
  const l = list();
  return l.scrollHeight - l.scrollTop - l.clientHeight < NEAR_BOTTOM;
}

/** @param {boolean} [force] */
export function scrollToBottom(force = false) {
  const l = list();
  if (force || isNearBottom()) l.scrollTop = l.scrollHeight;
  $('jump-btn').hidden = isNearBottom();
}

/** Asks the client for an older page of the conversation on screen. */
export function requestOlder() {
  const client = current.client;
  const key = client?.activeKey;
  if (!client || key === null || key === undefined) return;
  if (client.loadOlder(key)) view.pendingPrepend = client.state.buffers.get(key) ?? null;
}

export function onListScroll() {
  $('jump-btn').hidden = isNearBottom();
  if (list().scrollTop < NEAR_TOP) requestOlder();
}

/**
 * The line of a system message or event.
 * @param {ChatMessage} m
 */
function systemText(m) {
  const plain = (/** @type {string | undefined} */ s) => stripFormatting(s ?? '');
  const nick = m.nick ?? '';
  switch (m.type) {
    case 'join': return t('event.join', { nick });
    case 'part': return m.text ? t('event.partReason', { nick, text: plain(m.text) }) : t('event.part', { nick });
    case 'quit': return m.text ? t('event.quitReason', { nick, text: plain(m.text) }) : t('event.quit', { nick });
    case 'kick': return m.text ? t('event.kickReason', { nick, by: m.by ?? '', text: plain(m.text) }) : t('event.kick', { nick, by: m.by ?? '' });
    case 'nick': return t('event.nick', { nick, newNick: m.newNick ?? '' });
    case 'topic': return m.text ? t('event.topic', { nick, text: plain(m.text) }) : t('event.topicCleared', { nick });
    case 'mode': return t('event.mode', { nick, text: plain(m.text) });
    case 'invite': return t('chat.invited', { nick, channel: m.channel ?? '' });
    case 'invited': return t('event.invited', { nick, target: m.target ?? '' });
    case 'service': return `${nick}: ${plain(m.text)}`;
    case 'error': return m.key ? errorText({ key: m.key, params: m.params, text: m.text }) : plain(m.text);
    default: return plain(m.text);
  }
}

/**
 * @param {ChatMessage} m
 * @param {Buffer} b
 * @returns {HTMLElement}
 */
function buildMessage(m, b) {
  const client = /** @type {import('../irc/client.js').IrcClient} */ (current.client);
  const system = Boolean(m.system) || m.type === 'event';
  const item = el('li.msg', { dataset: { type: m.type } });
  if (m.self) item.classList.add('own');
  if (m.status) item.dataset.status = m.status;
  if (system) item.classList.add('system');
  item.append(el('time', { datetime: m.time, title: formatFull(m.time) }, formatTime(m.time)));
  if (system) {
    item.append(el('span.text', {}, systemText(m)));
    return item;
  }
  const nick = m.nick ?? '';
  const who = el('button.nick', { type: 'button', onclick: () => hooks.openMember(b, nick) }, m.type === 'action' ? `* ${nick}` : nick);
  who.style.color = nickColor(nick);
  const text = el('span.text');
  text.append(linkedText(m.text ?? ''));
  item.append(who, ' ', text);
  if (!m.self && m.msgid && b.key !== SERVER_BUFFER) {
    const msgid = m.msgid;
    item.append(el('button.report', {
      type: 'button', title: t('report.thisMessage'), 'aria-label': t('report.messageFrom', { nick }),
      onclick: () => hooks.openReport({ nick, context: b.name, msgid, excerpt: m.text ?? '' }),
    }, t('report.short')));
  }
  if (m.self && m.status && m.status !== 'confirmed') item.append(deliveryState(m, b));
  if (!m.self && client.mentionsMe(m.text ?? '')) item.classList.add('mention');
  return item;
}

/**
 * @param {ChatMessage} m
 * @param {Buffer} b
 */
function deliveryState(m, b) {
  const key = { pending: 'msg.pending', sent: 'msg.sent', unknown: 'msg.unknown', failed: 'msg.failed' }[/** @type {string} */ (m.status)];
  const state = el('span.delivery', {}, t(key ?? 'msg.unknown'));
  if (m.status === 'failed') {
    const reason = m.reason ? t(m.reason, { nick: b.name }) : '';
    state.title = reason && reason !== m.reason ? reason : (m.reasonText ?? '');
  }
  if (m.status !== 'failed' && m.status !== 'unknown') return state;
  const again = el('button.link-button', {
    type: 'button',
    onclick: () => {
      const client = current.client;
      if (!client) return;
      if (m.status === 'unknown' && !confirm(t('msg.sendAgainConfirm'))) return;
      client.sendMessage(b.name, m.text ?? '', { action: m.type === 'action' });
    },
  }, t('msg.sendAgain'));
  return el('span.delivery-wrap', {}, state, ' ', again);
}

/** @param {Buffer} b */
function emptyText(b) {
  if (b.key === SERVER_BUFFER) return t('chat.empty.server');
  if (b.kind === 'dm') return t('chat.empty.dm');
  if (!b.joined) return t('chat.empty.notJoined');
  const isPrivate = b.modes.has('i') || b.modes.has('s');
  return t(b.registered && !isPrivate ? 'chat.empty.room' : 'chat.empty.sinceJoin');
}

/** @param {Buffer} b */
function historyControl(b) {
  const state = b.loadingOlder ? 'loading' : b.historyExhausted ? 'start' : 'more';
  view.history ??= el('li.history-control');
  if (state !== view.historyState) {
    view.historyState = state;
    view.history.replaceChildren(state === 'more'
      ? el('button.link-button', { type: 'button', onclick: requestOlder }, t('history.loadOlder'))
      : t(state === 'loading' ? 'history.loading' : 'history.start'));
  }
  return view.history;
}

/**
 * Draws the conversation on screen.
 * @param {Buffer} b
 */
export function renderMessages(b) {
  const client = /** @type {import('../irc/client.js').IrcClient} */ (current.client);
  const l = list();
  view.renders++;
  const ignoredSignature = [...client.ignored].join(' ');
  if (ignoredSignature !== view.ignoredSignature) {
    view.ignoredSignature = ignoredSignature;
    view.rendered = new WeakMap();
    view.renderedBuffer = null;
  }
  const switched = view.renderedBuffer !== b;
  // Read before anything is written, so that it costs no layout of the frame's own changes.
  const width = l.clientWidth;
  const stick = switched || isNearBottom();
  watchWidth(l);
  if (switched) {
    clearList();
    view.renderedBuffer = b;
    if (view.pendingPrepend !== b) view.pendingPrepend = null;
  }
  const extending = view.pendingPrepend === b;
  const oldHeight = l.scrollHeight;
  const oldTop = l.scrollTop;
  // The first message already shown measures the growth exactly, where the scroll height is rounded.
  const anchor = extending ? l.querySelector('.msg') : null;
  const anchorTop = anchor ? anchor.getBoundingClientRect().top : 0;

  /** @type {HTMLElement[]} */
  const wanted = [];
  const dividerAt = nav.dividers.has(b) ? (nav.dividers.get(b) ?? '') : null;
  let dividerPlaced = false;
  const ignoring = client.ignored.size > 0;
  for (const m of b.messages) {
    const system = Boolean(m.system) || m.type === 'event';
    if (ignoring && !system && !m.self && client.ignored.has(client.fold(m.nick ?? ''))) continue;
    let cached = view.rendered.get(m);
    // The signature: a message is drawn again only when its delivery state, time or text changed.
    if (!cached || cached.status !== m.status || cached.time !== m.time || cached.text !== m.text) {
      // A new element: the placement below puts it where the old one stood.
      const node = buildMessage(m, b);
      cached = { node, status: m.status, time: m.time, text: m.text };
      view.rendered.set(m, cached);
    }
    if (dividerAt !== null && !dividerPlaced && !m.self && !system && m.time > dividerAt) {
      view.divider ??= el('li.divider', { role: 'separator' }, el('span', {}, t('chat.newMessages')));
      wanted.push(view.divider);
      dividerPlaced = true;
    }
    wanted.push(cached.node);
  }
  const history = b.key !== SERVER_BUFFER && client.historyCap() && (wanted.length || b.loadingOlder) ? historyControl(b) : null;
  if (!wanted.length && !history) {
    clearList(el('li.empty', {}, emptyText(b)));
    view.renderedBuffer = null;
    return;
  }
  if (l.firstElementChild?.classList.contains('empty')) l.firstElementChild.remove();
  if (history) {
    if (l.firstElementChild !== history) l.prepend(history);
  } else {
    view.history?.remove();
  }
  placeRows(l, wanted, width);

  if (extending) {
    const growth = anchor?.isConnected ? anchor.getBoundingClientRect().top - anchorTop : l.scrollHeight - oldHeight;
    l.scrollTop = oldTop + growth;
    if (!b.loadingOlder) view.pendingPrepend = null;
    $('jump-btn').hidden = isNearBottom();
  } else if (switched && dividerPlaced && view.divider) {
    l.scrollTop += view.divider.getBoundingClientRect().top - l.getBoundingClientRect().top - l.clientHeight / 2;
    $('jump-btn').hidden = isNearBottom();
  } else if (stick) {
    scrollToBottom(true);
  } else {
    $('jump-btn').hidden = false;
  }
}

/** @type {ResizeObserver | null} */
let widthWatch = null;

/**
 * A new width draws the list again, so that the blocks skipping their rendering are laid out at the new width.
 * @param {HTMLElement} l
 */
function watchWidth(l) {
  if (widthWatch) return;
  widthWatch = new ResizeObserver(() => {
    if (l.clientWidth !== view.listWidth) scheduleRender();
  });
  widthWatch.observe(l);
}

/** @returns {HTMLElement} an empty block of items */
const newBlock = () => el('div.rows', { role: 'none' });

/** @param {HTMLElement} item */
function removeItem(item) {
  const block = /** @type {HTMLElement} */ (item.parentElement);
  item.remove();
  if (block.firstChild) view.touched.add(block);
  else block.remove();
}

/**
 * Adds an item at the end, in a new block when the last one is full; never right after the "New messages" line,
 * which stays next to the message it stands before.
 * @param {HTMLElement} l @param {HTMLElement} item
 */
function appendItem(l, item) {
  let block = /** @type {HTMLElement | null} */ (l.lastElementChild);
  if (!block?.classList.contains('rows') ||
    (block.childElementCount >= BLOCK_ROWS && block.lastElementChild !== view.divider)) l.append(block = newBlock());
  block.append(item);
  view.touched.add(block);
}

/** @param {HTMLElement} l @returns {HTMLElement | null} the first item of the blocks */
function firstItem(l) {
  for (let block = l.firstElementChild; block; block = block.nextElementSibling) {
    if (block.classList.contains('rows') && block.firstElementChild) return /** @type {HTMLElement} */ (block.firstElementChild);
  }
  return null;
}

/** @param {HTMLElement} item @returns {HTMLElement | null} the item after it, in the next block when it is the last */
function nextItem(item) {
  if (item.nextElementSibling) return /** @type {HTMLElement} */ (item.nextElementSibling);
  for (let block = item.parentElement?.nextElementSibling; block; block = block.nextElementSibling) {
    if (block.firstElementChild) return /** @type {HTMLElement} */ (block.firstElementChild);
  }
  return null;
}

/**
 * The common frames, done without a walk over the list: items went at the top and new ones came at the end (a full
 * room that receives a message), or some items were drawn anew in place (a delivery state).
 * @param {HTMLElement} l @param {HTMLElement[]} wanted
 * @returns {boolean} whether the list now holds `wanted`
 */
function placeQuickly(l, wanted) {
  const placed = view.placed;
  const dropped = wanted.length ? placed.indexOf(wanted[0]) : -1;
  if (dropped >= 0 && placed.length - dropped <= wanted.length) {
    let same = true;
    for (let i = dropped; same && i < placed.length; i++) same = placed[i] === wanted[i - dropped];
    if (same) {
      for (let i = 0; i < dropped; i++) removeItem(placed[i]);
      for (let i = placed.length - dropped; i < wanted.length; i++) appendItem(l, wanted[i]);
      return true;
    }
  }
  if (placed.length !== wanted.length) return false;
  /** @type {number[]} */
  const redrawn = [];
  for (let i = 0; i < wanted.length; i++) {
    if (placed[i] === wanted[i]) continue;
    // An item drawn anew is not in the document yet; anything else is a move.
    if (wanted[i].isConnected) return false;
    redrawn.push(i);
  }
  for (const i of redrawn) {
    view.touched.add(/** @type {HTMLElement} */ (placed[i].parentElement));
    placed[i].replaceWith(wanted[i]);
  }
  return true;
}

/**
 * Makes the blocks hold exactly `wanted`, in this order: items not wanted go first, then each wanted item is put at
 * its index; items already in place are not touched. Blocks left empty go; blocks grown past twice their size
 * (older history arriving at the top) are split.
 * @param {HTMLElement} l @param {HTMLElement[]} wanted @param {number} width
 */
function placeRows(l, wanted, width) {
  if (!placeQuickly(l, wanted)) {
    const keep = new Set(wanted);
    for (const item of view.placed) if (!keep.has(item)) removeItem(item);
    let at = firstItem(l);
    for (const item of wanted) {
      if (item === at) {
        at = nextItem(at);
      } else if (at) {
        at.before(item);
        view.touched.add(/** @type {HTMLElement} */ (at.parentElement));
      } else {
        appendItem(l, item);
      }
    }
    for (const block of l.querySelectorAll(':scope > .rows')) {
      if (!block.firstChild) block.remove();
      while (block.childElementCount > 2 * BLOCK_ROWS) {
        const part = newBlock();
        // Never between the "New messages" line and its message.
        const cut = block.children[BLOCK_ROWS - 1] === view.divider ? BLOCK_ROWS + 1 : BLOCK_ROWS;
        part.append(...[...block.children].slice(0, cut));
        block.before(part);
        view.touched.add(part);
      }
    }
  }
  view.placed = wanted;
  settleBlocks(l, width);
}

/**
 * Lets the older blocks skip their rendering while out of view. A block changed in this frame does not, so that it
 * is laid out whole once more and the size it stands for while skipping is its real one; every block is laid out
 * again when the list's width changed (its items wrap anew) or while the list is not shown.
 * @param {HTMLElement} l @param {number} width  the list's width when the frame began
 */
function settleBlocks(l, width) {
  const relaid = width !== view.listWidth || width === 0;
  view.listWidth = width;
  const blocks = l.children;
  const live = blocks.length - LIVE_BLOCKS;
  for (let i = 0; i < blocks.length; i++) {
    const block = blocks[i];
    const settled = i < live && !relaid && !view.touched.has(block);
    if (block.classList.contains('settled') !== settled && block.classList.contains('rows')) block.classList.toggle('settled', settled);
  }
  view.touched.clear();
}

/** For the page's tests and benchmarks: how many frames drew the list. */
export const renderCount = () => view.renders;
