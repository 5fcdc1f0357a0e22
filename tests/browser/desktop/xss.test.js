// Hostile text from a network: a scripted server puts script and markup into nicknames, channel names, topics,
// messages, notices, part, quit and kick reasons and invitations. Nothing may run, and every payload must be shown
// as the text it is.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startHarness, net, waitState } from './support.js';
import { framesDrawn } from '../../support/wait.js';
import { CHANNELS, NICKS, TEXTS, hostileServer } from '../../support/xss-network.js';

const SHOTS = fileURLToPath(new URL('../../../build/screenshots/', import.meta.url));

/** @type {Awaited<ReturnType<typeof hostileServer>>} */
let evil;
/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  evil = await hostileServer();
  h = await startHarness({ irc: evil });
  mkdirSync(SHOTS, { recursive: true });
});
test.after(async () => {
  await h.close();
  await evil.close();
});

test('script and markup from the network never run and always show as text', async () => {
  const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    const w = /** @type {any} */ (window);
    w.__hits = [];
    w.__xss = (/** @type {number} */ n) => w.__hits.push(n);
  });
  /** @type {string[]} */
  const dialogs = [];
  context.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  const { page, errors } = await h.openIn(context, {
    storage: { 'wisp.app.networks': [net({ id: 'e', name: 'Evil', port: evil.tcpPort, tls: false })] },
  });
  // The last thing the server says is a mode change in #plain.
  await waitState(page, "S.clients.get('e')?.state.buffers.get('#plain')?.messages.some((m) => m.type === 'mode')");

  // Every conversation on screen in turn, each with its members, menu and pinned topic, gathering what is shown.
  const keys = await page.evaluate(() => [...(/** @type {any} */ (window)).wispApp.clients.get('e').state.buffers.keys()]);
  let shown = '';
  for (const key of keys) {
    await page.evaluate(async (k) => {
      (await import('/app/navigation.js')).activate('e', k);
      (await import('/app/render.js')).render();
    }, key);
    if (await page.isVisible('#pin')) await page.click('#pin');
    await page.click('#conv-menu-btn');
    await page.hover('#messages');
    await framesDrawn(page);
    shown += await page.evaluate(() => ['#conversation', '#members', '#sidebar', '#toasts']
      .map((s) => /** @type {HTMLElement} */ (document.querySelector(s)).innerText).join('\n'));
    if (key === CHANNELS[0].toLowerCase()) await page.screenshot({ path: SHOTS + 'xss-corpus.png' });
    await page.keyboard.press('Escape');
  }
  await page.click('#search-open');
  await page.fill('#search-input', '<');
  shown += await page.innerText('#search-results');
  await page.keyboard.press('Escape');

  // Nothing ran, and nothing was made that could run later: no element, link or handler from the network's text.
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__hits), []);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors.map(String), []);
  const foreign = await page.evaluate(() => ({
    elements: [...document.body.querySelectorAll('img, script, iframe, object, embed, style, details:not(.advanced), b, i, svg')]
      .filter((e) => !(e.tagName.toLowerCase() === 'svg' && e.parentElement?.classList.contains('icon')))
      .map((e) => e.outerHTML.slice(0, 80)),
    links: [...document.querySelectorAll('a')].map((a) => a.getAttribute('href'))
      .filter((href) => !/^https?:\/\/[^\s<>"']+$/.test(href ?? '')),
    handlers: [...document.body.querySelectorAll('*')].flatMap((e) => e.getAttributeNames())
      .filter((name) => name.startsWith('on')),
  }));
  assert.deepEqual(foreign, { elements: [], links: [], handlers: [] });

  // Everything was shown as written (formatting aside).
  const missing = [...TEXTS, ...NICKS, ...CHANNELS].filter((p) => !shown.includes(p));
  assert.deepEqual(missing, []);
  // The one http address becomes a link that ends where the markup begins.
  const links = await page.evaluate(async (room) => {
    (await import('/app/navigation.js')).activate('e', room);
    (await import('/app/render.js')).render();
    return [...document.querySelectorAll('#messages a')].map((a) => [a.getAttribute('href'), a.textContent]);
  }, CHANNELS[0].toLowerCase());
  assert.deepEqual(links, [['http://x.example/', 'http://x.example/']]);
  await context.close();
});
