// Moving between conversations and screens, and which conversation each client counts as being read.
import { S, ck, windowVisible } from './state.js';
import { writeJson } from './storage.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { autoGrow, closeOverlays } from './overlays.js';
import { schedule } from './schedule.js';

export const ACTIVE_KEY = 'wisp.app.active';

/**
 * @typedef {import('./state.js').Client} Client
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 */

/** @param {Client} c @returns {Buffer[]} the channels and direct conversations, in the client's buffer order */
export function conversationsOf(c) {
  return [...c.state.buffers.values()].filter((b) => b.kind === 'channel' || b.kind === 'dm');
}

function input() {
  return /** @type {HTMLTextAreaElement} */ ($('input'));
}

/** Keeps the composer's text as the active conversation's draft. */
function keepDraft() {
  if (!S.active) return;
  const text = input().value;
  const key = ck(S.active.net, S.active.key);
  if (text) S.drafts.set(key, text);
  else S.drafts.delete(key);
}

/** @param {Client} c @param {string} key */
function markRead(c, key) {
  const reader = /** @type {{ markRead?: (key: string) => void }} */ (/** @type {unknown} */ (c));
  if (typeof reader.markRead === 'function') reader.markRead(key);
}

/**
 * Brings a conversation into focus.
 * @param {string} netId
 * @param {string} key
 * @param {{ keepView?: boolean }} [options]  keepView leaves the narrow window's view as it is
 */
export function activate(netId, key, { keepView = false } = {}) {
  const c = S.clients.get(netId);
  const buffer = c?.state.buffers.get(key);
  if (!c || !buffer) return;
  keepDraft();
  S.active = { net: netId, key };
  if (S.narrow && !keepView) S.view = 'channel';
  syncActiveKeys();

  const connection = ck(netId, key);
  if (buffer.unread > 0) {
    const fromOthers = buffer.messages.filter((m) => !m.system && !m.self);
    const first = fromOthers[fromOthers.length - buffer.unread];
    if (first) S.dividers.set(connection, { time: first.time, count: buffer.unread });
  } else {
    S.dividers.delete(connection);
  }
  if (c.viewing && c.activeKey === key) markRead(c, key);

  input().value = S.drafts.get(connection) ?? '';
  autoGrow();
  S.topicOpen = false;
  writeJson(ACTIVE_KEY, S.active);
  closeOverlays();
  schedule(true);
}

/** @param {string} view */
export function setView(view) {
  keepDraft();
  S.view = view;
  syncActiveKeys();
  closeOverlays();
  schedule();
}

/**
 * A conversation counts as read only while it is on screen: in the wide window whenever it is active (also
 * behind a panel), in the narrow window only in the view "channel".
 */
export function syncActiveKeys() {
  const onScreen = S.active !== null && (!S.narrow || S.view === 'channel');
  for (const [netId, c] of S.clients) {
    c.activeKey = onScreen && S.active?.net === netId ? S.active.key : null;
  }
}

/** The window crossed the narrow-width line (or start-up set it). @param {boolean} narrow */
export function applyWidth(narrow) {
  const was = S.narrow;
  S.narrow = narrow;
  if (was && !narrow && ['chats', 'networks', 'channel'].includes(S.view)) S.view = 'desktop';
  if (!was && narrow && S.view === 'desktop') S.view = S.active ? 'channel' : 'chats';
  syncActiveKeys();
  schedule();
}

/** The window was hidden or shown. */
export function applyVisibility() {
  const visible = windowVisible();
  for (const c of S.clients.values()) {
    c.viewing = visible;
    if (visible && S.active && S.active.net === c.netId && c.activeKey === S.active.key) markRead(c, S.active.key);
  }
  schedule();
}
