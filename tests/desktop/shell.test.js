// The window, the document policy and the shell facilities of the real program under Xvfb, driven through
// WebKitWebDriver.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { BUILD, WISP, isRunning, startDesktop, startProgram } from '../support/desktop.js';
import { eventually, until } from '../support/wait.js';
import { VERSION } from '../../assets/js/product.js';

const SCREENSHOTS = join(BUILD, 'screenshots');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** @type {Awaited<ReturnType<typeof startDesktop>>} */
let desktop;
/** An outside HTTP server: the page must never reach it. */
let outside = { port: 0, requests: /** @type {string[]} */ ([]), close: () => {} };

before(async () => {
  desktop = await startDesktop();
  const requests = /** @type {string[]} */ ([]);
  const server = createServer((req, res) => {
    requests.push(req.url ?? '');
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.end(req.url?.endsWith('.js') ? 'window.outsideRan = 1;' : '{}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  outside = { port, requests, close: () => server.close() };
});
after(async () => {
  outside.close();
  await desktop?.close();
});

/** @param {Awaited<ReturnType<typeof startProgram>>} program */
const ready = (program) => program.waitFor('return document.documentElement.dataset.ready === "true"');

/** @param {Awaited<ReturnType<typeof startProgram>>} program */
const facilities = async (program) =>
  (await program.execute('return wispHost.invoke("test_facilities", {})')).map((/** @type {any} */ f) =>
    f.name === 'opener.openUrl' || f.name === 'notification.show' ? `${f.name} ${JSON.stringify(f.args)}` : f.name,
  );

/**
 * The facilities used since the last look, gathered until they are the expected ones (each look takes what it
 * sees, and the host records a use when it gets to it). An empty list is answered at once: whatever comes later
 * shows in the next look.
 * @param {Awaited<ReturnType<typeof startProgram>>} program
 * @param {string[] | ((seen: string[]) => boolean)} expected
 * @param {string} [what]
 */
async function facilitiesUsed(program, expected, what = 'the facilities used') {
  /** @type {string[]} */
  const seen = [];
  return eventually(async () => {
    seen.push(...(await facilities(program)));
    return [...seen];
  }, expected, what);
}

describe('the shipped program', () => {
  test('opens its start document at 1200 × 800, the page filling the window (screenshot saved)', async () => {
    const program = await startProgram(desktop, { binary: WISP });
    try {
      await ready(program);
      assert.deepEqual(await program.windowRect(), { x: 0, y: 0, width: 1200, height: 800 });
      await eventually(() => program.execute('return [innerWidth, innerHeight, document.title]'), [1200, 800, 'Wisp']);
      assert.equal(await program.url(), 'wisp://app/index.html');
      assert.equal(await program.execute('return wispHost.appVersion()'), VERSION);
      // The test-only commands do not exist in the shipped program.
      assert.equal(
        await program.execute('return wispHost.invoke("test_echo", { text: "x" }).catch((e) => e.message)'),
        'unknown command `test_echo`',
      );
      mkdirSync(SCREENSHOTS, { recursive: true });
      await program.screenshot(join(SCREENSHOTS, 'wisp-main-window.png'));
    } finally {
      await program.close();
    }
  });

  test('cannot be driven without --automation', async () => {
    await assert.rejects(startProgram(desktop, { binary: WISP, args: [], sessionTimeout: 8000 }));
  });

  test('without a display the program stops with the run error on standard error', async () => {
    const env = { ...desktop.env, DISPLAY: '', WAYLAND_DISPLAY: '' };
    const run = spawnSync(WISP, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /^error while running the Wisp app: .+/m);
  });
});

describe('window', () => {
  /** @type {Awaited<ReturnType<typeof startProgram>>} */
  let program;
  before(async () => {
    program = await startProgram(desktop);
    await ready(program);
    await facilities(program);
  });
  after(() => program?.close());

  test('refuses to shrink below 360 × 520 and grows freely', async () => {
    assert.deepEqual(await program.setWindowRect({ width: 200, height: 100 }), { x: 0, y: 0, width: 360, height: 520 });
    assert.deepEqual(await program.setWindowRect({ width: 1500, height: 900 }), {
      x: 0,
      y: 0,
      width: 1500,
      height: 900,
    });
    await program.setWindowRect({ width: 1200, height: 800 });
  });

  /**
   * Presses the primary button `count` times on an element (at its centre, or at an offset from it).
   * @param {string} css
   * @param {number} count
   * @param {number} [x]
   */
  async function press(css, count, x = 0) {
    const el = await program.find(css);
    const clicks = Array.from({ length: count }, () => [
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ]).flat();
    await program.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: { [ELEMENT]: el }, x, y: 0 }, ...clicks],
      },
    ]);
    await program.releaseActions();
  }

  test('the drag region: which presses move the window', async () => {
    const cases = [
      ['#titlebar', true], // the marked element itself
      ['#title-text', false], // a child of an element marked for itself only
      ['#title-button', false], // a button
      ['#deep-text', true], // anywhere inside a deep region
      ['#deep-button', false], // a button inside a deep region
      ['#marked-button', true], // a button that carries the marking itself
      ['#no-drag-text', false], // inside a region marked "false"
      ['#plain', false],
    ];
    for (const [css, drags] of cases) {
      await press(/** @type {string} */ (css), 1);
      await facilitiesUsed(program, drags ? ['window.startDragging'] : [], `the facilities used by a press on ${css}`);
    }
  });

  test('a double press on the drag region toggles maximised; on its button it does nothing', async () => {
    await press('#titlebar', 2);
    await facilitiesUsed(program, ['window.startDragging', 'window.toggleMaximize']);
    await press('#title-button', 2);
    await facilitiesUsed(program, []);
  });

  test('a link to the web asking for a new window opens in the system handler; file: never', async () => {
    await press('#link-blank', 1);
    await press('#link-file', 1);
    await facilitiesUsed(program, ['opener.openUrl {"url":"https://wisp.example/about"}']);
    assert.equal(await program.url(), 'wisp://app/index.html');
  });

  test('opening an address with a scheme other than http, https, mailto or tel is refused', async () => {
    for (const url of ['file:///etc/hostname', 'javascript:alert(1)', 'wisp://app/index.html', 'ftp://wisp.example/']) {
      const error = await program.execute('return wispHost.openUrl(arguments[0]).then(() => "opened", (e) => e.message)', [
        url,
      ]);
      assert.equal(error, `not allowed to open this address (only http, https, mailto and tel): ${url}`);
    }
  });

  test('notifications: permission, and the page notification object shown by the system service', async () => {
    const result = await program.execute(
      `return Promise.all([wispHost.notifications.isPermissionGranted(), Notification.requestPermission()]).then(
         ([granted, permission]) => new Promise((resolve) => {
           const n = new Notification('Direct message', { body: 'hello from alice' });
           n.onshow = () => resolve({ granted, permission, current: Notification.permission, shown: true });
           n.onerror = () => resolve({ granted, permission, current: Notification.permission, shown: false });
         }))`,
    );
    assert.deepEqual(result, { granted: true, permission: 'granted', current: 'granted', shown: true });
    assert.equal(
      await program.execute('return wispHost.notifications.show({ title: "Mention in #wisp", body: "bob: hi" })'),
      null,
    );
    await facilitiesUsed(program, (/** @type {string[]} */ log) =>
      log.includes('notification.show {"title":"Direct message","body":"hello from alice"}'));
    // What reached the session's notification service (dbus-monitor prints the Notify call's strings).
    const sent = await until(() => program.notifications().includes('bob: hi') && program.notifications(),
      'both notifications in the notification service\'s log');
    for (const text of ['Direct message', 'hello from alice', 'Mention in #wisp', 'bob: hi']) {
      assert.ok(sent.includes(`string "${text}"`), `${text} in ${sent}`);
    }
  });
});

