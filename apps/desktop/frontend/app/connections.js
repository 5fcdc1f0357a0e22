// One IrcClient per saved network: building and wiring it, taking it offline, its status for display, the
// credential store, and the stay-signed-in session of the maker's network.
import { IrcClient, SERVER_BUFFER } from '../../../../assets/js/irc/client.js';
import { NativeSocket } from '../../../../assets/js/irc/native-socket.js';
import { forgetSession, loadSession, networkUrl, saveNetworks, saveSession } from '../networks.js';
import { S, host, windowVisible } from './state.js';
import { t } from './text.js';
import { failureText, toast } from '../../../../assets/js/ui/toasts.js';
import { notifyMessage } from './notifications.js';
import { activate } from './navigation.js';
import { schedule } from './schedule.js';

/**
 * @typedef {import('../networks.js').Network} Network
 * @typedef {import('./state.js').Client} Client
 * @typedef {{ createSession?: (label: string) => Promise<{ token: string, id: string, expires?: string }> }} Sessions
 */

const LABEL_MAX = 60;

/** network id → the newest connectNetwork call, so that an older call still waiting on the store gives up */
const attempts = new Map();

/**
 * Sends one credential-store command to the host.
 * @param {string} command
 * @param {Record<string, unknown>} args
 * @returns {Promise<{ value: any } | { error: string }>} the result, or the host's error text; without a host the
 *   store counts as empty
 */
async function keychain(command, args) {
  const bridge = host();
  if (!bridge) return { value: null };
  try {
    return { value: await bridge.invoke(command, args) };
  } catch (error) {
    return { error: failureText(error) };
  }
}

/**
 * Stores a network's password. A store that refuses is told to the person: the password then lives in memory only.
 * @param {Network} n
 * @param {string} password
 * @returns {Promise<boolean>} whether the store took it
 */
export async function keychainSave(n, password) {
  if (!host()) return false;
  const answer = await keychain('secret_set', { network: n.id, password });
  if ('error' in answer) {
    toast(`${n.name}: ${t('app.keychain.saveFailed', { text: answer.error })}`, 'warn');
    return false;
  }
  return true;
}

/**
 * Removes a network's stored password. A store that refuses is told: the old password stays in the keychain.
 * @param {Network} n
 */
export async function keychainDelete(n) {
  const answer = await keychain('secret_delete', { network: n.id });
  if ('error' in answer) toast(`${n.name}: ${t('app.keychain.deleteFailed', { text: answer.error })}`, 'warn');
}

/** @param {Client | null | undefined} c @returns {'on' | 'wait' | 'off'} */
export function statusOf(c) {
  const status = c?.state.status;
  if (status === 'connected') return 'on';
  if (status === 'connecting' || status === 'reconnecting') return 'wait';
  return 'off';
}

/**
 * The words of a network's state that is "off": with the reason when its last connection ended for good.
 * @param {string} netId
 */
export function offlineText(netId) {
  const reason = S.failures.get(netId);
  return reason ? t('app.status.failed', { text: reason }) : t('app.status.disconnected');
}

/** @returns {string} the label of a new session: names the device, at most 60 characters */
export function sessionLabel() {
  const nav = /** @type {any} */ (globalThis.navigator ?? {});
  const platform = nav.userAgentData?.platform || nav.platform || 'this device';
  return ('Wisp app on ' + platform).slice(0, LABEL_MAX);
}

/**
 * (Re)connects a network. Waits only when a password has to be fetched from the credential store.
 * @param {Network} n
 * @param {{ withoutStoredPassword?: boolean }} [options]  connect even though the saved password cannot be read
 * @returns {Promise<void>}
 */
export async function connectNetwork(n, { withoutStoredPassword = false } = {}) {
  const attempt = Symbol(n.id);
  attempts.set(n.id, attempt);
  S.clients.get(n.id)?.disconnect('Reconnecting');
  clearPasswordError(n.id);
  S.failures.delete(n.id);

  const session = loadSession(n);
  if (!session && n.account && n.passwordSaved && !S.passwords.has(n.id) && !withoutStoredPassword) {
    const stored = await keychain('secret_get', { network: n.id });
    // A newer connectNetwork of this network took over while we waited: it alone creates the client.
    if (attempts.get(n.id) !== attempt) return;
    if ('error' in stored) {
      holdForPassword(n, stored.error);
      return;
    }
    if (typeof stored.value === 'string' && stored.value !== '') S.passwords.set(n.id, stored.value);
  }
  const password = S.passwords.get(n.id);

  /** @type {import('../../../../assets/js/irc/client.js').AuthRecord | null} */
  let auth = null;
  let nick = n.nick;
  if (session) {
    auth = { mode: 'token', account: session.account, token: session.token };
    nick = session.account;
  } else if (n.account && password) {
    auth = { mode: 'login', account: n.account, password };
  }
  nick ||= n.account || 'wisper';

  const c = /** @type {Client} */ (new IrcClient({ url: networkUrl(n), WebSocketImpl: NativeSocket, nick, auth,
    autojoin: [...n.autojoin] }));
  c.netId = n.id;
  c.viewing = windowVisible();
  wire(n, c, !session);

  const previous = S.clients.get(n.id);
  if (previous && previous !== c) previous.disconnect('Reconnecting');
  S.clients.set(n.id, c);
  c.connect();
  schedule();
}

