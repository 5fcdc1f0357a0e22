// NativeSocket: the desktop program's raw TCP/TLS IRC connections (opened by the host), dressed as the
// WebSocket-shaped transport that IrcClient expects.

/**
 * @typedef {object} HostBridge  the IPC bridge the host injects into the page
 * @property {(command: string, args?: object) => Promise<any>} invoke  rejects with the host's error text
 * @property {(event: string, handler: (event: { payload: any }) => void) => Promise<() => void>} listen
 */

/** Name of the global under which the host injects its bridge. */
const BRIDGE_GLOBAL = "wispHost";

/** @returns {HostBridge | undefined} */
function hostBridge() {
  return /** @type {any} */ (globalThis)[BRIDGE_GLOBAL];
}

/** @returns {boolean} whether the page runs inside the desktop program */
export function nativeAvailable() {
  const bridge = hostBridge();
  return bridge != null && typeof bridge.invoke === "function";
}

const IRC_URL = /^(ircs?):\/\/(?:([A-Za-z0-9.-]{1,253})|\[([0-9A-Fa-f:]+)\])(?::([0-9]{1,5}))?\/?$/;

/**
 * @param {string} url  "irc://host[:port]" or "ircs://host[:port]"; an IPv6 host in brackets
 * @returns {{ host: string, port: number, tls: boolean }}
 */
export function parseIrcUrl(url) {
  const match = typeof url === "string" ? IRC_URL.exec(url) : null;
  if (!match) throw new Error("not an irc:// or ircs:// address: " + url);
  const tls = match[1] === "ircs";
  const port = match[4] === undefined ? (tls ? 6697 : 6667) : Number(match[4]);
  if (port < 1 || port > 65535) throw new Error("bad port");
  return { host: match[2] ?? match[3], port, tls };
}

/**
 * @param {unknown} error
 * @returns {string}
 */
function errorText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Invokes a host command; a bridge that throws instead of rejecting is turned into a rejection.
 * @param {string} command
 * @param {object} args
 * @returns {Promise<any>}
 */
function invoke(command, args) {
  return new Promise((resolve) => resolve(hostBridge().invoke(command, args)));
}

export class NativeSocket {
  /**
   * Starts opening at once; a bad address or a missing bridge fails here, which the client counts as a failed
   * connection.
   * @param {string} url
   * @param {unknown} [_protocols]  ignored: the host speaks raw IRC
   */
  constructor(url, _protocols) {
    const { host, port, tls } = parseIrcUrl(url);
    /** @type {0 | 1 | 3} */
    this.readyState = 0;
    /** @type {((event: {}) => void) | null} */
    this.onopen = null;
    /** @type {((event: { data: string }) => void) | null} */
    this.onmessage = null;
    /** @type {((event: { message: string }) => void) | null} */
    this.onerror = null;
    /** @type {((event: { code: number, reason: string }) => void) | null} */
    this.onclose = null;
    /** @type {number | null} the host's connection id, once irc_connect has answered */
    this.id = null;
    /** @type {(() => void)[]} */
    this.unlisten = [];
    this.closed = false;

    // The handlers are in place before the connection exists, so its first lines and its close are seen;
    // comparing ids keeps out every other connection's traffic (and anything before our id is known).
    const bridge = hostBridge();
    const registrations = [
      bridge.listen("irc:line", (event) => {
        const payload = event?.payload;
        if (!this.closed && this.id !== null && payload?.id === this.id) this.onmessage?.({ data: payload.line });
      }),
      bridge.listen("irc:closed", (event) => {
        const payload = event?.payload;
        if (this.id !== null && payload?.id === this.id) this.#finish(payload.reason || "closed");
      }),
    ].map((registration) => Promise.resolve(registration).then((unlisten) => this.#keepUnlisten(unlisten)));
    Promise.all(registrations).then(
      () => this.#open({ host, port, tls }),
      (error) => this.#fail(error),
    );
  }

  /** @param {() => void} unlisten */
  #keepUnlisten(unlisten) {
    if (typeof unlisten !== "function") return;
    // A registration that answers after the object finished is removed at once.
    if (this.closed) unlisten();
    else this.unlisten.push(unlisten);
  }

  /** @param {{ host: string, port: number, tls: boolean }} address */
  async #open(address) {
    // Closed while the handlers were being registered: no connection is wanted any more.
    if (this.closed) return;
    let id;
    try {
      id = await invoke("irc_connect", address);
    } catch (error) {
      this.#fail(error);
      return;
    }
    this.id = id;
    if (this.closed) {
      // The user closed us while the host was connecting: the new connection is nobody's.
      invoke("irc_close", { id }).catch(() => {});
      return;
    }
    this.readyState = 1;
    this.onopen?.({});
  }

  /** @param {unknown} error */
  #fail(error) {
    if (this.closed) return;
    const message = errorText(error);
    this.onerror?.({ message });
    this.#finish(message);
  }

  /**
   * @param {string} line  one IRC line without terminator
   * @returns {boolean} whether it was handed to the host
   */
  send(line) {
    if (this.readyState !== 1) return false;
    const id = this.id;
    invoke("irc_send", { id, line }).catch(() => {
      // A lost line leaves the session in a state nobody knows, and the client starts a new one: the old
      // connection must not stay signed in beside it, holding the nickname and the rooms.
      if (!this.closed) invoke("irc_close", { id }).catch(() => {});
      this.#finish("send failed");
    });
    return true;
  }

  /**
   * Ends the object; its close handler runs before this returns. The close code of a WebSocket is not used.
   * @param {number} [_code]
   */
  close(_code) {
    if (this.closed) return;
    if (this.id !== null) invoke("irc_close", { id: this.id }).catch(() => {});
    this.#finish("closed by the app");
  }

  /**
   * The only way an object ends; the host connection is closed by whoever calls it, where that is needed.
   * @param {string} reason
   */
  #finish(reason) {
    if (this.closed) return;
    this.closed = true;
    this.readyState = 3;
    const unlisten = this.unlisten;
    this.unlisten = [];
    for (const remove of unlisten) remove();
    this.onclose?.({ code: 1000, reason });
  }
}
