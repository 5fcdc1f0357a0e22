// A room's settings (for its operators) or its information (for everyone else): topic, privacy, who may join,
// registration, invitations and the room's links. Changes go out as ordinary IRC commands without waiting: a
// refusal comes back as the room's error line or a toast, like any other.
import { t } from '../i18n.js';
import { stripFormatting } from '../irc/message.js';
import { $ } from '../ui/dom.js';
import { closeDialog, openDialog } from '../ui/dialog.js';
import { current } from './state.js';
import { activeBuffer } from './nav.js';
import { toast } from './page.js';
import { isOp } from './view.js';
import { isPrivateRoom, renderInviteLinks } from './invites.js';

/** @typedef {import('../irc/client.js').Buffer} Buffer */

const dialog = () => /** @type {HTMLDialogElement} */ ($('settings-dialog'));
const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/** @type {string | null} the key of the room the open dialog is about */
let roomKey = null;

/** @returns {Buffer | null} the room of the open dialog, while the visitor is still in it */
function settingsRoom() {
  const client = current.client;
  const b = roomKey === null ? null : client?.state.buffers.get(roomKey) ?? null;
  return b && b.kind === 'channel' ? b : null;
}

export function openSettings() {
  const client = current.client;
  const b = activeBuffer();
  if (!client || !b || b.kind !== 'channel') return;
  roomKey = b.key;
  const op = isOp(b, client);
  const topicOpen = op || !b.modes.has('t');
  $('settings-heading').textContent = t(op ? 'chat.settings.heading' : 'chat.settings.headingInfo');
  const topic = input('settings-topic');
  topic.value = stripFormatting(b.topic);
  topic.disabled = !topicOpen;
  input('settings-private').checked = isPrivateRoom(b);
  input('settings-private').disabled = !op;
  input('settings-accounts').checked = b.modes.has('R');
  input('settings-accounts').disabled = !op;
  $('settings-save').hidden = !topicOpen;
  $('settings-cancel').textContent = t(topicOpen ? 'chat.cancel' : 'chat.close');
  input('invite-nick').value = '';
  renderRegisterBox(b);
  renderInviteLinks(b, op);
  openDialog(dialog(), { opener: $('settings-btn') });
}

/** Every render while the dialog is open: the services' answer about registration comes after the join. */
export function refreshSettings() {
  if (!dialog().open) return;
  const b = settingsRoom();
  if (b) renderRegisterBox(b);
}

/** @param {Buffer} b */
export function renderRegisterBox(b) {
  const client = current.client;
  if (!client) return;
  const button = $('register-btn');
  /** @type {string} */
  let key = '';
  let offer = false;
  if (b.official) key = 'chat.settings.isOfficial';
  else if (b.registered === null) key = '';
  else if (b.registered) key = 'chat.settings.isRegistered';
  else if (!client.state.account) key = 'chat.settings.needAccount';
  else if (!isOp(b, client)) key = 'chat.settings.needOp';
  else {
    key = 'chat.settings.registerText';
    offer = true;
  }
  const text = key ? t(key) : '';
  if ($('register-text').textContent !== text) $('register-text').textContent = text;
  if (button.hidden === offer) button.hidden = !offer;
}

function onRegister() {
  const client = current.client;
  const b = settingsRoom();
  if (!client || !b) return;
  client.registerChannel(b.name, { publicHistory: !isPrivateRoom(b) });
  b.registered = true;
  toast(t('chat.newRoom.registered', { room: b.name }), { level: 'success' });
  closeDialog(dialog());
}

function onInvite() {
  const client = current.client;
  const b = settingsRoom();
  const field = input('invite-nick');
  const nick = field.value.trim();
  if (!client || !b || !nick) return;
  client.invite(nick, b.name);
  field.value = '';
  toast(t('chat.settings.inviteSent', { nick, room: b.name }));
}

/** @param {Event} ev */
function onSave(ev) {
  ev.preventDefault();
  const client = current.client;
  const b = settingsRoom();
  if (!client || !b) return;
  const topic = input('settings-topic');
  if (!topic.disabled && topic.value !== stripFormatting(b.topic)) client.setTopic(b.name, topic.value);
  if (isOp(b, client)) {
    const wantPrivate = input('settings-private').checked;
    if (wantPrivate !== isPrivateRoom(b)) client.setPrivate(b.name, wantPrivate);
    const wantAccounts = input('settings-accounts').checked;
    if (wantAccounts !== b.modes.has('R')) client.mode(b.name, wantAccounts ? '+R' : '-R');
  }
  closeDialog(dialog());
}

export function bindSettings() {
  $('settings-btn').addEventListener('click', openSettings);
  $('settings-form').addEventListener('submit', onSave);
  $('register-btn').addEventListener('click', onRegister);
  $('invite-btn').addEventListener('click', onInvite);
  // Enter in the nickname field invites; it must not save the whole dialog.
  $('invite-nick').addEventListener('keydown', (ev) => {
    if (/** @type {KeyboardEvent} */ (ev).key !== 'Enter') return;
    ev.preventDefault();
    onInvite();
  });
}
