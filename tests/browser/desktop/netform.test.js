// The network editor against the scripted network server and the recording bridge: first start, presets, the
// checks and their order, rooms and ports, what happens to sessions and stored passwords on saving and removing,
// and the keyboard.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { hashSecret } from '../../servers/scripted/network.js';
import { tokenHash } from '../../servers/scripted/registration.js';
import { fold } from '../../servers/scripted/line.js';
import { NARROW, startHarness, net, waitState } from './support.js';
import { eventually, framesDrawn, until } from '../../support/wait.js';

const SHOTS = fileURLToPath(new URL('../../../build/screenshots/', import.meta.url));
const WISP_URL = 'ircs://irc.wisp.example:6697';

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  h = await startHarness();
});
test.after(() => h.close());

/** @typedef {import('playwright-core').Page} Page */

/** @param {Page} page @returns {Promise<any[]>} */
const calls = (page) => page.evaluate(() => /** @type {any} */ (window).__host.calls);
/** @param {Page} page @param {string} command */
const count = async (page, command) => (await calls(page)).filter((c) => c.command === command).length;
/** @param {Page} page @returns {Promise<any[]>} */
const storedNetworks = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem('wisp.app.networks') ?? 'null'));
/** @param {Page} page @param {string} key */
const storedKey = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
/** @param {Page} page @param {string} body */
const inPage = (page, body) => page.evaluate(`(async () => { const S = window.wispApp; ${body} })()`);
/** @param {Page} page */
const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.getAttribute('data-preset') || '');
/** @param {Page} page @param {string} id */
const openEditor = (page, id) => page.click(`#network-list .net[data-net="${id}"] .net-gear`);
/** Waits for the save that follows a submit (it may wait on the credential store first). @param {Page} page @param {number} connects */
const saved = (page, connects) => page.waitForFunction((n) => /** @type {any} */ (window).__host.calls
  .filter((c) => c.command === 'irc_connect').length >= n, connects);
/** @param {string} id @returns a stored session record that the server does not know */
const session = (id) => ({ account: 'someone', token: 'tok-' + id, id: 's-' + id, url: 'ircs://irc.example:6697' });

/**
 * An account on the scripted server with a live session, and the stored record of that session.
 * @param {string} name
 */
function liveSession(name) {
  const token = 'token-of-' + name;
  h.irc.network.accounts.set(fold(name), {
    name, password: hashSecret('pw-' + name), email: null, created: h.irc.network.now(), alwaysOn: false,
    autoAway: false, suspended: false, sessions: new Map([['s1', { id: 's1', label: 'x', token: tokenHash(token), created: '',
      lastUsed: '', expires: '2999-01-01T00:00:00.000Z' }]]), recovery: null, failedResets: 0,
  });
  return { account: name, token, id: 's1', url: 'ircs://irc.example:6697' };
}

