#!/usr/bin/env node
// Fails when modules import each other in a circle. A circle makes a module's exports undefined while the circle
// loads (the order decides who sees what), ties views to the renderer that calls them, and keeps a module from being
// loaded or tested alone. Looks at every script module of the repository (relative imports only: packages cannot
// import ours), product code and test code alike.
// Usage: node tools/check-imports.mjs [--graph]   (--graph prints each module's imports instead)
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
    const spec = match[1] ?? match[2];
    if (!spec.startsWith('.')) continue;
    out.add(relative(ROOT, resolve(ROOT, dirname(file), spec)).split('\\').join('/'));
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

function main() {
  const graph = new Map(modules().map((f) => [f, importsOf(f)]));
  if (process.argv.includes('--graph')) {
    for (const [file, deps] of [...graph].sort()) if (deps.length) console.log(`${file}: ${deps.join(' ')}`);
    return;
  }
  const found = circles(graph);
  if (found.length === 0) {
    console.log(`imports: no circle among ${graph.size} modules`);
    return;
  }
  for (const group of found) console.error(`imports: these modules import each other in a circle:\n  ${group.join('\n  ')}`);
  process.exitCode = 1;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
