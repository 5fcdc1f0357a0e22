// The middle column (header, messages, unread divider, empty hint) and the members column of the wide window.
import { SERVER_BUFFER } from '../../../../assets/js/irc/client.js';
import { stripFormatting } from '../../../../assets/js/irc/message.js';
import { S, ck, networkById } from './state.js';
import { $, el } from './dom.js';
import { formatTime, t } from './text.js';
import { nickColor } from './nick-color.js';

/**
 * @typedef {import('./state.js').Client} Client
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 * @typedef {import('../../../../assets/js/irc/client.js').ChatMessage} ChatMessage
 */

/** @returns {{ c: Client, b: Buffer } | null} the active client and buffer, when both exist */
export function activePair() {
  if (!S.active) return null;
  const c = S.clients.get(S.active.net);
  const b = c?.state.buffers.get(S.active.key);
  return c && b ? { c, b } : null;
}

export function renderConversation() {
  const pair = activePair();
  const title = $('conv-name');
  const sub = $('conv-sub');
  const topicRow = $('topic-row');
  if (!pair) {
    $('composer').hidden = true;
    title.textContent = t(S.networks.length ? 'app.pick' : 'app.network.add');
    sub.textContent = '';
    $('messages').replaceChildren();
    $('empty').hidden = false;
    $('empty').textContent = t(S.networks.length ? 'app.empty.pick' : 'app.empty.noNetworks');
    for (const id of ['topic-row', 'topic-full', 'members-toggle', 'pin']) $(id).hidden = true;
    $('member-count').textContent = '';
    return;
  }
  const { c, b } = pair;
  const n = networkById(/** @type {string} */ (S.active?.net));
  const netName = n?.name ?? '';
  $('composer').hidden = b.key === SERVER_BUFFER;
  if (b.kind === 'channel') title.replaceChildren(el('span.mark', {}, '# '), b.name.replace(/^#/, ''));
  else title.textContent = b.kind === 'server' ? netName : b.name;

  const online = b.members ? b.members.size : 0;
  const topic = stripFormatting(b.topic ?? '');
  if (S.narrow) sub.textContent = b.kind === 'channel' ? t('app.conv.netOnline', { network: netName, count: online }) : netName;
  else if (b.kind === 'channel') sub.textContent = topic || t('app.conv.noTopic');
  else if (b.kind === 'dm') sub.textContent = t('app.conv.dm', { network: netName });
  else sub.textContent = n?.host ?? '';

  $('member-count').textContent = b.kind === 'channel' ? String(online) : '';
  $('members-toggle').hidden = b.kind !== 'channel';
  $('pin').hidden = !(b.kind === 'channel' && topic);
  topicRow.hidden = !(S.narrow && b.kind === 'channel' && topic);
  $('topic-row-text').textContent = topic;
  $('topic-full').hidden = !(S.topicOpen && topic);
  $('topic-full').textContent = topic;
  /** @type {HTMLTextAreaElement} */ ($('input')).placeholder = t('app.composer.placeholder', { target: b.name });
  renderMessages(c, b);
}

/** @param {Client} c @param {Buffer} b */
export function renderMessages(c, b) {
  const list = $('messages');
  const scroller = /** @type {HTMLElement} */ (list.parentElement);
  const nearEnd = scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 80;
  const divider = S.dividers.get(ck(c.netId ?? '', b.key));
  let dividerDrawn = false;
  /** @type {HTMLElement[]} */
  const rows = [];
  for (const m of b.messages) {
    if (divider && !dividerDrawn && !m.system && !m.self && m.time >= divider.time) {
      dividerDrawn = true;
      rows.push(el('li.divider', { role: 'separator' },
        el('span', {}, divider.count === 1 ? t('app.unread.one') : t('app.unread', { count: divider.count }))));
    }
    rows.push(messageLi(c, m));
  }
  list.replaceChildren(...rows);
  const onlySystem = b.messages.every((m) => m.system);
  $('empty').hidden = !onlySystem;
  if (onlySystem) {
    $('empty').textContent = t(b.kind === 'dm' ? 'app.empty.dm' : b.kind === 'server' ? 'app.empty.server' : 'app.empty.room');
  }
  if (nearEnd || S.scrollDown) scroller.scrollTop = scroller.scrollHeight;
  S.scrollDown = false;
}

/** @param {Client} c @param {ChatMessage} m @returns {HTMLElement} */
export function messageLi(c, m) {
  const time = el('time', { datetime: m.time }, formatTime(m.time));
  if (m.system) return el('li.msg.sys', {}, time, el('span.text', {}, systemText(m)));
  const nick = m.nick ?? '';
  const row = el('li.msg', {}, time,
    el('button.nick', { type: 'button', style: `color:${nickColor(nick || '?')}` }, m.type === 'action' ? `* ${nick}` : nick),
    el('span.text', {}, stripFormatting(m.text ?? '')));
  if (m.type === 'action') row.classList.add('action');
  if (m.self && m.status) row.classList.add(m.status);
  return row;
}

/** @param {ChatMessage} m @returns {string} */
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

export function renderMembers() {
  const pair = activePair();
  const column = $('members');
  const shown = !S.narrow && pair?.b.kind === 'channel';
  column.hidden = !shown;
  if (!shown || !pair) return;
  const all = [...pair.b.members.values()];
  const filter = /** @type {HTMLInputElement} */ ($('member-search')).value.trim().toLowerCase();
  const kept = all.filter((m) => m.nick.toLowerCase().includes(filter))
    .sort((a, b) => a.nick.localeCompare(b.nick, undefined, { sensitivity: 'base' }));
  const ops = kept.filter((m) => /[~&@]/.test(m.prefix));
  const others = kept.filter((m) => !/[~&@]/.test(m.prefix));
  $('members-title').textContent = t('app.members.title', { count: all.length });
  const row = (/** @type {import('../../../../assets/js/irc/client.js').Member} */ m) => el('button.member', {
    type: 'button',
    className: m.away ? 'away' : null,
    title: m.account ? t('app.members.account', { account: m.account }) : null,
  }, el('span.member-dot', { style: `background:${nickColor(m.nick)}` }), el('span.member-nick', {}, m.nick),
  m.account ? el('span.member-check', {}, '✓') : null);
  /** @type {HTMLElement[]} */
  const groups = [];
  if (ops.length) groups.push(el('h3', {}, t('app.members.operators', { count: ops.length })), ...ops.map(row));
  if (others.length) groups.push(el('h3', {}, t('app.members.online', { count: others.length })), ...others.map(row));
  $('member-groups').replaceChildren(...groups);
}