test('first start: the Wisp network is edited with its card checked and the nickname focused; a nickname saves and connects it', async () => {
  const { page, context, errors } = await h.open();
  await eventually(() => page.textContent('#netform-title'), 'Wisp');
  await eventually(() => page.textContent('#nf-submit'), 'Save and reconnect');
  await eventually(() => page.isVisible('#nf-remove'), true);
  await eventually(() => page.isVisible('#host-field'), false);
  await eventually(() => page.isVisible('#tls-field'), false);
  await eventually(() => page.textContent('#nf-password-hint'), 'The app signs in once and then stays signed in with a revocable key. Your password is not saved.');
  await page.waitForFunction(() => document.activeElement?.id === 'nf-nick');
  // The panel is modal: what lies behind it is out of reach.
  await eventually(() => page.evaluate(() => ['titlebar', 'layout', 'statusbar'].map((id) => /** @type {any} */ (document.getElementById(id)).inert)), [false, true, true]);

  await page.fill('#nf-nick', 'firststart1');
  await page.keyboard.press('Enter');
  await saved(page, 1);
  await waitState(page, "S.clients.get('wisp')?.state.status === 'connected'");
  const [w] = await storedNetworks(page);
  assert.deepEqual({ id: w.id, preset: w.preset, host: w.host, nick: w.nick, account: w.account, autojoin: w.autojoin, passwordSaved: w.passwordSaved },
    { id: 'wisp', preset: 'wisp', host: 'irc.wisp.example', nick: 'firststart1', account: '', autojoin: ['#lobby'], passwordSaved: false });
  await eventually(() => inPage(page, 'return S.view;'), 'desktop');
  await eventually(() => page.evaluate(() => /** @type {any} */ (document.getElementById('layout')).inert), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('adding beside a Wisp network: a custom server with port 6697 and TLS; presets fill port, TLS and rooms but keep the nickname and the typed host', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'w', name: 'Wisp', preset: 'wisp', autoconnect: false })] } });
  await page.click('#add-network');
  await eventually(() => page.textContent('#netform-title'), 'Add network');
  await eventually(() => page.textContent('#nf-submit'), 'Connect');
  await eventually(() => page.isVisible('#nf-remove'), false);
  await eventually(() => page.locator('#presets [aria-checked="true"]').getAttribute('data-preset'), 'custom');
  const fields = () => page.evaluate(() => Object.fromEntries(['nf-host', 'nf-nick', 'nf-password', 'nf-name', 'nf-port', 'nf-account', 'nf-channels']
    .map((id) => [id, /** @type {HTMLInputElement} */ (document.getElementById(id)).value])));
  await eventually(() => fields(), { 'nf-host': '', 'nf-nick': '', 'nf-password': '', 'nf-name': '', 'nf-port': '6697', 'nf-account': '', 'nf-channels': '' });
  await eventually(() => page.isChecked('#nf-tls'), true);

  await page.fill('#nf-host', 'irc.typed.example');
  await page.fill('#nf-nick', 'keepme');
  await page.click('#nf-tls');
  await page.click('.advanced summary');
  await page.fill('#nf-port', '7000');
  await page.fill('#nf-channels', '#mine');
  await page.click('#presets [data-preset="wisp"]');
  await eventually(() => page.isVisible('#host-field'), false);
  await eventually(() => fields(), { 'nf-host': 'irc.typed.example', 'nf-nick': 'keepme', 'nf-password': '', 'nf-name': '', 'nf-port': '6697', 'nf-account': '', 'nf-channels': '#lobby' });
  await page.click('#presets [data-preset="custom"]');
  await eventually(() => page.isChecked('#nf-tls'), true, 'the preset switched TLS back on');
  await eventually(() => page.inputValue('#nf-host'), 'irc.typed.example');
  await eventually(() => inPage(page, 'return S.form.host;'), 'irc.wisp.example');
  await eventually(() => page.textContent('#nf-password-hint'), "Saved in your system's keychain, never in Wisp's own files.");

  // Saved as a custom server: the host as typed, named after it.
  await page.click('#nf-submit');
  await saved(page, 1);
  const added = (await storedNetworks(page))[1];
  assert.deepEqual([added.preset, added.host, added.name, added.port, added.tls, added.nick, added.autojoin, added.autoconnect],
    ['custom', 'irc.typed.example', 'irc.typed.example', 6697, true, 'keepme', ['#lobby'], true]);
  await context.close();
});

test('the checks in their order, each message under its field, which takes the focus; nothing is saved until all pass', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'w', preset: 'wisp', autoconnect: false })] } });
  await page.click('#add-network');
  await page.fill('#nf-nick', '1digit');
  await page.click('.advanced summary');
  await page.fill('#nf-port', '65536');
  await page.click('.advanced summary');
  /** @param {string} expected @param {string} id */
  const expectFailure = async (expected, id) => {
    await page.click('#nf-submit');
    await eventually(() => page.textContent('#nf-error'), expected);
    await eventually(() => focused(page), id);
    const tie = await page.evaluate((fieldId) => {
      const input = /** @type {HTMLElement} */ (document.getElementById(fieldId));
      const error = /** @type {HTMLElement} */ (document.getElementById('nf-error'));
      return { invalid: input.getAttribute('aria-invalid'), described: (input.getAttribute('aria-describedby') ?? '').split(' ').includes('nf-error'),
        next: input.closest('label')?.nextElementSibling === error, others: document.querySelectorAll('#netform [aria-invalid]').length };
    }, id);
    assert.deepEqual(tie, { invalid: 'true', described: true, next: true, others: 1 });
  };
  await expectFailure("Enter the server's name, e.g. irc.example.org.", 'nf-host');
  await page.fill('#nf-host', 'irc.example.org');
  await expectFailure('Choose a nickname: letters, digits and _ - [ ] { } |, not starting with a digit.', 'nf-nick');
  // An account name lets any nickname through; the port check, in the folded section, unfolds it.
  await page.click('.advanced summary');
  await page.fill('#nf-account', 'acct');
  await page.click('.advanced summary');
  await expectFailure('The port must be between 1 and 65535.', 'nf-port');
  await eventually(() => page.evaluate(() => /** @type {HTMLDetailsElement} */ (document.getElementById('nf-advanced')).open), true);
  for (const bad of ['-1', '1.5', '99999']) {
    await page.fill('#nf-port', bad);
    await expectFailure('The port must be between 1 and 65535.', 'nf-port');
  }
  assert.equal((await storedNetworks(page)).length, 1);
  assert.equal(await count(page, 'irc_connect'), 0);
  await eventually(() => inPage(page, 'return S.view;'), 'netform');

  await page.fill('#nf-port', '6667');
  await page.click('#nf-submit');
  await saved(page, 1);
  await eventually(() => page.textContent('#nf-error'), '');
  await eventually(() => page.evaluate(() => document.querySelectorAll('#netform [aria-invalid]').length), 0);
  const added = (await storedNetworks(page))[1];
  assert.deepEqual([added.nick, added.account, added.port], ['1digit', 'acct', 6667]);
  await context.close();
});

