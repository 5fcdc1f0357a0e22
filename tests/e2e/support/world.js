// Everything the end-to-end flows run against: the loopback IRC network (InspIRCd + Anope over TLS with its test
// CA), a loopback update server speaking HTTPS with the network's certificate, a private display, and runs of
// `wisp-e2e` (the real program with the test CA and update-server seams) on a session bus of their own that also
// carries an unlocked gnome-keyring and the notification service. close() stops every process, also after a failure.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { connect as tcpConnect } from 'node:net';
import { createServer as createTlsServer } from 'node:tls';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { BUILD, startDesktop, startProgram } from '../../support/desktop.js';
import { startTestnet } from '../../servers/testnet.js';
import { RawClient, register } from '../../servers/raw-client.js';
import { WAIT_LIMIT, eventually } from '../../support/wait.js';

export const WISP_E2E = join(BUILD, 'apps/desktop/host/wisp-e2e');
export const SCREENSHOTS = join(BUILD, 'screenshots/e2e');
export const PUBLISHED_VERSION = '0.2.0';
const run = promisify(execFile);

/** @typedef {Awaited<ReturnType<typeof startProgram>>} Program */

// What a failed wait reports of the page: the view, the active conversation and each client's state.
const SNAPSHOT = `const S = window.wispApp;
  return S && { view: S.view, active: S.active, want: S.wantActive, title: document.getElementById('conv-name').textContent,
    status: document.getElementById('status-text').textContent,
    toasts: [...document.querySelectorAll('#toasts > *')].map((t) => t.textContent),
    clients: [...S.clients].map(([id, c]) => ({ id, status: c.state.status, nick: c.state.nick, account: c.state.account,
      buffers: [...c.state.buffers.values()].map((b) => b.key + (b.joined ? '' : ' (out)') + (b.unread ? ' ' + b.unread : '')) })) };`;

/**
 * The site configuration server the update check asks: answers /config.json with the published version and keeps
 * every request's first line and headers.
 * @param {{ key: string, cert: string }} tls
 */
async function startUpdateServer(tls) {
  /** @type {{ method: string, url: string, httpVersion: string, headers: Record<string, any> }[]} */
  const requests = [];
  const server = createServer(tls, (req, res) => {
    requests.push({ method: req.method ?? '', url: req.url ?? '', httpVersion: req.httpVersion, headers: req.headers });
    if (req.url !== '/config.json') {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ siteName: 'Wisp', appsVersion: ` ${PUBLISHED_VERSION} ` }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return { port, requests, close: () => new Promise((resolve) => server.close(() => resolve(undefined))) };
}

export async function startWorld() {
  /** @type {(() => Promise<void>)[]} */
  const stops = [];
  const close = async () => {
    for (const stop of stops.reverse()) {
      try {
        await stop();
      } catch (e) {
        console.error('stopping:', e);
      }
    }
  };
  try {
    const net = await startTestnet();
    stops.push(() => net.stop());
    const tls = {
      key: readFileSync(join(net.state, 'tls/key.pem'), 'utf8'),
      cert: readFileSync(join(net.state, 'tls/cert.pem'), 'utf8'),
    };
    const updates = await startUpdateServer(tls);
    stops.push(() => updates.close());
    const desktop = await startDesktop();
    stops.push(() => desktop.close());
    const runtime = join(desktop.home, 'runtime');
    mkdirSync(runtime, { mode: 0o700 });
    desktop.env.XDG_RUNTIME_DIR = runtime;
    mkdirSync(SCREENSHOTS, { recursive: true });
    /** @type {RawClient[]} */
    const raws = [];
    stops.push(async () => raws.forEach((r) => r.close()));
    return {
      net,
      updates,
      desktop,
      close,
      /** A run of the program; its session bus address is written to `busFile`. */
      async launch() {
        const busFile = join(desktop.home, `bus-${Date.now()}`);
        const program = await startProgram(desktop, {
          binary: WISP_E2E,
          args: [`--test-ca=${net.caFile}`, `--update-server=127.0.0.1:${updates.port}`, '--automation'],
          sessionSetup: [
            // The person's keyring, unlocked as a desktop session would at log-in; it lives in the test home.
            'printf keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null',
            `printf %s "$DBUS_SESSION_BUS_ADDRESS" > "${busFile}"`,
          ],
        });
        stops.push(() => program.close());
        return { ...program, bus: () => readFileSync(busFile, 'utf8') };
      },
      /**
       * A TLS front for a plain loopback server, with the network's certificate (the maker's network is reached
       * over TLS only). Answers its port.
       * @param {number} port
       */
      async tlsFront(port) {
        const server = createTlsServer(tls, (secure) => {
          const plain = tcpConnect(port, '127.0.0.1');
          secure.pipe(plain).pipe(secure);
          secure.on('error', () => plain.destroy());
          plain.on('error', () => secure.destroy());
          secure.on('close', () => plain.destroy());
          plain.on('close', () => secure.destroy());
        });
        await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
        stops.push(() => new Promise((resolve) => server.close(() => resolve(undefined))));
        return /** @type {import('node:net').AddressInfo} */ (server.address()).port;
      },
      /**
       * A second person on the network over TLS, registered with the given nickname.
       * @param {string} nick
       */
      async person(nick) {
        const raw = await RawClient.open({ tcp: { host: '127.0.0.1', port: net.tlsPort, tls: true, ca: net.ca } });
        raws.push(raw);
        await register(raw, { nick });
        return raw;
      },
    };
  } catch (e) {
    await close();
    throw e;
  }
}

/**
 * Looks a network's password up in the Secret Service the program used, as a person would with secret-tool.
 * @param {string} bus
 * @param {string} networkId
 * @returns {Promise<string | null>}
 */
export async function keyringPassword(bus, networkId) {
  try {
    const { stdout } = await run('secret-tool', ['lookup', 'service', 'example.wisp', 'username', `network:${networkId}`], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus },
      timeout: 20000,
    });
    return stdout;
  } catch {
    return null;
  }
}

