import { test } from 'node:test';
import assert from 'node:assert/strict';
import { circles } from '../../../tools/check-imports.mjs';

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
