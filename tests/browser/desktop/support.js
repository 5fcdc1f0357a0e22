// Running the desktop interface in Chromium: a fresh document set, one browser per test file, one context per test
// (so local storage starts empty), and a recording stand-in for the program's bridge. Its IRC connections are real:
// they are relayed from Node to the scripted network server, so the interface talks to a server through the
// same commands and events the program offers.
import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../../../site/build.mjs';
import { startDevServer } from '../../../tools/dev-server.mjs';
import { startScriptedServer } from '../../servers/scripted-server.js';
import { ARGS, CHROMIUM } from '../../support/browser.js';
import { RawClient, register } from '../../servers/raw-client.js';
import { WAIT_LIMIT } from '../../support/wait.js';
import { ircRelay } from '../../support/irc-relay.js';

export const WIDE = { width: 1280, height: 800 };
export const NARROW = { width: 420, height: 860 };

/**
 * @typedef {object} BridgeOptions  how the stand-in bridge answers; null for a plain browser (no bridge)
 * @property {Record<string, string>} [secrets]  network id → stored password
 * @property {boolean} [secretSetFails]
 * @property {Record<string, string>} [fails]  command or facility ("secret_get", "openUrl", "window.minimize",
 *   "notify.request", "notify.show", …) → the error text it fails with; `window.__host.fails` can change it later
 * @property {boolean} [permission]  notifications already allowed
 * @property {string} [request]  the answer to a permission request ("granted", "denied")
 * @property {string | null} [update]  the answer of update_check
 * @property {string} [version]
 */

/**
 * The bridge installed before the page's scripts. Everything it is asked is recorded in `window.__host.calls`;
 * IRC commands go to Node through the binding `__hostIrc`, which answers lines with `window.__host.emit`.
 * @param {{ options: BridgeOptions, seed: Record<string, string> | null }} setup
 */
function pageSetup({ options, seed }) {
  if (seed && !sessionStorage.getItem('seeded')) {
    sessionStorage.setItem('seeded', '1');
    for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
  }
  const calls = [];
  const handlers = new Map();
  const record = (/** @type {string} */ command, /** @type {any} */ args) => calls.push({ command, args });
  const w = /** @type {any} */ (window);
  w.__host = {
    calls,
    fails: { ...(options?.fails ?? {}) },
    emit(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler({ payload });
    },
  };
  if (!options) return;
  const secrets = { ...(options.secrets ?? {}) };
  const failing = (/** @type {string} */ name) => {
    if (w.__host.fails[name]) throw new Error(w.__host.fails[name]);
  };
  w.wispHost = {
    async invoke(command, args = {}) {
      record(command, args);
      failing(command);
      if (command.startsWith('irc_')) return w.__hostIrc(command, args);
      // As the program answers: null when the store has no entry.
      if (command === 'secret_get') return secrets[args.network] ?? null;
      if (command === 'secret_set') {
        // The program's own limit, counted in UTF-8 bytes.
        if (new TextEncoder().encode(String(args.password)).length > 300) throw new Error('password too long');
        if (options.secretSetFails) throw new Error('keychain unavailable: locked');
        secrets[args.network] = args.password;
        return null;
      }
      if (command === 'secret_delete') {
        delete secrets[args.network];
        return null;
      }
      if (command === 'update_check') return options.update ?? null;
      throw new Error('unknown command');
    },
    async listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event).delete(handler);
    },
    currentWindow() {
      const facility = (/** @type {string} */ name) => async () => { record(name); failing(name); };
      return {
        minimize: facility('window.minimize'),
        toggleMaximize: facility('window.toggleMaximize'),
        close: facility('window.close'),
        startDragging: facility('window.startDragging'),
      };
    },
    appVersion: async () => options.version ?? '0.1.0',
    notifications: {
      isPermissionGranted: async () => { record('notify.query'); return options.permission === true; },
      requestPermission: async () => { record('notify.request'); failing('notify.request'); return options.request ?? 'denied'; },
      show: async (shown) => { record('notify.show', shown); failing('notify.show'); },
    },
    openUrl: async (url) => { record('openUrl', { url }); failing('openUrl'); },
  };
}

/**
 * Starts what a test file needs: the document set, a web server, the scripted network server and Chromium.
 * @param {{ irc?: { host: string, tcpPort: number } }} [options]  another IRC server to relay to instead (the
 *   caller starts and stops it)
 */
