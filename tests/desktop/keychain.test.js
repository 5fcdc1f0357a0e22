// The credential commands of the real program against a Secret Service that takes its time (5 s for every call, as
// one waiting for an unlock prompt would): the window keeps drawing frames while the page waits for its answer, and
// the answer, when it comes, is the store's failure.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { BUILD, WISP, startDesktop, startProgram } from '../support/desktop.js';
import { VERSION } from '../../assets/js/product.js';

const SLOW_SERVICE = join(BUILD, 'apps/desktop/host/wisp-slow-secret-service');

/** @type {Awaited<ReturnType<typeof startDesktop>>} */
let desktop;
/** @type {Awaited<ReturnType<typeof startProgram>>} */
let program;

before(async () => {
  desktop = await startDesktop();
  program = await startProgram(desktop, {
    binary: WISP,
    // The slow service owns the name before the program starts, so the bus never starts a real keyring instead.
    sessionSetup: [`${SLOW_SERVICE} --delay-ms 5000 &`, 'gdbus wait --session --timeout 20 org.freedesktop.secrets'],
  });
  await program.waitFor('return document.documentElement.dataset.ready === "true"');
});
after(async () => {
  await program?.close();
  await desktop?.close();
});

/**
 * Runs `script` (a function body whose value is a promise) in the page and waits for what it settles to, however long
 * the store takes: the call itself returns at once.
 * @param {string} script
 */
async function settled(script) {
  await program.execute(`window.testSettled = undefined;
    Promise.resolve((() => { ${script} })()).then((value) => { window.testSettled = { value }; });
    return null;`);
  return (await program.waitFor('return window.testSettled', 120000)).value;
}

test('while secret_get waits for a slow Secret Service the page keeps drawing frames', async () => {
  const started = Date.now();
  const result = await settled(`
    let frames = 0;
    let waiting = true;
    let last = 0;
    let asked = 0;
    const count = () => {
      if (!waiting) return;
      frames++;
      last = performance.now();
      requestAnimationFrame(count);
    };
    // The page draws before it asks: a few frames in a row first, so that what is counted is what the wait allows.
    const drawing = new Promise((resolve) => {
      let n = 0;
      const step = () => (++n === 5 ? resolve(undefined) : requestAnimationFrame(step));
      requestAnimationFrame(step);
    });
    return drawing.then(() => {
      asked = performance.now();
      requestAnimationFrame(count);
      return wispHost.invoke('secret_get', { network: 'slow' });
    }).then(
      (value) => ({ ok: true, value }),
      (e) => ({ ok: false, error: e.message }),
    ).then((answer) => {
      waiting = false;
      const now = performance.now();
      return { ...answer, frames, waitedMs: Math.round(now - asked), lastFrameMs: Math.round(last - asked),
        visibility: document.visibilityState, focus: document.hasFocus() };
    });`);
  assert.equal(result.ok, false, JSON.stringify(result));
  assert.match(result.error, /^keychain unavailable: .*answers late on purpose/);
  // At least 5 s of waiting: a window that draws makes a hundred frames or more meanwhile even on a loaded machine, a
  // frozen one one or two.
  assert.ok(result.frames >= 20, `frames drawn while waiting: ${JSON.stringify(result)}`);
  console.log(`secret_get answered after ${Date.now() - started} ms, ${result.frames} frames drawn meanwhile`);
});

test('the other commands answer meanwhile, and the secret commands answer in the order they were asked', async () => {
  const result = await settled(`
    const order = [];
    const asked = ['secret_set', 'secret_get', 'secret_delete'].map((command, i) =>
      wispHost.invoke(command, { network: 'n' + i, password: 'p' }).then(
        () => order.push(command), () => order.push(command)));
    // A bad id is refused by the command itself, yet it waits its turn behind the store calls before it.
    asked.push(wispHost.invoke('secret_get', { network: 'not valid' }).then(
      () => order.push('refused'), (e) => order.push('refused: ' + e.message)));
    return wispHost.appVersion().then((version) => {
      order.push('version ' + version);
      return Promise.all(asked).then(() => order);
    });`);
  assert.deepEqual(result, [`version ${VERSION}`, 'secret_set', 'secret_get', 'secret_delete', 'refused: invalid network id']);
});
