// The program's own folders (the web view's data and cache, under the application identifier) belong to the person
// alone: the local storage in them holds session tokens. Checked after real runs of the program started with the
// usual umask 022, on a fresh start and on an install whose folders an earlier version left open to others; and the
// person's own programs that it starts (the handler of an address) keep that usual umask.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { WISP, startDesktop, startProgram } from '../support/desktop.js';

const APP_ID = JSON.parse(readFileSync(new URL('../../product.json', import.meta.url), 'utf8')).appId;

/** @type {Awaited<ReturnType<typeof startDesktop>>} */
let desktop;
let umask = 0;

before(async () => {
  // What a desktop session usually gives its programs; the program must not depend on something stricter.
  umask = process.umask(0o022);
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.close();
  process.umask(umask);
});

/** Storage folders of their own for one case. @param {string} name */
function storage(name) {
  const data = join(desktop.home, name, 'data');
  const cache = join(desktop.home, name, 'cache');
  return { data, cache, env: { ...desktop.env, XDG_DATA_HOME: data, XDG_CACHE_HOME: cache } };
}

/**
 * Every entry below `root` (itself included) whose mode is not 0700 for a folder or 0600 for a file.
 * @param {string} root
 */
function exposed(root) {
  /** @type {string[]} */
  const found = [];
  const walk = (/** @type {string} */ path) => {
    const stat = lstatSync(path);
    const mode = stat.mode & 0o777;
    if (stat.isDirectory()) {
      if (mode !== 0o700) found.push(`${path} ${mode.toString(8)}`);
      for (const name of readdirSync(path)) walk(join(path, name));
    } else if (!stat.isSymbolicLink() && mode !== 0o600) {
      found.push(`${path} ${mode.toString(8)}`);
    }
  };
  walk(root);
  return found;
}

/** @param {string} root */
function fileCount(root) {
  let count = 0;
  const walk = (/** @type {string} */ path) => {
    for (const entry of readdirSync(path, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(path, entry.name));
      else count++;
    }
  };
  walk(root);
  return count;
}

/** Runs the shipped program once: it stores something in the page's local storage and closes the ordinary way. */
async function runOnce(/** @type {ReturnType<typeof storage>} */ place) {
  const program = await startProgram({ ...desktop, env: place.env }, { binary: WISP });
  try {
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    await program.execute('localStorage.setItem("wisp-test-token", "secret " + Date.now()); return null');
  } finally {
    await program.close();
  }
}

test('a fresh start makes the data and cache folders 0700 and everything in them 0700 or 0600', async () => {
  const place = storage('fresh');
  await runOnce(place);
  const data = join(place.data, APP_ID);
  const cache = join(place.cache, APP_ID);
  assert.ok(fileCount(data) > 0, 'the web view stored its data');
  assert.deepEqual([...exposed(data), ...exposed(cache)], []);
});

test('an install with folders and files open to others is closed at start-up', async () => {
  const place = storage('open');
  const data = join(place.data, APP_ID);
  const cache = join(place.cache, APP_ID);
  // What an earlier version left behind under the umask: folders 0755, files 0644.
  for (const dir of [join(data, 'localstorage'), join(cache, 'old')]) mkdirSync(dir, { recursive: true, mode: 0o755 });
  writeFileSync(join(data, 'localstorage', 'left-over.sqlite3'), 'x', { mode: 0o644 });
  writeFileSync(join(cache, 'old', 'entry'), 'x', { mode: 0o644 });
  for (const dir of [data, cache, join(data, 'localstorage'), join(cache, 'old')]) chmodSync(dir, 0o755);
  assert.notDeepEqual(exposed(data), []);
  await runOnce(place);
  assert.deepEqual([...exposed(data), ...exposed(cache)], []);
});

test('the handler of an address the program opens runs with the session\'s umask, not the program\'s', async () => {
  const place = storage('handler');
  const out = join(desktop.home, 'handler', 'ran');
  const script = join(desktop.home, 'handler', 'mail.sh');
  const apps = join(place.data, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(script, `#!/bin/sh\n{ umask; echo "$1"; } > "${out}.part" && mv "${out}.part" "${out}"\n`, { mode: 0o755 });
  writeFileSync(join(apps, 'wisp-test-mail.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Test mail', `Exec=${script} %u`, 'MimeType=x-scheme-handler/mailto;', '',
  ].join('\n'));
  const config = join(desktop.home, 'handler', 'config');
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/mailto=wisp-test-mail.desktop\n');
  const program = await startProgram({ ...desktop, env: { ...place.env, XDG_CONFIG_HOME: config } }, { binary: WISP });
  try {
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    assert.equal(await program.execute('return wispHost.openUrl("mailto:someone@wisp.example")'), null);
    const end = Date.now() + 10000;
    while (!existsSync(out)) {
      if (Date.now() > end) throw new Error('the mail handler did not run');
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(readFileSync(out, 'utf8'), '0022\nmailto:someone@wisp.example\n');
  } finally {
    await program.close();
  }
});
