#!/usr/bin/env node
// Fails when modules import each other in a circle. A circle makes a module's exports undefined while the circle
// loads (the order decides who sees what), ties views to the renderer that calls them, and keeps a module from being
// loaded or tested alone. Looks at every script module of the repository (relative imports only: packages cannot
// import ours), product code and test code alike.
// It also keeps the drawing of the product's folders and their imports in docs/ARCHITECTURE.md true: the block
// between the lines "<!-- imports:begin -->" and "<!-- imports:end -->" must be what --draw prints.
// Usage: node tools/check-imports.mjs [--graph | --draw]   (--graph prints each module's imports, --draw the drawing)
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');

/** Every tracked script module (and new ones not yet added), repository-relative. */
function modules() {
  const listed = execFileSync('git', ['ls-files', '--cached', '--others', '--exclude-standard', '*.js', '*.mjs'], {
    cwd: ROOT,
    encoding: 'utf8',
  });
  return listed.split('\n').filter((f) => f && !f.startsWith('node_modules/') && existsSync(join(ROOT, f)));
}

// Static imports and re-exports (`import … from`, `import '…'`, `export … from`) and dynamic imports of a literal.
const IMPORT = /(?:^|[;\n}])\s*(?:import|export)\s*(?:[\w*{}\s,$]*?\s*from\s*)?['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)/g;

/**
 * The repository modules a module imports.
 * @param {string} file repository-relative
 * @returns {string[]}
 */
export function importsOf(file) {
  const text = readFileSync(join(ROOT, file), 'utf8')
    // Comments may quote import lines; strings that merely contain "import" are not matched by the pattern.
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/(^|[^:'"\\])\/\/.*$/gm, '$1');
  const out = new Set();
  for (const match of text.matchAll(IMPORT)) {
    const specifier = match[1] ?? match[2];
    if (!specifier.startsWith('.')) continue;
    out.add(relative(ROOT, resolve(ROOT, dirname(file), specifier)).split('\\').join('/'));
  }
  return [...out];
}

/**
 * The strongly connected groups of more than one module (and modules importing themselves), by Tarjan's method.
 * @param {Map<string, string[]>} graph
 * @returns {string[][]}
 */
export function circles(graph) {
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  /** @type {string[][]} */
  const found = [];
  /** @param {string} v */
  const visit = (v) => {
    index.set(v, counter);
    low.set(v, counter++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!graph.has(w)) continue;
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) !== index.get(v)) return;
    const group = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      group.push(w);
    } while (w !== v);
    if (group.length > 1 || (graph.get(v) ?? []).includes(v)) found.push(group.sort());
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found;
}

// Product code: what ships in the program's documents or the site, and the site builder.
const PRODUCT = /^(apps\/desktop\/frontend\/|apps\/desktop\/host\/src\/shell\/page\/|assets\/js\/|site\/)/;

/**
 * The drawing of the product's folders: one row per level, entry folders first and folders that import no other
 * folder last (a folder stands one row above the lowest folder it imports), then each folder's imports.
 * @param {Map<string, string[]>} graph
 * @returns {string}
 */
export function drawing(graph) {
  const folder = (/** @type {string} */ f) => f.split('/').slice(0, -1).join('/');
  /** @type {Map<string, Set<string>>} */
  const edges = new Map();
  for (const [file, deps] of graph) {
    if (!PRODUCT.test(file)) continue;
    const from = folder(file);
    if (!edges.has(from)) edges.set(from, new Set());
    for (const dep of deps) if (PRODUCT.test(dep) && folder(dep) !== from) edges.get(from)?.add(folder(dep));
  }
  /** @type {Map<string, number>} */
  const level = new Map();
  /** @param {string} f @param {Set<string>} seen @returns {number} */
  const depth = (f, seen = new Set()) => {
    if (level.has(f)) return /** @type {number} */ (level.get(f));
    if (seen.has(f)) return 0; // folders may import each other; their modules may not (checked above)
    seen.add(f);
    let d = 0;
    for (const to of edges.get(f) ?? []) d = Math.max(d, depth(to, seen) + 1);
    level.set(f, d);
    return d;
  };
  const folders = [...edges.keys()].sort();
  for (const f of folders) depth(f);
  const top = Math.max(...level.values());
  const rows = [];
  for (let d = top; d >= 0; d--) rows.push(folders.filter((f) => level.get(f) === d).join('   '));
  const width = Math.max(...folders.map((f) => f.length));
  const lines = folders
    .filter((f) => edges.get(f)?.size)
    .map((f) => `${f.padEnd(width)} → ${[...(edges.get(f) ?? [])].sort().join(', ')}`);
  return [...rows.flatMap((r, i) => (i ? ['│', r] : [r])), '', ...lines].join('\n');
}

const DOC = 'docs/ARCHITECTURE.md';
const BEGIN = '<!-- imports:begin -->';
const END = '<!-- imports:end -->';

function main() {
  const graph = new Map(modules().map((f) => [f, importsOf(f)]));
  if (process.argv.includes('--graph')) {
    for (const [file, deps] of [...graph].sort()) if (deps.length) console.log(`${file}: ${deps.join(' ')}`);
    return;
  }
  const drawn = drawing(graph);
  if (process.argv.includes('--draw')) {
    console.log(drawn);
    return;
  }
  const found = circles(graph);
  for (const group of found) console.error(`imports: these modules import each other in a circle:\n  ${group.join('\n  ')}`);
  const doc = readFileSync(join(ROOT, DOC), 'utf8');
  const start = doc.indexOf(BEGIN);
  const end = doc.indexOf(END);
  const block = start < 0 || end < start ? null : doc.slice(start + BEGIN.length, end).replace(/^\s*```text\n|```\s*$/g, '');
  const stale = block === null || block.trim() !== drawn.trim();
  if (stale) console.error(`imports: the drawing in ${DOC} is not what the code imports; put the output of --draw there`);
  if (found.length || stale) {
    process.exitCode = 1;
    return;
  }
  console.log(`imports: no circle among ${graph.size} modules; the drawing in ${DOC} holds`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
