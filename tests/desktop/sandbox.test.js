// WebKit's sandbox around the web processes that run page script: on where the machine can make it (bubblewrap makes
// the namespaces), and where it cannot, the program still runs, without it, and says so once on standard error.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { WISP, startDesktop, startProgram } from '../support/desktop.js';

// What the program tries before it asks WebKit for the sandbox: the namespaces WebKit has bubblewrap make.
const PROBE = ['/usr/bin/bwrap', ...'--ro-bind / / --dev /dev --proc /proc --unshare-pid --unshare-net --unshare-uts'
  .split(' '), '--unshare-ipc', '--die-with-parent', '/bin/true'];
// Without any capability, root's bubblewrap may make no namespace (as in a container that grants none).
const NO_CAPABILITIES = ['setpriv', '--bounding-set=-all', '--inh-caps=-all'];
const OFF = /^wisp: the web content sandbox is off: .+/gm;

/** @type {Awaited<ReturnType<typeof startDesktop>>} */
let desktop;

before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.close();
});

/** @param {string[]} command */
const succeeds = (command) => spawnSync(command[0], command.slice(1), { stdio: 'ignore' }).status === 0;

/**
 * Runs the shipped program through `prefix` until its page is ready; returns what it wrote on standard error and
 * whether its web processes have pid and network namespaces of their own.
 * @param {string} name
 * @param {string[]} prefix
 */
async function run(name, prefix) {
  const log = join(desktop.home, `${name}.stderr`);
  const wrapper = join(desktop.home, `${name}.sh`);
  const quoted = [...prefix, WISP].map((word) => `'${word}'`).join(' ');
  writeFileSync(wrapper, `#!/bin/sh\nexec ${quoted} "$@" 2>>'${log}'\n`, { mode: 0o755 });
  writeFileSync(log, '');
  const program = await startProgram(desktop, { binary: wrapper });
  try {
    await program.waitFor('return document.documentElement.dataset.ready === "true"', 30000);
    assert.equal(await program.execute('return 6 * 7'), 42);
    // The web process itself, not the bubblewrap processes that start it (their command lines name it too).
    const pages = program.webProcessPids().filter((pid) => readlinkSync(`/proc/${pid}/exe`).endsWith('/WebKitWebProcess'));
    assert.ok(pages.length > 0, 'a web process runs the page');
    const own = (/** @type {string} */ kind) =>
      pages.every((pid) => readlinkSync(`/proc/${pid}/ns/${kind}`) !== readlinkSync(`/proc/self/ns/${kind}`));
    return { stderr: readFileSync(log, 'utf8'), sandboxed: own('pid') && own('net') };
  } finally {
    await program.close();
  }
}

test('the web processes run in the sandbox where the machine can make one, and the program says when it cannot', async () => {
  const { stderr, sandboxed } = await run('as-is', []);
  if (succeeds(PROBE)) {
    assert.equal(sandboxed, true);
    assert.doesNotMatch(stderr, OFF);
  } else {
    assert.equal(sandboxed, false);
    assert.equal(stderr.match(OFF)?.length, 1, stderr);
  }
});

test('where bubblewrap may make no namespace the program runs without the sandbox and says so once', async (t) => {
  if (succeeds([...NO_CAPABILITIES, ...PROBE])) {
    t.skip('bubblewrap works here even without capabilities (user namespaces), so it cannot be refused this way');
    return;
  }
  const { stderr, sandboxed } = await run('refused', NO_CAPABILITIES);
  assert.equal(sandboxed, false);
  const said = stderr.match(OFF) ?? [];
  assert.equal(said.length, 1, stderr);
  assert.match(said[0], /bubblewrap cannot make its namespaces here \(bwrap: .+\)/);
});
