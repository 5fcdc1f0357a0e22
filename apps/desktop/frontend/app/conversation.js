// The middle column's header (title, sub-line, channel controls, topic), the room's error line, and the hand-over
// to the message list. The members column lives in members.js.
import { SERVER_BUFFER } from '../../../../assets/js/irc/client.js';
import { stripFormatting } from '../../../../assets/js/irc/message.js';
import { S, networkById } from './state.js';
import { $, el } from './dom.js';
import { t } from './text.js';
import { clearMessages, renderMessages } from './messages-view.js';

export { renderMembers } from './members.js';

/**
 * @typedef {import('./state.js').Client} Client
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 */

const CHANNEL_CONTROLS = ['topic-row', 'topic-full', 'members-toggle', 'pin'];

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

function renderEmpty() {
  $('composer').hidden = true;
  $('conv-name').textContent = t(S.networks.length ? 'app.pick' : 'app.network.add');
  $('conv-sub').textContent = '';
  clearMessages();
  $('empty').hidden = false;
  $('empty').textContent = t(S.networks.length ? 'app.empty.pick' : 'app.empty.noNetworks');
  for (const id of CHANNEL_CONTROLS) $(id).hidden = true;
  $('member-count').textContent = '';
  $('conv-error').hidden = true;
}

export function renderConversation() {
  const pair = activePair();
  if (!pair) {
    renderEmpty();
    return;
  }
  const { c, b } = pair;
  const n = networkById(/** @type {string} */ (S.active?.net));
  const netName = n?.name ?? '';
  const channel = b.kind === 'channel';
  $('composer').hidden = b.key === SERVER_BUFFER;

  const title = $('conv-name');
  if (channel) title.replaceChildren(el('span.mark', { 'aria-hidden': 'true' }, '# '), b.name.replace(/^#/, ''));
  else title.textContent = b.kind === 'server' ? netName : b.name;

  const online = b.members ? b.members.size : 0;
  const topic = stripFormatting(b.topic ?? '');
  const sub = $('conv-sub');
  if (S.narrow) sub.textContent = channel ? t('app.conv.netOnline', { network: netName, count: online }) : netName;
  else if (channel) sub.textContent = topic || t('app.conv.noTopic');
  else if (b.kind === 'dm') sub.textContent = t('app.conv.dm', { network: netName });
  else sub.textContent = n?.host ?? '';

  $('member-count').textContent = channel ? String(online) : '';
  $('members-toggle').hidden = !channel;
  $('members-toggle').setAttribute('aria-pressed', String(!document.body.classList.contains('members-hidden')));
  $('pin').hidden = !(channel && topic);
  $('topic-row').hidden = !(S.narrow && channel && topic);
  $('topic-row-text').textContent = topic;
  const unfolded = S.topicOpen && topic !== '';
  $('topic-full').hidden = !unfolded;
  $('topic-full').textContent = topic;
  for (const id of ['pin', 'topic-row']) $(id).setAttribute('aria-expanded', String(unfolded));

  const error = channel ? bufferError(b) : '';
  const errorLine = $('conv-error');
  errorLine.hidden = !error;
  // Rewritten only when it changes, so that the alert is announced once.
  if (errorLine.textContent !== error) errorLine.textContent = error;

  const placeholder = t('app.composer.placeholder', { target: b.name });
  const input = $('input');
  input.setAttribute('placeholder', placeholder);
  input.setAttribute('aria-label', placeholder);
  renderMessages(c, b);
}
