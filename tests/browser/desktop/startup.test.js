// Start-up, language, window buttons, the new-version notice, keys and links.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, net, waitState } from './support.js';
import { eventually } from '../../support/wait.js';

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  h = await startHarness();
});
test.after(() => h.close());

/** @param {import('playwright-core').Page} page */
const hostCalls = (page) => page.evaluate(() => /** @type {any[]} */ (/** @type {any} */ (window).__host.calls));
/** @param {import('playwright-core').Page} page */
const view = (page) => page.evaluate(() => /** @type {any} */ (window).wispApp.view);

test('first start: one Wisp network, its editor open, nothing connected and nothing stored', async () => {
  const { page, context, errors } = await h.open();
  const state = await page.evaluate(() => {
    const S = /** @type {any} */ (window).wispApp;
    return { ids: S.networks.map((n) => n.id), view: S.view, clients: S.clients.size };
  });
  assert.deepEqual(state, { ids: ['wisp'], view: 'netform', clients: 0 });
  await eventually(() => page.isVisible('#netform-view'), true);
  await eventually(() => page.isVisible('#panel-backdrop'), true);
  await eventually(() => page.textContent('#netform-title'), 'Wisp');
  await eventually(() => page.locator('#presets [aria-checked="true"]').getAttribute('data-preset'), 'wisp');
  await eventually(() => page.evaluate(() => Object.keys(localStorage)), []);
  assert.equal((await hostCalls(page)).filter((c) => c.command === 'irc_connect').length, 0);
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'nf-nick');

  // Closed without saving: the next start opens the editor again.
  await page.keyboard.press('Escape');
  await eventually(() => view(page), 'desktop');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  await eventually(() => view(page), 'netform');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a stored empty list stays empty; networks needing a nickname or not autoconnecting are left alone', async () => {
  let { page, context } = await h.open({ storage: { 'wisp.app.networks': [] } });
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispApp.networks.length), 0);
  await eventually(() => view(page), 'desktop');
  await eventually(() => page.textContent('#conv-name'), 'Add network');
  await eventually(() => page.textContent('#empty'), 'Add a network to start chatting.');
  await context.close();

  ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [
    net({ id: 'off', autoconnect: false }), net({ id: 'p1', nick: '' }), net({ id: 'p2', nick: '' }), net({ id: 'on' }),
  ] } }));
  await waitState(page, "S.clients.get('on')?.state.status === 'connected'");
  await eventually(() => page.evaluate(() => [.../** @type {any} */ (window).wispApp.clients.keys()]), ['on']);
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispApp.form.editing), 'p1');
  await context.close();
});

test('language: stored choice, then the preferred languages, then English', async () => {
  const cases = [
    { storage: { 'wisp.lang': '"fr"' }, languages: ['de-DE'], want: 'fr' },
    { storage: { 'wisp.lang': '"es"' }, languages: ['nl-BE', 'en'], want: 'nl' },
    { storage: { 'wisp.lang': 'not json' }, languages: ['pt-BR', 'de-AT'], want: 'de' },
    { languages: ['ja', 'es'], want: 'en' },
  ];
  for (const { storage, languages, want } of cases) {
    const { page, context } = await h.open({ storage: { 'wisp.app.networks': [], ...storage }, languages });
    await eventually(() => page.evaluate(() => document.documentElement.lang), want, JSON.stringify(languages));
    await eventually(() => page.inputValue('#lang-select'), want);
    if (want === 'en') await eventually(() => page.textContent('#add-network'), 'Add network');
    else await eventually(() => page.textContent('#add-network'), (text) => text !== 'Add network', 'the add button translated');
    await context.close();
  }
});

test('the version line, the window buttons, and a plain browser without them', async () => {
  let { page, context } = await h.open({ storage: { 'wisp.app.networks': [] }, bridge: { version: '0.1.0' } });
  await page.waitForFunction(() => document.getElementById('app-version')?.textContent === 'Wisp app 0.1.0');
  await eventually(() => page.isVisible('#window-buttons'), true);
  await page.click('#win-min');
  await page.click('#win-max');
  await page.click('#win-close');
  await eventually(async () => (await hostCalls(page)).filter((c) => c.command.startsWith('window.')).map((c) => c.command),
    ['window.minimize', 'window.toggleMaximize', 'window.close']);
  await eventually(() => page.getAttribute('#titlebar', 'data-wisp-drag-region'), '');
  await context.close();

  ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [] }, bridge: null }));
  await eventually(() => page.isVisible('#window-buttons'), false);
  await eventually(() => page.textContent('#app-version'), '');
  await context.close();
});

