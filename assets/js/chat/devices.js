// The account's signed-in devices ("stay signed in" sessions) in the account dialog, each with a way to sign it out.
import { formatFull, store, t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { current, isCurrent } from './state.js';

/** @typedef {import('../irc/client.js').IrcClient} IrcClient */

/**
 * The id of the session this browser remembers for the client's account, or "".
 * @param {IrcClient} client
 */
function rememberedId(client) {
  const saved = store.get('wisp.session', null);
  const account = client.state.account;
  if (!account || !saved || typeof saved.account !== 'string' || typeof saved.id !== 'string') return '';
  return client.fold(saved.account) === client.fold(account) ? saved.id : '';
}

/**
 * Whether a listed session is this browser's. The server marks the session the connection signed in with; a
 * connection that signed in with a password and then made its session for the next visit is marked with none, so
 * the remembered id counts as well.
 * @param {Record<string, any>} session
 * @param {string} remembered
 */
export const isThisDevice = (session, remembered) => session.current === true || (remembered !== '' && session.id === remembered);

/** Lists the sessions afresh; each time the section is opened and after a sign-out. */
export async function renderDevices() {
  const client = current.client;
  if (!client?.state.account) return;
  const list = $('device-list');
  list.replaceChildren(el('li.hint', {}, t('adm.loading')));
  /** @type {Record<string, any>[]} */
  let sessions;
  try {
    sessions = await client.listSessions();
  } catch {
    if (isCurrent(client)) list.replaceChildren(el('li.form-error', {}, t('links.failed')));
    return;
  }
  if (!isCurrent(client)) return;
  if (!sessions.length) {
    list.replaceChildren(el('li.hint', {}, t('session.none')));
    return;
  }
  const remembered = rememberedId(client);
  list.replaceChildren(...sessions.map((session) => {
    const mine = isThisDevice(session, remembered);
    const label = typeof session.label === 'string' && session.label ? session.label : '—';
    let text = label;
    if (mine) text += ` · ${t('session.thisDevice')}`;
    if (typeof session.lastUsed === 'string') text += ` · ${t('session.lastUsed', { time: formatFull(session.lastUsed) })}`;
    const revoke = el('button.quiet.small', { type: 'button', onclick: () => revokeDevice(client, String(session.id ?? ''), mine) }, t('session.revoke'));
    const row = el('li.device', {}, el('span.device-text', {}, text), revoke);
    if (mine) row.dataset.current = 'true';
    return row;
  }));
}

/**
 * Signs a session out. This device's own only stops the next automatic sign-in: the connection stays.
 * @param {IrcClient} client @param {string} id @param {boolean} mine
 */
async function revokeDevice(client, id, mine) {
  try {
    await client.revokeSession(id);
  } catch {
    // Listed again below: a session still there shows that it is.
  }
  if (mine) store.remove('wisp.session');
  if (!isCurrent(client)) return;
  await renderDevices();
  // The pressed button is gone with the old list: the keyboard carries on from the section's heading.
  if (!document.activeElement || document.activeElement === document.body) {
    /** @type {HTMLElement | null} */ (document.querySelector('#devices-section > summary'))?.focus();
  }
}
