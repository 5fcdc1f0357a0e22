// The interface's one state record and the host bridge. The screen is drawn from `S` and the clients' states.

/**
 * @typedef {import('../networks.js').Network} Network
 * @typedef {import('../../../../assets/js/irc/client.js').IrcClient & { netId?: string }} Client
 * @typedef {{ net: string, key: string }} Place
 *
 * @typedef {object} HostBridge  what the program injects into the page (absent in a plain browser)
 * @property {(command: string, args?: object) => Promise<any>} invoke
 * @property {(event: string, handler: (event: { payload: any }) => void) => Promise<() => void>} listen
 * @property {() => { minimize(): any, toggleMaximize(): any, close(): any, startDragging(): any }} [currentWindow]
 * @property {() => Promise<string>} [appVersion]
 * @property {{ isPermissionGranted(): any, requestPermission(): any, show(options: { title: string, body: string }): any }} [notifications]
 * @property {(url: string) => Promise<void>} [openUrl]
 */

export const S = {
  /** @type {Network[]} */
  networks: [],
  /** @type {Map<string, Client>} network id → client; kept while disconnected, dropped when the network goes */
  clients: new Map(),
  /** @type {Map<string, string>} network id → password; memory only, never written anywhere */
  passwords: new Map(),
  /** @type {Map<string, string>} network id → the credential store's error text: its saved password could not be
   * read, and the network waits offline for the person to try again or to connect without it */
  passwordErrors: new Map(),
  /** @type {Map<string, string>} network id → why its last connection ended for good, in the person's language;
   * kept in its status after the toast that told it is gone, until the network is connected or stopped again */
  failures: new Map(),
  /** @type {Place | null} */
  active: null,
  /** "desktop", "chats", "channel", "networks", "settings" or "netform" */
  view: 'chats',
  /** "all" or a network id */
  filter: 'all',
  /** @type {Map<string, string>} connection key → unsent composer text */
  drafts: new Map(),
  /** @type {Map<string, { time: string, count: number }>} connection key → unread divider */
  dividers: new Map(),
  /** @type {(Network & { editing?: string }) | null} */
  form: null,
  topicOpen: false,
  scrollDown: false,
  /** @type {Place | null} */
  wantActive: null,
  /** The window is at most 899 px wide (phone mode). */
  narrow: false,
};

/** @param {string} netId @param {string} key @returns {string} the connection key of a conversation */
export const ck = (netId, key) => `${netId}|${key}`;

/** @returns {HostBridge | null} the program's bridge, or null in a plain browser */
export function host() {
  const bridge = /** @type {any} */ (globalThis).wispHost;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

/** @param {string} id @returns {Network | undefined} */
export function networkById(id) {
  return S.networks.find((n) => n.id === id);
}

export function windowVisible() {
  return document.visibilityState === 'visible';
}

/** @returns {boolean} the web view reports an Android system */
export function isAndroid() {
  return /android/i.test(globalThis.navigator?.userAgent ?? '');
}
