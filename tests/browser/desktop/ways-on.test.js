// Every state offers a way on: an empty pane and its menu lead to joining a room or adding a network; the sidebar
// connects and disconnects a network and keeps a failure's reason in sight; lasting toasts close from the
// keyboard; removing a network asks first; the title bar stays usable under a panel; the settings panel is a
// dialog that takes the keyboard and gives it back.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { NARROW, WIDE, startHarness, net, waitState } from './support.js';
import { eventually, framesDrawn } from '../../support/wait.js';

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  h = await startHarness();
});
test.after(() => h.close());

/** @typedef {import('playwright-core').Page} Page */

const EN = /** @type {Record<string, string>} */ (JSON.parse(readFileSync(new URL('../../../i18n/en.json', import.meta.url), 'utf8')));
/** The address the interface gives the scripted network's Wisp record. */
const WISP_URL = 'ircs://irc.example:6697';

/** @param {Page} page */
const calls = (page) => page.evaluate(() => /** @type {any[]} */ (/** @type {any} */ (window).__host.calls));
/** @param {Page} page */
const view = (page) => page.evaluate(() => /** @type {any} */ (window).wispApp.view);
/** @param {Page} page */
const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');
/** @param {Page} page @param {string} selector */
const menuItems = (page, selector) => page.locator(`${selector} [role="menuitem"]`).allInnerTexts();
/** @param {Page} page */
const storedIds = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem('wisp.app.networks') ?? '[]'))
  .map((/** @type {{ id: string }} */ n) => n.id);

test('an empty pane, its "…" menu and the empty Chats list lead on: joining a room while a network is connected, adding a network when there is none', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Alpha' })] } });
  await waitState(page, "S.clients.get('a')?.state.status === 'connected'");
  const action = page.locator('#empty-action');
  await eventually(() => action.isVisible(), true);
  await eventually(() => action.innerText(), EN['app.plus.join']);

  await page.click('#conv-menu-btn');
  await eventually(() => menuItems(page, '#conv-menu'), [EN['app.plus.join'], EN['app.network.add']]);
  await page.keyboard.press('Escape');
  await eventually(() => page.isVisible('#conv-menu'), false);

  // The button opens the search for rooms; a room named there is joined and opened, with its composer.
  await action.click();
  await eventually(() => page.isVisible('#search-overlay'), true);
  await eventually(() => page.inputValue('#search-input'), '#');
  await page.fill('#search-input', '#wayson');
  await page.click('#search-results .result[data-kind="offer"]');
  await waitState(page, "S.active?.key === '#wayson' && S.clients.get('a').state.buffers.get('#wayson')?.joined");
  await eventually(() => page.isVisible('#composer'), true);
  await eventually(() => action.isVisible(), false);
  await context.close();

  // The narrow window's Chats list, empty, offers the same.
  const narrow = await h.open({ size: NARROW, storage: { 'wisp.app.networks': [net({ id: 'a' })] } });
  await waitState(narrow.page, "S.clients.get('a')?.state.status === 'connected'");
  const join = narrow.page.locator('#chat-list .list-action');
  await eventually(() => join.innerText(), EN['app.plus.join']);
  await join.click();
  await eventually(() => narrow.page.isVisible('#search-overlay'), true);
  await eventually(() => narrow.page.inputValue('#search-input'), '#');
  await narrow.context.close();

  // No network at all: the pane and the menu both add one.
  const empty = await h.open({ storage: { 'wisp.app.networks': [] } });
  const add = empty.page.locator('#empty-action');
  await eventually(() => add.innerText(), EN['app.network.add']);
  await empty.page.click('#conv-menu-btn');
  await eventually(() => menuItems(empty.page, '#conv-menu'), [EN['app.network.add']]);
  await empty.page.click('#conv-menu [role="menuitem"]');
  await eventually(() => view(empty.page), 'netform');
  await empty.page.keyboard.press('Escape');
  await eventually(() => view(empty.page), 'desktop');
  await add.click();
  await eventually(() => view(empty.page), 'netform');
  await empty.context.close();
});

