// The development profile (`wisp --profile FILE`) of the real program under Xvfb, against the loopback InspIRCd
// network over plain TCP: the profile's network connects and joins on the first start without anyone typing a
// server name; without the option the editor opens for the maker's network; an unusable file stops the program.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PRESET_SERVERS } from '../../assets/js/product.js';
import { RawClient, register } from '../servers/raw-client.js';
import { startTestnet } from '../servers/testnet.js';
import { BUILD, WISP, WISP_TEST, startDesktop, startProgram } from '../support/desktop.js';

const SCREENSHOTS = join(BUILD, 'screenshots');

/** @type {Awaited<ReturnType<typeof startDesktop>>} */
let desktop;
/** @type {Awaited<ReturnType<typeof startTestnet>>} */
let testnet;

before(async () => {
  desktop = await startDesktop();
  testnet = await startTestnet();
  mkdirSync(SCREENSHOTS, { recursive: true });
});
after(async () => {
  await testnet?.stop();
  await desktop?.close();
});

/** The same display and bus, with storage of its own: every case is a first start. @param {string} name */
function freshStorage(name) {
  const dir = join(desktop.home, name);
  return { ...desktop, env: { ...desktop.env, XDG_DATA_HOME: join(dir, 'data'), XDG_CACHE_HOME: join(dir, 'cache') } };
}

/** @param {string} name @param {unknown} profile */
function writeProfile(name, profile) {
  const file = join(desktop.home, name);
  writeFileSync(file, typeof profile === 'string' ? profile : JSON.stringify(profile));
  return file;
}

test('the profile\'s network connects and joins its room on the first start, with no server name typed', async () => {
  const nick = `dev${process.pid % 10000}`;
  const file = writeProfile('profile.json', { networks: [
    { name: 'Local network', host: '127.0.0.1', port: testnet.plainPort, tls: false, nick, autojoin: ['#lobby'] },
  ] });
  const program = await startProgram(freshStorage('with-profile'), { binary: WISP_TEST, args: ['--automation', '--profile', file] });
  try {
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    await program.waitFor(`const c = window.wispApp.clients.get('profile-1');
      return c?.registered && c.state.buffers.get('#lobby')?.joined;`);
    const seen = await program.execute(`const S = window.wispApp;
      return { networks: S.networks.map((n) => [n.id, n.host, n.port, n.tls, n.nick]), view: S.view,
        editorShown: !document.getElementById('netform-view').hidden && S.view === 'netform',
        me: S.clients.get('profile-1').state.nick };`);
    assert.deepEqual(seen.networks, [['profile-1', '127.0.0.1', testnet.plainPort, false, nick]]);
    assert.equal(seen.editorShown, false);
    assert.equal(seen.me, nick);
    await program.screenshot(join(SCREENSHOTS, 'wisp-profile-first-start.png'));
  } finally {
    await program.close();
  }
});

test('when the page\'s process dies, the host ends the old page\'s connections and the new page signs in as before', async () => {
  const nick = `crash${process.pid % 10000}`;
  const file = writeProfile('crash-profile.json', { networks: [
    { name: 'Local network', host: '127.0.0.1', port: testnet.plainPort, tls: false, nick, autojoin: ['#lobby'] },
  ] });
  // Someone in the room sees the program's user leave and come back (the driver's session ends with the page).
  const watcher = await RawClient.open({ tcp: { host: '127.0.0.1', port: testnet.plainPort } });
  await register(watcher, { nick: `watch${process.pid % 10000}` });
  watcher.send('JOIN #lobby');
  await watcher.expect('366');
  const program = await startProgram(freshStorage('page-crash'), { binary: WISP, args: ['--automation', '--profile', file] });
  const from = (/** @type {string} */ command) => (/** @type {import('../servers/raw-client.js').RawLine} */ l) =>
    l.command === command && l.source.split('!')[0] === nick;
  try {
    await watcher.next(from('JOIN'));
    const pages = program.webProcessPids();
    assert.ok(pages.length > 0, 'a web process runs the page');
    for (const pid of pages) process.kill(pid, 'SIGKILL');
    // The old page's connection ends at once, not when the server gives up on it (its ping comes every two
    // minutes), and the new page's client gets the same nickname back and rejoins.
    await watcher.next(from('QUIT'), 60000);
    await watcher.next(from('JOIN'));
  } finally {
    watcher.close();
    await program.close();
  }
});

test('without a profile the first start opens the editor for the maker\'s network', async () => {
  const program = await startProgram(freshStorage('without-profile'), { binary: WISP_TEST, args: ['--automation'] });
  try {
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    const seen = await program.execute(`const S = window.wispApp;
      return { ids: S.networks.map((n) => n.id), view: S.view, clients: S.clients.size,
        editing: S.form?.id, host: S.form?.host, title: document.getElementById('netform-title').textContent,
        profile: typeof window.wispProfile };`);
    assert.deepEqual(seen, { ids: ['wisp'], view: 'netform', clients: 0, editing: 'wisp', host: PRESET_SERVERS.wisp.host,
      title: 'Wisp', profile: 'undefined' });
  } finally {
    await program.close();
  }
});

test('an unusable profile stops the program before any window, naming the fault', () => {
  const cases = [
    ['missing file', join(desktop.home, 'absent.json'), /cannot read/],
    ['not JSON', writeProfile('broken.json', '{"networks": ['), /not JSON/],
    ['misspelt field', writeProfile('typo.json', { networks: [{ hots: 'localhost' }] }), /unknown field "hots"/],
  ];
  for (const [name, file, fault] of cases) {
    const run = spawnSync(WISP, ['--profile', String(file)], { env: { PATH: process.env.PATH ?? '' }, encoding: 'utf8', timeout: 10000 });
    assert.equal(run.status, 2, String(name));
    assert.match(run.stderr, /** @type {RegExp} */ (fault), String(name));
    assert.match(run.stderr, /usage: wisp \[--profile FILE\]/, String(name));
  }
  const missing = spawnSync(WISP, ['--profile'], { encoding: 'utf8', timeout: 10000 });
  assert.equal(missing.status, 2);
  assert.match(missing.stderr, /--profile needs a file/);
});
