// Entry module of the administrators' console: the two sign-in steps (account, then the operator password), the
// tabs with the address fragment, the badge of open reports, and the operator status that belongs to one
// connection. The panels live in their own modules; the page's frame and fixed texts come with the site's pages.
import { liveConfig } from '../config.js';
import { loadI18n, rememberLanguageLinks, store, t } from '../i18n.js';
import { registerServiceWorker } from '../pwa.js';
import { IrcClient, defaultIrcUrl } from '../irc/client.js';
import { validateNick } from '../irc/message.js';
import { $ } from '../ui/dom.js';
import { S, status } from './shared.js';
import { loadOverview } from './overview.js';
import { bindPeople, loadUsers } from './people.js';
import { bindRooms, loadRooms } from './rooms.js';
import { bindModeration, loadBans, loadReports, loadSecurity, loadSuspended } from './moderation.js';
import { bindLog, loadLog } from './log.js';

/** @typedef {import('../irc/client.js').AuthRecord} AuthRecord */

/** @type {Record<string, (() => void) | null>} */
const LOADERS = {
  overview: loadOverview, users: loadUsers, rooms: loadRooms, reports: loadReports, security: loadSecurity,
  bans: loadBans, accounts: loadSuspended, data: null, log: loadLog, announce: null,
};
const TABS = Object.keys(LOADERS);

const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/** Where the console connects: the page's override when it names one, else the site's own endpoint. */
function ircUrl() {
  const override = /** @type {any} */ (globalThis).WISP_IRC_URL;
  return typeof override === 'string' && override ? override : defaultIrcUrl();
}

/**
 * The sign-in section in one of its steps.
 * @param {'login' | 'oper' | 'connecting'} step
 * @param {string} [error]
 */
export function showSignin(step, error = '') {
  $('signin').hidden = false;
  $('step-login').hidden = step !== 'login';
  $('step-oper').hidden = step !== 'oper';
  $('step-connecting').hidden = step !== 'connecting';
  $('login-error').textContent = step === 'login' ? error : '';
  $('oper-error').textContent = step === 'oper' ? error : '';
  if (step === 'login') {
    $('console').hidden = true;
    $('who').textContent = '';
    const account = input('login-account');
    (account.value ? input('login-password') : account).focus();
  } else if (step === 'oper') {
    input('oper-password').value = '';
    input('oper-password').focus();
  }
}

/** The catalogue's words for a refused account name ("nick.empty" is told as "account.empty"). @param {string} key */
const accountText = (key) => t(key.replace(/^nick\./, 'account.'));

/**
 * A new client for the console; any earlier one is let go first.
 * @param {string} account
 * @param {AuthRecord} auth
 */
export function connect(account, auth) {
  S.client?.disconnect('Page closed');
  S.operDone = false;
  showSignin('connecting');
  $('step-connecting').textContent = t('status.connecting');
  const client = new IrcClient({ url: ircUrl(), nick: account, auth, autojoin: [] });
  S.client = client;
  const mine = (/** @type {(detail: any) => void} */ handler) => (/** @type {any} */ detail) => {
    if (S.client === client) handler(detail);
  };
  client.on('change', mine(onChange));
  client.on('fatal', mine(onFatal));
  client.on('report', mine(() => {
    status(t('adm.newReport'));
    refreshBadge();
  }));
  client.connect();
}

function onChange() {
  const client = S.client;
  if (!client) return;
  if (client.state.status !== 'connected') {
    showConnecting(client);
    return;
  }
  const operShowing = !$('step-oper').hidden && !$('signin').hidden;
  if (S.operDone) {
    // Operator status belongs to one connection: after a reconnect the server no longer knows it.
    if (!client.state.oper && !operShowing) lostOper();
    return;
  }
  if (operShowing || !$('console').hidden) return;
  const account = client.state.account;
  if (!account) {
    showSignin('login', t('adm.signin.needAccount'));
    S.client = null;
    client.disconnect('Page closed');
    return;
  }
  $('oper-text').textContent = t('adm.signin.as', { account });
  showSignin('oper');
}

/**
 * While the first connection is retried: the failure and the seconds to the next try, as the chat's welcome card
 * tells them, so that a network that cannot be reached is said instead of "Connecting…" for as long as it lasts.
 * @param {IrcClient} client
 */
function showConnecting(client) {
  const step = $('step-connecting');
  if (step.hidden) return;
  const state = client.state;
  const seconds = state.reconnectAt ? Math.max(0, Math.ceil((state.reconnectAt - Date.now()) / 1000)) : 0;
  const text = state.status === 'reconnecting' && state.lastError
    ? `${t('connect.failed')} ${t('status.retryIn', { seconds })}`
    : t('status.connecting');
  if (step.textContent !== text) step.textContent = text;
}

/** The connection came back without operator status: the shell waits, the operator step asks again. */
function lostOper() {
  $('console').inert = true;
  $('oper-text').textContent = t('adm.reoper');
  status(t('adm.reoper'), false);
  showSignin('oper');
}

/** @param {{ key?: string, params?: Record<string, string> }} error */
function onFatal(error) {
  if (error.key === 'session.expired') store.remove('wisp.session');
  S.client = null;
  S.operDone = false;
  $('console').inert = false;
  showSignin('login', error.key ? t(error.key, error.params ?? {}) : t('mod.failed'));
}