test('the new-version notice: off never asks; Download opens the apps page; Later removes it', async () => {
  let { page, context } = await h.open({ storage: { 'wisp.app.networks': [], 'wisp.app.updateCheck': 'off' },
    bridge: { update: '9.9.9' } });
  // The check is asked for (or not) in the same step that marks the page ready, which open() has waited for.
  assert.equal((await hostCalls(page)).filter((c) => c.command === 'update_check').length, 0);
  await eventually(() => page.isChecked('#update-check'), false);
  await context.close();

  for (const button of ['Download', 'Later']) {
    ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [], 'wisp.app.updateCheck': 'maybe' },
      bridge: { update: '9.9.9' } }));
    const notice = page.locator('#toasts .toast.update');
    await notice.waitFor();
    await eventually(() => notice.getAttribute('role'), 'status');
    await eventually(() => notice.innerText(), (text) => /Wisp 9\.9\.9 is available\./.test(text));
    await notice.getByText(button).click();
    await eventually(() => notice.count(), 0);
    await eventually(async () => (await hostCalls(page)).filter((c) => c.command === 'openUrl').map((c) => c.args.url),
      button === 'Download' ? ['https://wisp.example/apps/'] : []);
    assert.equal((await hostCalls(page)).filter((c) => c.command === 'update_check').length, 1);
    await context.close();
  }

  // Switching the setting off is stored as plain text.
  ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [] } }));
  await page.evaluate(() => { document.getElementById('settings-view').hidden = false; });
  await page.click('#update-check');
  await eventually(() => page.evaluate(() => localStorage.getItem('wisp.app.updateCheck')), 'off');
  await context.close();
});

test('keys: Ctrl+K in the composer opens the search; Escape closes a menu first, then a panel', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', autojoin: ['#k'] })] } });
  await waitState(page, "S.active?.key === '#k'");
  await page.waitForSelector('#composer:not([hidden])');
  await page.click('#input');
  await page.keyboard.type('hi');
  await page.keyboard.press('Control+K');
  await eventually(() => page.isVisible('#search-overlay'), true);
  await eventually(() => page.inputValue('#input'), 'hi');
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'search-input');
  await page.keyboard.press('Escape');
  await eventually(() => page.isVisible('#search-overlay'), false);

  await page.click('#status-settings');
  await eventually(() => view(page), 'settings');
  await page.waitForSelector('#settings-view');
  await page.keyboard.press('Escape');
  await eventually(() => view(page), 'desktop');
  await page.waitForSelector('#settings-view', { state: 'hidden' });

  await page.click('#conv-menu-btn');
  await eventually(() => page.isVisible('#conv-menu'), true);
  await page.keyboard.press('Escape');
  await eventually(() => page.isVisible('#conv-menu'), false);
  await eventually(() => view(page), 'desktop');
  await context.close();
});

test('links in messages: only http and https leave the window, through the program', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [] } });
  const hrefs = ['javascript:alert(1)', 'ftp://files.example/x', 'mailto:a@b.example', 'HTTPS://Example.org/a?b=1',
    'http://example.net/'];
  for (const href of hrefs) {
    await page.evaluate((address) => {
      const a = document.createElement('a');
      a.href = address;
      a.textContent = address;
      document.getElementById('messages').replaceChildren(a);
    }, href);
    await page.click('#messages a');
  }
  await eventually(async () => (await hostCalls(page)).filter((c) => c.command === 'openUrl').map((c) => c.args.url),
    ['https://example.org/a?b=1', 'http://example.net/']);
  assert.equal(page.url().startsWith(h.url), true);
  await context.close();
});

test('a folded network keeps its head and settings button, and stays folded after a restart', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Alpha', autojoin: ['#x'] })] } });
  await page.waitForSelector('#network-list .conv[data-key="#x"]');
  await page.click('#network-list .net-name');
  await page.waitForSelector('#network-list .conv', { state: 'detached' });
  await eventually(() => page.getAttribute('#network-list .net-name', 'aria-expanded'), 'false');
  await page.reload();
  await waitState(page, 'S.networks[0].collapsed === true');
  await page.waitForSelector('#network-list .net-gear');
  await eventually(() => page.locator('#network-list .conv').count(), 0);
  await eventually(() => page.isVisible('#network-list .net-gear'), true);
  await eventually(() => page.textContent('#network-list .net-state'), (text) => /channel|Connecting|Disconnected/.test(text ?? ''));
  await context.close();
});
