// The one way the test layers wait for a state: what it answers, and what a wait that never ends reports.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, until } from '../../support/wait.js';

test('a wait answers the value read once it is the one expected, equal in depth or passing a predicate', async () => {
  let reads = 0;
  assert.deepEqual(await eventually(() => ({ n: Math.min(++reads, 3) }), { n: 3 }), { n: 3 });
  assert.equal(reads, 3);
  assert.equal(await eventually(async () => reads++, (n) => n > 5), 6);
  assert.equal(await until(() => ++reads > 8 && 'done'), 'done');
});

test('a state that never comes fails after the limit, naming what was awaited and the last value read', async () => {
  let n = 0;
  await assert.rejects(eventually(() => `row ${++n}`, 'row 0', { what: 'the first row', limit: 30 }), (error) => {
    assert.ok(error instanceof assert.AssertionError);
    assert.match(error.message, /^waited \d+ s for the first row to be 'row 0'; last read: 'row \d+'$/);
    return true;
  });
  await assert.rejects(until(() => null, 'the welcome', 30), /for the welcome to be truthy; last read: null$/);
});
