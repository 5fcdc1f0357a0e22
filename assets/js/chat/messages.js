// The message list of the conversation on screen: one item per message, built once per message and signature and
// kept by message identity; the list is reconciled in place (unwanted items out, missing ones in at their index),
// so the items of messages that stay keep their elements however fast lines arrive. Also the "New messages" line,
// the older-history control at the top and the scroll rules.
import { formatFull, formatTime, t } from '../i18n.js';
import { SERVER_BUFFER } from '../irc/client.js';
import { stripFormatting } from '../irc/message.js';
import { $, el } from '../ui/dom.js';
import { nickColor } from '../ui/nick-color.js';
import { linkedText } from '../ui/rich-text.js';
import { current } from './state.js';
import { nav } from './nav.js';
import { errorText } from './page.js';

/** @typedef {import('../irc/client.js').Buffer} Buffer */
/** @typedef {import('../irc/client.js').ChatMessage} ChatMessage */

const NEAR_BOTTOM = 80;
const NEAR_TOP = 40;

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
  /** frames in which the list was drawn (read by the page's tests and benchmarks) */
  renders: 0,
};

const list = () => $('messages');

/** Forces the next render to build the list afresh (a new client, the ignore list changed). */
export function resetMessages() {
  view.rendered = new WeakMap();
  view.renderedBuffer = null;
  view.pendingPrepend = null;
  list().replaceChildren();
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
  const stick = switched || isNearBottom();
  if (switched) {
    l.replaceChildren();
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
      const node = buildMessage(m, b);
      if (cached?.node.parentNode === l) cached.node.replaceWith(node);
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
  if (b.key !== SERVER_BUFFER && client.historyCap() && (wanted.length || b.loadingOlder)) wanted.unshift(historyControl(b));
  if (!wanted.length) {
    l.replaceChildren(el('li.empty', {}, emptyText(b)));
    view.renderedBuffer = null;
    return;
  }
  reconcile(l, wanted);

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

/**
 * Removes what is not wanted, then puts each wanted item at its index; items already in place are not touched.
 * @param {HTMLElement} parent @param {HTMLElement[]} wanted
 */
function reconcile(parent, wanted) {
  const keep = new Set(wanted);
  for (const child of [...parent.children]) if (!keep.has(/** @type {HTMLElement} */ (child))) child.remove();
  let at = parent.firstElementChild;
  for (const node of wanted) {
    if (at === node) {
      at = at.nextElementSibling;
    } else {
      parent.insertBefore(node, at);
    }
  }
}

/** For the page's tests and benchmarks: how many frames drew the list. */
export const renderCount = () => view.renders;
