// What the interface tells the person when the program's host fails a command or a facility: the host's own words
// inside a sentence of the person's language. A saved password the keychain cannot give keeps its network offline
// until the person chooses to try again or to connect without it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { hashSecret } from '../../servers/scripted/network.js';
import { fold } from '../../servers/scripted/line.js';
import { startHarness, net, personOn, waitState } from './support.js';
import { eventually } from '../../support/wait.js';

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  h = await startHarness();
});
test.after(() => h.close());

/** @param {string} lang @returns {Record<string, string>} */
const catalogue = (lang) => JSON.parse(readFileSync(new URL(`../../../i18n/${lang}.json`, import.meta.url), 'utf8'));

/** @param {string} name @param {string} password */
function addAccount(name, password) {
  h.irc.network.accounts.set(fold(name), {
    name, password: hashSecret(password), email: null, created: h.irc.network.now(), alwaysOn: false,
    autoAway: false, suspended: false, sessions: new Map(), recovery: null, failedResets: 0,
  });
}

/** @param {import('playwright-core').Page} page */
const calls = (page) => page.evaluate(() => /** @type {any[]} */ (/** @type {any} */ (window).__host.calls));
/** @param {import('playwright-core').Page} page @param {string} command */
const count = async (page, command) => (await calls(page)).filter((c) => c.command === command).length;
/** @param {import('playwright-core').Page} page */
const warnings = (page) => page.locator('#toasts .toast.warn').allInnerTexts();

const LOCKED = 'keychain unavailable: Cannot create an item in a locked collection';

test('a saved password the keychain cannot give keeps the network offline and says why, in each language', async () => {
  for (const lang of ['en', 'nl', 'fr', 'de']) {
    const words = catalogue(lang);
    const n = net({ id: 'k', name: 'Kappa', nick: 'kcuser', account: 'kcuser', passwordSaved: true });
    const { page, context } = await h.open({
      storage: { 'wisp.app.networks': [n], 'wisp.lang': JSON.stringify(lang) },
      bridge: { secrets: { k: 'kc-password-1' }, fails: { secret_get: LOCKED } },
    });
    const toast = page.locator('#toasts .toast.warn');
    await toast.waitFor();
    await eventually(() => toast.locator('.toast-text').innerText(), `Kappa: ${words['app.keychain.readFailed'].replace('{text}', LOCKED)}`, lang);
    await eventually(() => toast.locator('.toast-actions button').allInnerTexts(), [words['app.keychain.retry'], words['app.keychain.connectWithout']], lang);
    const state = page.locator('#network-list .net[data-net="k"] .net-state');
    await eventually(() => state.innerText(), words['app.status.passwordUnreadable'], lang);
    await eventually(() => state.getAttribute('title'), LOCKED);
    await eventually(() => page.locator('#network-list .net[data-net="k"] .net-retry').isVisible(), true);
    await eventually(() => count(page, 'secret_get'), 1);
    assert.equal(await count(page, 'irc_connect'), 0, `${lang}: no connection without the password`);
    await context.close();
  }
});

test('trying again once the keychain answers signs in with the saved password', async () => {
  addAccount('kcretry', 'kc-password-2');
  const n = net({ id: 'k', name: 'Kappa', nick: 'kcretry', account: 'kcretry', passwordSaved: true });
  for (const where of ['toast', 'sidebar']) {
    const { page, context } = await h.open({
      storage: { 'wisp.app.networks': [n] },
      bridge: { secrets: { k: 'kc-password-2' }, fails: { secret_get: LOCKED } },
    });
    await page.locator('#toasts .toast.warn').waitFor();
    await page.evaluate(() => { /** @type {any} */ (window).__host.fails = {}; });
    if (where === 'toast') await page.click('#toasts .toast.warn button:first-of-type');
    else await page.click('#network-list .net[data-net="k"] .net-retry');
    await waitState(page, "S.clients.get('k')?.state.account === 'kcretry'");
    await eventually(() => count(page, 'secret_get'), 2, where);
    await eventually(() => warnings(page), [], `${where}: the question is gone once answered`);
    await page.locator('#network-list .net[data-net="k"] .net-retry').waitFor({ state: 'hidden' });
    await eventually(() => page.locator('#network-list .net[data-net="k"] .net-state').innerText(),
      (state) => state !== 'Saved password unreadable', 'the network\'s state once signed in');
    await context.close();
  }
});

