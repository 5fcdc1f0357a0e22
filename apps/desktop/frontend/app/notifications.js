// Desktop notifications for direct messages and mentions, and their two settings.
import { stripFormatting } from '../../../../assets/js/irc/message.js';
import { readJson, writeJson } from './storage.js';
import { $ } from './dom.js';
import { host, windowVisible } from './state.js';
import { t } from './text.js';
import { toast } from './toasts.js';

const NOTIFY_KEY = 'wisp.app.notify';
const BODY_MAX = 200;

/** @returns {{ on: boolean, preview: boolean }} the stored settings laid over "both off" */
export function notifySettings() {
  const stored = readJson(NOTIFY_KEY, {});
  const s = stored && typeof stored === 'object' ? stored : {};
  return { on: s.on === true, preview: s.preview === true };
}

/** @param {boolean} on @param {boolean} preview */
export function showNotifySwitches(on, preview) {
  const onSwitch = /** @type {HTMLInputElement} */ ($('notify-on'));
  const previewSwitch = /** @type {HTMLInputElement} */ ($('notify-preview'));
  onSwitch.checked = on;
  previewSwitch.checked = preview;
  previewSwitch.disabled = !on;
}

/** @returns {Promise<boolean>} whether the system lets the program show notifications, asking when needed */
async function permitted() {
  const notifications = host()?.notifications;
  if (!notifications) return false;
  try {
    if ((await notifications.isPermissionGranted()) === true) return true;
  } catch {
    // A failing query counts as not allowed; the request below decides.
  }
  try {
    return (await notifications.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

/** Runs on every change of either switch, with both switches' states. @param {boolean} on @param {boolean} preview */
export async function setNotify(on, preview) {
  if (on && host() && !(await permitted())) {
    on = false;
    toast(t('app.notify.denied'), 'warn');
  }
  writeJson(NOTIFY_KEY, { on, preview });
  showNotifySwitches(on, preview);
}

/** @param {string} text @param {number} max @returns {string} at most max code units, never half a character */
function cut(text, max) {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}

/**
 * @param {import('../networks.js').Network} n
 * @param {import('./state.js').Client} c
 * @param {{ key: string, name: string, kind: string, msg: { nick?: string, text?: string }, mention: boolean }} d
 */
export function notifyMessage(n, c, d) {
  const notifications = host()?.notifications;
  const settings = notifySettings();
  if (!settings.on || !d.mention || !notifications) return;
  if (windowVisible() && document.hasFocus() && c.activeKey === d.key) return;
  const nick = d.msg?.nick ?? '';
  let body;
  if (settings.preview) body = cut(`${nick}: ${stripFormatting(d.msg?.text ?? '')}`, BODY_MAX);
  else if (d.kind === 'dm') body = t('notify.dm', { nick });
  else body = t('notify.mention', { nick, room: d.name });
  try {
    Promise.resolve(notifications.show({ title: 'Wisp · ' + n.name, body })).catch(() => {});
  } catch {
    // Notifications are a courtesy: a failing one is dropped.
  }
}