test('ports and rooms: empty and 0 give 6697; blanks and commas split the rooms, "#" is added, 35 rooms keep 30', async () => {
  const n = net({ id: 'c', autoconnect: false });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [n] } });
  const cases = [
    { port: '', rooms: 'lobby, #help  dev', want: { port: 6697, autojoin: ['#lobby', '#help', '#dev'] } },
    { port: '0', rooms: ',, ,', want: { port: 6697, autojoin: [] } },
    { port: '65535', rooms: Array.from({ length: 35 }, (_, i) => `r${i + 1}`).join(' '),
      want: { port: 65535, autojoin: Array.from({ length: 30 }, (_, i) => `#r${i + 1}`) } },
    { port: '1', rooms: '#A,#b', want: { port: 1, autojoin: ['#A', '#b'] } },
  ];
  for (const [i, c] of cases.entries()) {
    await openEditor(page, 'c');
    await page.click('.advanced summary');
    await page.fill('#nf-port', c.port);
    await page.fill('#nf-channels', c.rooms);
    await page.click('#nf-submit');
    await saved(page, i + 1);
    const [stored] = await storedNetworks(page);
    assert.deepEqual({ port: stored.port, autojoin: stored.autojoin }, c.want, JSON.stringify(c));
  }
  await context.close();
});

test('passwords on saving: stored for a custom server, kept in memory when the store refuses or it is too long for it, never stored for Wisp', async () => {
  const nick = 'pwcustom';
  const cases = [
    { name: 'custom', preset: 'custom', bridge: {}, password: 'hunter2-custom', stored: true },
    { name: 'store refuses', preset: 'custom', bridge: { secretSetFails: true }, password: 'hunter2-locked', stored: false },
    // 101 characters of three bytes each: within the field's 300 characters, beyond the store's 300 bytes.
    { name: 'too long', preset: 'custom', bridge: {}, password: '€'.repeat(101), stored: false },
    { name: 'wisp', preset: 'wisp', bridge: {}, password: 'hunter2-wisp', stored: false },
  ];
  for (const c of cases) {
    const n = net({ id: 'p', preset: c.preset, nick, autoconnect: false });
    const { page, context } = await h.open({ bridge: c.bridge, storage: { 'wisp.app.networks': [n], 'wisp.app.session.p': session('p') } });
    await openEditor(page, 'p');
    await page.fill('#nf-password', c.password);
    await page.click('#nf-submit');
    await saved(page, 1);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('wisp.app.networks') ?? '[]')[0]?.account !== '');
    const [stored] = await storedNetworks(page);
    assert.equal(stored.account, nick, `${c.name}: a password without an account signs in as the nickname`);
    assert.equal(stored.passwordSaved, c.stored, c.name);
    await eventually(() => storedKey(page, 'wisp.app.session.p'), null, `${c.name}: a new password drops the session`);
    await eventually(() => inPage(page, "return S.passwords.get('p');"), c.password, `${c.name}: the password is used from memory`);
    await eventually(() => page.inputValue('#nf-password'), '');
    const sets = (await calls(page)).filter((x) => x.command === 'secret_set');
    assert.equal(sets.length, c.preset === 'wisp' ? 0 : 1, c.name);
    const everything = await page.evaluate(() => Object.keys(localStorage).map((k) => localStorage.getItem(k)).join('\n'));
    assert.ok(!everything.includes(c.password), `${c.name}: no password in local storage`);
    await context.close();
  }
});

