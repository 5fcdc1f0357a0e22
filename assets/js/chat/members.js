// What the visitor can do with a person: write to them, ignore them, report them; a room's operators also rank,
// remove and ban members, and the server's administrators disconnect or ban people from the whole network.
import { store, t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { closeDialog, openDialog } from '../ui/dialog.js';
import { current } from './state.js';
import { activate } from './nav.js';
import { resetMessages } from './messages.js';
import { scheduleRender } from './schedule.js';
import { toast } from './page.js';
import { isOp } from './view.js';
import { banFromServer } from './ban.js';
import { openReport } from './reports.js';

/** @typedef {import('../irc/client.js').Buffer} Buffer */
/** @typedef {import('../irc/client.js').IrcClient} IrcClient */

const ROLES = /** @type {const} */ ([['~', 'role.owner'], ['&', 'role.admin'], ['@', 'role.op'], ['%', 'role.halfop'], ['+', 'role.voice']]);
/** The ranks that make someone a room operator and that "Remove operator" takes away. */
const OPERATOR_RANKS = '~&@';

const dialog = () => /** @type {HTMLDialogElement} */ ($('member-dialog'));

/**
 * The mode letters that take a member's operator ranks away. Owners and admins are modes of their own where the
 * server lists them in PREFIX (removing "o" from an owner removes nothing there); a rank the server does not list
 * is taken away as "o".
 * @param {{ modes: string, symbols: string }} prefixInfo  the server's PREFIX, highest rank first
 * @param {string} prefix  the member's rank symbols
 * @returns {string[]}
 */
export function operatorModes(prefixInfo, prefix) {
  /** @type {string[]} */
  const letters = [];
  for (const symbol of prefix) {
    if (!OPERATOR_RANKS.includes(symbol)) continue;
    const at = prefixInfo.symbols.indexOf(symbol);
    const letter = at === -1 ? 'o' : prefixInfo.modes[at];
    if (letter && !letters.includes(letter)) letters.push(letter);
  }
  return letters.length ? letters : ['o'];
}

/** @param {string} text @param {() => void} run @param {string} [cls] */
const action = (text, run, cls = '') => el(`button.quiet${cls}`, { type: 'button', onclick: run }, text);

/** @param {() => void} run  closes the dialog, then runs */
const closing = (run) => () => {
  closeDialog(dialog());
  run();
};

/**
 * @param {Buffer} b  the conversation the nick was chosen in
 * @param {string} nick
 */
export function openMember(b, nick) {
  const client = current.client;
  if (!client) return;
  const room = b.kind === 'channel';
  const member = room ? b.members.get(client.fold(nick)) : undefined;
  $('member-heading').textContent = nick;
  /** @type {string[]} */
  const info = [];
  if (member?.account) info.push(t('member.accountIs', { account: member.account }));
  else if (room) info.push(t('member.guest'));
  const role = ROLES.find(([symbol]) => member?.prefix.includes(symbol));
  if (role) info.push(t(role[1]));
  $('member-info').textContent = info.join(' · ');
  $('member-actions').replaceChildren(...(client.isMe(nick) ? [] : actions(client, b, nick)));
  openDialog(dialog());
}

/**
 * @param {IrcClient} client @param {Buffer} b @param {string} nick
 * @returns {HTMLElement[]}
 */
function actions(client, b, nick) {
  const folded = client.fold(nick);
  const ignored = client.ignored.has(folded);
  const list = [
    action(t('member.message'), closing(() => activate(client.openDm(nick)))),
    action(t(ignored ? 'member.unignore' : 'member.ignore'), closing(() => {
      if (ignored) client.ignored.delete(folded);
      else client.ignored.add(folded);
      store.set('wisp.ignored', [...client.ignored]);
      resetMessages();
      scheduleRender();
    })),
    action(t('report.person'), closing(() => openReport({ nick, context: b.kind === 'channel' ? b.name : '*', msgid: '', excerpt: '' }))),
  ];
  if (client.state.oper) {
    list.push(action(t('mod.disconnect'), () => {
      if (!confirm(t('mod.disconnectConfirm', { nick }))) return;
      client.disconnectUser(nick);
      closeDialog(dialog());
      toast(t('mod.done'), { level: 'success' });
    }));
    list.push(action(t('mod.banServer'), closing(() => {
      banFromServer(client, nick, null, (level, text) => toast(text, { level: level === 'error' ? 'error' : 'success' }));
    }), '.danger'));
  }
  const member = b.kind === 'channel' ? b.members.get(folded) : undefined;
  if (member && isOp(b, client)) {
    const ranked = [...OPERATOR_RANKS].some((symbol) => member.prefix.includes(symbol));
    list.push(action(t(ranked ? 'member.deop' : 'member.op'), closing(() => {
      if (!ranked) {
        client.mode(b.name, '+o', nick);
        return;
      }
      const letters = operatorModes(client.prefixInfo(), member.prefix);
      client.mode(b.name, '-' + letters.join(''), ...letters.map(() => nick));
    })));
    list.push(action(t('member.kick'), closing(() => client.kick(b.name, nick, t('member.kickReason')))));
    list.push(action(t('member.ban'), () => {
      if (!confirm(t('member.banConfirm', { nick, room: b.name }))) return;
      client.ban(b.name, nick);
      client.kick(b.name, nick, t('member.banReason'));
      closeDialog(dialog());
    }, '.danger'));
  }
  return list;
}
