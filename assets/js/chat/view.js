// One render of the chat shell from the client's state, in a fixed order: the "me" button, the lists, the header,
// the status bar, the messages, the members, the composer, the title. Drawn once per animation frame (schedule.js).
import { lang, store, t } from '../i18n.js';
import { SERVER_BUFFER } from '../irc/client.js';
import { stripFormatting } from '../irc/message.js';
import { $, drawKeyed, el } from '../ui/dom.js';
import { nickColor } from '../ui/nick-color.js';
import { current } from './state.js';
import { activate, activeBuffer, noteDivider, viewing } from './nav.js';
import { renderMessages } from './messages.js';
import { renderComposer, swapDraft } from './composer.js';
import { errorText, setText } from './page.js';
import { MAX_SAVED_ROOMS } from './links.js';
import { renderWelcomeStatus, showShell, welcomeVisible } from './welcome.js';
import { scheduleRender } from './schedule.js';

/** @typedef {import('../irc/client.js').Buffer} Buffer */
/** @typedef {import('../irc/client.js').IrcClient} IrcClient */

const RANKS = ['~', '&', '@', '%', '+'];
const ROLE_KEYS = { '~': 'role.owner', '&': 'role.admin', '@': 'role.op', '%': 'role.halfop', '+': 'role.voice' };
const collator = new Intl.Collator(lang, { sensitivity: 'base' });

/**
 * @typedef {object} ViewHooks  what the shell's buttons open; set by the entry module
 * @property {(b: Buffer, nick: string) => void} openMember
 * @property {() => void} afterRender  the dialogs' work that waits for the state, drawn in the same frame
 */

/** @type {ViewHooks} */
export const viewHooks = { openMember: () => {}, afterRender: () => {} };

/** @type {ReturnType<typeof setTimeout> | null} */
let statusTimer = null;

/** @param {Buffer} b */
const isPrivate = (b) => b.modes.has('i') || b.modes.has('s');

/** @param {Buffer} b @param {IrcClient} client @returns {string} my prefix in the room */
function myPrefix(b, client) {
  return b.members.get(client.fold(client.state.nick))?.prefix ?? '';
}

/** @param {Buffer} b @param {IrcClient} client */
export function isOp(b, client) {
  return /[~&@%]/.test(myPrefix(b, client));
}

export function render() {
  const client = current.client;
  if (!client) return;
  const state = client.state;
  if (state.status === 'connected') showShell();
  if (welcomeVisible()) renderWelcomeStatus(client);

  if (client.activeKey !== null && !state.buffers.has(client.activeKey)) client.activeKey = null;
  if (client.activeKey === null) {
    const firstRoom = [...state.buffers.values()].find((b) => b.kind === 'channel');
    client.activeKey = firstRoom ? firstRoom.key : SERVER_BUFFER;
  }
  swapDraft();
  syncLocation(client);
  const b = activeBuffer();
  if (viewing() && b) {
    noteDivider(b);
    client.markRead(b.key);
  }
  rememberRooms(client);

  renderMe(client);
  renderLists(client);
  viewHooks.afterRender();
  if (!b) return;
  renderHeader(client, b);
  renderStatus(client);
  renderMessages(b);
  renderMembers(client, b);
  renderComposer();
  renderTitle(client, b);
}

let savedRooms = '';

/**
 * The rooms the client wants joined, for the next start; written only when they change.
 * @param {IrcClient} client
 */
function rememberRooms(client) {
  const wanted = [];
  for (const b of client.state.buffers.values()) if (b.kind === 'channel' && b.wantJoined) wanted.push(b.name);
  if (!wanted.length) return;
  const rooms = wanted.slice(0, MAX_SAVED_ROOMS);
  const text = rooms.join(' ');
  if (text === savedRooms) return;
  savedRooms = text;
  store.set('wisp.rooms', rooms);
}

/** @param {IrcClient} client */
function renderMe(client) {
  setText($('me-nick'), client.state.nick);
  setText($('me-kind'), t(client.state.account ? 'chat.me.account' : 'chat.me.guest'));
}

