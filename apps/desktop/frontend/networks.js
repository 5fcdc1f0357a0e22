// The saved networks of the desktop interface, their stay-signed-in sessions and the editor's input rules.
//
// No password is ever written here: a Wisp network swaps its password for a session key after the first sign-in,
// other networks keep theirs in memory and, through the host, in the system's credential store; the stored record
// only says whether the credential store holds one (`passwordSaved`).
//
// Imports use paths that climb above the document root: the browser clamps them to "/", so the same text finds
// the shared scripts in the built document set and in the source tree (Node, the type checker).
import { PRESET_SERVERS } from '../../../assets/js/product.js';
import { readJson, removeKey, writeJson } from './app/storage.js';

/**
 * @typedef {object} Network
 * @property {string} id  stable; keys clients, drafts, dividers, the session and the credential-store entry
 * @property {string} name
 * @property {string} preset  "wisp", "libera", "oftc" or "custom"
 * @property {string} host  host name, IPv4 address, or IPv6 address without brackets
 * @property {number} port
 * @property {boolean} tls
 * @property {string} nick
 * @property {string} account  SASL account; empty for none
 * @property {string[]} autojoin
 * @property {boolean} autoconnect
 * @property {boolean} collapsed  folded in the sidebar
 * @property {boolean} [passwordSaved]  the credential store holds a password for this network
 *
 * @typedef {object} Preset
 * @property {string} preset
 * @property {string} name
 * @property {string} host
 * @property {number} port
 * @property {boolean} tls
 * @property {string} icon
 * @property {string} descKey
 * @property {readonly string[]} autojoin
 *
 * @typedef {{ account: string, token: string, id: string, url: string }} Session
 */

export const NETWORKS_KEY = 'wisp.app.networks';
export const SESSION_PREFIX = 'wisp.app.session.';
export const DEFAULT_PORT = 6697;

/** The fields of a stored network record, in the order they are written. */
const STORED_FIELDS = /** @type {const} */ ([
  'id', 'name', 'preset', 'host', 'port', 'tls', 'nick', 'account', 'autojoin', 'autoconnect', 'collapsed',
  'passwordSaved',
]);

/** @type {readonly Readonly<Preset>[]} */
export const PRESETS = Object.freeze(
  [
    { preset: 'wisp', icon: 'hash', descKey: 'app.preset.wisp', autojoin: ['#lobby'] },
    { preset: 'libera', icon: 'globe', descKey: 'app.preset.libera', autojoin: [] },
    { preset: 'oftc', icon: 'people', descKey: 'app.preset.oftc', autojoin: [] },
  ].map(({ preset, icon, descKey, autojoin }) => {
    const server = PRESET_SERVERS[preset];
    return Object.freeze({ preset, name: server.name, host: server.host, port: server.port, tls: server.tls, icon,
      descKey, autojoin: Object.freeze(autojoin) });
  }),
);

/** @returns {string} "n", the time in base 36, four random base-36 digits: fits the credential store's id rule */
function freshId() {
  let tail = '';
  for (let i = 0; i < 4; i += 1) tail += Math.floor(Math.random() * 36).toString(36);
  return 'n' + Date.now().toString(36) + tail;
}

/** @param {unknown} value */
const text = (value) => (typeof value === 'string' ? value : '');

/**
 * A new record filled from an optional partial record; empty strings and a port of 0 count as absent.
 * @param {Partial<Network> | Readonly<Partial<Preset>>} [base]
 * @returns {Network}
 */
export function newNetwork(base = {}) {
  const b = /** @type {Record<string, any>} */ (base ?? {});
  const host = text(b.host);
  const port = typeof b.port === 'number' && b.port !== 0 && Number.isFinite(b.port) ? b.port : DEFAULT_PORT;
  return {
    id: text(b.id) || freshId(),
    name: text(b.name) || host || 'IRC',
    preset: text(b.preset) || 'custom',
    host,
    port,
    tls: b.tls !== false,
    nick: text(b.nick),
    account: text(b.account),
    autojoin: Array.isArray(b.autojoin) ? b.autojoin.filter((r) => typeof r === 'string') : [],
    autoconnect: b.autoconnect !== false,
    collapsed: false,
    passwordSaved: b.passwordSaved === true ? true : undefined,
  };
}

/**
 * A stored element completed to a full record: missing or mistyped fields take their defaults, so a record
 * written by an older version (or edited by hand) cannot break the interface.
 * @param {Record<string, any>} stored
 * @returns {Network}
 */
function completeStored(stored) {
  const n = newNetwork(stored);
  n.collapsed = stored.collapsed === true;
  n.passwordSaved = stored.passwordSaved === true;
  return n;
}

/** @returns {Network[]} the stored list, or the first-start list of one Wisp network */
export function loadNetworks() {
  const stored = readJson(NETWORKS_KEY, null);
  if (Array.isArray(stored)) {
    return stored
      .filter((e) => e && typeof e === 'object' && text(e.id) !== '' && text(e.host) !== '')
      .map(completeStored);
  }
  return [newNetwork({ ...PRESETS[0], id: 'wisp' })];
}

/** @param {Network} n @returns {Record<string, unknown>} exactly the stored fields, in their order */
function storedForm(n) {
  /** @type {Record<string, unknown>} */
  const out = {};
  for (const field of STORED_FIELDS) out[field] = n[field];
  out.autojoin = [...(n.autojoin ?? [])];
  out.passwordSaved = n.passwordSaved === true;
  return out;
}

/** @param {Network[]} list */
export function saveNetworks(list) {
  writeJson(NETWORKS_KEY, list.map(storedForm));
}

/** @param {Pick<Network, 'host' | 'port' | 'tls'>} n @returns {string} "ircs://host:6697"; IPv6 in brackets */
export function networkUrl(n) {
  const host = n.host.includes(':') ? `[${n.host}]` : n.host;
  return `${n.tls ? 'ircs' : 'irc'}://${host}:${n.port}`;
}

/**
 * The session of a network, only while it is bound to the network's current address; an unusable record stays
 * stored until forgetSession removes it.
 * @param {Network} n
 * @returns {Session | null}
 */
export function loadSession(n) {
  const s = readJson(SESSION_PREFIX + n.id, null);
  if (!s || typeof s !== 'object') return null;
  if (s.url !== networkUrl(n) || !text(s.account) || !text(s.token)) return null;
  return { account: s.account, token: s.token, id: text(s.id), url: s.url };
}

/** @param {Network} n @param {{ account: string, token: string, id: string }} s */
export function saveSession(n, s) {
  writeJson(SESSION_PREFIX + n.id, { account: s.account, token: s.token, id: s.id, url: networkUrl(n) });
}

/** @param {Network} n */
export function forgetSession(n) {
  removeKey(SESSION_PREFIX + n.id);
}

/** @param {string} h @returns {boolean} a host name or IPv4 address, or an IPv6 address without brackets */
export function validHost(h) {
  return /^[A-Za-z0-9.-]{1,253}$/.test(h) || /^[0-9A-Fa-f:]{2,39}$/.test(h);
}

/** @param {string} s @returns {boolean} 1 to 32 characters, not beginning with a digit or "-" */
export function validNick(s) {
  return /^[A-Za-z[\]\\^_`{|}][A-Za-z0-9[\]\\^_`{|}-]{0,31}$/.test(s);
}
