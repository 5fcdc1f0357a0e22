// What script in the program's page can reach of the interface: the shipped program publishes no global that leads
// to the interface's state, so a password typed into the network editor is found under no global of its page. The
// test build (`wisp-e2e`, over the test document set) publishes the state as `window.wispApp` for tests, and there
// the same search finds it, which shows that the search would see it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { WISP, WISP_TEST, startDesktop, startProgram } from '../support/desktop.js';

/** @type {Awaited<ReturnType<typeof startDesktop>>} */
let desktop;
before(async () => {
  desktop = await startDesktop();
  const runtime = join(desktop.home, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  desktop.env.XDG_RUNTIME_DIR = runtime;
});
after(async () => {
  await desktop?.close();
});

const PASSWORD = 'hunter2-only-in-memory';

// Runs in the page: the globals its own scripts added (beside those of a blank frame of the same engine), and which
// of them lead to the password within a few steps of properties, maps and lists (the page's nodes are not walked).
const SEARCH = `
  const frame = document.createElement('iframe');
  document.body.append(frame);
  const plain = new Set(Object.getOwnPropertyNames(frame.contentWindow));
  frame.remove();
  const added = Object.getOwnPropertyNames(window).filter((name) => !plain.has(name));
  const seen = new Set();
  const leads = (value, depth) => {
    if (value === arguments[0]) return true;
    if (depth === 0 || value === null || typeof value !== 'object' || value instanceof Node || seen.has(value)) return false;
    seen.add(value);
    const inner = value instanceof Map ? [...value.keys(), ...value.values()]
      : value instanceof Set ? [...value] : Object.values(Object.getOwnPropertyDescriptors(value)).map((d) => d.value);
    return inner.some((v) => leads(v, depth - 1));
  };
  return { added, leading: added.filter((name) => { seen.clear(); return leads(window[name], 5); }) };`;

/**
 * Types a network with a password into the first start's editor: a server on loopback that takes no connection.
 * @param {Awaited<ReturnType<typeof startProgram>>} program
 */
async function enterPassword(program) {
  await program.waitFor('return document.documentElement.dataset.ready === "true"');
  await program.waitFor('return !document.getElementById("netform-view").hidden');
  await program.execute(`
    document.querySelector('#presets [data-preset="custom"]').click();
    document.getElementById('nf-host').value = '127.0.0.1';
    document.getElementById('nf-port').value = '9';
    document.getElementById('nf-nick').value = 'keeper';
    document.getElementById('nf-password').value = arguments[0];
    document.getElementById('nf-submit').click();`, [PASSWORD]);
  await program.waitFor('return document.getElementById("netform-view").hidden');
}

test('no global of the shipped program\'s page leads to the interface\'s state; the test build\'s wispApp does', async () => {
  const cases = [
    { name: 'shipped', binary: WISP, leading: [] },
    { name: 'test build', binary: WISP_TEST, leading: ['wispApp'] },
  ];
  for (const c of cases) {
    const storage = join(desktop.home, c.name);
    const program = await startProgram(
      { ...desktop, env: { ...desktop.env, XDG_DATA_HOME: join(storage, 'data'), XDG_CACHE_HOME: join(storage, 'cache') } },
      // An unlocked keyring, as at a desktop log-in, takes the password the editor saves.
      { binary: c.binary, args: ['--automation'],
        sessionSetup: ['printf keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null'] },
    );
    try {
      await enterPassword(program);
      const seen = await program.execute(SEARCH, [PASSWORD]);
      assert.deepEqual(seen.leading, c.leading, `${c.name}: globals ${seen.added.join(', ')}`);
      assert.equal(seen.added.includes('wispApp'), c.leading.length > 0, c.name);
    } finally {
      await program.close();
    }
  }
});