/** @param {number} count */
const badgeText = (count) => (count > 99 ? '99+' : String(count));

/** @param {IrcClient} client */
function renderLists(client) {
  const all = [...client.state.buffers.values()];
  const byName = (/** @type {Buffer} */ a, /** @type {Buffer} */ b) => collator.compare(a.name, b.name);
  const rooms = all.filter((b) => b.kind === 'channel').sort(byName);
  const dms = all.filter((b) => b.kind === 'dm').sort(byName);
  drawKeyed($('room-list'), rooms.map((b) => listRow(client, b)));
  drawKeyed($('dm-list'), dms.map((b) => listRow(client, b)));
  $('dms-empty').hidden = dms.length > 0;
  setText($('read-note'), t(`read.${client.readSync()}`));
  const mentions = all.reduce((sum, b) => (b.key === client.activeKey ? sum : sum + mentionCount(b)), 0);
  $('drawer-badge').hidden = mentions === 0;
  setText($('drawer-badge'), badgeText(mentions));
}

/** The client counts every unread direct message as a mention. @param {Buffer} b */
const mentionCount = (b) => b.mentions;

/** @param {IrcClient} client @param {Buffer} b */
function listRow(client, b) {
  const active = b.key === client.activeKey;
  const signature = [b.name, active, Boolean(b.error), isPrivate(b), b.unread, mentionCount(b) > 0].join('|');
  return {
    key: b.key,
    signature,
    draw: () => {
      const open = el('button.conv-open', { type: 'button', onclick: () => activate(b.key) }, el('span.conv-name', {}, b.name));
      if (active) open.setAttribute('aria-current', 'true');
      if (isPrivate(b)) open.append(el('span.flag', { title: t('enc.privateShort') }, t('chat.flag.private')));
      if (b.unread > 0) {
        const badge = el('span.badge', { 'aria-label': t('chat.unread', { count: b.unread }) }, badgeText(b.unread));
        if (mentionCount(b) > 0) badge.classList.add('mention');
        open.append(badge);
      }
      const close = el('button.conv-close', {
        type: 'button',
        'aria-label': t(b.kind === 'dm' ? 'chat.closeDm' : 'chat.leaveRoom', { name: b.name }),
        onclick: () => {
          const c = current.client;
          if (!c) return;
          c.closeBuffer(b.key);
          if (c.activeKey === b.key) c.activeKey = null;
          scheduleRender();
        },
      }, '×');
      const row = el('li.conv', {}, open, close);
      if (b.error) row.classList.add('has-error');
      if (active) row.classList.add('active');
      return row;
    },
  };
}

/** @param {IrcClient} client @param {Buffer} b */
function renderHeader(client, b) {
  const server = b.key === SERVER_BUFFER;
  setText($('conv-title'), server ? t('chat.serverBuffer') : b.name);
  setText($('conv-topic'), b.kind === 'channel' ? stripFormatting(b.topic) : b.kind === 'dm' ? t('chat.dmTopic') : '');
  const secure = client.state.secure;
  const kind = server ? 'server' : b.kind === 'dm' ? 'dm' : isPrivate(b) ? 'private' : 'public';
  const transport = t(secure ? 'enc.transport' : 'enc.insecure');
  const label = $('enc-label');
  setText(label, kind === 'server' ? transport : `${transport} · ${t(kind === 'dm' ? 'enc.dm' : kind === 'private' ? 'enc.private' : 'enc.public')}`);
  if (label.dataset.secure !== String(secure)) label.dataset.secure = String(secure);
  if (label.dataset.kind !== kind) label.dataset.kind = kind;
  const room = b.kind === 'channel';
  $('settings-btn').hidden = !(room && b.joined);
  $('members-btn').hidden = !room;
  setText($('member-count'), room && b.joined ? String(b.members.size) : '');
  const bar = $('room-error');
  bar.hidden = !b.error;
  if (b.error) {
    setText($('room-error-text'), errorText(b.error));
    $('room-retry').hidden = !room || b.error.key === 'join.banned';
  }
}

