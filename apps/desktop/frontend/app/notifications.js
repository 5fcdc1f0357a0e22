// Desktop notifications for direct messages and mentions, and their two settings.
import { stripFormatting } from '../../../../assets/js/irc/message.js';
import { readJson, writeJson } from './storage.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { host, windowVisible } from './state.js';
import { t } from './text.js';
import { failureText, toast } from '../../../../assets/js/ui/toasts.js';

const NOTIFY_KEY = 'wisp.app.notify';
const BODY_MAX = 200;
/** A failed notification was told this run. */
let showFailureTold = false;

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

/**
 * Whether the system lets the program show notifications, asking when needed.
 * @returns {Promise<{ allowed: boolean, error?: string }>} with the host's error text when the request itself failed
 */
async function permitted() {
  const notifications = host()?.notifications;
  if (!notifications) return { allowed: false };
  try {
    if ((await notifications.isPermissionGranted()) === true) return { allowed: true };
  } catch {
    // A failing query is no answer yet: the request below asks, and a failure there is told.
  }
  try {
    return { allowed: (await notifications.requestPermission()) === 'granted' };
  } catch (error) {
    return { allowed: false, error: failureText(error) };
  }
}

/** Runs on every change of either switch, with both switches' states. @param {boolean} on @param {boolean} preview */
export async function setNotify(on, preview) {
  if (on && host()) {
    const { allowed, error } = await permitted();
    if (!allowed) {
      on = false;
      // A refusal is the system's setting; a failure is not, and its own words say what went wrong.
      toast(error === undefined ? t('app.notify.denied') : t('app.notify.failed', { text: error }), 'warn');
    }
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
  Promise.resolve()
    .then(() => notifications.show({ title: 'Wisp · ' + n.name, body }))
    .catch((error) => {
      // Told once per run: a notification service that is gone fails every message, and one toast per message
      // would bury the conversation.
      if (showFailureTold) return;
      showFailureTold = true;
      toast(t('app.notify.showFailed', { text: failureText(error) }), 'warn');
    });
}
