// The narrow window's two list screens: every conversation across networks (Chats) and the network list.
import { stripFormatting } from '../../../../assets/js/irc/message.js';
import { S } from './state.js';
import { $, drawKeyed, el } from '../../../../assets/js/ui/dom.js';
import { icon } from './icons.js';
import { formatTime, lang, t } from './text.js';
import { connectNetwork, disconnectNetwork, offlineText, statusOf } from './connections.js';
import { activate, conversationsOf } from './navigation.js';
import { openNetForm } from './netform.js';
import { nickColor } from '../../../../assets/js/ui/nick-color.js';
import { schedule } from './schedule.js';
import { ownNick, unreadBadge } from './sidebar.js';

/**
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 * @typedef {import('../../../../assets/js/irc/client.js').ChatMessage} ChatMessage
 */

/** @param {Buffer} b @returns {ChatMessage | null} the last message that is not a system message */
export function lastMessage(b) {
  for (let i = b.messages.length - 1; i >= 0; i -= 1) if (!b.messages[i].system) return b.messages[i];
  return null;
}

/** @param {Date} d */
const dayOf = (d) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

/** @param {string | null | undefined} time @returns {string} clock time today, "Yesterday", else day and month */
export function timeLabel(time) {
  if (!time) return '';
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  const now = new Date();
  if (dayOf(date) === dayOf(now)) return formatTime(time);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (dayOf(date) === dayOf(yesterday)) return t('app.time.yesterday');
  return new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'short' }).format(date);
}

function renderChips() {
  const chip = (/** @type {string} */ value, /** @type {string} */ label) => ({
    key: value,
    signature: `${label}\n${S.filter === value}`,
    draw: () => el('button.chip', {
      type: 'button',
      className: S.filter === value ? 'active' : null,
      'aria-pressed': String(S.filter === value),
      onclick: () => {
        S.filter = value;
        schedule();
      },
    }, label),
  });
  drawKeyed($('chips'), [chip('all', t('app.chips.all')), ...S.networks.map((n) => chip(n.id, n.name))]);
}

export function renderChats() {
  renderChips();
  /** @type {{ n: import('../networks.js').Network, c: import('./state.js').Client, b: Buffer, last: ChatMessage | null }[]} */
  const rows = [];
  for (const n of S.networks) {
    if (S.filter !== 'all' && S.filter !== n.id) continue;
    const c = S.clients.get(n.id);
    if (!c) continue;
    for (const b of conversationsOf(c)) rows.push({ n, c, b, last: lastMessage(b) });
  }
  // Newest first; a stable sort keeps network and buffer order among equal times.
  rows.sort((x, y) => {
    const a = x.last?.time ?? '';
    const b = y.last?.time ?? '';
    return a === b ? 0 : a < b ? 1 : -1;
  });
  if (rows.length === 0) {
    // The hint's command has no composer here: while a network is connected, a button finds and joins a room
    // (bound with the window's controls). Drawn again only when it changes, so the button keeps the keyboard.
    const joinable = [...S.clients.values()].some((c) => c.state.status === 'connected');
    const list = $('chat-list');
    const signature = `${t('app.empty.noChats')}\n${joinable}`;
    if (list.dataset.empty === signature && list.firstElementChild?.classList.contains('list-hint')) return;
    list.dataset.empty = signature;
    const parts = [el('p.hint.list-hint', {}, t('app.empty.noChats'))];
    if (joinable) parts.push(el('button.primary.small.list-action', { type: 'button' }, t('app.plus.join')));
    list.replaceChildren(...parts);
    return;
  }
  delete $('chat-list').dataset.empty;
  drawKeyed($('chat-list'), rows.map(({ n, b, last }) => {
    const dm = b.kind === 'dm';
    let preview = dm ? t('app.chats.dm') : '';
    if (last) preview = `${last.self ? t('app.you') : last.nick ?? ''}: ${stripFormatting(last.text ?? '')}`;
    const time = timeLabel(last?.time);
    const where = dm ? t('app.chats.dmOn', { network: n.name }) : n.name;
    const draw = () => el('button.chat-row', { type: 'button', dataset: { net: n.id, key: b.key }, onclick: () => activate(n.id, b.key) },
      dm
        ? el('span.avatar', { style: `background:${nickColor(b.name, 38)}` }, (b.name[0] ?? '?').toUpperCase())
        : el('span.avatar.channel', {}, '#'),
      el('span.chat-main', {},
        el('span.chat-top', {}, el('strong.chat-name', {}, b.name), el('span.chat-time', {}, time)),
        el('span.chat-net', {}, where),
        el('span.chat-bottom', {}, el('span.chat-preview', {}, preview),
          unreadBadge(b))));
    return { key: `${n.id}\n${b.key}`, signature: [b.kind, b.name, time, where, preview, b.unread, b.mentions].join('\n'), draw };
  }));
}

export function renderNetList() {
  const words = { on: 'app.status.connected', wait: 'app.status.connecting', off: 'app.status.disconnected' };
  drawKeyed($('net-list'), S.networks.map((n) => {
    const status = statusOf(S.clients.get(n.id));
    const settings = t('app.network.settings', { network: n.name });
    const said = S.passwordErrors.has(n.id) ? 'app.status.passwordUnreadable' : words[status];
    const nick = ownNick(n);
    const line = `${n.host}:${n.port} · ${said === words.off ? offlineText(n.id) : t(said)}${nick ? ` · ${t('app.net.you', { nick })}` : ''}`;
    const draw = () => el('div.net-row', { dataset: { net: n.id } },
      el(`span.dot.${status}`, {}),
      el('span.net-row-main', {}, el('strong', {}, n.name), el('small', {}, line)),
      status === 'off'
        ? el('button.text-btn', { type: 'button', onclick: () => withNetwork(n.id, connectNetwork) }, t('app.network.connectShort'))
        : el('button.text-btn', { type: 'button', onclick: () => withNetwork(n.id, disconnectNetwork) }, t('app.network.disconnect')),
      el('button.icon-btn', {
        type: 'button',
        'aria-label': settings,
        onclick: () => withNetwork(n.id, openNetForm),
      }, icon('gear')));
    return { key: n.id, signature: [status, n.name, line, settings].join('\n'), draw };
  }));
}

/**
 * Runs `action` on the network with this id as it is now: a row drawn earlier may outlive the record it was
 * drawn from.
 * @param {string} id
 * @param {(n: import('../networks.js').Network) => void} action
 */
function withNetwork(id, action) {
  const n = S.networks.find((x) => x.id === id);
  if (n) action(n);
}