/** @param {IrcClient} client */
function renderStatus(client) {
  if (statusTimer !== null) clearTimeout(statusTimer);
  statusTimer = null;
  const state = client.state;
  const bar = $('status-bar');
  const offline = navigator.onLine === false;
  bar.hidden = state.status === 'connected' && !offline;
  if (bar.hidden) return;
  const text = $('status-text');
  const action = $('status-action');
  text.replaceChildren();
  if (offline) text.append(el('strong', {}, t('status.offline')), ' ');
  action.hidden = true;
  if (state.status === 'reconnecting') {
    const left = state.reconnectAt ? Math.ceil((state.reconnectAt - Date.now()) / 1000) : 0;
    text.append(left > 0 ? t('status.reconnectingIn', { seconds: left }) : t('status.reconnecting'));
    setText(action, t('status.retryNow'));
    action.dataset.action = 'retry';
    action.hidden = false;
    // A whole render, so that the welcome card's countdown of a first connection ticks too.
    statusTimer = setTimeout(scheduleRender, 1000);
  } else if (state.status === 'connecting') {
    text.append(t('status.connecting'));
  } else if (state.status === 'disconnected') {
    text.append(t('status.disconnected'));
    setText(action, t('status.reconnect'));
    action.dataset.action = 'reconnect';
    action.hidden = false;
  }
}

/** @param {string} prefix */
const rank = (prefix) => {
  const found = RANKS.findIndex((symbol) => prefix.includes(symbol));
  return found === -1 ? RANKS.length : found;
};

/** @param {IrcClient} client @param {Buffer} b */
function renderMembers(client, b) {
  const container = $('member-list');
  if (b.kind !== 'channel') {
    drawKeyed(container, []);
    return;
  }
  const members = [...b.members.values()].sort((x, y) => rank(x.prefix) - rank(y.prefix) || collator.compare(x.nick, y.nick));
  drawKeyed(container, members.map((m) => {
    const top = RANKS[rank(m.prefix)] ?? '';
    const ignored = client.ignored.has(client.fold(m.nick));
    return {
      key: m.nick,
      signature: [m.nick, top, Boolean(m.account), ignored, m.away].join('|'),
      draw: () => {
        const name = el('span.member-nick', {}, m.nick);
        name.style.color = nickColor(m.nick);
        const button = el('button.member', { type: 'button', onclick: () => viewHooks.openMember(b, m.nick) },
          el('span.prefix', { 'aria-hidden': 'true' }, top), name);
        if (top) button.append(el('span.sr-only', {}, ` (${t(ROLE_KEYS[/** @type {keyof typeof ROLE_KEYS} */ (top)])})`));
        if (m.account) button.append(el('span.signed-in', { title: t('member.signedIn') }, '✓'));
        if (ignored) button.append(el('span.tag', {}, t('member.ignored')));
        if (m.away) button.classList.add('away');
        return el('li', {}, button);
      },
    };
  }));
}

/** @param {IrcClient} client @param {Buffer} b */
function renderTitle(client, b) {
  let mentions = 0;
  for (const x of client.state.buffers.values()) mentions += mentionCount(x);
  const title = `${mentions > 0 ? `(${mentions}) ` : ''}${b.key === SERVER_BUFFER ? '' : `${b.name} – `}Wisp`;
  if (document.title !== title) document.title = title;
}

/**
 * Keeps the address's fragment on the room on screen, replacing the history entry rather than adding one.
 * @param {IrcClient} client
 */
function syncLocation(client) {
  if (client.state.status !== 'connected' || $('shell').hidden) return;
  const b = activeBuffer();
  const hash = b && b.kind === 'channel' ? '#' + encodeURIComponent(b.name.replace(/^#/, '')) : '';
  if (location.hash === hash || (hash === '' && location.hash === '#')) return;
  history.replaceState(history.state, '', location.pathname + location.search + hash);
}
