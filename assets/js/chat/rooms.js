// Finding and making rooms: the list of public rooms with its filter, and "New room", whose work is finished only
// once the room's member list has arrived, since only then is it known whether the room already existed (someone
// else holds its operator rights) or was made just now (the visitor is its operator).
import { t } from '../i18n.js';
import { normaliseChannelName, stripFormatting } from '../irc/message.js';
import { $, el } from '../ui/dom.js';
import { closeDialog, openDialog } from '../ui/dialog.js';
import { current } from './state.js';
import { activate, nav } from './nav.js';
import { toast } from './page.js';
import { isOp } from './view.js';

/** @typedef {import('../irc/client.js').IrcClient} IrcClient */
/** @typedef {{ name: string, users: number, topic: string }} RoomEntry */

/** @type {Map<string, { private: boolean }>} folded room name → the privacy asked for */
export const pendingCreate = new Map();

const dialog = (/** @type {string} */ id) => /** @type {HTMLDialogElement} */ ($(id));
const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/** @type {RoomEntry[] | null} null while loading */
let rooms = null;
/** The connection went while the list was asked for: its empty answer says nothing about the rooms. */
let roomsFailed = false;

/**
 * @param {RoomEntry[]} all
 * @param {string} typed  the filter field's text
 * @returns {RoomEntry[]}
 */
export function filterRooms(all, typed) {
  const filter = typed.trim().toLowerCase();
  if (!filter) return all;
  return all.filter((r) => r.name.toLowerCase().includes(filter) || stripFormatting(r.topic).toLowerCase().includes(filter));
}

function drawRooms() {
  const status = $('browse-status');
  const list = $('browse-list');
  if (rooms === null) {
    status.textContent = t('chat.browse.loading');
    list.replaceChildren();
    return;
  }
  const shown = filterRooms(rooms, input('browse-filter').value);
  status.textContent = shown.length ? '' : t(roomsFailed ? 'links.failed' : rooms.length ? 'chat.browse.noMatch' : 'chat.browse.none');
  list.replaceChildren(...shown.map((r, i) => {
    const topic = stripFormatting(r.topic);
    // Each "Join" is read with the room it joins.
    return el('li.browse-room', {},
      el('div.browse-text', {},
        el('p.browse-name', { id: `browse-room-${i}` }, el('strong', {}, r.name), ' · ', t('chat.browse.people', { count: r.users })),
        topic ? el('p.hint.browse-topic', {}, topic) : null),
      el('button.quiet.small', {
        type: 'button', id: `browse-join-${i}`, 'aria-labelledby': `browse-join-${i} browse-room-${i}`, onclick: () => joinListed(r.name),
      }, t('chat.join')));
  }));
}

/** @param {string} name */
function joinListed(name) {
  const client = current.client;
  if (!client) return;
  nav.focusOnJoin = client.fold(name);
  client.join(name);
  closeDialog(dialog('browse-dialog'));
}

export async function openBrowse() {
  const client = current.client;
  if (!client) return;
  rooms = null;
  roomsFailed = false;
  input('browse-filter').value = '';
  drawRooms();
  openDialog(dialog('browse-dialog'), { focus: $('browse-filter') });
  const asked = client.ws;
  const listed = await client.listChannels();
  if (current.client !== client) return;
  rooms = listed;
  roomsFailed = listed.length === 0 && (client.ws !== asked || client.state.status !== 'connected');
  drawRooms();
}

export function openNewRoom() {
  input('newroom-name').value = '';
  $('newroom-error').textContent = '';
  input('newroom-public').checked = true;
  $('newroom-note').textContent = t(current.client?.state.account ? 'chat.newRoom.keepAccount' : 'chat.newRoom.keepGuest');
  openDialog(dialog('newroom-dialog'), { focus: $('newroom-name') });
}

/** @param {Event} ev */
export function onNewRoom(ev) {
  ev.preventDefault();
  const client = current.client;
  if (!client) return;
  const name = normaliseChannelName(input('newroom-name').value);
  if (!name) {
    $('newroom-error').textContent = t('room.badName');
    $('newroom-name').focus();
    return;
  }
  const key = client.fold(name);
  closeDialog(dialog('newroom-dialog'));
  const already = client.getBuffer(name);
  // A room the visitor is in already is only shown: it was made before, and its settings are its own.
  if (already?.joined) {
    activate(already.key);
    return;
  }
  pendingCreate.set(key, { private: input('newroom-private').checked });
  nav.focusOnJoin = key;
  client.join(name);
}

/** Called on every render: finishes the rooms asked for whose member list has arrived. */
export function afterNamesForCreate() {
  const client = current.client;
  if (!client || !pendingCreate.size) return;
  for (const [key, wanted] of pendingCreate) {
    const b = client.getBuffer(key);
    // A refused join ends the wish; the room's own error line tells why.
    if (b?.error) {
      pendingCreate.delete(key);
      continue;
    }
    if (!b || !b.joined || b.members.size === 0) continue;
    pendingCreate.delete(key);
    finishCreate(client, b, wanted.private);
  }
}

/**
 * @param {IrcClient} client
 * @param {import('../irc/client.js').Buffer} b
 * @param {boolean} isPrivate
 */
function finishCreate(client, b, isPrivate) {
  if (!isOp(b, client)) {
    toast(t('chat.newRoom.exists', { room: b.name }));
    return;
  }
  if (isPrivate) client.setPrivate(b.name, true);
  if (client.state.account) {
    client.registerChannel(b.name, { publicHistory: !isPrivate });
    b.registered = true;
    toast(t('chat.newRoom.registered', { room: b.name }), { level: 'success' });
  } else {
    toast(t('chat.newRoom.temporary', { room: b.name }));
  }
}

export function bindRooms() {
  $('browse-btn').addEventListener('click', openBrowse);
  $('browse-filter').addEventListener('input', drawRooms);
  $('newroom-btn').addEventListener('click', openNewRoom);
  $('newroom-form').addEventListener('submit', onNewRoom);
}
