// Reports, the security list of client networks, server bans, suspended accounts with the password reset, and the
// Data requests tab.
import { formatFull, t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { banFromServer } from '../chat/ban.js';
import { act, ask, button, client, listState, say, status, stripFormatting } from './shared.js';
import { lookup, strongEnough } from './people.js';
import { dataAction } from './data.js';

const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/**
 * Fills a list, with its loading, empty and failed states.
 * @param {string} name  the list's id prefix
 * @param {() => Promise<any[]>} fetch
 * @param {(entry: any) => HTMLElement} draw
 * @param {string} emptyKey
 */
async function fill(name, fetch, draw, emptyKey) {
  const list = $(`${name}-list`);
  list.replaceChildren();
  listState(name, 'loading');
  let entries;
  try {
    entries = await fetch();
  } catch {
    listState(name, 'failed');
    return;
  }
  list.replaceChildren(...entries.map(draw));
  listState(name, entries.length ? 'shown' : 'empty', emptyKey);
}

/** @param {string} name */
const openTab = (name) => document.dispatchEvent(new CustomEvent('wisp-admin-tab', { detail: name }));

const refreshBadge = () => document.dispatchEvent(new CustomEvent('wisp-admin-badge'));

// ---- Reports ---------------------------------------------------------------------------------------------------

export function loadReports() {
  const all = input('show-resolved').checked;
  return fill('reports', () => client().adminReports(all ? 'all' : 'open'), drawReport, 'mod.noReports');
}

/** @param {Record<string, any>} r */
function drawReport(r) {
  const id = String(r.id ?? '');
  const handled = r.status === 'resolved';
  const target = String(r.target ?? '');
  const account = r.targetAccount ? String(r.targetAccount) : '';
  const head = [`#${id}`, formatFull(String(r.time ?? '')), t(`report.cat.${r.category}`)];
  if (handled) head.push(t('mod.resolved'));
  const excerpt = r.excerpt ? stripFormatting(String(r.excerpt)) : '';
  const actions = el('div.row.buttons');
  if (!handled) {
    actions.append(
      button(t('mod.resolve'), async () => {
        await client().resolveReport(id).catch(() => {});
        loadReports();
        refreshBadge();
      }),
      button(t('adm.details'), () => {
        openTab('users');
        lookup(account || target);
      }),
      button(t('mod.disconnect'), () => {
        if (!ask.confirm(t('mod.disconnectConfirm', { nick: target }))) return;
        try {
          client().disconnectUser(target, `Report #${id}`);
          status(t('mod.done'));
        } catch {
          status(t('mod.failed'), false);
        }
      }),
      button(t('mod.banServer'), () => banFromServer(client(), target, id, say, ask.prompt), { danger: true }),
    );
    if (account) {
      actions.append(button(t('mod.suspend'), () => {
        if (!ask.confirm(t('mod.suspendConfirm', { account }))) return;
        act(() => client().setSuspended(account, true));
      }, { danger: true }));
    }
  }
  return el(`li.card${handled ? '.dim' : ''}`, {},
    el('p.meta', {}, head.join(' · ')),
    el('p', {}, t('mod.reportLine', { reporter: String(r.reporter ?? ''), target: account ? `${target} (${account})` : target, context: r.context ? String(r.context) : '—' })),
    excerpt ? el('blockquote', {}, excerpt) : null,
    r.note ? el('p.note', {}, `${t('report.note')}: ${String(r.note)}`) : null,
    handled ? null : actions);
}

// ---- Security --------------------------------------------------------------------------------------------------

/**
 * Whether a client network looks like trouble: many failed sign-ins, anything blocked, or several new accounts.
 * @param {Record<string, any>} e
 */
export const suspicious = (e) => (Number(e.failed) || 0) >= 10 || (Number(e.blocked) || 0) > 0 || (Number(e.registered) || 0) >= 3;

export function loadSecurity() {
  return fill('security', () => client().adminSecurity(), drawSecurity, 'mod.security.none');
}

/** @param {Record<string, any>} e */
function drawSecurity(e) {
  const id = String(e.id ?? '');
  const head = [t('mod.security.network', { id }), t('mod.security.last', { time: formatFull(String(e.last ?? '')) })];
  if (e.banned) head.push(t('mod.security.banned'));
  const accounts = Array.isArray(e.accounts) ? e.accounts.map(String) : [];
  /** @param {string} duration */
  const ban = (duration) => () => {
    if (!ask.confirm(t('mod.security.banConfirm', { id }))) return;
    act(() => client().banNetwork(id, duration, 'Abuse (security list)'), { then: loadSecurity });
  };
  return el(`li.card${suspicious(e) ? '.hot' : ''}${e.banned ? '.dim' : ''}`, { dataset: { id } },
    el('p.meta', {}, head.join(' · ')),
    el('p', {}, t('mod.security.counts', { failed: Number(e.failed) || 0, blocked: Number(e.blocked) || 0, registered: Number(e.registered) || 0 })),
    accounts.length ? el('p', {}, t('mod.security.accounts', { list: accounts.join(', ') })) : null,
    e.banned ? null : el('div.row.buttons', {},
      button(t('mod.security.ban1d'), ban('1d'), { danger: true }),
      button(t('mod.security.ban30d'), ban('30d'), { danger: true })));
}

// ---- Server bans -----------------------------------------------------------------------------------------------

export function loadBans() {
  return fill('bans', () => client().adminBans(), drawBan, 'mod.noBans');
}

/** @param {Record<string, any>} b */
function drawBan(b) {
  const target = String(b.target ?? b.display ?? '');
  return el('li.card', {},
    el('p', {}, `${String(b.display ?? '')} — ${String(b.reason ?? '')}`),
    el('p.meta', {}, b.expires ? t('mod.expires', { time: formatFull(String(b.expires)) }) : t('mod.permanent')),
    el('div.row.buttons', {}, button(t('mod.unban'), () => act(() => client().removeBan(target), { then: loadBans }))));
}

/** @param {Event} ev */
export async function onAddBan(ev) {
  ev.preventDefault();
  const target = input('ban-target').value.trim();
  if (!target) return;
  const duration = /** @type {HTMLSelectElement} */ ($('ban-duration')).value;
  await act(() => client().addBan(target, duration, input('ban-reason').value.trim()), {
    failed: (code) => t(code === 'NO_SUCH_ACCOUNT' ? 'adm.bans.unknown' : 'mod.failed'),
    then: () => {
      input('ban-target').value = '';
      input('ban-reason').value = '';
      loadBans();
    },
  });
}

// ---- Accounts --------------------------------------------------------------------------------------------------

export function loadSuspended() {
  return fill('suspended', () => client().adminSuspended(), (name) => {
    const account = String(name);
    return el('li.card.inline', {}, el('span', {}, account),
      button(t('mod.unsuspend'), () => act(() => client().setSuspended(account, false), { then: loadSuspended })));
  }, 'mod.noSuspended');
}

/** @param {Event} ev */
async function onReset(ev) {
  ev.preventDefault();
  const account = input('reset-account').value.trim();
  const password = input('reset-password').value;
  if (!account) {
    status(t('account.empty'), false);
    input('reset-account').focus();
    return;
  }
  if (!strongEnough(password)) {
    status(t('register.weakPassword'), false);
    input('reset-password').focus();
    return;
  }
  await act(() => client().resetPassword(account, password), {
    done: () => t('mod.resetDone', { account }),
    // The network's services name an unknown account NOT_FOUND.
    failed: (code) => t(code === 'NO_SUCH_ACCOUNT' || code === 'NOT_FOUND' ? 'mod.noAccount' : 'mod.failed'),
    then: () => { input('reset-password').value = ''; },
  });
}

export function bindModeration() {
  $('show-resolved').addEventListener('change', () => loadReports());
  $('ban-form').addEventListener('submit', onAddBan);
  $('reset-form').addEventListener('submit', onReset);
  for (const b of document.querySelectorAll('[data-data]')) {
    const action = /** @type {'export' | 'forget' | 'erase'} */ (/** @type {HTMLElement} */ (b).dataset.data);
    b.addEventListener('click', () => dataAction(action, input('data-account').value));
  }
}