/** @param {Event} ev */
export function onLogin(ev) {
  ev.preventDefault();
  const account = input('login-account').value.trim();
  const password = input('login-password').value;
  const problem = validateNick(account);
  if (problem) {
    $('login-error').textContent = accountText(problem);
    input('login-account').focus();
    return;
  }
  if (!password) {
    $('login-error').textContent = t('login.passwordMissing');
    input('login-password').focus();
    return;
  }
  input('login-password').value = '';
  connect(account, { mode: 'login', account, password });
}

/** @param {Event} ev */
export async function onOper(ev) {
  ev.preventDefault();
  const field = input('oper-password');
  const client = S.client;
  if (!field.value || !client) return;
  const submit = /** @type {HTMLButtonElement} */ ($('oper-submit'));
  submit.disabled = true;
  const again = $('console').inert;
  try {
    await client.oper(field.value);
  } catch {
    field.value = '';
    if (S.client === client) $('oper-error').textContent = t('admin.failed');
    submit.disabled = false;
    field.focus();
    return;
  }
  field.value = '';
  submit.disabled = false;
  if (S.client !== client) return;
  S.operDone = true;
  $('signin').hidden = true;
  $('console').hidden = false;
  $('console').inert = false;
  $('who').textContent = t('adm.signedInAs', { account: client.state.account ?? '' });
  // The keyboard goes on from the selected tab; the form it was in is gone.
  if (again) {
    showTab(S.tab || 'overview', { focus: true });
  } else {
    const wanted = location.hash.slice(1);
    showTab(TABS.includes(wanted) ? wanted : 'overview', { focus: true });
  }
  refreshBadge();
}

/**
 * Switches to a tab and loads it.
 * @param {string} name
 * @param {{ focus?: boolean }} [opts]
 */
export function showTab(name, { focus = false } = {}) {
  S.tab = name;
  for (const tab of document.querySelectorAll('[role="tab"][data-tab]')) {
    const button = /** @type {HTMLElement} */ (tab);
    const selected = button.dataset.tab === name;
    button.setAttribute('aria-selected', String(selected));
    if (selected) button.removeAttribute('tabindex');
    else button.setAttribute('tabindex', '-1');
    $(`panel-${button.dataset.tab}`).hidden = !selected;
    if (selected && focus) button.focus();
  }
  status('');
  if (location.hash !== '#' + name) history.replaceState(history.state, '', '#' + name);
  LOADERS[name]?.();
}

/** The number of open reports on the Reports tab; hidden at 0, and unchanged when the server does not answer. */
export async function refreshBadge() {
  const client = S.client;
  if (!client) return;
  try {
    const overview = await client.adminOverview();
    const open = Number(overview.openReports) || 0;
    const badge = $('reports-badge');
    badge.textContent = String(open);
    badge.hidden = open === 0;
  } catch {
    // The badge is a hint; the Reports tab itself tells a failure.
  }
}

function bindTabs() {
  for (const tab of document.querySelectorAll('[role="tab"][data-tab]')) {
    const name = /** @type {string} */ (/** @type {HTMLElement} */ (tab).dataset.tab);
    tab.addEventListener('click', () => showTab(name));
    tab.addEventListener('keydown', (ev) => {
      const key = /** @type {KeyboardEvent} */ (ev).key;
      const i = TABS.indexOf(name);
      const next = key === 'ArrowRight' ? TABS[(i + 1) % TABS.length]
        : key === 'ArrowLeft' ? TABS[(i + TABS.length - 1) % TABS.length]
          : key === 'Home' ? TABS[0] : key === 'End' ? TABS[TABS.length - 1] : null;
      if (!next) return;
      ev.preventDefault();
      showTab(next, { focus: true });
    });
  }
  // Cards and links inside the panels open other tabs by name.
  document.addEventListener('wisp-admin-tab', (ev) => showTab(/** @type {CustomEvent<string>} */ (ev).detail));
  document.addEventListener('wisp-admin-badge', () => refreshBadge());
}

/** Resumes the remembered session of this address, else asks for the account. */
function start() {
  const saved = store.get('wisp.session', null);
  const account = saved && typeof saved.account === 'string' ? saved.account : '';
  const token = saved && typeof saved.token === 'string' ? saved.token : '';
  // A key issued by one server is never offered to another.
  const sameServer = !saved?.url || saved.url === ircUrl();
  if (account && token && !validateNick(account) && sameServer) {
    input('login-account').value = account;
    connect(account, { mode: 'token', account, token });
  } else {
    showSignin('login');
  }
}

async function boot() {
  await loadI18n();
  liveConfig();
  registerServiceWorker();
  rememberLanguageLinks();
  $('login-form').addEventListener('submit', onLogin);
  $('oper-form').addEventListener('submit', onOper);
  bindTabs();
  bindPeople();
  bindRooms();
  bindModeration();
  bindLog();
  addEventListener('pagehide', () => S.client?.disconnect('Page closed'));
  start();
  document.documentElement.dataset.ready = 'true';
  /** @type {any} */ (window).wispAdmin = () => S.client;
}

boot();
