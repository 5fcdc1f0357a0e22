// A room's links in its settings: the room link of a public room to share, and the invitation links its operators
// make (valid for some hours, for some people), list and revoke. An invitation link lets its holder in even when the
// room is private.
import { formatFull, t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { SITE_URL } from '../product.js';
import { current } from './state.js';
import { inviteLink, roomLink } from './links.js';
import { langPrefix, NATIVE, toast } from './page.js';

/** @typedef {import('../irc/client.js').Buffer} Buffer */

const COPIED_MS = 3000;

/** @param {Buffer} b */
export const isPrivateRoom = (b) => b.modes.has('i') || b.modes.has('s');

const select = (/** @type {string} */ id) => /** @type {HTMLSelectElement} */ ($(id));
const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/** Where the links point: this site, or inside the apps the public site, which any browser can open. */
const siteOrigin = () => (NATIVE ? SITE_URL.replace(/\/+$/, '') : location.origin);

/** @type {string | null} the room whose links are shown */
let linksRoom = null;

/**
 * @param {Buffer} b
 * @param {boolean} op  whether the visitor is an operator of the room
 */
export function renderInviteLinks(b, op) {
  linksRoom = b.name;
  const priv = isPrivateRoom(b);
  $('share-box').hidden = priv;
  if (!priv) input('share-link').value = roomLink(siteOrigin(), langPrefix(), b.name);
  $('create-box').hidden = !op;
  $('links-oponly').hidden = op || !priv;
  if (!op) return;
  select('link-hours').value = '24';
  select('link-uses').value = '10';
  $('new-link-row').hidden = true;
  input('new-link').value = '';
  /** @type {HTMLButtonElement} */ ($('link-create')).disabled = false;
  // Until this room's answer comes, the list must not show the links of the room the dialog showed before.
  $('link-list').replaceChildren(el('li.hint', {}, t('adm.loading')));
  loadInviteLinks(b);
}

/** @param {{ name: string }} b */
export async function loadInviteLinks(b) {
  const client = current.client;
  const list = $('link-list');
  if (!client) return;
  /** @type {Record<string, any>[]} */
  let links;
  try {
    links = await client.listInviteLinks(b.name);
  } catch {
    if (linksRoom === b.name) list.replaceChildren(el('li.form-error', {}, t('links.failed')));
    return;
  }
  if (linksRoom !== b.name) return;
  if (!links.length) {
    list.replaceChildren(el('li.hint', {}, t('links.none')));
    return;
  }
  list.replaceChildren(...links.map((link) => {
    const time = formatFull(String(link.expires ?? ''));
    const uses = Number(link.uses) || 0;
    const max = Number(link.maxUses) || 0;
    const text = max > 0 ? t('links.entry', { time, uses, max }) : t('links.entryUnlimited', { time, uses });
    return el('li.link-entry', {}, el('span', {}, text), el('button.quiet.small', {
      type: 'button',
      onclick: () => revoke(b, String(link.id ?? '')),
    }, t('links.revoke')));
  }));
}

/** @param {{ name: string }} b @param {string} id */
async function revoke(b, id) {
  const client = current.client;
  if (!client) return;
  // Whatever the answer, the list shows what the server still has.
  await client.revokeInviteLink(b.name, id).catch(() => {});
  await loadInviteLinks(b);
}

async function onCreate() {
  const client = current.client;
  const room = linksRoom;
  if (!client || !room) return;
  const button = /** @type {HTMLButtonElement} */ ($('link-create'));
  button.disabled = true;
  try {
    const link = await client.createInviteLink(room, Number(select('link-hours').value), Number(select('link-uses').value));
    if (linksRoom === room) {
      const field = input('new-link');
      field.value = inviteLink(siteOrigin(), langPrefix(), room, link.token);
      $('new-link-row').hidden = false;
      field.select();
      await loadInviteLinks({ name: room });
    }
  } catch {
    toast(t('links.failed'), { level: 'error' });
  } finally {
    button.disabled = false;
  }
}

/**
 * Copies a field's text: through the clipboard where the page may write it, else by selecting the text and the
 * document's own copy command (older browsers, pages not served securely).
 * @param {HTMLInputElement} field
 */
export async function copyField(field) {
  let copied = false;
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(field.value);
    copied = true;
  } catch {
    field.focus();
    field.select();
    copied = document.execCommand('copy');
  }
  if (copied) toast(t('links.copied'), { level: 'success', timeout: COPIED_MS });
  else toast(t('links.failed'), { level: 'error' });
}

export function bindInviteLinks() {
  $('link-create').addEventListener('click', onCreate);
  $('share-copy').addEventListener('click', () => copyField(input('share-link')));
  $('new-link-copy').addEventListener('click', () => copyField(input('new-link')));
}
