// The desktop interface against a hostile network: every fast case of the hostile server, through a relay that
// frames lines like the host. The long cases run in the soak command (tools/soak.sh).
import test from 'node:test';
import assert from 'node:assert/strict';
import { CASES, TEXTS } from '../../servers/hostile.js';
import { waitState } from '../desktop/support.js';
import { assertSound, assertWorks, openConnected, sentinel, startHostileHarness } from './support.js';

/** @type {Awaited<ReturnType<typeof startHostileHarness>>} */
let harness;
test.before(async () => {
  harness = await startHostileHarness();
});
test.after(() => harness.close());

for (const [name, hostileCase] of Object.entries(CASES).filter(([, c]) => !c.soak)) {
  test(`the interface comes through: ${name}`, async (t) => {
    const opened = await openConnected(harness);
    t.after(async () => {
      opened.person.close();
      await opened.context.close();
    });
    const { page } = opened;
    if (hostileCase.phase === 'registration') {
      const played = harness.hostile.arm(name);
      harness.hostile.cutAll();
      await waitState(page, "S.clients.get('h').state.status !== 'connected'");
      await page.evaluate(() => /** @type {any} */ (window).wispApp.clients.get('h').reconnectNow());
      await played;
    } else {
      if (name === 'list-5000') {
        await page.evaluate(() => { /** @type {any} */ (window).__listed = /** @type {any} */ (window).wispApp.clients.get('h').listChannels(); });
      }
      await page.evaluate(() => { /** @type {any} */ (window).__transport = /** @type {any} */ (window).wispApp.clients.get('h').ws; });
      await page.fill('#input', `pending at ${name}`);
      await page.press('#input', 'Enter');
      await harness.hostile.play(name);
      // Before anything is sent again, the client must know that the connection it was sending on has gone.
      if (hostileCase.ends) await waitState(page, "S.clients.get('h').ws !== window.__transport");
    }
    await sentinel(opened, `after ${name}`);
    await assertSound(opened);
    if (name === 'markup') {
      // Every conversation on screen in turn: each payload shows as the text it is, and nothing runs.
      const keys = await page.evaluate(() => [.../** @type {any} */ (window).wispApp.clients.get('h').state.buffers.keys()]);
      let shown = '';
      for (const key of keys) {
        await page.evaluate(async (k) => {
          (await import('/app/navigation.js')).activate('h', k);
          (await import('/app/render.js')).render();
        }, key);
        shown += await page.evaluate(() => ['#conversation', '#members', '#sidebar', '#toasts']
          .map((s) => /** @type {HTMLElement} */ (document.querySelector(s)).innerText).join('\n'));
      }
      assert.deepEqual(TEXTS.filter((payload) => !shown.includes(payload)), []);
      await assertSound(opened);
    }
    await assertWorks(harness, opened);
    await assertSound(opened, 1);
  });
}