describe('documents and policy', () => {
  /** @type {Awaited<ReturnType<typeof startProgram>>} */
  let program;
  before(async () => {
    program = await startProgram(desktop);
    await ready(program);
  });
  after(() => program?.close());

  test('modules run, fetch of JSON works and scripts see the content type', async () => {
    await eventually(() => program.execute('return window.fetched'), {
      type: 'application/json',
      data: { answer: 42 },
    });
    const headers = await program.execute(
      `return fetch('/index.html').then((r) => [r.status, r.headers.get('Content-Type'), r.headers.get('Content-Security-Policy')])`,
    );
    assert.equal(headers[0], 200);
    assert.equal(headers[1], 'text/html; charset=utf-8');
    assert.match(headers[2], /^default-src 'self'; script-src 'self' 'sha256-[^']+'; style-src 'self'/);
    assert.match(headers[2], /connect-src 'self' ipc: ipc:\/\/localhost; object-src 'none'; base-uri 'self'; form-action 'self'$/);
  });

  test('folder paths serve their index document and unknown paths the start document', async () => {
    await program.navigate('wisp://app/about/');
    await eventually(() => program.execute('return document.title'), 'About fixture');
    await program.navigate('wisp://app/about');
    await eventually(() => program.execute('return document.title'), 'About fixture');
    await program.navigate('wisp://app/no/such/page');
    await eventually(() => program.execute('return document.title'), 'Shell fixture');
    await ready(program);
  });

  test('inline code without a recorded hash, outside scripts and outside fetches are refused', async () => {
    const base = `http://127.0.0.1:${outside.port}`;
    const result = await program.execute(
      `window.violations = [];
       document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.violatedDirective));
       const inline = document.createElement('script');
       inline.textContent = 'window.inlineRan = 1';
       document.head.append(inline);
       const remote = document.createElement('script');
       remote.src = arguments[0] + '/remote.js';
       const remoteDone = new Promise((resolve) => { remote.onerror = () => resolve('error'); remote.onload = () => resolve('load'); });
       document.head.append(remote);
       const style = document.createElement('style');
       style.textContent = 'body { color: red }';
       document.head.append(style);
       const fetched = fetch(arguments[0] + '/data.json').then(() => 'fetched', () => 'refused');
       return Promise.all([remoteDone, fetched]).then(([remote, fetch]) => ({ remote, fetch,
         inlineRan: window.inlineRan ?? null, outsideRan: window.outsideRan ?? null,
         color: getComputedStyle(document.body).color }));`,
      [base],
    );
    // Each refusal is also reported as an event of its own, which may come after the refusal itself.
    await eventually(() => program.execute('return [...new Set(window.violations)].sort()'),
      ['connect-src', 'script-src-elem', 'style-src-elem']);
    assert.equal(result.inlineRan, null);
    assert.equal(result.outsideRan, null);
    assert.equal(result.remote, 'error');
    assert.equal(result.fetch, 'refused');
    assert.notEqual(result.color, 'rgb(255, 0, 0)');
    assert.deepEqual(outside.requests, []);
  });

  test('the view never navigates away from the private origin', async () => {
    await program.navigate('wisp://app/index.html');
    await ready(program);
    const base = `http://127.0.0.1:${outside.port}`;
    for (const url of [`${base}/page.html`, 'file:///etc/hostname', 'about:blank', 'data:text/html,<p>x</p>']) {
      await program.execute('location.href = arguments[0]; return true', [url]);
      // A refused navigation leaves no trace in the page to wait for: the check looks again after a while. This pause
      // can only let a fault go unseen, never fail a sound program.
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(await program.url(), 'wisp://app/index.html', url);
    }
    assert.equal(await program.execute('return window.open(arguments[0] + "/popup.html")', [base]), null);
    assert.deepEqual(outside.requests, []);
  });
});

