// The life of the page's IRC client: starting one, what it reports, the client giving up, the remembered
// sign-in ("stay signed in") and the resumable guest, and leaving.
import { store, t } from '../i18n.js';
import { IrcClient } from '../irc/client.js';
import { current, isCurrent } from './state.js';
import { scheduleRender } from './schedule.js';
import { activate, nav, onJoined, resetNav } from './nav.js';
import { resetMessages } from './messages.js';
import { dropDrafts } from './composer.js';
import { errorText, langPrefix, openOutside, tabStore, toast } from './page.js';
import { deviceLabel, initialRooms } from './links.js';
import { connectTarget, setError, setMode, setSubmitEnabled, showWelcome, welcome } from './welcome.js';
import { newRecoveryKit, nudgeRecoveryKit } from './kit.js';
import { onMessage } from './notify.js';
import { SERVER_BUFFER } from '../irc/client.js';

/** @typedef {import('../irc/client.js').AuthRecord} AuthRecord */

const REVOKE_WAIT_MS = 2000;

/**
 * @param {IrcClient} client
 * @param {Record<string, (detail: any) => void>} table  event name to handler
 */
function wire(client, table) {
  for (const [name, handler] of Object.entries(table)) {
    client.on(name, (/** @type {any} */ detail) => {
      if (isCurrent(client)) handler(detail);
    });
  }
}

/** @param {{ level?: string, key: string, params?: Record<string, string>, text?: string }} n */
function noticeText(n) {
  const translated = t(n.key, n.params ?? {});
  const known = translated !== n.key;
  if (n.text) return known ? `${translated} ${n.text}` : n.text;
  return translated;
}

/** @type {Record<string, 'info' | 'success' | 'warning' | 'error'>} */
const LEVELS = { error: 'error', warning: 'warning', success: 'success' };

/**
 * @param {IrcClient} client
 * @returns {Record<string, (detail: any) => void>}
 */
function handlers(client) {
  return {
    change: () => scheduleRender(),
    fatal: (e) => onFatal(e),
    notice: (n) => toast(noticeText(n), { level: LEVELS[n.level] ?? 'info' }),
    invited: ({ by, channel }) => toast(t('chat.invited', { nick: by, channel }), {
      timeout: 20000,
      action: {
        label: t('chat.join'),
        run: () => {
          nav.focusOnJoin = client.fold(channel);
          client.join(channel);
        },
      },
    }),
    joined: (detail) => onJoined(detail),
    message: (request) => onMessage(request, client.activeKey, activate),
    joinFailed: ({ key }) => {
      if (client.activeKey === null || client.activeKey === SERVER_BUFFER) activate(key);
    },
    recoveryChanged: () => toast(t('recovery.changedElsewhere'), { level: 'warning', timeout: 0 }),
    announcement: ({ text }) => toast(t('chat.announcement', { text }), { level: 'warning', timeout: 0 }),
    report: ({ text }) => toast(t('mod.newReport', { text }), {
      level: 'warning',
      timeout: 20000,
      action: { label: t('admin.open'), run: () => openOutside(`${langPrefix()}/admin/#reports`) },
    }),
  };
}

/**
 * Builds, wires and connects a new client; the old one, if any, is disconnected first.
 * @param {string} nick
 * @param {AuthRecord | null} auth
 * @param {{ remember?: boolean, showKit?: boolean }} [options]
 */
export function startClient(nick, auth, { remember = false, showKit = false } = {}) {
  current.client?.disconnect();
  current.client = null;
  const { rooms, first, keys } = initialRooms(location.hash, store.get('wisp.rooms', []));
  resetNav();
  resetMessages();
  const { url, WebSocketImpl } = connectTarget();
  const client = new IrcClient({ url, WebSocketImpl, nick, auth, autojoin: rooms });
  const ignored = store.get('wisp.ignored', []);
  client.ignored = new Set(Array.isArray(ignored) ? ignored.filter((n) => typeof n === 'string') : []);
  client.autojoinKeys = keys;
  nav.focusOnJoin = client.fold(first);
  current.client = client;
  wire(client, handlers(client));
  client.viewing = document.visibilityState === 'visible';
  // Only in memory, and only until the first kit is made.
  const password = showKit ? auth?.password ?? '' : '';
  const onFirstConnect = () => {
    if (client.state.status !== 'connected') return;
    client.off('change', onFirstConnect);
    if (!isCurrent(client)) return;
    if (remember) rememberSession(client);
    if (client.state.account && showKit) newRecoveryKit(password);
    else if (client.state.account) nudgeRecoveryKit(client.state.account);
  };
  client.on('change', onFirstConnect);
  setSubmitEnabled(false);
  setError(t('status.connecting'));
  client.connect();
  /** @type {any} */ (window).wispClient = client;
}

/**
 * The client gave up for good.
 * @param {{ key: string, text?: string, params?: Record<string, string> }} e
 */
export function onFatal(e) {
  showWelcome();
  const text = errorText(e);
  setError(text);
  if (e.key === 'session.expired') {
    forgetSession();
    setMode('login');
    setError(text);
  } else if (/^(register|login)/.test(e.key)) {
    document.getElementById('password')?.focus();
  } else if (welcome.mode === 'guest') {
    const nick = /** @type {HTMLInputElement} */ (document.getElementById('nick'));
    nick.focus();
    nick.select();
  }
}

/**
 * After the first connection: the account's new session, or the tab's guest.
 * @param {IrcClient} client
 */
export function rememberSession(client) {
  const account = client.state.account;
  if (!account) {
    tabStore.set('wisp.guest', { nick: client.state.nick });
    return;
  }
  if (client.auth?.mode === 'token') return;
  client.createSession(deviceLabel(navigator.userAgent)).then(
    ({ token, id }) => {
      if (isCurrent(client)) store.set('wisp.session', { account, token, id, url: client.url });
    },
    // Not remembered: the sign-in lasts for this visit.
    () => {},
  );
}

/** Forgets every remembered sign-in of this page, and every unsent draft with it. */
export function forgetSession() {
  store.remove('wisp.session');
  tabStore.remove('wisp.guest');
  // Left in local storage by older versions of the page.
  store.remove('wisp.guest');
  dropDrafts();
}

/**
 * Signs out or leaves. The session revoked on the server is the remembered one, by its id: a connection that
 * signed in with a password and then made a session is signed in with no session of its own, so revoking
 * "current" would leave the remembered one alive.
 */
export async function leaveChat() {
  const client = current.client;
  const saved = store.get('wisp.session', null);
  const account = client?.state.account;
  const ours = Boolean(account && saved && typeof saved.account === 'string' && client?.fold(saved.account) === client?.fold(account));
  if (client && ours && client.state.status === 'connected' && typeof saved.id === 'string' && saved.id) {
    await Promise.race([
      client.revokeSession(saved.id).catch(() => {}),
      new Promise((resolve) => setTimeout(resolve, REVOKE_WAIT_MS)),
    ]);
  }
  forgetSession();
  client?.disconnect();
  if (current.client === client) current.client = null;
  showWelcome();
  setError('');
  document.title = 'Wisp';
}
