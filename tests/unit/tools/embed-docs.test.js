import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';
import { compress, generate, inlineHashes } from '../../../tools/embed-docs.mjs';
import { resolveFile } from '../../../tools/dev-server.mjs';

const sha = (/** @type {string} */ s) => `'sha256-${createHash('sha256').update(s).digest('base64')}'`;

test('inline code hashes', () => {
  const cases = [
    ['<script>a()</script>', [sha('a()')]],
    ['<script type="module" src="/app.js"></script>', []],
    ['<SCRIPT>\n x\n</SCRIPT >', [sha('\n x\n')]],
    ['<style>p{}</style><script>b()</script>', [sha('p{}'), sha('b()')]],
    ['<script>same</script><script>same</script>', [sha('same')]],
    ['<script>é</script>', [sha('é')]],
    ['<p>no code</p>', []],
  ];
  for (const [html, want] of cases) assert.deepEqual(inlineHashes(/** @type {string} */ (html)), want, html);
});

test('compression round-trips and the generated table is sorted by path', (t) => {
  const data = Buffer.from('x'.repeat(5000));
  assert.deepEqual(brotliDecompressSync(compress(data, 'a.txt')), data);

  const dir = mkdtempSync(join(tmpdir(), 'wisp-embed-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  mkdirSync(join(dir, 'a'));
  writeFileSync(join(dir, 'a.c'), 'one');
  writeFileSync(join(dir, 'a', 'b'), 'two');
  writeFileSync(join(dir, 'index.html'), '<script>go()</script>');
  const { source, count } = generate(dir, 'test_table');
  assert.equal(count, 3);
  const paths = [...source.matchAll(/^ {4}\{"([^"]+)"/gm)].map((m) => m[1]);
  assert.deepEqual(paths, ['/a.c', '/a/b', '/index.html']);
  assert.ok(source.includes(JSON.stringify(sha('go()'))));
  assert.ok(source.includes('const DocumentTable test_table{entries};'));
});

test('the development server never serves outside its root', (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'wisp-root-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  mkdirSync(join(dir, 'about'));
  writeFileSync(join(dir, 'about', 'index.html'), 'about');
  writeFileSync(join(dir, 'page.html'), 'page');
  assert.equal(resolveFile(dir, '/about/'), join(dir, 'about', 'index.html'));
  assert.equal(resolveFile(dir, '/page?x=1'), join(dir, 'page.html'));
  for (const bad of ['/../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/%00', '/%E0%A4%A', '/missing']) {
    assert.equal(resolveFile(dir, bad), null, bad);
  }
});
