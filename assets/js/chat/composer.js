// The composer: what it offers in each conversation, sending, the slash commands, and one unsent draft per
// conversation. Drafts are kept by conversation record, so the draft of a direct conversation follows it when the
// partner changes nickname and the client re-keys it.
import { store, t } from '../i18n.js';
import { SERVER_BUFFER } from '../irc/client.js';
import { normaliseChannelName, validateNick } from '../irc/message.js';
import { $ } from '../ui/dom.js';
import { current } from './state.js';
import { activate, activeBuffer, nav } from './nav.js';
import { scrollToBottom } from './messages.js';
import { toast } from './page.js';

/** @typedef {import('../irc/client.js').Buffer} Buffer */

const MAX_HEIGHT = 160;
export const COMMANDS = '/me /join /part /leave /nick /msg /query /topic /invite /kick /ban /quote /raw /help';

const drafts = {
  /** @type {WeakMap<Buffer, string>} */
  texts: new WeakMap(),
  /** @type {Buffer | null} the conversation whose text the composer holds */
  holder: null,
};

const box = () => /** @type {HTMLTextAreaElement} */ ($('composer-input'));

/** Grows the text area to its text, up to its largest height. */
export function fitComposer() {
  const area = box();
  area.style.height = 'auto';
  area.style.height = `${Math.min(area.scrollHeight, MAX_HEIGHT)}px`;
}

/** Every unsent draft goes with a forgotten sign-in. */
export function dropDrafts() {
  drafts.texts = new WeakMap();
  drafts.holder = null;
  box().value = '';
}

/** When another conversation is shown: keep the composer's text as the old one's draft, show the new one's. */
export function swapDraft() {
  const client = current.client;
  const b = activeBuffer();
  if (!client || b === drafts.holder) return;
  const old = drafts.holder;
  if (old && client.state.buffers.get(old.key) === old) {
    if (box().value) drafts.texts.set(old, box().value);
    else drafts.texts.delete(old);
  }
  box().value = (b && drafts.texts.get(b)) ?? '';
  drafts.holder = b;
  fitComposer();
}

/** The composer's placeholder and whether it can be used. */
export function renderComposer() {
  const client = current.client;
  const b = activeBuffer();
  const area = box();
  const send = /** @type {HTMLButtonElement} */ ($('send-btn'));
  let placeholder;
  let disabled = false;
  if (!client || client.state.status !== 'connected') placeholder = t('composer.offline');
  else if (!b || b.key === SERVER_BUFFER) placeholder = t('composer.server');
  else if (b.kind === 'channel' && !b.joined) {
    placeholder = t('composer.notJoined');
    disabled = true;
  } else placeholder = t('composer.placeholder', { name: b.name });
  if (area.placeholder !== placeholder) area.placeholder = placeholder;
  area.disabled = disabled;
  send.disabled = disabled;
}

/** @param {Event} [ev] */
export function onComposerSubmit(ev) {
  ev?.preventDefault();
  const client = current.client;
  const area = box();
  const text = area.value;
  if (!client || !text.trim()) return;
  const b = activeBuffer();
  if (text.startsWith('/') && !text.startsWith('//')) {
    handleCommand(text, b);
  } else if (!b || b.key === SERVER_BUFFER) {
    toast(t('composer.server'));
    return;
  } else {
    client.sendMessage(b.name, text.startsWith('//') ? text.slice(1) : text);
  }
  area.value = '';
  fitComposer();
  scrollToBottom(true);
}

/** @param {KeyboardEvent} ev */
export function onComposerKey(ev) {
  if (ev.key !== 'Enter' || ev.shiftKey || ev.isComposing) return;
  ev.preventDefault();
  onComposerSubmit();
}

/**
 * Runs a slash command typed in conversation `b`.
 * @param {string} line
 * @param {Buffer | null} b
 */
export function handleCommand(line, b) {
  const client = current.client;
  if (!client) return;
  const match = /^\/(\S*)\s*([\s\S]*)$/.exec(line);
  const word = (match?.[1] ?? '').toLowerCase();
  const arg = (match?.[2] ?? '').trim();
  const words = arg.split(/\s+/).filter(Boolean);
  const room = b && b.kind === 'channel' ? b : null;
  switch (word) {
    case 'me':
      if (b && b.key !== SERVER_BUFFER && arg) client.sendMessage(b.name, arg, { action: true });
      return;
    case 'join': {
      const name = normaliseChannelName(words[0] ?? '');
      if (!name) {
        toast(t('room.badName'), { level: 'error' });
        return;
      }
      // A room already joined brings no join to wait for: it is shown at once.
      const joined = client.getBuffer(name);
      if (joined?.joined) {
        activate(joined.key);
        return;
      }
      nav.focusOnJoin = client.fold(name);
      client.join(name);
      return;
    }
    case 'part':
    case 'leave':
      if (room) client.part(room.name, arg || 'Leaving');
      return;
    case 'nick': {
      if (!arg) return;
      const problem = validateNick(words[0]);
      if (problem) {
        toast(t(problem), { level: 'error' });
        return;
      }
      client.changeNick(words[0]);
      store.set('wisp.nick', words[0]);
      return;
    }
    case 'msg':
    case 'query': {
      const target = words[0];
      if (!target) return;
      const key = client.openDm(target);
      if (words.length > 1) client.sendMessage(target, words.slice(1).join(' '));
      activate(key);
      return;
    }
    case 'topic':
      if (room) client.setTopic(room.name, arg);
      return;
    case 'invite':
      if (room && words[0]) client.invite(words[0], room.name);
      return;
    case 'kick':
      if (room && words[0]) client.kick(room.name, words[0], words.slice(1).join(' '));
      return;
    case 'ban':
      if (room && words[0]) client.ban(room.name, words[0]);
      return;
    case 'quote':
    case 'raw':
      try {
        if (arg) client.raw(arg);
      } catch {
        // A line the codec refuses (a line break, NUL) is not sent; there is nothing more to say about it.
      }
      return;
    default:
      toast(t('composer.help', { commands: COMMANDS }), { timeout: 15000 });
  }
}