export async function startHarness(options = {}) {
  const docs = mkdtempSync(join(tmpdir(), 'wisp-desktop-'));
  // The test document set: the interface publishes its state as window.wispApp there (and only there).
  writeFolder(collect().desktopTest, docs);
  const web = await startDevServer({ root: docs });
  const irc = /** @type {Awaited<ReturnType<typeof startScriptedServer>>} */ (options.irc ?? await startScriptedServer());
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  const { port } = /** @type {import('node:net').AddressInfo} */ (web.address());
  const close = async () => {
    await browser.close();
    if (!options.irc) await irc.close();
    web.close();
    rmSync(docs, { recursive: true, force: true });
  };

  /**
   * Opens the interface in a new context.
   * @param {{ bridge?: BridgeOptions | null, storage?: Record<string, any>, size?: { width: number, height: number },
   *   locale?: string, languages?: string[], ready?: boolean }} [opts]  storage values that are not text are
   *   stored as JSON
   */
  async function open(opts = {}) {
    const context = await browser.newContext({ viewport: opts.size ?? WIDE, locale: opts.locale ?? 'en-US' });
    return { context, ...(await openIn(context, opts)) };
  }

  /**
   * Opens the interface in a page of the given context.
   * @param {import('playwright-core').BrowserContext} context
   * @param {Parameters<typeof open>[0]} [opts]
   */
  async function openIn(context, opts = {}) {
    const page = await context.newPage();
    // Every wait of the page for an element or a state has the common limit, which only a state that never comes
    // reaches.
    page.setDefaultTimeout(WAIT_LIMIT);
    /** @type {Error[]} */
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    if (opts.languages) {
      await page.addInitScript((langs) => Object.defineProperty(navigator, 'languages', { get: () => langs }),
        opts.languages);
    }
    const seed = opts.storage
      ? Object.fromEntries(Object.entries(opts.storage).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]))
      : null;
    await relayIrc(page, irc);
    await page.addInitScript(pageSetup, { options: opts.bridge === undefined ? {} : opts.bridge, seed });
    await page.goto(`http://127.0.0.1:${port}/`);
    if (opts.ready !== false) await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    return { page, errors, calls: () => page.evaluate(() => /** @type {any} */ (window).__host.calls) };
  }

  return { open, openIn, close, irc, browser, url: `http://127.0.0.1:${port}/` };
}

/**
 * Connections asked for by the page reach the scripted server over TCP, whatever address the page names.
 * @param {import('playwright-core').Page} page
 * @param {{ host: string, tcpPort: number }} irc
 */
async function relayIrc(page, irc) {
  // Lines are handed to the page one read after another, in the order they arrived.
  let delivery = Promise.resolve();
  const relay = ircRelay(irc, (event, payloads) => {
    delivery = delivery
      .then(() => page.evaluate(([e, list]) => {
        for (const p of list) /** @type {any} */ (window).__host?.emit(e, p);
      }, /** @type {const} */ ([event, payloads])))
      .catch(() => {});
  });
  // A reload starts the interface again: the connections of the old document are nobody's any more.
  page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) relay.dropAll(); });
  page.on('close', () => relay.dropAll());
  await page.exposeFunction('__hostIrc', (/** @type {string} */ command, /** @type {any} */ args) =>
    relay.command(command, args));
}

/**
 * Waits until the page's state satisfies a predicate given as a function source over `S` (window.wispApp).
 * @param {import('playwright-core').Page} page
 * @param {string} body  e.g. "S.clients.get('x')?.state.status === 'connected'"
 * @param {number} [timeout]
 */
export function waitState(page, body, timeout = WAIT_LIMIT) {
  return page.waitForFunction(`(() => { const S = window.wispApp; return S && (${body}); })()`, null, { timeout });
}

let nickSeq = 0;

/**
 * A stored network record as the interface writes it; its nickname is unique in the run, so that connections of
 * earlier tests that the server has not yet seen closing cannot hold it.
 * @param {Record<string, any>} fields
 */
export function net(fields) {
  nickSeq += 1;
  return {
    id: 'n1', name: 'Net', preset: 'custom', host: 'irc.example', port: 6697, tls: true, nick: `user${nickSeq}`, account: '',
    autojoin: [], autoconnect: true, collapsed: false, passwordSaved: false, ...fields,
  };
}

/**
 * Another person on the harness's scripted network, registered and ready to talk.
 * @param {{ irc: { host: string, tcpPort: number } }} harness
 * @param {string} nick
 */
export async function personOn(harness, nick) {
  const raw = await RawClient.open({ tcp: { host: harness.irc.host, port: harness.irc.tcpPort } });
  await register(raw, { nick });
  return raw;
}