test('editing: a new name keeps the stored password and session and still reconnects; a new account drops the session; clearing the account deletes the password', async () => {
  const n = net({ id: 'e', name: 'Old name', nick: 'editor1', account: 'editor1', passwordSaved: true });
  const { page, context } = await h.open({
    bridge: { secrets: { e: 'stored-secret' } },
    storage: { 'wisp.app.networks': [n], 'wisp.app.session.e': liveSession('editor1') },
  });
  await waitState(page, "S.clients.get('e')?.state.status === 'connected'");
  const connects = await count(page, 'irc_connect');

  // Only the name: the same address and account, no password typed.
  await openEditor(page, 'e');
  await eventually(() => page.textContent('#netform-title'), 'Old name');
  await eventually(() => page.inputValue('#nf-name'), 'Old name');
  await page.click('.advanced summary');
  await page.fill('#nf-name', 'New name');
  await page.click('#nf-submit');
  await saved(page, connects + 1);
  await eventually(async () => (await storedNetworks(page)).map((x) => [x.name, x.passwordSaved]), [['New name', true]]);
  assert.notEqual(await storedKey(page, 'wisp.app.session.e'), null);
  await eventually(() => count(page, 'secret_delete'), 0);
  await until(async () => (await calls(page)).some((c) => c.command === 'irc_send' && /^QUIT :?Reconnecting$/.test(c.args.line)),
    'QUIT Reconnecting sent');

  // A new account on the same address: the session goes, the stored password stays.
  await openEditor(page, 'e');
  await page.click('.advanced summary');
  await page.fill('#nf-account', 'editor2');
  await page.click('#nf-submit');
  await saved(page, connects + 2);
  await eventually(() => storedKey(page, 'wisp.app.session.e'), null);
  await eventually(() => count(page, 'secret_delete'), 0);
  await eventually(async () => (await storedNetworks(page))[0].account, 'editor2');

  // No account and no password: the stored password is deleted.
  await openEditor(page, 'e');
  await page.click('.advanced summary');
  await page.fill('#nf-account', '');
  await page.click('#nf-submit');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('wisp.app.networks') ?? '[]')[0]?.passwordSaved === false);
  await eventually(async () => (await calls(page)).filter((c) => c.command === 'secret_delete').map((c) => c.args), [{ network: 'e' }]);
  await eventually(() => inPage(page, "return S.passwords.has('e');"), false);
  await context.close();
});

test('removing the network whose conversation is active empties the pane and removes its session and stored password', async () => {
  const keep = net({ id: 'k', name: 'Keep', autojoin: ['#k-room'] });
  const gone = net({ id: 'r', name: 'Gone', nick: 'remover1', account: 'remover1', passwordSaved: true, autojoin: ['#r-room'] });
  for (const size of [undefined, NARROW]) {
    const { page, context } = await h.open({
      size,
      bridge: { secrets: { r: 'stored-secret' } },
      storage: { 'wisp.app.networks': [keep, gone], 'wisp.app.session.r': liveSession(size ? 'remover2' : 'remover1'),
        'wisp.app.active': { net: 'r', key: '#r-room' } },
    });
    await waitState(page, "S.clients.get('r')?.state.buffers.get('#r-room')?.joined && S.clients.get('k')?.state.status === 'connected'");
    await inPage(page, "(await import('/app/navigation.js')).activate('r', '#r-room');");
    await inPage(page, "(await import('/app/netform.js')).openNetForm(S.networks[1]);");
    await page.click('#nf-remove');
    await page.click('#nf-remove-yes');
    await eventually(() => inPage(page, 'return S.active;'), null);
    await eventually(() => inPage(page, 'return S.view;'), size ? 'networks' : 'desktop');
    await eventually(async () => (await storedNetworks(page)).map((x) => x.id), ['k']);
    await eventually(() => storedKey(page, 'wisp.app.session.r'), null);
    await eventually(() => inPage(page, "return S.clients.has('r') || S.passwords.has('r');"), false);
    await eventually(async () => (await calls(page)).filter((c) => c.command === 'secret_delete').map((c) => c.args), [{ network: 'r' }]);
    await until(async () => (await calls(page)).some((c) => c.command === 'irc_send' && /^QUIT :?Bye$/.test(c.args.line)), 'QUIT Bye sent');
    if (!size) {
      await page.waitForFunction(() => document.getElementById('messages')?.children.length === 0);
      await eventually(() => page.isVisible('#composer'), false);
    }
    await context.close();
  }
});

