// The members column of the wide window: the active channel's members, filtered, sorted, operators first.
import { S } from './state.js';
import { $, drawKeyed, el, placeChildren } from '../../../../assets/js/ui/dom.js';
import { t } from './text.js';
import { nickColor } from '../../../../assets/js/ui/nick-color.js';
import { activate } from './navigation.js';

/**
 * @typedef {import('../../../../assets/js/irc/client.js').Member} Member
 * @typedef {import('./state.js').Client} Client
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 */

const OPERATOR = /[~&@]/;

/** What the column was last drawn from; the same again draws nothing. */
let drawn = '';

/** @returns {{ c: Client, b: Buffer } | null} */
function activeChannel() {
  if (!S.active) return null;
  const c = S.clients.get(S.active.net);
  const b = c?.state.buffers.get(S.active.key);
  return c && b?.kind === 'channel' ? { c, b } : null;
}

/** @param {Member} m @param {boolean} me  the member is the user */
function memberRow(m, me) {
  const row = el('button.member', {
    type: 'button',
    className: m.away ? 'away' : null,
    title: m.account ? t('app.members.account', { account: m.account }) : null,
    dataset: { nick: m.nick },
  }, el('span.member-dot', { 'aria-hidden': 'true' }), el('span.member-nick', {}, m.nick),
  m.account ? el('span.member-check', { 'aria-hidden': 'true' }, '✓') : null,
  me ? el('span.member-you', {}, t('app.you')) : null);
  /** @type {HTMLElement} */ (row.firstElementChild).style.background = nickColor(m.nick);
  return row;
}

// The two groups stay the same elements, and so does each member's row while it looks the same: a member list
// redrawn whole whenever someone joins would take the keyboard away from the row it was on.
// Made at the first draw, not when the module loads: the module is loaded without a page too.
/** @type {{ operators: HTMLElement, others: HTMLElement } | null} */
let memberGroups = null;

/**
 * @param {HTMLElement} group @param {string} heading @param {Member[]} members @param {Client} c
 * @returns {HTMLElement}
 */
function drawGroup(group, heading, members, c) {
  drawKeyed(group, [
    // A key no nickname can have.
    { key: ' ', signature: heading, draw: () => el('h3', {}, heading) },
    ...members.map((m) => {
      const me = c.isMe(m.nick);
      return { key: m.nick, signature: `${m.away ? 1 : 0} ${m.account ?? ''} ${me}`, draw: () => memberRow(m, me) };
    }),
  ]);
  return group;
}

export function renderMembers() {
  const pair = activeChannel();
  const column = $('members');
  const shown = !S.narrow && pair !== null;
  column.hidden = !shown;
  if (!shown || !pair) {
    drawn = '';
    return;
  }
  const all = [...pair.b.members.values()];
  const filter = /** @type {HTMLInputElement} */ ($('member-search')).value.trim().toLowerCase();
  const signature = [pair.c.netId, pair.b.key, filter,
    ...all.map((m) => `${m.nick} ${m.prefix} ${m.away ? 1 : 0} ${m.account ?? ''}`)].join('\n');
  if (signature === drawn) return;
  drawn = signature;

  const kept = all.filter((m) => m.nick.toLowerCase().includes(filter))
    .sort((a, b) => a.nick.localeCompare(b.nick, undefined, { sensitivity: 'base' }));
  const ops = kept.filter((m) => OPERATOR.test(m.prefix));
  const others = kept.filter((m) => !OPERATOR.test(m.prefix));
  $('members-title').textContent = t('app.members.title', { count: all.length });
  /** @type {HTMLElement[]} */
  const groups = [];
  memberGroups ??= { operators: el('div.member-group', { role: 'group' }), others: el('div.member-group', { role: 'group' }) };
  if (ops.length) groups.push(drawGroup(memberGroups.operators, t('app.members.operators', { count: ops.length }), ops, pair.c));
  if (others.length) groups.push(drawGroup(memberGroups.others, t('app.members.online', { count: others.length }), others, pair.c));
  placeChildren($('member-groups'), groups);
}

/**
 * Opens and activates a direct conversation with a nickname, unless it is the user's own.
 * @param {Client} c
 * @param {string} nick
 */
export function openDmWith(c, nick) {
  if (!nick || c.isMe(nick)) return;
  const key = c.openDm(nick);
  if (key && c.netId) activate(c.netId, key);
}

/** @param {MouseEvent} event */
export function memberClick(event) {
  const row = /** @type {HTMLElement | null} */ (/** @type {Element} */ (event.target).closest?.('.member'));
  const pair = activeChannel();
  if (row?.dataset.nick && pair) openDmWith(pair.c, row.dataset.nick);
}
