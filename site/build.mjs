#!/usr/bin/env node
// The site builder. It lays out two folders from the sources:
//   - the web site folder (what a web server serves): site pages, shared scripts, styles, images, catalogues;
//   - the desktop document set (what the host compiles in): the desktop interface at the root, plus all of the above.
// The pages, manifests and the service worker are produced from templates (site/pages.mjs); the rest is copied.
// Usage: node site/build.mjs [--site DIR] [--desktop DIR]
import { cpSync, existsSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { renderSite } from './pages.mjs';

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

/** A document: a source file to copy, or produced content. @typedef {string | { content: string }} Source */

/**
 * The documents of both folders: target path (no leading slash) → source.
 * @param {string} root repository root
 * @returns {{ site: Map<string, Source>, desktop: Map<string, Source> }}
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

  // Pages carry whether they may use a service worker: on the web site yes, inside the program never.
  const desktop = new Map(shared);
  const site = new Map(shared);
  for (const [path, content] of renderSite(root, { sw: 'on' })) site.set(path, { content });
  for (const [path, content] of renderSite(root, { sw: 'off' })) desktop.set(path, { content });
  // The program's start document is the desktop interface, which takes the place of the English home page.
  for (const f of listFiles(join(root, 'apps/desktop/frontend'))) {
    desktop.set(f, join(root, 'apps/desktop/frontend', f));
  }
  return { site, desktop };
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
    else writeFileSync(dest, src.content);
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