/**
 * Input through WebDriver: pointer presses on elements, typing and key chords, and a screenshot per step.
 * @param {Program} program
 */
export function driver(program) {
  /**
   * Presses the primary button `count` times on the element `css` names, at its centre or `x` pixels right of it,
   * once it is in view and nothing (a panel still sliding in, a toast) covers that point. The element is found
   * anew on each look, as the interface redraws its lists.
   * @param {string} css
   * @param {number} [count]
   * @param {number} [x]
   */
  async function click(css, count = 1, x = 0) {
    const point = await until(`const el = document.querySelector(${JSON.stringify(css)});
      if (!el) return null;
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      const p = { x: Math.round(r.left + r.width / 2 + ${x}), y: Math.round(r.top + r.height / 2) };
      const at = document.elementFromPoint(p.x, p.y);
      return at && (at === el || el.contains(at)) ? p : null;`);
    const presses = Array.from({ length: count }, () => [
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ]).flat();
    await program.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: 'viewport', x: point.x, y: point.y }, ...presses],
      },
    ]);
    await program.releaseActions();
  }
  /** @param {string[]} keys pressed in order and released in reverse (a chord), or one by one when `chord` is false */
  async function keys(keys, chord = false) {
    const actions = chord
      ? [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))]
      : keys.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
    await program.actions([{ type: 'key', id: 'keyboard', actions }]);
    await program.releaseActions();
  }
  /** Calls the program's test command and answers the facility names (with the address for openUrl) used since the last call. */
  async function facilities() {
    const list = await program.execute('return wispHost.invoke("test_facilities", {})');
    return list.map((/** @type {any} */ f) => (f.name === 'opener.openUrl' ? `${f.name} ${f.args.url}` : f.name));
  }
  /**
   * Waits until `script` (a function body run in the page) answers something truthy, and answers it; a time-out
   * names what the page showed then.
   * @param {string} script
   * @param {number} [limit]
   */
  async function until(script, limit = WAIT_LIMIT) {
    try {
      return await program.waitFor(script, limit);
    } catch (e) {
      const seen = await program.execute(SNAPSHOT).catch(() => 'the page did not answer');
      throw new Error(`${/** @type {Error} */ (e).message}\nthe page then: ${JSON.stringify(seen)}`);
    }
  }
  return {
    click,
    until,
    keys,
    /** @param {string} text typed into the focused element */
    type: (text) => keys([...text]),
    enter: () => keys(['\uE007']),
    escape: () => keys(['\uE00C']),
    ctrl: (/** @type {string} */ key) => keys(['\uE009', key], true),
    /** @param {string} name */
    shot: (name) => program.screenshot(join(SCREENSHOTS, `${name}.png`)),
    facilities,
    /**
     * The facilities used since the last look, gathered until they are the expected ones (the host records a use
     * when it gets to it); an empty list is answered at once.
     * @param {string[]} expected
     */
    async facilitiesUsed(expected) {
      /** @type {string[]} */
      const seen = [];
      return eventually(async () => {
        seen.push(...(await facilities()));
        return [...seen];
      }, expected, 'the facilities used');
    },
  };
}

/** Writes a note next to the screenshots (which step made which file). @param {string[]} names */
export function writeIndex(names) {
  writeFileSync(join(SCREENSHOTS, 'index.txt'), names.map((n) => `${n}.png`).join('\n') + '\n');
}