/** network id → the sticky toast that asks what to do about its unreadable password */
const passwordToasts = new Map();

/** @param {string} netId */
export function clearPasswordError(netId) {
  S.passwordErrors.delete(netId);
  passwordToasts.get(netId)?.remove();
  passwordToasts.delete(netId);
}

/**
 * The saved password of a network could not be read. Connecting without it would sign in as nobody, or fail the
 * sign-in with a server's words that do not say why: the network stays offline, its status says so, and a sticky
 * toast with the store's own words offers to try again or to connect without the password.
 * @param {Network} n
 * @param {string} text  the host's error text
 */
function holdForPassword(n, text) {
  S.passwordErrors.set(n.id, text);
  // The record may be replaced (an edit) or gone (removed) by the time the person answers.
  const retry = (/** @type {{ withoutStoredPassword?: boolean }} */ options) => () => {
    const current = S.networks.find((x) => x.id === n.id);
    if (current) connectNetwork(current, options);
  };
  passwordToasts.set(n.id, toast(`${n.name}: ${t('app.keychain.readFailed', { text })}`, 'warn', 0, [
    { label: t('app.keychain.retry'), run: retry({}) },
    { label: t('app.keychain.connectWithout'), run: retry({ withoutStoredPassword: true }) },
  ]));
  schedule();
}

/** @param {Network} n */
export function disconnectNetwork(n) {
  S.clients.get(n.id)?.disconnect('Bye');
  // Stopped on purpose: an earlier failure no longer says why the network is offline.
  S.failures.delete(n.id);
  schedule();
}

/**
 * @param {Network} n
 * @param {Client} c
 * @param {boolean} mayCreateSession  no session was used for this client
 */
function wire(n, c, mayCreateSession) {
  let sessionAsked = !mayCreateSession || n.preset !== 'wisp';
  c.on('change', () => {
    if (!sessionAsked && c.state.status === 'connected' && c.state.account) {
      sessionAsked = true;
      createSession(n, c);
    }
    schedule();
  });
  c.on('joined', (/** @type {{ key: string }} */ { key }) => {
    const buffer = c.state.buffers.get(key);
    if (buffer?.kind === 'channel') {
      const lower = buffer.name.toLowerCase();
      if (!n.autojoin.some((room) => room.toLowerCase() === lower)) {
        n.autojoin.push(buffer.name);
        saveNetworks(S.networks);
      }
    }
    if (!S.active || (S.active.net === n.id && S.active.key === SERVER_BUFFER)) {
      activate(n.id, key, { keepView: true });
    }
  });
  c.on('fatal', (/** @type {{ key?: string, params?: Record<string, string> }} */ d) => {
    if (d.key === 'session.expired') forgetSession(n);
    const reason = d.key ? t(d.key, d.params) : '';
    if (reason) S.failures.set(n.id, reason);
    toast(`${n.name}: ${reason || t('app.status.disconnected')}`, 'warn', 0);
    schedule();
  });
  c.on('notice', (/** @type {{ level: string, key: string, params?: Record<string, string>, text?: string }} */ d) => {
    if (d.level !== 'error' && d.level !== 'warning') return;
    toast(`${n.name}: ${d.text || t(d.key, d.params)}`, 'warn');
  });
  c.on('announcement', (/** @type {{ text: string }} */ d) => toast(`${n.name}: ${d.text}`, 'warn', 0));
  c.on('message', (/** @type {any} */ d) => notifyMessage(n, c, d));
  c.on('invited', (/** @type {{ by: string, channel: string }} */ d) => {
    toast(t('app.invited', { nick: d.by, room: d.channel, network: n.name }));
  });
}

/**
 * Swaps the password just used for a revocable key. A failure is ignored: the next connectNetwork tries again.
 * @param {Network} n
 * @param {Client} c
 */
async function createSession(n, c) {
  const services = /** @type {Sessions} */ (/** @type {unknown} */ (c));
  if (typeof services.createSession !== 'function') return;
  try {
    const answer = await services.createSession(sessionLabel());
    const account = c.state.account;
    if (account && answer?.token) saveSession(n, { account, token: answer.token, id: String(answer.id ?? '') });
  } catch {
    // Nothing to tell: this connection stays signed in, and the next connection of the network asks again.
  }
}
