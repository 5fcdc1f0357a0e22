// Start-up, language, window buttons, the new-version notice, keys and links.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, net, waitState } from './support.js';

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
  assert.equal(await page.isVisible('#netform-view'), true);
  assert.equal(await page.isVisible('#panel-backdrop'), true);
  assert.equal(await page.textContent('#netform-title'), 'Wisp');
  assert.equal(await page.locator('#presets [aria-checked="true"]').getAttribute('data-preset'), 'wisp');
  assert.deepEqual(await page.evaluate(() => Object.keys(localStorage)), []);
  assert.equal((await hostCalls(page)).filter((c) => c.command === 'irc_connect').length, 0);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'nf-nick');

  // Closed without saving: the next start opens the editor again.
  await page.keyboard.press('Escape');
  assert.equal(await view(page), 'desktop');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  assert.equal(await view(page), 'netform');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a stored empty list stays empty; networks needing a nickname or not autoconnecting are left alone', async () => {
  let { page, context } = await h.open({ storage: { 'wisp.app.networks': [] } });
  assert.equal(await page.evaluate(() => /** @type {any} */ (window).wispApp.networks.length), 0);
  assert.equal(await view(page), 'desktop');
  assert.equal(await page.textContent('#conv-name'), 'Add network');
  assert.equal(await page.textContent('#empty'), 'Add a network to start chatting.');
  await context.close();

  ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [
    net({ id: 'off', autoconnect: false }), net({ id: 'p1', nick: '' }), net({ id: 'p2', nick: '' }), net({ id: 'on' }),
  ] } }));
  await waitState(page, "S.clients.get('on')?.state.status === 'connected'");
  assert.deepEqual(await page.evaluate(() => [.../** @type {any} */ (window).wispApp.clients.keys()]), ['on']);
  assert.equal(await page.evaluate(() => /** @type {any} */ (window).wispApp.form.editing), 'p1');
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
    assert.equal(await page.evaluate(() => document.documentElement.lang), want, JSON.stringify(languages));
    assert.equal(await page.inputValue('#lang-select'), want);
    if (want === 'en') assert.equal(await page.textContent('#add-network'), 'Add network');
    else assert.notEqual(await page.textContent('#add-network'), 'Add network');
    await context.close();
  }
});

test('the version line, the window buttons, and a plain browser without them', async () => {
  let { page, context } = await h.open({ storage: { 'wisp.app.networks': [] }, bridge: { version: '0.1.0' } });
  await page.waitForFunction(() => document.getElementById('app-version')?.textContent === 'Wisp app 0.1.0');
  assert.equal(await page.isVisible('#window-buttons'), true);
  await page.click('#win-min');
  await page.click('#win-max');
  await page.click('#win-close');
  assert.deepEqual((await hostCalls(page)).filter((c) => c.command.startsWith('window.')).map((c) => c.command),
    ['window.minimize', 'window.toggleMaximize', 'window.close']);
  assert.equal(await page.getAttribute('#titlebar', 'data-wisp-drag-region'), '');
  await context.close();

  ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [] }, bridge: null }));
  assert.equal(await page.isVisible('#window-buttons'), false);
  assert.equal(await page.textContent('#app-version'), '');
  await context.close();
});

test('the new-version notice: off never asks; Download opens the apps page; Later removes it', async () => {
  let { page, context } = await h.open({ storage: { 'wisp.app.networks': [], 'wisp.app.updateCheck': 'off' },
    bridge: { update: '9.9.9' } });
  await page.waitForTimeout(200);
  assert.equal((await hostCalls(page)).filter((c) => c.command === 'update_check').length, 0);
  assert.equal(await page.isChecked('#update-check'), false);
  await context.close();

  for (const button of ['Download', 'Later']) {
    ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [], 'wisp.app.updateCheck': 'maybe' },
      bridge: { update: '9.9.9' } }));
    const notice = page.locator('#toasts .toast.update');
    await notice.waitFor();
    assert.equal(await notice.getAttribute('role'), 'status');
    assert.match(await notice.innerText(), /Wisp 9\.9\.9 is available\./);
    await notice.getByText(button).click();
    assert.equal(await notice.count(), 0);
    const opened = (await hostCalls(page)).filter((c) => c.command === 'openUrl').map((c) => c.args.url);
    assert.deepEqual(opened, button === 'Download' ? ['https://wisp.example/apps/'] : []);
    assert.equal((await hostCalls(page)).filter((c) => c.command === 'update_check').length, 1);
    await context.close();
  }

  // Switching the setting off is stored as plain text.
  ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [] } }));
  await page.evaluate(() => { document.getElementById('settings-view').hidden = false; });
  await page.click('#update-check');
  assert.equal(await page.evaluate(() => localStorage.getItem('wisp.app.updateCheck')), 'off');
  await context.close();
});

test('keys: Ctrl+K in the composer opens the search; Escape closes a menu first, then a panel', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', autojoin: ['#k'] })] } });
  await waitState(page, "S.active?.key === '#k'");
  await page.waitForSelector('#composer:not([hidden])');
  await page.click('#input');
  await page.keyboard.type('hi');
  await page.keyboard.press('Control+K');
  assert.equal(await page.isVisible('#search-overlay'), true);
  assert.equal(await page.inputValue('#input'), 'hi');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'search-input');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#search-overlay'), false);

  await page.click('#status-settings');
  assert.equal(await view(page), 'settings');
  await page.waitForSelector('#settings-view');
  await page.keyboard.press('Escape');
  assert.equal(await view(page), 'desktop');
  await page.waitForSelector('#settings-view', { state: 'hidden' });

  await page.click('#conv-menu-btn');
  assert.equal(await page.isVisible('#conv-menu'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#conv-menu'), false);
  assert.equal(await view(page), 'desktop');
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
  const opened = (await hostCalls(page)).filter((c) => c.command === 'openUrl').map((c) => c.args.url);
  assert.deepEqual(opened, ['https://example.org/a?b=1', 'http://example.net/']);
  assert.equal(page.url().startsWith(h.url), true);
  await context.close();
});

test('a folded network keeps its head and settings button, and stays folded after a restart', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Alpha', autojoin: ['#x'] })] } });
  await page.waitForSelector('#network-list .conv[data-key="#x"]');
  await page.click('#network-list .net-name');
  await page.waitForSelector('#network-list .conv', { state: 'detached' });
  assert.equal(await page.getAttribute('#network-list .net-name', 'aria-expanded'), 'false');
  await page.reload();
  await waitState(page, 'S.networks[0].collapsed === true');
  await page.waitForSelector('#network-list .net-gear');
  assert.equal(await page.locator('#network-list .conv').count(), 0);
  assert.equal(await page.isVisible('#network-list .net-gear'), true);
  assert.match(await page.textContent('#network-list .net-state') ?? '', /channel|Connecting|Disconnected/);
  await context.close();
});
