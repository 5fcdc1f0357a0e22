// The middle column's header (title, sub-line, channel controls, topic), the room's error line, and the hand-over
// to the message list. The members column lives in members.js.
import { SERVER_BUFFER } from '../../../../assets/js/irc/client.js';
import { stripFormatting } from '../../../../assets/js/irc/message.js';
import { S, networkById } from './state.js';
import { statusOf } from './connections.js';
import { schedule } from './schedule.js';
import { $, el } from '../../../../assets/js/ui/dom.js';
import { t } from './text.js';
import { clearMessages, renderMessages } from './messages-view.js';

export { renderMembers } from './members.js';

/**
 * @typedef {import('./state.js').Client} Client
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 */

const CHANNEL_CONTROLS = ['topic-row', 'topic-full', 'members-toggle', 'pin'];

/**
 * Writes a text only when it differs: the header is redrawn on every frame, and an unchanged write would still
 * cost the frame a layout of the header.
 * @param {string} id
 * @param {string} text
 */
function setText(id, text) {
  const node = $(id);
  if (node.textContent !== text) node.textContent = text;
}

/** @param {string} id @param {string} name @param {string} value */
function setAttr(id, name, value) {
  const node = $(id);
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

/** @param {string} id @param {boolean} hidden */
function setHidden(id, hidden) {
  const node = $(id);
  if (node.hidden !== hidden) node.hidden = hidden;
}

/** @returns {{ c: Client, b: Buffer } | null} the active client and buffer, when both exist */
export function activePair() {
  if (!S.active) return null;
  const c = S.clients.get(S.active.net);
  const b = c?.state.buffers.get(S.active.key);
  return c && b ? { c, b } : null;
}

/** @param {Buffer} b @returns {string} why the room could not be joined or was left, in the user's language */
export function bufferError(b) {
  const error = b.error;
  if (!error) return '';
  const text = t(error.key, error.params);
  const reason = error.key === 'room.kicked' ? stripFormatting(error.params?.reason ?? '') : '';
  return reason ? `${text} (${reason})` : text;
}

/** @returns {boolean} some network is connected, so a room can be found and joined there */
export function joinableNetworks() {
  return [...S.clients.values()].some((c) => c.state.status === 'connected');
}

/**
 * The way on from an empty pane, which has no composer for the hint's command: adding a network when there is
 * none, finding and joining a room while one is connected.
 */
function renderEmptyAction() {
  const action = S.networks.length === 0 ? 'add' : joinableNetworks() ? 'join' : '';
  const button = $('empty-action');
  setHidden('empty-action', !action);
  if (button.dataset.action !== action) button.dataset.action = action;
  setText('empty-action', action ? t(action === 'add' ? 'app.network.add' : 'app.plus.join') : '');
}

/** The pending redraw that moves the reconnection countdown on. */
/** @type {ReturnType<typeof setTimeout> | null} */
let countdown = null;

/**
 * The line above the messages while the conversation's network is not connected: what it is doing and, while it
 * waits to try again, the seconds left. Only the state is announced; the countdown is not read out every second.
 * @param {Client | null} c
 * @param {string} netName
 */
function renderConnection(c, netName) {
  if (countdown !== null) clearTimeout(countdown);
  countdown = null;
  const status = c ? statusOf(c) : 'on';
  setHidden('conv-conn', status === 'on');
  if (!c || status === 'on') {
    setText('conv-conn-state', '');
    setText('conv-conn-retry', '');
    return;
  }
  const left = c.state.reconnectAt ? Math.ceil((c.state.reconnectAt - Date.now()) / 1000) : 0;
  const retrying = c.state.status === 'reconnecting' && left > 0;
  setAttr('conv-conn-dot', 'class', `dot ${status}`);
  setText('conv-conn-state', t(status === 'wait' && !retrying ? 'app.conn.connecting' : 'app.conn.offline', { network: netName }));
  setText('conv-conn-retry', retrying ? t('app.conn.retryIn', { seconds: left }) : '');
  if (retrying) {
    // Drawn again when the shown second runs out.
    const wait = /** @type {number} */ (c.state.reconnectAt) - Date.now() - (left - 1) * 1000;
    countdown = setTimeout(() => {
      countdown = null;
      schedule();
    }, Math.max(0, wait));
  }
}

function renderEmpty() {
  $('composer').hidden = true;
  delete $('conv-name').dataset.room;
  $('conv-name').textContent = t(S.networks.length ? 'app.pick' : 'app.network.add');
  $('conv-sub').textContent = '';
  clearMessages();
  $('empty').hidden = false;
  $('empty').textContent = t(S.networks.length ? 'app.empty.pick' : 'app.empty.noNetworks');
  renderEmptyAction();
  for (const id of CHANNEL_CONTROLS) $(id).hidden = true;
  $('member-count').textContent = '';
  $('conv-error').hidden = true;
  renderConnection(null, '');
}

export function renderConversation() {
  const pair = activePair();
  if (!pair) {
    renderEmpty();
    return;
  }
  const { c, b } = pair;
  setHidden('empty-action', true);
  const n = networkById(/** @type {string} */ (S.active?.net));
  const netName = n?.name ?? '';
  const channel = b.kind === 'channel';
  setHidden('composer', b.key === SERVER_BUFFER);

  const title = $('conv-name');
  if (channel) {
    const name = b.name.replace(/^#/, '');
    if (title.dataset.room !== name || !title.firstElementChild) {
      title.replaceChildren(el('span.mark', { 'aria-hidden': 'true' }, '# '), name);
      title.dataset.room = name;
    }
  } else {
    delete title.dataset.room;
    setText('conv-name', b.kind === 'server' ? netName : b.name);
  }

  const online = b.members ? b.members.size : 0;
  const topic = stripFormatting(b.topic ?? '');
  if (S.narrow) setText('conv-sub', channel ? t('app.conv.netOnline', { network: netName, count: online }) : netName);
  else if (channel) setText('conv-sub', topic || t('app.conv.noTopic'));
  else if (b.kind === 'dm') setText('conv-sub', t('app.conv.dm', { network: netName }));
  else setText('conv-sub', n?.host ?? '');

  setText('member-count', channel ? String(online) : '');
  setHidden('members-toggle', !channel);
  setAttr('members-toggle', 'aria-pressed', String(!document.body.classList.contains('members-hidden')));
  setHidden('pin', !(channel && topic));
  setHidden('topic-row', !(S.narrow && channel && topic));
  setText('topic-row-text', topic);
  const unfolded = S.topicOpen && topic !== '';
  setHidden('topic-full', !unfolded);
  setText('topic-full', topic);
  for (const id of ['pin', 'topic-row']) setAttr(id, 'aria-expanded', String(unfolded));

  renderConnection(c, netName);

  // Rewritten only when it changes, so that the alert is announced once.
  const error = channel ? bufferError(b) : '';
  setHidden('conv-error', !error);
  setText('conv-error', error);

  const placeholder = t('app.composer.placeholder', { target: b.name });
  setAttr('input', 'placeholder', placeholder);
  setAttr('input', 'aria-label', placeholder);
  renderMessages(c, b);
}
