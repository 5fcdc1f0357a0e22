// The web chat against a hostile network: every fast case of the hostile server, through the development server's
// gateway as a visitor reaches it. The long cases run in the soak command (tools/soak.sh).
import test from 'node:test';
import assert from 'node:assert/strict';
import { CASES, TEXTS } from '../../servers/hostile.js';
import { MAX_LIST_ROOMS } from '../../../assets/js/irc/services.js';
import { assertSound, assertWorks, openGuest, sentinel, startWebHostile, waitClient } from './web-support.js';

/** @type {Awaited<ReturnType<typeof startWebHostile>>} */
let web;
test.before(async () => {
  web = await startWebHostile();
});
test.after(() => web.close());

for (const [name, hostileCase] of Object.entries(CASES).filter(([, c]) => !c.soak)) {
  test(`the web chat comes through: ${name}`, async (t) => {
    const opened = await openGuest(web);
    t.after(async () => {
      opened.person.close();
      await opened.context.close();
    });
    const { page } = opened;
    if (hostileCase.phase === 'registration') {
      const played = web.hostile.arm(name);
      web.hostile.cutAll();
      await waitClient(page, "c.state.status !== 'connected'");
      await page.evaluate(() => {
        const w = /** @type {any} */ (window);
        w.wispClient.reconnectNow();
        w.__transport = w.wispClient.ws;
      });
      await played;
      // The case ends the connection it played on: the client must know before the checks go on.
      await waitClient(page, 'c.ws !== window.__transport');
    } else {
      await page.evaluate(() => { /** @type {any} */ (window).__transport = /** @type {any} */ (window).wispClient.ws; });
      await page.fill('#composer-input', `pending at ${name}`);
      await page.press('#composer-input', 'Enter');
      // The room list asked for, so that a list case lands in a waiting dialog.
      if (name === 'list-5000') await page.click('#browse-btn');
      await web.hostile.play(name);
      // Before anything is sent again, the client must know that the connection it was sending on has gone.
      if (hostileCase.ends) await waitClient(page, 'c.ws !== window.__transport');
      if (name === 'list-5000') {
        await page.waitForFunction(() => document.querySelectorAll('#browse-list .browse-room').length > 0);
        const drawn = await page.locator('#browse-list .browse-room').count();
        assert.ok(drawn <= MAX_LIST_ROOMS, `${drawn} rooms drawn`);
        await page.keyboard.press('Escape');
      }
    }
    await sentinel(opened, `after ${name}`);
    await assertSound(opened);
    if (name === 'markup') {
      // Every conversation on screen in turn: each payload shows as the text it is, and nothing runs.
      const keys = await page.evaluate(() => [.../** @type {any} */ (window).wispClient.state.buffers.keys()]);
      let shown = '';
      for (const key of keys) {
        await page.evaluate(async (k) => (await import('/assets/js/chat/nav.js')).activate(k), key);
        await page.waitForFunction((k) => /** @type {any} */ (window).wispClient.activeKey === k, key);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        shown += await page.evaluate(() => ['#shell', '#toasts']
          .map((s) => /** @type {HTMLElement} */ (document.querySelector(s)).innerText).join('\n'));
      }
      assert.deepEqual(TEXTS.filter((payload) => !shown.includes(payload)), []);
      await assertSound(opened);
    }
    await assertWorks(web, opened);
    await assertSound(opened, 1);
  });
}
