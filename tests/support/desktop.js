// The real desktop program under test: a private X server (Xvfb), a private D-Bus session, and WebKitWebDriver,
// which starts the program with `--automation` and drives its web view over the W3C WebDriver protocol (plain
// fetch). Every process started here is stopped by close(), also when a test fails.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WAIT_LIMIT, until } from './wait.js';

export const BUILD = fileURLToPath(new URL('../../build/', import.meta.url));
export const WISP = join(BUILD, 'apps/desktop/host/wisp');
export const TEST_SHELL = join(BUILD, 'apps/desktop/host/wisp-test-shell');
// The real program over the test document set, whose page publishes the interface's state as window.wispApp.
export const WISP_TEST = join(BUILD, 'apps/desktop/host/wisp-e2e');
// Debian's notification-daemon: a real org.freedesktop.Notifications service for the session bus.
const NOTIFICATION_DAEMON = '/usr/lib/notification-daemon/notification-daemon';

// Process groups still running; stopped on any exit of the test process, even an unexpected one.
/** @type {Set<number>} */
const groups = new Set();
process.on('exit', () => {
  for (const pid of groups) killGroup(pid, 'SIGKILL');
});
for (const signal of /** @type {const} */ (['SIGINT', 'SIGTERM'])) process.once(signal, () => process.exit(1));

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/**
 * Resolves once `child` has ended, also when it ended earlier; one ended by a signal has no exit code, only a
 * signal code, so both are looked at (a second close() must not wait for an exit that has already happened).
 * @param {import('node:child_process').ChildProcess} child
 */
function exited(child) {
  return new Promise((resolve) =>
    child.exitCode !== null || child.signalCode !== null ? resolve(undefined) : child.once('exit', resolve),
  );
}

/**
 * @param {number} pid
 * @param {NodeJS.Signals} [signal]
 */
function killGroup(pid, signal = 'SIGTERM') {
  try {
    process.kill(-pid, signal);
  } catch {
    // already gone
  }
}

/**
 * A display and a session bus for one or more program runs.
 * @returns {Promise<{ env: Record<string, string>, home: string, close: () => Promise<void> }>}
 */