/**
 * Closes the window from the page (after running `before` in the same script); true when the program then ends by
 * itself.
 * @param {Awaited<ReturnType<typeof startProgram>>} program
 * @param {string} [before]
 */
async function closeWindow(program, before = '') {
  const pids = program.programPids();
  assert.equal(pids.length, 1);
  await program.execute(`${before} wispHost.currentWindow().close(); return true`).catch(() => {});
  await until(() => !isRunning(pids[0]), 'the program to end');
  return true;
}

describe('lifecycle', () => {
  test('local storage survives a restart in the per-user data folder named after the application', async () => {
    // Written just before the window closes: the program must not end before the write is on disk.
    for (const value of ['first', 'second']) {
      const writer = await startProgram(desktop);
      try {
        await ready(writer);
        assert.equal(await closeWindow(writer, `localStorage.setItem("wisp.app.test", "${value}");`), true);
      } finally {
        await writer.close();
      }
      const reader = await startProgram(desktop);
      try {
        await ready(reader);
        assert.equal(await reader.execute('return localStorage.getItem("wisp.app.test")'), value);
      } finally {
        await reader.close();
      }
    }
    assert.ok(existsSync(join(desktop.env.XDG_DATA_HOME, 'example.wisp', 'localstorage')));
  });

  test('closing the window ends the program', async () => {
    const program = await startProgram(desktop);
    try {
      await ready(program);
      assert.equal(await closeWindow(program), true);
    } finally {
      await program.close();
    }
  });
});