test('keyboard: one tab stop for the presets and arrows between them; Escape and the back button close without saving and give the focus back', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'w', preset: 'wisp', autoconnect: false })] } });
  await page.focus('#add-network');
  await page.keyboard.press('Enter');
  await eventually(() => inPage(page, 'return S.view;'), 'netform');
  await page.waitForFunction(() => document.activeElement?.id === 'nf-nick');
  const presets = () => page.$$eval('#presets [role="radio"]', (cards) => cards.map((c) => [c.getAttribute('data-preset'), c.getAttribute('aria-checked'), c.getAttribute('tabindex')]));
  await eventually(() => page.getAttribute('#presets', 'aria-label'), 'Network');
  await page.focus('#presets [aria-checked="true"]');
  await page.keyboard.press('ArrowDown');
  await eventually(() => presets(), [['wisp', 'true', '0'], ['libera', 'false', '-1'], ['oftc', 'false', '-1'], ['custom', 'false', '-1']]);
  await eventually(() => focused(page), 'wisp');
  await page.keyboard.press('ArrowLeft');
  await eventually(() => focused(page), 'custom');
  await page.keyboard.press('Shift+Tab');
  await eventually(() => focused(page), 'netform-back');
  // Tab moves from the checked card straight on to the next field.
  await page.focus('#presets [aria-checked="true"]');
  await page.keyboard.press('Tab');
  await eventually(() => focused(page), 'nf-host');
  await page.fill('#nf-host', 'irc.unsaved.example');
  await page.keyboard.press('Escape');
  await eventually(() => inPage(page, 'return S.view;'), 'desktop');
  // The focus goes back once the list is drawn again, in the next frame.
  await page.waitForFunction(() => document.activeElement?.id === 'add-network');
  await eventually(async () => (await storedNetworks(page)).length, 1);

  await page.click('#network-list .net[data-net="w"] .net-gear');
  await page.click('#netform-back');
  await eventually(() => inPage(page, 'return S.view;'), 'desktop');
  await page.waitForFunction(() => document.activeElement?.classList.contains('net-gear'));
  await context.close();
});

test('screenshots: the editor adding a network, with a failed check, and in the narrow window', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'w', name: 'Wisp', preset: 'wisp', autoconnect: false })] } });
  await page.click('#add-network');
  // The first field takes the focus a moment after the editor opens.
  await page.waitForFunction(() => document.getElementById('netform')?.contains(document.activeElement));
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'netform-wide.png', animations: 'disabled' });
  await page.fill('#nf-host', 'irc.example.org');
  await page.fill('#nf-nick', '9lives');
  await page.click('#nf-submit');
  await page.waitForFunction(() => document.getElementById('nf-error')?.textContent);
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'netform-error.png', animations: 'disabled' });
  await page.setViewportSize(NARROW);
  await page.click('.advanced summary');
  await page.waitForFunction(() => /** @type {HTMLDetailsElement} */ (document.getElementById('nf-advanced')).open);
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'netform-narrow.png', animations: 'disabled' });
  await context.close();
});

test('the password hint: Wisp keeps no password; other networks use the keychain, or memory without the program or on Android', async () => {
  const hint = (/** @type {Page} */ page) => page.textContent('#nf-password-hint');
  const storage = { 'wisp.app.networks': [net({ id: 'w', preset: 'wisp', autoconnect: false })] };
  let { page, context } = await h.open({ bridge: null, storage });
  await page.click('#add-network');
  await eventually(() => hint(page), 'Kept in memory only: you type it again after restarting the app.');
  await page.click('#presets [data-preset="wisp"]');
  await eventually(() => hint(page), 'The app signs in once and then stays signed in with a revocable key. Your password is not saved.');
  await context.close();

  ({ page, context } = await h.open({ storage }));
  await page.addInitScript(() => Object.defineProperty(navigator, 'userAgent', { get: () => 'Mozilla/5.0 (Linux; ANDROID 14) Wisp' }));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  await page.click('#add-network');
  await eventually(() => hint(page), 'Kept in memory only: you type it again after restarting the app.');
  await context.close();
});

// The stored Wisp address is the one the preset names; a session bound to it survives a save without changes.
test('saving a Wisp network unchanged keeps its session', async () => {
  const n = net({ id: 'ws', preset: 'wisp', host: 'irc.wisp.example', name: 'Wisp', nick: 'keepsession', autoconnect: false });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [n], 'wisp.app.session.ws': { ...session('ws'), url: WISP_URL } } });
  await openEditor(page, 'ws');
  await page.click('#nf-submit');
  await saved(page, 1);
  assert.notEqual(await storedKey(page, 'wisp.app.session.ws'), null);
  await context.close();
});
