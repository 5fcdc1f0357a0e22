// The long hostile cases against the desktop interface in Chromium (run by tools/soak.sh, not by the test command):
// the million-line flood, with the page's heap measured before and after, and the slow drip.
import test from 'node:test';
import assert from 'node:assert/strict';
import { assertSound, assertWorks, openConnected, sentinel, startHostileHarness } from './support.js';

const MB = 1024 * 1024;

/** @type {Awaited<ReturnType<typeof startHostileHarness>>} */
let harness;
test.before(async () => {
  harness = await startHostileHarness();
});
test.after(() => harness.close());

/**
 * The page's heap after a full collection.
 * @param {import('playwright-core').Page} page
 */
async function heapUsed(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize;
}

test('the interface comes through a flood of 1,000,000 lines', { timeout: 30 * 60 * 1000 }, async (t) => {
  const opened = await openConnected(harness);
  t.after(async () => {
    opened.person.close();
    await opened.context.close();
  });
  const before = await heapUsed(opened.page);
  const started = Date.now();
  await harness.hostile.play('flood');
  t.diagnostic(`flood sent in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  await sentinel(opened, 'after the flood', 25 * 60 * 1000);
  t.diagnostic(`flood shown in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  await assertSound(opened);
  const grown = ((await heapUsed(opened.page)) - before) / MB;
  t.diagnostic(`page heap grew by ${grown.toFixed(1)} MB`);
  assert.ok(grown < 64, `the page heap grew by ${grown.toFixed(1)} MB`);
  await assertWorks(harness, opened);
  await assertSound(opened, 1);
});

test('the interface comes through a line dripped one byte per 100 ms', { timeout: 5 * 60 * 1000 }, async (t) => {
  const opened = await openConnected(harness);
  t.after(async () => {
    opened.person.close();
    await opened.context.close();
  });
  await harness.hostile.play('drip', { interval: 100, text: 'dripped ' + 'x'.repeat(560) });
  await sentinel(opened, 'after the drip');
  await assertSound(opened);
  await assertWorks(harness, opened);
  await assertSound(opened, 1);
});
