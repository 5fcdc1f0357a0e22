// The Debian package of the program (`make package`): built with CPack from the build folder into a scratch
// folder, then read back with dpkg-deb: its files, its metadata and dependencies, a valid desktop entry that names
// the installed icons, and the binary taken out of it starting under Xvfb.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD, startDesktop, startProgram } from '../support/desktop.js';

const product = JSON.parse(readFileSync(new URL('../../product.json', import.meta.url), 'utf8'));
const APP_ID = product.appId;
const ICON_SIZES = [32, 128, 256];
const run = (/** @type {string} */ cmd, /** @type {string[]} */ args) =>
  execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
const has = (/** @type {string} */ cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;

let scratch = '';
let deb = '';
let root = '';

before(() => {
  scratch = mkdtempSync(join(tmpdir(), 'wisp-package-'));
  run('cpack', ['-G', 'DEB', '--config', join(BUILD, 'CPackConfig.cmake'), '-B', scratch]);
  const name = readdirSync(scratch).find((f) => f.endsWith('.deb'));
  assert.ok(name, 'cpack made no .deb');
  deb = join(scratch, name);
  root = join(scratch, 'root');
  run('dpkg-deb', ['-x', deb, root]);
}, { timeout: 300_000 });
after(() => rmSync(scratch, { recursive: true, force: true }));

test('the package holds the program, its desktop entry and its icons, and nothing else', () => {
  const arch = run('dpkg', ['--print-architecture']).trim();
  assert.equal(deb.split('/').pop(), `wisp_${product.version}_${arch}.deb`);
  const files = run('dpkg-deb', ['-c', deb]).split('\n').filter((l) => l.startsWith('-')).map((l) => l.split(/\s+/).pop());
  assert.deepEqual(files.sort(), [
    './usr/bin/wisp',
    `./usr/share/applications/${APP_ID}.desktop`,
    ...ICON_SIZES.map((s) => `./usr/share/icons/hicolor/${s}x${s}/apps/${APP_ID}.png`),
    `./usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
  ].sort());
  const mode = run('dpkg-deb', ['-c', deb]).split('\n').find((l) => l.endsWith('./usr/bin/wisp'))?.split(/\s+/)[0];
  assert.equal(mode, '-rwxr-xr-x');
  for (const size of ICON_SIZES) {
    const png = readFileSync(join(root, `usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `${size} px icon`);
  }
  assert.match(readFileSync(join(root, `usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`), 'utf8'), /<svg[\s>]/);
  // Stripped: the debugging sections stay in the build folder.
  assert.doesNotMatch(run('readelf', ['-S', join(root, 'usr/bin/wisp')]), /\.debug_info/);
});

test('the metadata names the package, its version and the libraries it needs', () => {
  const field = (/** @type {string} */ name) => run('dpkg-deb', ['-f', deb, name]).trim();
  assert.equal(field('Package'), 'wisp');
  assert.equal(field('Version'), product.version);
  assert.equal(field('Architecture'), run('dpkg', ['--print-architecture']).trim());
  assert.equal(field('Section'), 'net');
  assert.match(field('Maintainer'), /\S+ <[^>]+@[^>]+>/);
  assert.match(field('Description'), /^IRC chat/);
  const depends = field('Depends');
  for (const lib of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsecret-1-0', 'libnotify4', 'libssl3', 'libbrotli1', 'libc6']) {
    assert.match(depends, new RegExp(`(^|, )${lib.replace(/[.+]/g, '\\$&')}( \\(|,|$)`), `Depends lacks ${lib}: ${depends}`);
  }
  assert.match(field('Recommends'), /gnome-keyring/);
  // Every dependency is one this machine's package lists can satisfy (a dry run; nothing is installed).
  if (process.getuid?.() === 0 && has('apt-get')) {
    const dry = spawnSync('apt-get', ['install', '--simulate', '--no-install-recommends', deb], { encoding: 'utf8' });
    assert.equal(dry.status, 0, dry.stdout + dry.stderr);
  }
});

test('the desktop entry is valid and names the installed icon and the program', (t) => {
  const entry = join(root, `usr/share/applications/${APP_ID}.desktop`);
  const text = readFileSync(entry, 'utf8');
  assert.match(text, /^Exec=wisp$/m);
  assert.match(text, new RegExp(`^Icon=${APP_ID.replace('.', '\\.')}$`, 'm'));
  assert.match(text, new RegExp(`^StartupWMClass=${APP_ID.replace('.', '\\.')}$`, 'm'));
  assert.match(text, /^Name=Wisp$/m);
  if (!has('desktop-file-validate')) {
    t.skip('desktop-file-validate is not installed (package desktop-file-utils)');
    return;
  }
  const check = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
  assert.equal(check.stdout.trim(), '', 'no hints either');
});

test('the program taken out of the package starts under Xvfb and shows its interface', { timeout: 120_000 }, async () => {
  const desktop = await startDesktop();
  try {
    const program = await startProgram(desktop, { binary: join(root, 'usr/bin/wisp'), args: ['--automation'] });
    try {
      await program.waitFor('return document.documentElement.dataset.ready === "true"', 30000);
      // The sidebar is drawn in the frame after start-up.
      await program.waitFor('return document.querySelector("#network-list .net") !== null', 30000);
      const seen = await program.execute(`return window.wispHost.appVersion().then((version) =>
        ({ version, title: document.title,
          networks: [...document.querySelectorAll('#network-list .net')].map((n) => n.dataset.net) }));`);
      assert.deepEqual(seen, { version: product.version, title: product.productName, networks: ['wisp'] });
    } finally {
      await program.close();
    }
  } finally {
    await desktop.close();
  }
});
