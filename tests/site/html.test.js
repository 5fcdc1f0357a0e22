// Every page of both built folders: valid HTML (html-validate, recommended rules), and no link, picture, script,
// style sheet, manifest icon or fragment that points at nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { HtmlValidate, StaticConfigLoader } from 'html-validate';
import { listFiles } from '../../site/build.mjs';
import { buildFolder } from './support.js';

const product = JSON.parse(readFileSync(new URL('../../product.json', import.meta.url), 'utf8'));
const SITE_URL = String(product.siteUrl).replace(/\/+$/, '');
/** Paths the web server provides beside the built files (downloads, live statistics, the IRC endpoint). */
const SERVER_PATHS = [/^\/downloads\/(Wisp_x64-setup\.exe|Wisp_amd64\.deb|Wisp_amd64\.AppImage|SHA256SUMS)$/, /^\/api\/stats\.json$/, /^\/webirc$/];

/** @type {Record<string, string>} */
const folders = {};
test.before(() => {
  folders.site = buildFolder('site');
  folders.desktop = buildFolder('desktop');
});
test.after(() => {
  for (const dir of Object.values(folders)) rmSync(dir, { recursive: true, force: true });
});

/** @param {string} dir */
const htmlFiles = (dir) => listFiles(dir).filter((f) => f.endsWith('.html'));

test('every page of the web site is valid HTML', async () => {
  const validator = new HtmlValidate(new StaticConfigLoader({ extends: ['html-validate:recommended'] }));
  const pages = htmlFiles(folders.site);
  assert.ok(pages.length >= 44, String(pages.length));
  /** @type {string[]} */
  const problems = [];
  for (const file of pages) {
    const report = await validator.validateString(readFileSync(join(folders.site, file), 'utf8'), file);
    for (const result of report.results) {
      for (const m of result.messages) problems.push(`${file}:${m.line}:${m.column} ${m.ruleId}: ${m.message}`);
    }
  }
  assert.deepEqual(problems, []);
});

/**
 * The file that answers a site path in a folder (as the servers do: the file, or the folder's index).
 * @param {string} dir @param {string} path
 */
function fileFor(dir, path) {
  const full = join(dir, decodeURIComponent(path));
  for (const candidate of [full, join(full, 'index.html')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** @param {string} html */
const idsOf = (html) => new Set([...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]));

/**
 * Every address a page names: links, sources, source sets.
 * @param {string} html
 */
function addressesOf(html) {
  const out = [...html.matchAll(/\s(?:href|src)="([^"]*)"/g)].map((m) => m[1].replace(/&amp;/g, '&'));
  // Open Graph addresses of this site (the other meta values are texts and colours).
  for (const m of html.matchAll(/\scontent="([^"]*)"/g)) if (m[1].startsWith(SITE_URL + '/')) out.push(m[1]);
  for (const m of html.matchAll(/\ssrcset="([^"]*)"/g)) out.push(...m[1].split(',').map((s) => s.trim().split(/\s+/)[0]));
  return out;
}

for (const which of ['site', 'desktop']) {
  test(`no broken internal link or fragment in the ${which === 'site' ? 'web site' : "program's document set"}`, () => {
    const dir = folders[which];
    /** @type {string[]} */
    const broken = [];
    for (const file of htmlFiles(dir)) {
      const html = readFileSync(join(dir, file), 'utf8');
      for (let address of addressesOf(html)) {
        // An address on the public site is a page of the web site folder, whichever folder names it.
        let base = dir;
        if (address.startsWith(SITE_URL + '/')) {
          address = address.slice(SITE_URL.length);
          base = folders.site;
        }
        if (!address.startsWith('/') && !address.startsWith('#')) continue; // other sites, mail, meta texts
        const [path, fragment] = address.split('#');
        const target = path === '' ? join(dir, file) : fileFor(base, path);
        if (!target) {
          if (!SERVER_PATHS.some((re) => re.test(path))) broken.push(`${file}: ${address}`);
          continue;
        }
        if (fragment && target.endsWith('.html') && !idsOf(readFileSync(target, 'utf8')).has(decodeURIComponent(fragment))) {
          broken.push(`${file}: ${address} (no such fragment)`);
        }
      }
    }
    // What the manifests and the service worker name.
    for (const file of listFiles(dir).filter((f) => f.endsWith('.webmanifest'))) {
      const manifest = JSON.parse(readFileSync(join(dir, file), 'utf8'));
      for (const icon of manifest.icons) if (!fileFor(dir, icon.src)) broken.push(`${file}: ${icon.src}`);
      if (!fileFor(dir, manifest.start_url)) broken.push(`${file}: ${manifest.start_url}`);
    }
    if (which === 'site') {
      const sw = readFileSync(join(dir, 'sw.js'), 'utf8');
      const precache = JSON.parse(/const PRECACHE = (\[.*\]);/.exec(sw)?.[1] ?? '[]');
      assert.ok(precache.length > 4);
      for (const path of precache) if (!fileFor(dir, path)) broken.push(`sw.js: ${path}`);
    }
    assert.deepEqual(broken, []);
  });
}
