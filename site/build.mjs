#!/usr/bin/env node
// The site builder. It lays out two folders from the sources:
//   - the web site folder (what a web server serves): site pages, shared scripts, styles, images, catalogues;
//   - the desktop document set (what the host compiles in): the desktop interface at the root, plus all of the above.
// Later stages (pages in four languages, manifests) extend `collect`; everything else stays as it is.
// Usage: node site/build.mjs [--site DIR] [--desktop DIR]
import { cpSync, existsSync, mkdirSync, readdirSync, rmSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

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

/**
 * The documents of both folders: target path (no leading slash) → source file.
 * @param {string} root repository root
 * @returns {{ site: Map<string, string>, desktop: Map<string, string> }}
 */
export function collect(root = ROOT) {
  /** @type {Map<string, string>} */
  const shared = new Map();
  const addTree = (/** @type {string} */ from, /** @type {string} */ prefix) => {
    for (const f of listFiles(join(root, from))) shared.set(prefix + f, join(root, from, f));
  };
  addTree('site/pages', '');
  addTree('assets', 'assets/');
  addTree('i18n', 'i18n/');

  const desktop = new Map(shared);
  for (const f of listFiles(join(root, 'apps/desktop/frontend'))) {
    desktop.set(f, join(root, 'apps/desktop/frontend', f));
  }
  return { site: shared, desktop };
}

/**
 * Replace `outDir` with a fresh copy of the documents.
 * @param {Map<string, string>} docs
 * @param {string} outDir
 */
export function writeFolder(docs, outDir) {
  rmSync(outDir, { recursive: true, force: true });
  for (const [path, src] of docs) {
    const dest = join(outDir, path);
    mkdirSync(dirname(dest), { recursive: true });
    cpSync(src, dest);
  }
}

function main() {
  const args = process.argv.slice(2);
  const opt = (/** @type {string} */ name, /** @type {string} */ dflt) => {
    const i = args.indexOf(name);
    return resolve(i >= 0 && args[i + 1] ? args[i + 1] : dflt);
  };
  const siteDir = opt('--site', join(ROOT, 'build/site'));
  const desktopDir = opt('--desktop', join(ROOT, 'build/desktop'));
  const { site, desktop } = collect(ROOT);
  writeFolder(site, siteDir);
  writeFolder(desktop, desktopDir);
  console.log(`site: ${site.size} documents in ${siteDir}; desktop: ${desktop.size} documents in ${desktopDir}`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