export async function startDesktop() {
  const home = mkdtempSync(join(tmpdir(), 'wisp-desktop-'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    detached: true,
  });
  groups.add(/** @type {number} */ (xvfb.pid));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const pipe = /** @type {import('node:stream').Readable} */ (xvfb.stdio[3]);
    pipe.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: home,
    DISPLAY: /** @type {string} */ (display),
    NO_AT_BRIDGE: '1',
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    LANG: 'C.UTF-8',
  };
  return {
    env,
    home,
    close: async () => {
      killGroup(/** @type {number} */ (xvfb.pid));
      groups.delete(/** @type {number} */ (xvfb.pid));
      await exited(xvfb);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * The real program (the release build) on a desktop of its own, its interface ready: what tests of the program's
 * own pages and connections start from. `close` ends both.
 */
export async function startReadyProgram() {
  const desktop = await startDesktop();
  const program = await startProgram(desktop, { binary: WISP });
  await program.waitFor('return document.documentElement.dataset.ready === "true"');
  return {
    desktop,
    program,
    async close() {
      await program.close();
      await desktop.close();
    },
  };
}

/**
 * One WebDriver session on the program: WebKitWebDriver inside its own D-Bus session, so the program it starts
 * shares that bus.
 * @param {{ env: Record<string, string>, home: string }} desktop
 * @param {{ binary?: string, args?: string[], sessionTimeout?: number, sessionSetup?: string[] }} [options]
 *   sessionSetup: shell lines run on the new session bus before the driver starts (for example a keyring)
 */
export async function startProgram(
  desktop,
  { binary = TEST_SHELL, args = ['--automation'], sessionTimeout = 30000, sessionSetup = [] } = {},
) {
  const port = await freePort();
  // The session bus also carries a real notification service, and a monitor that records what is sent to it.
  const notifyLog = join(desktop.home, `notifications-${port}.log`);
  const session = [
    ...sessionSetup,
    `dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" > "$WISP_NOTIFY_LOG" 2>/dev/null &`,
    `${NOTIFICATION_DAEMON} >/dev/null 2>&1 &`,
    `exec WebKitWebDriver --port=${port} --host=127.0.0.1`,
  ].join('\n');
  const driver = spawn('dbus-run-session', ['--', 'sh', '-c', session], {
    env: { ...desktop.env, WISP_NOTIFY_LOG: notifyLog },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  groups.add(/** @type {number} */ (driver.pid));
  let driverLog = '';
  driver.stderr?.on('data', (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;

  /**
   * @param {string} method
   * @param {string} path
   * @param {any} [body]
   * @param {number} [timeout]
   */
  async function call(method, path, body, timeout = 30000) {
    const res = await fetch(base + path, {
      method,
      signal: AbortSignal.timeout(timeout),
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = /** @type {any} */ (await res.json());
    if (!res.ok) {
      const err = new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
      /** @type {any} */ (err).webdriver = json.value;
      throw err;
    }
    return json.value;
  }

  try {
    await until(() => call('GET', '/status').then(() => true, () => false), 'WebKitWebDriver to answer');
  } catch (e) {
    throw new Error(`WebKitWebDriver did not start: ${driverLog}`, { cause: e });
  }

  /** Stops the driver (which ends the program) and the session bus. */
  const stop = async () => {
    killGroup(/** @type {number} */ (driver.pid));
    groups.delete(/** @type {number} */ (driver.pid));
    await exited(driver);
  };

  let created;
  try {
    created = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    }, sessionTimeout);
  } catch (e) {
    await stop();
    throw e;
  }
  const sid = `/session/${created.sessionId}`;

  return {
    /**
     * Runs `script` as a function body in the page (WebDriver awaits a returned promise).
     * @param {string} script
     * @param {any[]} [args]
     */
    execute: (script, args = []) => call('POST', `${sid}/execute/sync`, { script, args }),
    /**
     * Runs `script` until it answers something truthy, and answers that (the shared wait, over WebDriver).
     * @param {string} script
     * @param {number} [limit]
     */
    waitFor: (script, limit = WAIT_LIMIT) =>
      until(() => call('POST', `${sid}/execute/sync`, { script, args: [] }), `the page to answer: ${script}`, limit),
    /** @param {string} url */
    navigate: (url) => call('POST', `${sid}/url`, { url }),
    url: () => call('GET', `${sid}/url`),
    windowRect: () => call('GET', `${sid}/window/rect`),
    /** @param {{ width?: number, height?: number, x?: number, y?: number }} rect */
    setWindowRect: (rect) => call('POST', `${sid}/window/rect`, rect),
    /** @param {string} css */
    find: async (css) => {
      const el = await call('POST', `${sid}/element`, { using: 'css selector', value: css });
      return /** @type {string} */ (Object.values(el)[0]);
    },
    /** @param {any[]} actions */
    actions: (actions) => call('POST', `${sid}/actions`, { actions }),
    releaseActions: () => call('DELETE', `${sid}/actions`),
    /** @param {string} file */
    async screenshot(file) {
      // The program draws without composited layers, and WebKit then takes the picture after the page's next paint,
      // which an idle page never makes: a one-pixel mark in the corner, all but transparent, changes until it is
      // taken.
      await call('POST', `${sid}/execute/sync`, { script: PAINT_MARK_ON, args: [] });
      try {
        const b64 = await call('GET', `${sid}/screenshot`);
        writeFileSync(file, Buffer.from(b64, 'base64'));
      } finally {
        await call('POST', `${sid}/execute/sync`, { script: PAINT_MARK_OFF, args: [] });
      }
    },
    /** Everything the program sent to the notification service so far, as dbus-monitor printed it. */
    notifications: () => {
      try {
        return readFileSync(notifyLog, 'utf8');
      } catch {
        return '';
      }
    },
    /** Process ids of the program (children of the driver). */
    programPids() {
      return childrenOf(/** @type {number} */ (driver.pid)).flatMap((pid) => [pid, ...childrenOf(pid)]).filter(
        (pid) => commandOf(pid).includes('wisp'),
      );
    },
    /** Process ids of the program's web processes (its pages), wherever WebKit started them below the driver. */
    webProcessPids() {
      /** @type {number[]} */
      const found = [];
      const walk = (/** @type {number} */ pid) => {
        for (const child of childrenOf(pid)) {
          if (commandOf(child).includes('WebKitWebProcess')) found.push(child);
          walk(child);
        }
      };
      walk(/** @type {number} */ (driver.pid));
      return found;
    },
    async close() {
      try {
        await call('DELETE', sid);
      } catch {
        // the program may already have ended
      }
      await stop();
    },
  };
}

/** The processes `pid` started. @param {number} pid @returns {number[]} */
export function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

const PAINT_MARK_ON = `
  const mark = document.createElement('div');
  mark.id = 'wisp-test-paint-mark';
  mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
  document.documentElement.append(mark);
  let odd = false;
  mark.dataset.timer = String(setInterval(() => {
    odd = !odd;
    mark.style.background = odd ? 'rgba(0,0,0,0.01)' : 'transparent';
  }, 50));
`;
const PAINT_MARK_OFF = `
  const mark = document.getElementById('wisp-test-paint-mark');
  if (mark) clearInterval(Number(mark.dataset.timer));
  mark?.remove();
`;

/** @param {number} pid */
function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
}

/** @param {number} pid */
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}
