// The welcome card: its three ways in, the error line, the network choice inside the apps, where a new client
// connects, and the switch between the card and the chat shell.
import { store, t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { defaultIrcUrl } from '../irc/client.js';
import { NativeSocket } from '../irc/native-socket.js';
import { PRESET_SERVERS } from '../product.js';
import { customServer } from './links.js';
import { NATIVE } from './page.js';

/** @typedef {'guest' | 'login' | 'register'} Mode */
/** @typedef {import('../irc/client.js').TransportFactory} TransportFactory */

const PRESETS = ['wisp', 'libera', 'oftc'];
const NETWORK_DEFAULT = { preset: 'wisp', host: '', port: 6697, tls: true };

/** @type {{ mode: Mode }} */
export const welcome = { mode: 'guest' };

const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/** @param {string} text */
export function setError(text) {
  $('join-error').textContent = text;
}

/**
 * Shows a form check's failure at its field.
 * @param {string} text @param {string} fieldId
 */
export function refuse(text, fieldId) {
  setError(text);
  $(fieldId).focus();
}

/** @param {boolean} enabled */
export function setSubmitEnabled(enabled) {
  /** @type {HTMLButtonElement} */ ($('join-submit')).disabled = !enabled;
}

/** @param {Mode} mode */
export function setMode(mode) {
  welcome.mode = mode;
  const form = $('join-form');
  form.dataset.mode = mode;
  form.setAttribute('aria-labelledby', `tab-${mode}`);
  for (const tab of document.querySelectorAll('[role="tab"]')) {
    const selected = /** @type {HTMLElement} */ (tab).dataset.mode === mode;
    tab.setAttribute('aria-selected', String(selected));
    if (selected) tab.removeAttribute('tabindex');
    else tab.setAttribute('tabindex', '-1');
  }
  for (const part of form.querySelectorAll('[data-modes]')) {
    /** @type {HTMLElement} */ (part).hidden = !(/** @type {HTMLElement} */ (part).dataset.modes ?? '').split(' ').includes(mode);
  }
  input('password').autocomplete = mode === 'register' ? 'new-password' : 'current-password';
  $('join-submit').textContent = t(mode === 'guest' ? 'cta.start' : mode === 'login' ? 'chat.welcome.signIn' : 'chat.welcome.create');
  setError('');
  $(mode === 'guest' ? 'nick' : 'account').focus();
}

export const welcomeVisible = () => !$('welcome').hidden;

/** From the welcome card to the chat shell, once. */
export function showShell() {
  if (!$('shell').hidden) return;
  $('welcome').hidden = true;
  $('shell').hidden = false;
  setSubmitEnabled(true);
  setError('');
  $('composer-input').focus();
}

/** Back to the welcome card. */
export function showWelcome() {
  $('shell').hidden = true;
  $('welcome').hidden = false;
  setSubmitEnabled(true);
}

/**
 * While a first connection is being retried: the failure and the seconds to the next try, and the form usable
 * again so that the visitor can change it.
 * @param {import('../irc/client.js').IrcClient} client
 */
export function renderWelcomeStatus(client) {
  const state = client.state;
  if (state.status !== 'reconnecting' || !state.lastError) return;
  const seconds = state.reconnectAt ? Math.max(0, Math.ceil((state.reconnectAt - Date.now()) / 1000)) : 0;
  setError(`${t('connect.failed')} ${t('status.retryIn', { seconds })}`);
  setSubmitEnabled(true);
}

// ---- Network choice (apps only) ---------------------------------------------------------------------------

function networkFields() {
  const preset = /** @type {HTMLSelectElement} */ ($('net-preset')).value;
  return { preset, host: input('net-host').value, port: input('net-port').value, tls: input('net-tls').checked };
}

function onNetworkChange() {
  const fields = networkFields();
  $('net-custom').hidden = fields.preset !== 'custom';
  const port = Number(fields.port);
  store.set('wisp.network', { preset: fields.preset, host: fields.host.trim(), port: Number.isFinite(port) && port ? port : 6697, tls: fields.tls });
  writeTransportNote();
}

export function initNetworkChoice() {
  const select = /** @type {HTMLSelectElement} */ ($('net-preset'));
  for (const name of PRESETS) {
    const server = PRESET_SERVERS[name];
    select.append(el('option', { value: name }, `${server.name} (${server.host})`));
  }
  select.append(el('option', { value: 'custom' }, t('app.network.custom')));
  const saved = store.get('wisp.network', NETWORK_DEFAULT);
  const record = saved && typeof saved === 'object' ? saved : NETWORK_DEFAULT;
  select.value = [...PRESETS, 'custom'].includes(record.preset) ? record.preset : 'wisp';
  input('net-host').value = typeof record.host === 'string' ? record.host : '';
  input('net-port').value = String(Number(record.port) || 6697);
  input('net-tls').checked = record.tls !== false;
  for (const id of ['net-preset', 'net-host', 'net-port', 'net-tls']) $(id).addEventListener('change', onNetworkChange);
  $('net-choice').hidden = false;
  onNetworkChange();
}

/**
 * The custom server's fields checked before anything is sent (apps only).
 * @returns {boolean} whether they pass; on failure the error is shown at the field
 */
export function checkNetworkChoice() {
  if (!NATIVE) return true;
  const fields = networkFields();
  if (fields.preset !== 'custom') return true;
  const server = customServer(fields);
  if ('error' in server) {
    refuse(t(server.error), server.field === 'host' ? 'net-host' : 'net-port');
    return false;
  }
  return true;
}

/**
 * Where a new client connects, and over what.
 * @returns {{ url: string, WebSocketImpl: TransportFactory }}
 */
export function connectTarget() {
  if (!NATIVE) {
    const override = /** @type {any} */ (globalThis).WISP_IRC_URL;
    return { url: typeof override === 'string' && override ? override : defaultIrcUrl(), WebSocketImpl: globalThis.WebSocket };
  }
  const fields = networkFields();
  const native = /** @type {TransportFactory} */ (/** @type {unknown} */ (NativeSocket));
  if (fields.preset !== 'custom') {
    const server = PRESET_SERVERS[fields.preset] ?? PRESET_SERVERS.wisp;
    return { url: `ircs://${server.host}:${server.port}`, WebSocketImpl: native };
  }
  const server = customServer(fields);
  // An unchecked choice still names an address; the form's checks keep it from being used.
  const url = 'url' in server ? server.url : `${fields.tls ? 'ircs' : 'irc'}://${fields.host.trim()}:${fields.tls ? 6697 : 6667}`;
  return { url, WebSocketImpl: native };
}

/**
 * Says whether the connection that would be made is encrypted: from the address actually used, so that inside
 * the apps (never an HTTPS page) a TLS connection reads as encrypted and a plain one does not.
 */
export function writeTransportNote() {
  const secure = /^(wss|ircs):/i.test(connectTarget().url);
  $('transport-note').textContent = t(secure ? 'enc.welcomeSecure' : 'enc.welcomeInsecure');
}
