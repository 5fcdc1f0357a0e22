// The build regenerates and recompiles the document table when, and only when, a document changes.
// Runs on a throwaway copy of the sources so the working tree is never touched.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, mkdtempSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const TABLE_OBJECT = /Building CXX object .*generated\/documents\.cpp\.o/;

test('editing a desktop document rebuilds the table; touching one does not', { timeout: 300_000 }, (t) => {
  const src = mkdtempSync(join(tmpdir(), 'wisp-incremental-'));
  t.after(() => rmSync(src, { recursive: true, force: true }));
  for (const part of ['CMakeLists.txt', 'product.json', 'apps', 'assets', 'i18n', 'site', 'tools']) {
    if (existsSync(join(ROOT, part))) cpSync(join(ROOT, part), join(src, part), { recursive: true });
  }
  const build = join(src, 'build');
  const run = (/** @type {string[]} */ args) => execFileSync('cmake', args, { encoding: 'utf8', cwd: src });
  run(['-S', src, '-B', build, '-G', 'Ninja', '-DWISP_BUILD_SHELL=OFF', '-DWISP_BUILD_TESTS=OFF']);
  const target = ['--build', build, '--target', 'wisp_app_documents'];
  assert.match(run(target), TABLE_OBJECT);

  const css = join(src, 'apps/desktop/frontend/app.css');
  const now = new Date();
  utimesSync(css, now, now);
  assert.doesNotMatch(run(target), TABLE_OBJECT, 'a touched but unchanged document must not recompile the table');

  appendFileSync(css, '\n/* changed */\n');
  assert.match(run(target), TABLE_OBJECT, 'a changed document must recompile the table');
  assert.doesNotMatch(run(target), TABLE_OBJECT);
});
