// Injected into every document before the page's own scripts: the global `wispHost`, the page's only way to the
// host. Requests go out as JSON texts through the platform's message channel; the host answers through one
// receiver with batches of replies and events, in the order they happened. Everything received is parsed as JSON
// data and never evaluated.
(() => {
  'use strict';
  // The platform's channel, taken once so that later changes to the page's globals cannot redirect it.
  const gtkChannel = globalThis.webkit?.messageHandlers?.wisp;
  /** @type {(text: string) => void} */
  const post = gtkChannel
    ? (text) => gtkChannel.postMessage(text)
    : (text) => /** @type {any} */ (globalThis).chrome.webview.postMessage(text);

  // Ids are unique across documents, so an answer meant for a page that has gone never settles a new page's call.
  const documentToken = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('');
  let nextId = 1;
  /** @type {Map<string, { resolve: (v: any) => void, reject: (e: Error) => void }>} */
  const pending = new Map();
  /** @type {Map<string, Set<(record: { event: string, payload: any }) => void>>} */
  const listeners = new Map();

  // A lone surrogate, which JSON.stringify writes as an escape (or, in an older engine, as it is), is no Unicode text:
  // the host refuses the whole message, and would never answer it. U+FFFD takes its place, as for any text that
  // is not well formed. Escapes are taken one at a time so that an escaped backslash is never read as an escape's
  // start; a pair written as two escapes stays.
  const SURROGATE_ESCAPE = /\\(?:u[dD][89abAB][0-9a-fA-F]{2}\\u[dD][c-fC-F][0-9a-fA-F]{2}|u[dD][89a-fA-F][0-9a-fA-F]{2}|[^])/g;
  const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
  /** @param {string} json */
  function wellFormed(json) {
    const text = json.replace(SURROGATE_ESCAPE, (escape) => (escape.length === 6 ? '\\ufffd' : escape));
    const native = /** @type {any} */ (text).toWellFormed;
    return typeof native === 'function' ? native.call(text) : text.replace(LONE_SURROGATE, '\ufffd');
  }

  /**
   * @param {'command' | 'facility'} kind
   * @param {string} name
   * @param {any} args
   * @returns {Promise<any>}
   */
  function request(kind, name, args) {
    return new Promise((resolve, reject) => {
      const id = `${documentToken}:${nextId++}`;
      let text;
      try {
        text = wellFormed(JSON.stringify({ id, [kind]: String(name), args: args ?? {} }));
      } catch (e) {
        reject(e instanceof Error ? e : new Error(String(e)));
        return;
      }
      pending.set(id, { resolve, reject });
      post(text);
    });
  }

  /**
   * @param {{ id?: string, ok?: boolean, value?: any, error?: any, event?: string, payload?: any }} record
   * @returns {boolean} whether it settled a request
   */
  function settle(record) {
    const call = typeof record.id === 'string' ? pending.get(record.id) : undefined;
    if (!call) return false;
    pending.delete(/** @type {string} */ (record.id));
    if (record.ok) call.resolve(record.value);
    else call.reject(new Error(typeof record.error === 'string' ? record.error : JSON.stringify(record.error)));
    return true;
  }

  /** @param {{ event?: string, payload?: any }} record */
  function notify(record) {
    if (typeof record.event !== 'string') return;
    const handlers = listeners.get(record.event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler({ event: record.event, payload: record.payload });
      } catch (e) {
        // One failing handler must not starve the others or later events; report it like an uncaught error.
        setTimeout(() => {
          throw e;
        });
      }
    }
  }

  // Batches not yet wholly delivered, oldest first. An answer is taken by the code awaiting it only in a microtask,
  // while event handlers run at once: the first lines of a connection, which may come in the same batch as the
  // answer that gives the page its id, would reach handlers that do not know the id yet. So after an answer, the
  // events behind it wait for a task of their own, which runs after every microtask; later batches wait behind
  // them, so that the page sees everything in the order the host sent it.
  /** @type {{ records: any[], next: number, done: () => void }[]} */
  const batches = [];
  let resting = false;
  const wakeChannel = new MessageChannel();
  wakeChannel.port1.onmessage = () => {
    resting = false;
    deliverBatches();
  };

  function deliverBatches() {
    let settled = false;
    while (batches.length > 0) {
      const batch = batches[0];
      while (batch.next < batch.records.length) {
        const record = batch.records[batch.next];
        const known = record !== null && typeof record === 'object';
        const event = known && typeof record.id !== 'string' && typeof record.event === 'string';
        if (event && settled) {
          resting = true;
          wakeChannel.port2.postMessage(null);
          return;
        }
        batch.next++;
        if (event) notify(record);
        else if (known) settled = settle(record) || settled;
      }
      batches.shift();
      batch.done();
    }
  }

  /**
   * @param {string} batch a JSON array text
   * @returns {Promise<void>} settles once every record of the batch has been delivered
   */
  function receive(batch) {
    /** @type {any} */
    let records;
    try {
      records = JSON.parse(batch);
    } catch {
      return Promise.resolve();
    }
    if (!Array.isArray(records)) return Promise.resolve();
    return new Promise((done) => {
      batches.push({ records, next: 0, done: () => done(undefined) });
      if (batches.length === 1 && !resting) deliverBatches();
    });
  }

  const facility = (/** @type {string} */ name, /** @type {any} */ args) => request('facility', name, args);

  const mainWindow = Object.freeze({
    minimize: () => facility('window.minimize'),
    toggleMaximize: () => facility('window.toggleMaximize'),
    close: () => facility('window.close'),
    startDragging: () => facility('window.startDragging'),
  });

  const host = Object.freeze({
    /**
     * @param {string} command
     * @param {Record<string, any>} [args]
     */
    invoke: (command, args) => request('command', command, args),
    /**
     * @param {string} event
     * @param {(record: { event: string, payload: any }) => void} handler
     * @returns {Promise<() => void>}
     */
    listen(event, handler) {
      if (typeof handler !== 'function') return Promise.reject(new TypeError('handler must be a function'));
      const name = String(event);
      // A handler registered twice is called twice and removed one registration at a time.
      const entry = (/** @type {{ event: string, payload: any }} */ record) => handler(record);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name)?.add(entry);
      return Promise.resolve(() => {
        listeners.get(name)?.delete(entry);
      });
    },
    currentWindow: () => mainWindow,
    appVersion: () => facility('app.version'),
    notifications: Object.freeze({
      isPermissionGranted: () => facility('notification.isPermissionGranted'),
      requestPermission: () => facility('notification.requestPermission'),
      /** @param {{ title: string, body?: string }} options */
      show: (options) => facility('notification.show', { title: String(options?.title ?? ''), body: String(options?.body ?? '') }),
    }),
    /** @param {string} url */
    openUrl: (url) => facility('opener.openUrl', { url: String(url) }),
  });

  Object.defineProperty(globalThis, 'wispHost', { value: host, enumerable: true });
  // The host's only way in. Not writable: a page script cannot intercept replies meant for the bridge.
  Object.defineProperty(globalThis, '__wispReceive', { value: receive });
  // Replies and events wait in the host until the document's own scripts (modules included) have run, so that
  // listeners registered while the page starts miss nothing that happened before.
  const announce = () => post(JSON.stringify({ ready: true }));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', announce, { once: true });
  else announce();
})();
