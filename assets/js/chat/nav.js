// Which conversation is on screen, where its "New messages" line goes, and whether the visitor sees the page.
// The conversation records themselves are the keys of the page's notes: a direct conversation whose partner
// changes nickname is re-keyed by the client but stays the same record, so its divider and draft follow it.
import { SERVER_BUFFER } from '../irc/client.js';
import { current } from './state.js';
import { scheduleRender } from './schedule.js';

/** @typedef {import('../irc/client.js').Buffer} Buffer */

export const nav = {
  /** @type {WeakMap<Buffer, string | null>} the read position that held when the visitor arrived */
  dividers: new WeakMap(),
  /** @type {string | null} folded name of the room to show as soon as it is joined */
  focusOnJoin: null,
  /** @type {Set<() => void>} what closes the drawers */
  closeDrawers: new Set(),
};

/** @returns {Buffer | null} */
export function activeBuffer() {
  const client = current.client;
  if (!client || client.activeKey === null) return null;
  return client.state.buffers.get(client.activeKey) ?? null;
}

export const viewing = () => document.visibilityState === 'visible';

/**
 * Notes where the divider goes, when the conversation has unread messages and no note yet.
 * @param {Buffer} b
 */
export function noteDivider(b) {
  if (nav.dividers.has(b) || b.unread === 0) return;
  nav.dividers.set(b, b.readMarker ?? b.localRead ?? null);
}

/** @param {string} key */
export function activate(key) {
  const client = current.client;
  const b = client?.state.buffers.get(key);
  if (!client || !b) return;
  nav.dividers.delete(b);
  noteDivider(b);
  client.activeKey = key;
  if (viewing()) client.markRead(key);
  for (const close of nav.closeDrawers) close();
  scheduleRender();
  requestAnimationFrame(() => {
    if (!nav.dividers.has(b)) scrollListToBottom();
  });
}

function scrollListToBottom() {
  const list = document.getElementById('messages');
  if (list) list.scrollTop = list.scrollHeight;
}

/**
 * A room was joined: the one the page waits for is shown; another only when there is nothing else to look at.
 * @param {{ key: string }} detail
 */
export function onJoined({ key }) {
  const client = current.client;
  if (!client) return;
  if (nav.focusOnJoin !== null && client.fold(key) === nav.focusOnJoin) {
    nav.focusOnJoin = null;
    activate(key);
  } else if (client.activeKey === null || client.activeKey === SERVER_BUFFER) {
    activate(key);
  }
}

/** A new client starts with none of the old one's notes. */
export function resetNav() {
  nav.dividers = new WeakMap();
  nav.focusOnJoin = null;
}
