#!/usr/bin/env node
// The site builder. It lays out the folders built from the sources:
//   - the web site folder (what a web server serves): site pages, shared scripts, styles, images, catalogues;
//   - the desktop document set (what the host compiles in): the desktop interface at the root, plus all of the above;
//   - the desktop test document set (what the test builds of the program and the browser tests load): the desktop
//     document set plus a module that publishes the interface's state for tests. Nothing of the product imports
//     that module, and the product's folders do not hold it.
// The pages, manifests and the service worker are produced from templates (site/pages.mjs); the rest is copied.
// Usage: node site/build.mjs [--site DIR] [--desktop DIR] [--desktop-test DIR]
//   (without options: the site folder and the desktop document set in build/; with options: the folders named)
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { renderSite } from './pages.mjs';
import { withModulePreloads } from './modules.mjs';
import { productModule } from '../assets/js/product.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');

/** Files that are sources or notes, never documents. */
const SKIP = [/^\./, /\.md$/i, /\.test\.js$/, /~$/];

/**
 * Every file below `dir`, as paths relative to it with forward slashes, sorted.
 * @param {string} dir
 * @returns {string[]}
 */
export function listFiles(dir) {
  /** @type {string[]} */
  const out = [];
  if (!existsSync(dir)) return out;
  const walk = (/** @type {string} */ d) => {
    for (const name of readdirSync(d).sort()) {
      if (SKIP.some((re) => re.test(name))) continue;
      const full = join(d, name);
      if (statSync(full).isDirectory()) walk(full);
      else out.push(relative(dir, full).split(sep).join('/'));
    }
  };
  walk(dir);
  return out;
}

/** The module that only test document sets hold; it publishes the interface's state as `window.wispApp`. */
export const TEST_HANDLE = 'test-handle.js';
const ENTRY_SCRIPT = '<script type="module" src="/app.js"></script>';

/**
 * A document: the file it is copied from, or its text when the builder makes it.
 * @typedef {string | { text: string }} Source
 */

/**
 * The documents of each folder: target path (no leading slash) → source.
 * @param {string} root repository root
 * @returns {{ site: Map<string, Source>, desktop: Map<string, Source>, desktopTest: Map<string, Source> }}
 */
export function collect(root = ROOT) {
  /** @type {Map<string, Source>} */
  const shared = new Map();
  const addTree = (/** @type {string} */ from, /** @type {string} */ prefix) => {
    for (const f of listFiles(join(root, from))) shared.set(prefix + f, join(root, from, f));
  };
  addTree('site/pages', '');
  addTree('assets', 'assets/');
  addTree('i18n', 'i18n/');
  // The scripts' product constants, written from product.json (the source module reads the file, which pages cannot).
  shared.set('assets/js/product.js', { text: productModule(JSON.parse(readFileSync(join(root, 'product.json'), 'utf8'))) });

  // Pages carry whether they may use a service worker: on the web site yes, inside the program never.
  const desktop = new Map(shared);
  const site = new Map(shared);
  for (const [path, text] of renderSite(root, { sw: 'on' })) site.set(path, { text });
  // Over a network the web site's pages name every module they will import, to be fetched side by side. Inside the
  // program each request is answered at once and preloading gains nothing, so its documents stay as they are.
  /** @param {string} path */
  const read = (path) => {
    const src = site.get(path.slice(1));
    if (src === undefined) throw new Error(`a page imports ${path}, which is not among the documents`);
    return typeof src === 'string' ? readFileSync(src, 'utf8') : src.text;
  };
  for (const [path, src] of site) {
    if (path.endsWith('.html') && typeof src !== 'string') site.set(path, { text: withModulePreloads(src.text, read) });
  }
  for (const [path, text] of renderSite(root, { sw: 'off' })) desktop.set(path, { text });
  // The program's start document is the desktop interface, which takes the place of the English home page.
  for (const f of listFiles(join(root, 'apps/desktop/frontend'))) {
    desktop.set(f, join(root, 'apps/desktop/frontend', f));
  }

  // The test set loads the handle before the entry module, so the state is published before start-up runs.
  const desktopTest = new Map(desktop);
  desktopTest.set(TEST_HANDLE, join(root, 'apps/desktop/frontend-test', TEST_HANDLE));
  const index = readFileSync(join(root, 'apps/desktop/frontend/index.html'), 'utf8');
  if (!index.includes(ENTRY_SCRIPT)) throw new Error(`apps/desktop/frontend/index.html lacks ${ENTRY_SCRIPT}`);
  desktopTest.set('index.html', {
    text: index.replace(ENTRY_SCRIPT, `<script type="module" src="/${TEST_HANDLE}"></script>\n${ENTRY_SCRIPT}`),
  });
  return { site, desktop, desktopTest };
}

/**
 * Replace `outDir` with a fresh copy of the documents.
 * @param {Map<string, Source>} docs
 * @param {string} outDir
 */
export function writeFolder(docs, outDir) {
  rmSync(outDir, { recursive: true, force: true });
  for (const [path, src] of docs) {
    const dest = join(outDir, path);
    mkdirSync(dirname(dest), { recursive: true });
    if (typeof src === 'string') cpSync(src, dest);
    else writeFileSync(dest, src.text);
  }
}

function main() {
  const args = process.argv.slice(2);
  /** @param {string} name */
  const opt = (name) => {
    const i = args.indexOf(name);
    return i >= 0 && args[i + 1] ? resolve(args[i + 1]) : null;
  };
  const named = { site: opt('--site'), desktop: opt('--desktop'), desktopTest: opt('--desktop-test') };
  const folders = Object.values(named).some(Boolean)
    ? named
    : { site: join(ROOT, 'build/site'), desktop: join(ROOT, 'build/desktop'), desktopTest: null };
  const docs = collect(ROOT);
  for (const [what, dir] of /** @type {[keyof typeof docs, string | null][]} */ (Object.entries(folders))) {
    if (!dir) continue;
    writeFolder(docs[what], dir);
    console.log(`${what}: ${docs[what].size} documents in ${dir}`);
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