test('connecting without the password is the person\'s choice, and then signs in as nobody', async () => {
  const n = net({ id: 'k', name: 'Kappa', nick: 'kcwithout', account: 'kcwithout', passwordSaved: true });
  const { page, context } = await h.open({
    storage: { 'wisp.app.networks': [n] },
    bridge: { secrets: { k: 'kc-password-3' }, fails: { secret_get: LOCKED } },
  });
  await page.locator('#toasts .toast.warn').waitFor();
  await page.click('#toasts .toast.warn button:last-of-type');
  await waitState(page, "S.clients.get('k')?.state.status === 'connected'");
  const sent = (await calls(page)).filter((c) => c.command === 'irc_send').map((c) => c.args.line);
  assert.equal(sent.some((line) => line.startsWith('AUTHENTICATE')), false);
  await eventually(() => count(page, 'secret_get'), 1, 'the store is not asked again');
  await eventually(() => warnings(page), []);
  await context.close();
});

test('the host\'s failures of the person\'s own actions are told with the host\'s words', async (t) => {
  /**
   * @type {{ name: string, bridge: Record<string, any>, networks?: any[],
   *   act: (page: import('playwright-core').Page) => Promise<void>, told: string }[]}
   */
  const cases = [
    {
      name: 'the keychain refuses a new password',
      networks: [net({ id: 's', name: 'Sigma', autoconnect: false })],
      bridge: { fails: { secret_set: LOCKED } },
      act: async (page) => {
        await page.click('#network-list .net[data-net="s"] .net-gear');
        await page.fill('#nf-password', 'new-password-1');
        await page.click('#nf-submit');
      },
      told: `Sigma: The password could not be saved in the system keychain (${LOCKED}). Wisp keeps it only until you close the app.`,
    },
    {
      name: 'the keychain refuses to forget an old password',
      networks: [net({ id: 's', name: 'Sigma', nick: 'sig', account: 'sig', passwordSaved: true, autoconnect: false })],
      bridge: { fails: { secret_delete: LOCKED } },
      act: async (page) => {
        await page.click('#network-list .net[data-net="s"] .net-gear');
        await page.click('.advanced summary');
        await page.fill('#nf-account', '');
        await page.click('#nf-submit');
      },
      told: `Sigma: The old password could not be removed from the system keychain (${LOCKED}).`,
    },
    {
      name: 'no browser opens a link',
      bridge: { update: '9.9.9', fails: { openUrl: 'Operation not supported' } },
      act: (page) => page.click('#toasts .toast.update button.primary'),
      told: 'The link could not be opened (Operation not supported).',
    },
    {
      name: 'the window does not minimize',
      bridge: { fails: { 'window.minimize': 'no window manager' } },
      act: (page) => page.click('#win-min'),
      told: 'The window did not respond (no window manager).',
    },
    {
      name: 'the notification permission cannot be asked',
      bridge: { fails: { 'notify.request': 'portal unavailable' } },
      act: async (page) => {
        await page.click('#status-settings');
        await page.click('#notify-on');
      },
      told: 'Notifications could not be switched on (portal unavailable).',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context } = await h.open({ storage: { 'wisp.app.networks': c.networks ?? [] }, bridge: c.bridge });
      await c.act(page);
      // Another warning may follow and replace it (a network saved with a password signs in, and the scripted
      // server knows no such account): every warning shown counts, not only the one still on screen.
      /** @type {Set<string>} */
      const seen = new Set();
      await eventually(async () => {
        for (const text of await warnings(page)) seen.add(text);
        return [...seen].filter((text) => text === c.told);
      }, [c.told]);
      await context.close();
    });
  }
});

test('a notification the system cannot show is told once, not for every message', async () => {
  const n = net({ id: 'a', name: 'Alpha', autojoin: ['#here'] });
  const { page, context } = await h.open({
    storage: { 'wisp.app.networks': [n], 'wisp.app.notify': { on: true, preview: false } },
    bridge: { permission: true, fails: { 'notify.show': 'org.freedesktop.Notifications was not provided' } },
  });
  await waitState(page, "S.active?.key === '#here'");
  const friend = await personOn(h, 'notefail');
  friend.send(`PRIVMSG ${n.nick} :one`);
  await page.locator('#toasts .toast.warn').waitFor();
  friend.send(`PRIVMSG ${n.nick} :two`);
  await page.waitForFunction(() => /** @type {any} */ (window).__host.calls.filter((c) => c.command === 'notify.show').length === 2);
  await eventually(() => warnings(page), ['A notification could not be shown (org.freedesktop.Notifications was not provided).']);
  friend.close();
  await context.close();
});