test('a network that failed: the sticky toast closes from the keyboard, the reason stays beside "Disconnected", and the sidebar menu connects and disconnects it', async () => {
  const { page, context } = await h.open({ storage: {
    'wisp.app.networks': [net({ id: 'w', name: 'Wisp', preset: 'wisp', nick: 'wayson1' }), net({ id: 'b', name: 'Beta', autojoin: ['#beta'] })],
    'wisp.app.session.w': { account: 'ghost', token: 'stale', id: 's9', url: WISP_URL },
  } });
  await waitState(page, "S.clients.get('b')?.state.buffers.get('#beta')?.joined && S.clients.get('w')?.state.status === 'disconnected'");
  const toast = page.locator('#toasts .toast.warn');
  await toast.waitFor();
  const reason = EN['session.expired'];
  const state = page.locator('#network-list .net[data-net="w"] .net-state');
  const offline = EN['app.status.failed'].replace('{text}', reason);
  await eventually(() => state.innerText(), offline);

  // The toast is the next stop after the status line's button, and its close button removes it.
  await page.focus('#status-settings');
  await page.keyboard.press('Tab');
  await eventually(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label')), EN['app.toast.close']);
  await eventually(() => page.evaluate(() => document.activeElement?.closest('.toast') !== null), true);
  await page.keyboard.press('Enter');
  await eventually(() => toast.count(), 0);
  // The focus goes back where the person came from, not to the top of the window.
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'status-settings');
  await framesDrawn(page);
  assert.equal(await state.innerText(), offline, 'the reason outlives its toast');

  // The network's menu: "Connect" while it is off, from the keyboard.
  const menuButton = page.locator('#network-list .net[data-net="w"] .net-menu-btn');
  await eventually(() => menuButton.getAttribute('aria-label'), EN['app.network.menu'].replace('{network}', 'Wisp'));
  await menuButton.focus();
  await page.keyboard.press('Enter');
  await eventually(() => menuItems(page, '#net-menu'), [EN['app.network.connectShort'], EN['app.network.settings'].replace('{network}', 'Wisp')]);
  await eventually(() => menuButton.getAttribute('aria-expanded'), 'true');
  await eventually(() => page.evaluate(() => document.activeElement?.getAttribute('role')), 'menuitem');
  await page.keyboard.press('Enter');
  await waitState(page, "S.clients.get('w')?.state.status === 'connected'");
  await eventually(() => state.innerText(), EN['app.net.channels'].replace('{count}', '0'));
  await eventually(() => menuButton.getAttribute('aria-expanded'), 'false');

  // "Disconnect" while it is on: a plain "Disconnected" then, with no reason left over.
  await menuButton.click();
  await eventually(() => menuItems(page, '#net-menu'), (items) => items[0] === EN['app.network.disconnect']);
  await page.click('#net-menu [role="menuitem"]:first-child');
  await waitState(page, "S.clients.get('w').state.status === 'disconnected'");
  await eventually(async () => (await calls(page)).some((c) => c.command === 'irc_send' && /^QUIT :?Bye$/.test(c.args.line)), true);
  await eventually(() => state.innerText(), EN['app.status.disconnected']);
  // The other network was left alone.
  await waitState(page, "S.clients.get('b').state.status === 'connected'");
  await context.close();
});

