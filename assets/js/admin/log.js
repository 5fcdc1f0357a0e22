// The action log, newest first, with each code in words where the catalogue knows it; and the announcement to
// everyone online.
import { formatFull, has, t } from '../i18n.js';
import { $ } from '../ui/dom.js';
import { ask, client, listState, row, status } from './shared.js';

const LOG_SIZE = 300;

/** @param {string} code @returns {string} the words for an action code, or the code itself */
export const actionText = (code) => (has(`adm.action.${code}`) ? t(`adm.action.${code}`) : code);

export async function loadLog() {
  $('log-body').replaceChildren();
  listState('log', 'loading');
  let entries;
  try {
    entries = await client().adminLog(LOG_SIZE);
  } catch {
    listState('log', 'failed');
    return;
  }
  $('log-body').replaceChildren(...entries.map((e) => row(
    formatFull(String(e.at ?? '')), String(e.actor ?? ''), actionText(String(e.action ?? '')), String(e.target ?? ''), String(e.detail ?? ''),
  )));
  listState('log', entries.length ? 'shown' : 'empty');
}

/** @param {Event} ev */
export async function onAnnounce(ev) {
  ev.preventDefault();
  const area = /** @type {HTMLTextAreaElement} */ ($('announce-text'));
  const text = area.value.trim();
  if (!text) return;
  if (!ask.confirm(t('adm.announce.confirm'))) return;
  const send = /** @type {HTMLButtonElement} */ ($('announce-send'));
  send.disabled = true;
  try {
    const count = await client().announce(text);
    area.value = '';
    status(t('adm.announce.sent', { count }));
  } catch {
    status(t('mod.failed'), false);
  } finally {
    send.disabled = false;
  }
}

export function bindLog() {
  $('announce-form').addEventListener('submit', onAnnounce);
}
