// The browser's notifications for direct messages and mentions, shown by the open chat page (also in a background
// tab or by the installed app in the background; nothing arrives once the page is closed). A notification names who
// wrote and where; the text itself only when the visitor switched previews on.
import { store, t } from '../i18n.js';
import { langPrefix } from './page.js';

/**
 * @typedef {object} NotifyRequest  what the client reports for a live message
 * @property {string} key  the conversation key
 * @property {'dm' | 'channel'} kind
 * @property {string} name  the other person's nick or the room name
 * @property {{ nick: string, text?: string }} msg
 * @property {boolean} mention  true for every direct message and for a room message that mentions the visitor
 */

const TITLE = 'Wisp';
const ICON = '/assets/img/icon-192.png';
export const PREVIEW_MAX = 140;

/** @returns {boolean} */
export function isSupported() {
  return typeof globalThis.Notification === 'function';
}

/** @returns {'granted' | 'denied' | 'default' | 'unsupported'} */
export function permission() {
  if (!isSupported()) return 'unsupported';
  const p = Notification.permission;
  return p === 'granted' || p === 'denied' ? p : 'default';
}

export const isEnabled = () => store.get('wisp.notify', false) === true && permission() === 'granted';
export const previewsEnabled = () => store.get('wisp.notifyPreview', false) === true;

/** @param {boolean} on */
export function setPreviews(on) {
  store.set('wisp.notifyPreview', on === true);
}

/**
 * Switches notifications on, asking the browser when it never was asked.
 * @returns {Promise<'granted' | 'denied' | 'default' | 'unsupported'>}
 */
export async function enable() {
  if (!isSupported()) return 'unsupported';
  let answer = permission();
  if (answer === 'default') {
    try {
      const asked = await Notification.requestPermission();
      answer = asked === 'granted' || asked === 'denied' ? asked : 'default';
    } catch {
      answer = permission();
    }
  }
  store.set('wisp.notify', answer === 'granted');
  return answer;
}

export function disable() {
  store.set('wisp.notify', false);
}

/** @returns {boolean} the page is visible and has the keyboard focus */
export function pageActive() {
  return document.visibilityState === 'visible' && document.hasFocus();
}

const graphemes = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

/**
 * The message text as a notification shows it: whole up to the limit, else cut before the limit and marked with
 * "…". The cut falls between characters as a reader sees them, never inside a surrogate pair or an emoji sequence.
 * @param {string} text
 * @returns {string}
 */
export function previewText(text) {
  if (text.length <= PREVIEW_MAX) return text;
  const room = PREVIEW_MAX - 1;
  let out = '';
  const pieces = graphemes ? Array.from(graphemes.segment(text), (s) => s.segment) : Array.from(text);
  for (const piece of pieces) {
    if (out.length + piece.length > room) break;
    out += piece;
  }
  return out + '…';
}

/**
 * @param {NotifyRequest} request
 * @returns {{ title: string, body: string }}
 */
export function compose(request) {
  const nick = request.msg.nick;
  const preview = previewsEnabled();
  const text = previewText(request.msg.text ?? '');
  let body;
  if (request.kind === 'dm') body = preview ? `${nick}: ${text}` : t('notify.dm', { nick });
  else body = preview ? `${request.name} · ${nick}: ${text}` : t('notify.mention', { nick, room: request.name });
  return { title: TITLE, body };
}

/** @param {NotifyRequest} request @returns {string} the chat's address for the conversation */
function chatAddress(request) {
  const base = `${langPrefix()}/chat/`;
  return request.kind === 'channel' ? `${base}#${encodeURIComponent(request.name.replace(/^#/, ''))}` : base;
}

/**
 * Shows a notification, through the service worker when one is active (on Android the only way, and a click
 * brings the app forward), else as a page notification.
 * @param {NotifyRequest} request
 * @param {(key: string) => void} onOpen  opens the conversation
 * @returns {Promise<boolean>} whether one was shown
 */
export async function show(request, onOpen) {
  if (!isEnabled()) return false;
  const { title, body } = compose(request);
  const url = chatAddress(request);
  const options = {
    body,
    tag: `wisp:${request.key}`,
    icon: ICON,
    badge: ICON,
    data: { key: request.key, url },
    renotify: true,
  };
  try {
    const registration = await navigator.serviceWorker?.getRegistration();
    if (registration?.active) {
      await registration.showNotification(title, options);
      return true;
    }
  } catch {
    // Falls through to a notification of the page itself.
  }
  try {
    const note = new Notification(title, options);
    note.onclick = () => {
      globalThis.focus();
      onOpen(request.key);
      note.close();
    };
    return true;
  } catch {
    return false;
  }
}

/**
 * The chat's answer to a live message of its client: only mentions and direct messages notify, and not the
 * conversation the visitor is reading right now.
 * @param {NotifyRequest} request
 * @param {string | null} activeKey  the conversation on screen
 * @param {(key: string) => void} onOpen
 */
export function onMessage(request, activeKey, onOpen) {
  if (!request.mention) return;
  if (pageActive() && request.key === activeKey) return;
  show(request, onOpen).catch(() => {});
}
