// Sending what the composer holds (chat text or one of the slash commands), leaving a conversation, and putting
// text at the caret.
import { S, ck, networkById } from './state.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { t } from './text.js';
import { toast } from '../../../../assets/js/ui/toasts.js';
import { saveNetworks } from '../networks.js';
import { activate, conversationsOf, setView, syncActiveKeys } from './navigation.js';
import { autoGrow } from './overlays.js';
import { activePair } from './conversation.js';
import { schedule } from './schedule.js';

/**
 * @typedef {import('./state.js').Client} Client
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 */

const field = () => /** @type {HTMLTextAreaElement} */ ($('input'));

/** @param {Event} [event] */
export function sendInput(event) {
  event?.preventDefault();
  const pair = activePair();
  const text = field().value;
  if (!pair || text.trim() === '') return;
  const { c, b } = pair;
  if (text.startsWith('/') && !text.startsWith('//')) {
    if (!runCommand(c, b, text.slice(1))) return;
  } else {
    // "//" is how a line that begins with a slash is sent as chat.
    c.sendMessage(b.name, text.startsWith('//') ? text.slice(1) : text);
  }
  field().value = '';
  if (S.active) S.drafts.delete(ck(S.active.net, S.active.key));
  autoGrow();
  schedule(true);
}

/**
 * @param {Client} c
 * @param {Buffer} b
 * @param {string} line  the command line without its "/"
 * @returns {boolean} whether the composer is to be cleared
 */
export function runCommand(c, b, line) {
  const blank = line.search(/\s/);
  const word = blank < 0 ? line : line.slice(0, blank);
  const arg = blank < 0 ? '' : line.slice(blank + 1).trim();
  switch (word.toLowerCase()) {
    case 'join': case 'j': {
      if (!arg) return false;
      const [room, key = ''] = arg.split(/\s+/);
      c.join(room.startsWith('#') ? room : '#' + room, key);
      return true;
    }
    case 'part': case 'leave':
      if (b.kind === 'channel') leaveActive(arg);
      return true;
    case 'me':
      if (arg) c.sendMessage(b.name, arg, { action: true });
      return true;
    case 'msg': case 'query': {
      if (!arg) return false;
      const space = arg.search(/\s/);
      const nick = space < 0 ? arg : arg.slice(0, space);
      const key = c.openDm(nick);
      if (space >= 0 && arg.slice(space + 1)) c.sendMessage(nick, arg.slice(space + 1));
      if (key && c.netId) activate(c.netId, key);
      return true;
    }
    case 'nick':
      if (arg) c.send('NICK', [arg]);
      return true;
    case 'topic':
      if (b.kind === 'channel') c.setTopic(b.name, arg);
      return true;
    default:
      toast(t('app.cmd.unknown', { cmd: word }), 'warn');
      return false;
  }
}

/** Leaves the active room, or closes the active direct conversation. @param {string} [reason] */
export function leaveActive(reason = '') {
  const pair = activePair();
  if (!pair || !S.active) return;
  const { c, b } = pair;
  const netId = S.active.net;
  if (b.kind === 'channel') {
    c.part(b.name, reason || 'Leaving');
    const n = networkById(netId);
    if (n) {
      const lower = b.name.toLowerCase();
      n.autojoin = n.autojoin.filter((room) => room.toLowerCase() !== lower);
      saveNetworks(S.networks);
    }
  } else if (b.kind === 'dm') {
    c.closeBuffer(b.key);
  }
  S.active = null;
  syncActiveKeys();
  if (S.narrow) {
    setView('chats');
    return;
  }
  // The room stays listed until the server confirms the PART: it is skipped, not activated again.
  const next = conversationsOf(c).find((x) => x.key !== b.key);
  if (next) activate(netId, next.key);
  else schedule();
}

/** Puts text in place of the field's selection (at its caret), then gives the field the keyboard. @param {string} text */
export function insertText(text) {
  const input = field();
  input.setRangeText(text, input.selectionStart ?? input.value.length, input.selectionEnd ?? input.value.length, 'end');
  input.focus();
  autoGrow();
}
