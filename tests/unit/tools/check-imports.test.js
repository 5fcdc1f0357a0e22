import { test } from 'node:test';
import assert from 'node:assert/strict';
import { circles, drawing } from '../../../tools/check-imports.mjs';

test('import circles are found whatever their length, and only circles', () => {
  const cases = [
    { graph: { a: ['b'], b: ['c'], c: [] }, want: [] },
    { graph: { a: ['b'], b: ['a'] }, want: [['a', 'b']] },
    { graph: { a: ['a'] }, want: [['a']] },
    // A long loop through a shared module, beside a diamond that is no circle.
    { graph: { r: ['v1', 'v2'], v1: ['n'], v2: ['n'], n: ['s'], s: ['r'], leaf: [] }, want: [['n', 'r', 's', 'v1', 'v2']] },
    { graph: { top: ['x', 'y'], x: ['leaf'], y: ['leaf'], leaf: [] }, want: [] },
    // Two separate circles; imports of modules outside the repository are ignored.
    { graph: { a: ['b', 'pkg'], b: ['a'], c: ['d'], d: ['c'] }, want: [['a', 'b'], ['c', 'd']] },
  ];
  for (const { graph, want } of cases) {
    const found = circles(new Map(Object.entries(graph))).sort((p, q) => p[0].localeCompare(q[0]));
    assert.deepEqual(found, want, JSON.stringify(graph));
  }
});

test('the drawing puts each product folder above the folders it imports and leaves out everything else', () => {
  const graph = new Map(Object.entries({
    'apps/desktop/frontend/app.js': ['apps/desktop/frontend/app/render.js', 'assets/js/i18n.js'],
    'apps/desktop/frontend/app/render.js': ['assets/js/ui/dom.js', 'apps/desktop/frontend/app/schedule.js'],
    'apps/desktop/frontend/app/schedule.js': [],
    'assets/js/ui/dom.js': ['assets/js/i18n.js'],
    'assets/js/i18n.js': [],
    'tests/unit/x.test.js': ['assets/js/ui/dom.js'],
  }));
  assert.equal(drawing(graph), [
    'apps/desktop/frontend',
    '│',
    'apps/desktop/frontend/app',
    '│',
    'assets/js/ui',
    '│',
    'assets/js',
    '',
    'apps/desktop/frontend     → apps/desktop/frontend/app, assets/js',
    'apps/desktop/frontend/app → assets/js/ui',
    'assets/js/ui              → assets/js',
  ].join('\n'));
});
