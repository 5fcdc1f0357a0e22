// The interface's modules load without a page (no document, no window), so views and the scheduler can be reasoned
// about and tested alone; and any number of changes between two frames cost one render.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';

const folders = [
  ['../../../apps/desktop/frontend/app/', new URL('../../../apps/desktop/frontend/app/', import.meta.url)],
  ['../../../assets/js/ui/', new URL('../../../assets/js/ui/', import.meta.url)],
];

test('every module of the desktop interface and the shared interface pieces loads without a page', async () => {
  assert.equal(typeof globalThis.document, 'undefined');
  for (const [prefix, folder] of folders) {
    for (const name of readdirSync(folder).filter((n) => n.endsWith('.js'))) {
      await assert.doesNotReject(import(prefix + name), name);
    }
  }
});

test('the scheduler asks for one frame however often it is called, and draws with the registered renderer', async (t) => {
  /** @type {(() => void)[]} */
  const frames = [];
  globalThis.requestAnimationFrame = (callback) => frames.push(callback);
  t.after(() => delete globalThis.requestAnimationFrame);
  const { schedule, setRenderer } = await import('../../../apps/desktop/frontend/app/schedule.js');
  const { S } = await import('../../../apps/desktop/frontend/app/state.js');
  let renders = 0;
  setRenderer(() => renders++);
  schedule();
  schedule(true);
  schedule();
  assert.equal(frames.length, 1);
  assert.equal(S.scrollDown, true);
  frames.shift()?.();
  assert.equal(renders, 1);
  schedule();
  assert.equal(frames.length, 1, 'a change after the frame asks for the next one');
});
