// People online (a table filtered in the page from the last list) and the look-up of one person or account, with
// what an operator can do to them.
import { formatFull, t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { banFromServer } from '../chat/ban.js';
import { S, act, ask, button, client, listState, row, say, status } from './shared.js';
import { dataAction } from './data.js';

const LOOKUP_AGAIN_MS = 800;
const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/**
 * The status words of a person, as in the table and the look-up.
 * @param {{ connected?: boolean, devices?: number, away?: boolean | string }} p
 */
export function statusText(p) {
  const devices = Number(p.devices) || 0;
  const base = !p.connected ? t('adm.status.awayKept') : devices > 1 ? t('adm.status.devices', { count: devices }) : t('adm.status.online');
  return p.away ? `${base} · ${t('adm.status.away')}` : base;
}

/**
 * Whether a person stays in the list under the filter: the filter (trimmed, lower case) is part of the nick or
 * the account (lower-cased), or of the cloak.
 * @param {Record<string, any>} user @param {string} filter
 */
export function keepsUser(user, filter) {
  const f = filter.trim().toLowerCase();
  if (!f) return true;
  return String(user.nick ?? '').toLowerCase().includes(f) || String(user.account ?? '').toLowerCase().includes(f) || String(user.cloak ?? '').includes(f);
}

export async function loadUsers() {
  $('users-body').replaceChildren();
  listState('users', 'loading');
  try {
    S.users = await client().adminUsers();
  } catch {
    S.users = [];
    listState('users', 'failed');
    return;
  }
  renderUsers();
}

/** Draws the table from the remembered list; the server is not asked again. */
export function renderUsers() {
  const filter = input('users-filter').value;
  const shown = S.users.filter((u) => keepsUser(u, filter));
  $('users-body').replaceChildren(...shown.map((u) => {
    const nick = String(u.nick ?? '');
    const account = u.account ? String(u.account) : '';
    return row(
      nick + (u.oper ? ' ★' : ''),
      account || t('adm.guest'),
      statusText(u),
      String(Number(u.rooms) || 0),
      formatFull(String(u.since ?? '')),
      el('code', {}, String(u.cloak ?? '')),
      button(t('adm.details'), () => lookup(account || nick)),
    );
  }));
  listState('users', shown.length ? 'shown' : 'empty');
}

/** @param {string} label @param {string | Node} value */
const fact = (label, value) => [el('dt', {}, label), el('dd', {}, value)];

/**
 * Looks a person or an account up and shows what is known, with the actions that fit.
 * @param {string} query
 */
export async function lookup(query) {
  const name = query.trim();
  if (!name) return;
  input('lookup-query').value = name;
  const box = $('lookup-result');
  box.hidden = false;
  box.classList.remove('error');
  box.replaceChildren(el('p', {}, t('adm.loading')));
  box.scrollIntoView?.({ block: 'nearest' });
  /** @type {Record<string, any>} */
  let found;
  try {
    found = await client().adminLookup(name);
  } catch (error) {
    const missing = error instanceof Error && error.message === 'NOT_FOUND';
    box.classList.toggle('error', !missing);
    box.replaceChildren(el('p', {}, missing ? t('adm.lookup.notFound', { name }) : t('mod.failed')));
    return;
  }
  const account = found.account && typeof found.account === 'object' ? found.account : null;
  const online = found.online && typeof found.online === 'object' ? found.online : null;
  if (!account && !online) {
    box.replaceChildren(el('p', {}, t('adm.lookup.notFound', { name })));
    return;
  }
  box.replaceChildren(...drawLookup(name, account, online));
  box.focus({ preventScroll: true });
}

/**
 * @param {string} query
 * @param {Record<string, any> | null} account
 * @param {Record<string, any> | null} online
 */
function drawLookup(query, account, online) {
  const list = (/** @type {unknown} */ v) => (Array.isArray(v) && v.length ? v.map(String).join(', ') : '—');
  const accountName = account ? String(account.name ?? '') : '';
  const nick = online ? String(online.nick ?? '') : '';
  /** @type {Node[]} */
  const facts = [];
  if (account) {
    facts.push(...fact(t('adm.col.account'), accountName + (account.deleted ? ` (${t('adm.lookup.deleted')})` : '')));
    if (account.created) facts.push(...fact(t('adm.lookup.created'), formatFull(String(account.created))));
    facts.push(...fact(t('adm.col.status'), t(account.suspended ? 'adm.lookup.suspended' : 'adm.lookup.active')));
    facts.push(...fact(t('adm.lookup.kit'), t(account.recoveryKit ? 'adm.yes' : 'adm.no')));
    facts.push(...fact(t('adm.lookup.devices'), String(Number(account.devices) || 0)));
    facts.push(...fact(t('adm.lookup.owned'), list(account.roomsOwned)));
    facts.push(...fact(t('adm.lookup.reports'), t('adm.lookup.reportsValue', { count: Number(account.reports) || 0, open: Number(account.openReports) || 0 })));
  } else {
    facts.push(...fact(t('adm.col.account'), t('adm.guest')));
  }
  if (online) {
    facts.push(...fact(t('adm.col.nick'), nick));
    facts.push(...fact(t('adm.col.status'), statusText(online)));
    facts.push(...fact(t('adm.col.network'), el('code', {}, online.cloak ? String(online.cloak) : '—')));
    facts.push(...fact(t('adm.col.rooms'), list(online.roomNames)));
    facts.push(...fact(t('adm.col.since'), formatFull(String(online.since ?? ''))));
  } else {
    facts.push(...fact(t('adm.col.status'), t('adm.lookup.offline')));
  }
  const again = () => lookup(query);
  /** @type {HTMLElement[]} */
  const actions = [];
  if (online && online.connected) {
    actions.push(button(t('mod.disconnect'), () => {
      if (!ask.confirm(t('mod.disconnectConfirm', { nick }))) return;
      try {
        client().disconnectUser(nick, 'Disconnected by an operator');
      } catch {
        status(t('mod.failed'), false);
        return;
      }
      status(t('mod.done'));
      // Nothing answers a disconnection; the look-up shows its effect a moment later.
      setTimeout(again, LOOKUP_AGAIN_MS);
    }));
    actions.push(button(t('mod.banServer'), async () => {
      await banFromServer(client(), nick, null, say, ask.prompt);
      again();
    }, { danger: true }));
  }
  if (account && !account.deleted) {
    if (account.suspended) {
      actions.push(button(t('mod.unsuspend'), () => act(() => client().setSuspended(accountName, false), { then: again })));
    } else {
      actions.push(button(t('mod.suspend'), () => {
        if (!ask.confirm(t('mod.suspendConfirm', { account: accountName }))) return;
        act(() => client().setSuspended(accountName, true), { then: again });
      }, { danger: true }));
    }
    actions.push(button(t('mod.reset.heading'), () => resetFromLookup(accountName)));
    if (account.recoveryKit) {
      actions.push(button(t('adm.lookup.clearKit'), () => {
        if (!ask.confirm(t('adm.lookup.clearKitConfirm', { account: accountName }))) return;
        act(() => client().adminKitClear(accountName), { then: again });
      }, { danger: true }));
    }
    actions.push(button(t('mod.data.export'), () => dataAction('export', accountName)));
    actions.push(button(t('mod.data.forget'), () => dataAction('forget', accountName), { danger: true }));
    actions.push(button(t('mod.data.erase'), async () => {
      if (await dataAction('erase', accountName)) again();
    }, { danger: true }));
  }
  return [
    el('h3', {}, accountName || nick),
    el('dl.facts', {}, ...facts),
    actions.length ? el('div.row.buttons', {}, ...actions) : null,
  ].filter((n) => n !== null);
}

/** @param {string} password @returns {boolean} long enough and without blanks */
export const strongEnough = (password) => password.length >= 8 && !/\s/.test(password);

/** @param {string} account */
async function resetFromLookup(account) {
  const answer = ask.prompt(t('adm.lookup.newPassword', { account }), '');
  if (answer === null) return;
  if (!strongEnough(answer)) {
    status(t('register.weakPassword'), false);
    return;
  }
  await act(() => client().resetPassword(account, answer), { done: () => t('mod.resetDone', { account }) });
}

export function bindPeople() {
  $('lookup-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    lookup(input('lookup-query').value);
  });
  $('users-filter').addEventListener('input', renderUsers);
}