test('removing a network asks first; keeping it leaves the network, its connection and its stored password', async () => {
  const gone = net({ id: 'r', name: 'Gone', passwordSaved: true });
  const { page, context } = await h.open({
    bridge: { secrets: { r: 'stored-secret' } },
    storage: { 'wisp.app.networks': [net({ id: 'k', name: 'Keep' }), gone] },
  });
  await waitState(page, "S.clients.get('r')?.state.status === 'connected'");
  await page.click('#network-list .net[data-net="r"] .net-gear');
  await eventually(() => view(page), 'netform');
  await page.click('#nf-remove');
  await eventually(() => page.isVisible('#nf-remove-confirm'), true);
  await eventually(() => page.innerText('#nf-remove-question'), EN['app.network.removeConfirm'].replace('{network}', 'Gone'));
  await eventually(() => focusedId(page), 'nf-remove-no');
  await framesDrawn(page);
  assert.deepEqual(await storedIds(page), ['k', 'r']);
  assert.equal(await page.evaluate(() => /** @type {any} */ (window).wispApp.clients.get('r')?.state.status), 'connected');
  assert.ok(!(await calls(page)).some((c) => c.command === 'secret_delete'));

  await page.keyboard.press('Enter');
  await eventually(() => page.isVisible('#nf-remove-confirm'), false);
  await eventually(() => focusedId(page), 'nf-remove');
  assert.deepEqual(await storedIds(page), ['k', 'r']);

  await page.click('#nf-remove');
  await page.click('#nf-remove-yes');
  await eventually(() => storedIds(page), ['k']);
  await eventually(async () => (await calls(page)).filter((c) => c.command === 'secret_delete').map((c) => c.args), [{ network: 'r' }]);
  await eventually(() => view(page), 'desktop');
  await context.close();
});

test('under an open panel the title bar stays usable: the window buttons act, the panel stays open and clear of it', async () => {
  const { page, context } = await h.open({ size: { width: WIDE.width, height: 560 }, storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Alpha' })] } });
  await waitState(page, "S.clients.get('a')?.state.status === 'connected'");
  await eventually(() => page.isVisible('#window-buttons'), true);
  const open = {
    settings: () => page.click('#status-settings'),
    netform: () => page.click('#network-list .net[data-net="a"] .net-gear'),
  };
  for (const [panel, opening] of Object.entries(open)) {
    await opening();
    await eventually(() => view(page), panel);
    await page.locator(`#${panel}-view`).waitFor();
    await framesDrawn(page);
    const bar = await page.locator('#titlebar').boundingBox();
    const box = await page.locator(`#${panel}-view`).boundingBox();
    assert.ok(bar && box && box.y >= bar.y + bar.height, `${panel}: the panel starts below the title bar`);
    const [button, x, y] = await page.evaluate(() => {
      const r = /** @type {HTMLElement} */ (document.getElementById('win-min')).getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      return [document.elementFromPoint(x, y)?.closest('button')?.id ?? '', x, y];
    });
    assert.equal(button, 'win-min', `${panel}: the minimise button is not covered`);
    const before = (await calls(page)).filter((c) => c.command === 'window.minimize').length;
    await page.mouse.click(x, y);
    await eventually(async () => (await calls(page)).filter((c) => c.command === 'window.minimize').length, before + 1);
    assert.equal(await view(page), panel, `${panel}: the panel stays open`);
    await page.keyboard.press('Escape');
    await eventually(() => view(page), 'desktop');
  }
  await context.close();
});

test('the settings panel is a labelled dialog: it takes the keyboard when it opens and gives it back when it closes', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', autoconnect: false })] } });
  const dialog = page.getByRole('dialog', { name: EN['app.settings'] });
  await page.focus('#status-settings');
  await page.keyboard.press('Enter');
  await dialog.waitFor();
  await eventually(() => dialog.getAttribute('aria-modal'), 'true');
  await eventually(() => focusedId(page), 'lang-select');
  await page.keyboard.press('Escape');
  await eventually(() => view(page), 'desktop');
  await eventually(() => focusedId(page), 'status-settings');
  // The close button gives the keyboard back too.
  await page.click('#status-settings');
  await eventually(() => focusedId(page), 'lang-select');
  await page.click('#settings-close');
  await eventually(() => focusedId(page), 'status-settings');
  await context.close();

  // The narrow window shows the settings as a screen beside the bottom navigation: a dialog, not a modal one.
  const narrow = await h.open({ size: NARROW, storage: { 'wisp.app.networks': [net({ id: 'a', autoconnect: false })] } });
  await narrow.page.click('#bottom-nav [data-view="settings"]');
  await narrow.page.getByRole('dialog', { name: EN['app.settings'] }).waitFor();
  await eventually(() => narrow.page.getAttribute('#settings-view', 'aria-modal'), 'false');
  await eventually(() => focusedId(narrow.page), 'lang-select');
  await narrow.context.close();
});
