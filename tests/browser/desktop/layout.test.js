// Navigation, unread counting, badges, the narrow window, notifications, and screenshots of both window widths.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { NARROW, WIDE, startHarness, net, waitState, personOn } from './support.js';
import { eventually, framesDrawn } from '../../support/wait.js';

const SHOTS = fileURLToPath(new URL('../../../build/screenshots/', import.meta.url));

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  h = await startHarness();
});
test.after(() => h.close());

/** Another person on the scripted network. @param {string} nick */
function person(nick) {
  return personOn(h, nick);
}

/** @param {import('playwright-core').Page} page */
const calls = (page) => page.evaluate(() => /** @type {any[]} */ (/** @type {any} */ (window).__host.calls));

/** @param {import('playwright-core').Page} page @param {string} body */
const inPage = (page, body) => page.evaluate(`(async () => { const S = window.wispApp; ${body} })()`);

test('the unread divider sits at the first of three unread messages and goes after reading', async () => {
  const n = net({ id: 'a', autojoin: ['#one', '#two'] });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [n] } });
  await waitState(page, "S.clients.get('a')?.state.buffers.get('#two')?.joined && S.active?.key === '#one'");
  const talker = await person('talker1');
  talker.send('JOIN #two');
  await waitState(page, "S.clients.get('a').state.buffers.get('#two').members.size === 2");
  for (const text of ['first', 'second', 'third']) talker.send(`PRIVMSG #two :${text}`);
  await waitState(page, "S.clients.get('a').state.buffers.get('#two').unread === 3");
  // A muted badge: unread messages without a mention.
  await page.waitForSelector('#network-list .conv[data-key="#two"] .badge:not(.mention)');

  await page.click('#network-list .conv[data-key="#two"]');
  const first = await page.evaluate(() => /** @type {any} */ (window).wispApp.clients.get('a').state.buffers.get('#two')
    .messages.find((m) => m.text === 'first').time);
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispApp.dividers.get('a|#two')), { time: first, count: 3 });
  await page.waitForSelector('#messages .divider');
  const rows = await page.locator('#messages li').allInnerTexts();
  const at = rows.findIndex((r) => r.includes('3 unread messages'));
  assert.match(rows[at + 1], /first/);
  // A message arriving while the divider shows goes to the end; the divider keeps its place.
  talker.send('PRIVMSG #two :fourth');
  await page.locator('#messages li', { hasText: 'fourth' }).waitFor();
  const after = await page.locator('#messages li').allInnerTexts();
  assert.deepEqual(after.slice(at), [rows[at], rows[at + 1], rows[at + 2], rows[at + 3], after[after.length - 1]]);
  assert.match(after[after.length - 1], /fourth/);
  // The active conversation shows no badge.
  await eventually(() => page.locator('#network-list .conv[data-key="#two"] .badge').count(), 0);

  // A mention gives an accent badge in the other room.
  talker.send('JOIN #one');
  talker.send(`PRIVMSG #one :hey ${n.nick}!`);
  await page.waitForSelector('#network-list .conv[data-key="#one"] .badge.mention');

  // Read now: activating again removes the divider.
  await page.click('#network-list .conv[data-key="#one"]');
  await page.click('#network-list .conv[data-key="#two"]');
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispApp.dividers.has('a|#two')), false);
  // Activating a conversation that does not exist changes nothing.
  await inPage(page, "const m = await import('/app/navigation.js'); m.activate('a', '#nowhere'); m.activate('zz', '#two');");
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispApp.active), { net: 'a', key: '#two' });
  talker.close();
  await context.close();
});

test('the sidebar keeps its buttons while messages arrive: the keyboard stays on a conversation, a press on the settings button is not lost', async () => {
  const n = net({ id: 'k', autojoin: ['#one', '#two'] });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [n] } });
  await waitState(page, "S.clients.get('k')?.state.buffers.get('#two')?.joined && S.active?.key === '#one'");
  await page.focus('#network-list .conv[data-key="#two"]');
  // Marks on the elements themselves: a redrawn list would put look-alikes without them in their place.
  await page.evaluate(() => {
    /** @type {any} */ (document.activeElement).wispMark = 'two';
    /** @type {any} */ (document.querySelector('#network-list .net[data-net="k"] .net-gear')).wispMark = 'gear';
  });
  const talker = await person('keeper1');
  talker.send('JOIN #one');
  talker.send('JOIN #two');
  for (const text of ['a', 'b', 'c']) talker.send(`PRIVMSG #two :${text}`);
  talker.send(`PRIVMSG #one :hello ${n.nick}`);
  await waitState(page, "S.clients.get('k').state.buffers.get('#two').unread === 3");
  await page.waitForSelector('#network-list .conv[data-key="#two"] .badge > [aria-hidden="true"]:text-is("3")');
  await eventually(() => page.evaluate(() => /** @type {any} */ (document.activeElement).wispMark), 'two');
  await eventually(() => page.evaluate(() => /** @type {any} */ (document.activeElement).dataset.key), '#two');

  // Pressed before a redraw, released after it: still a click on the same button.
  const gear = page.locator('#network-list .net[data-net="k"] .net-gear');
  const box = await gear.boundingBox();
  assert.ok(box);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  talker.send('PRIVMSG #two :d');
  await page.waitForSelector('#network-list .conv[data-key="#two"] .badge > [aria-hidden="true"]:text-is("4")');
  await page.mouse.up();
  await eventually(() => gear.evaluate((g) => /** @type {any} */ (g).wispMark), 'gear');
  await eventually(() => inPage(page, 'return S.view;'), 'netform');
  talker.close();
  await context.close();
});

test('narrow window: messages count as unread while the Chats list shows; widening and narrowing again', async () => {
  const n = net({ id: 'a', autojoin: ['#narrow'] });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [n] }, size: NARROW });
  await waitState(page, "S.clients.get('a')?.state.buffers.get('#narrow')?.joined");
  await eventually(() => inPage(page, 'return S.view;'), 'chats');
  await page.waitForSelector('#chat-list .chat-row');
  await page.click('#chat-list .chat-row');
  await eventually(() => inPage(page, 'return S.view;'), 'channel');
  await page.waitForSelector('#composer:not([hidden])');
  await eventually(() => page.isVisible('#bottom-nav'), false);
  await page.click('#back');
  await eventually(() => inPage(page, "return S.clients.get('a').activeKey;"), null);

  const talker = await person('talker2');
  talker.send('JOIN #narrow', 'PRIVMSG #narrow :while you were away');
  await waitState(page, "S.clients.get('a').state.buffers.get('#narrow').unread === 1");
  // Hidden and shown again with the Chats list still on screen: still unread.
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await eventually(() => inPage(page, "return S.clients.get('a').state.buffers.get('#narrow').unread;"), 1);
  await page.waitForSelector('#chat-list .chat-row .badge');
  await eventually(() => page.textContent('#chat-list .chat-preview'), (text) => /talker2: while you were away/.test(text ?? ''));

  await page.setViewportSize(WIDE);
  await waitState(page, "S.view === 'desktop' && !S.narrow");
  await page.waitForSelector('#sidebar', { state: 'visible' });
  await eventually(() => inPage(page, "return S.clients.get('a').activeKey;"), '#narrow');
  await page.setViewportSize(NARROW);
  await waitState(page, "S.view === 'channel'");
  await page.waitForSelector('#conversation', { state: 'visible' });
  talker.close();
  await context.close();
});

test('narrow window: the Chats list keeps the keyboard on its row while messages arrive and rows move', async () => {
  const n = net({ id: 'q', autojoin: ['#first', '#second'] });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [n] }, size: NARROW });
  await waitState(page, "S.clients.get('q')?.state.buffers.get('#second')?.joined && S.view === 'chats'");
  const talker = await person('mover1');
  talker.send('JOIN #first', 'JOIN #second', 'PRIVMSG #first :one');
  await page.waitForSelector('#chat-list .chat-row[data-key="#first"] .badge');
  await page.focus('#chat-list .chat-row[data-key="#first"]');
  // A message elsewhere moves the other row above it; one in its own conversation changes the row itself.
  talker.send('PRIVMSG #second :two');
  await page.waitForFunction(() => document.querySelector('#chat-list .chat-row')?.getAttribute('data-key') === '#second');
  await eventually(() => page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement).dataset.key), '#first');
  talker.send('PRIVMSG #first :three');
  await page.waitForFunction(() => document.querySelector('#chat-list .chat-row')?.getAttribute('data-key') === '#first');
  await page.waitForSelector('#chat-list .chat-row[data-key="#first"] .badge > [aria-hidden="true"]:text-is("2")');
  await eventually(() => page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement).dataset.key), '#first');
  await page.keyboard.press('Enter');
  await waitState(page, "S.view === 'channel' && S.active?.key === '#first'");
  talker.close();
  await context.close();
});

test('keyed rows: unchanged rows keep their elements, changed ones are drawn anew, a key given twice shows both rows', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [] } });
  const result = await page.evaluate(async () => {
    const { drawKeyed, el } = await import('/assets/js/ui/dom.js');
    const list = el('div');
    document.body.append(list);
    const rows = (/** @type {[string, string][]} */ pairs) => pairs.map(([key, text]) => ({ key, signature: text, draw: () => el('p', {}, text) }));
    drawKeyed(list, rows([['a', 'A'], ['b', 'B'], ['c', 'C']]));
    const [a, b] = [...list.children];
    drawKeyed(list, rows([['c', 'C2'], ['a', 'A'], ['b', 'B'], ['b', 'B again']]));
    const texts = [...list.children].map((x) => x.textContent);
    const kept = list.children[1] === a && list.children[2] === b;
    list.remove();
    return { texts, kept };
  });
  assert.deepEqual(result, { texts: ['C2', 'A', 'B', 'B again'], kept: true });
  await context.close();
});

test('notifications: refused by the system, then direct messages elsewhere but not in the active conversation', async () => {
  let { page, context } = await h.open({ storage: { 'wisp.app.networks': [] }, bridge: { request: 'denied' } });
  await page.click('#status-settings');
  await page.click('#notify-on');
  await page.waitForSelector('#toasts .toast.warn');
  await eventually(() => page.textContent('#toasts .toast.warn'), 'Notifications are blocked for Wisp in your system settings.');
  await eventually(() => page.isChecked('#notify-on'), false);
  await eventually(() => page.isDisabled('#notify-preview'), true);
  await eventually(async () => JSON.parse(await page.evaluate(() => localStorage.getItem('wisp.app.notify') ?? 'null')),
    { on: false, preview: false });
  await context.close();

  const n = net({ id: 'a', name: 'Alpha', autojoin: ['#here'] });
  ({ page, context } = await h.open({ storage: { 'wisp.app.networks': [n], 'wisp.app.notify': { on: true, preview: false } },
    bridge: { permission: true } }));
  await waitState(page, "S.active?.key === '#here'");
  const friend = await person('friend3');
  friend.send(`PRIVMSG ${n.nick} :psst`);
  await waitState(page, "S.clients.get('a').state.buffers.has('friend3')");
  await page.waitForFunction(() => /** @type {any} */ (window).__host.calls.some((c) => c.command === 'notify.show'));
  let shown = (await calls(page)).filter((c) => c.command === 'notify.show').map((c) => c.args);
  assert.deepEqual(shown, [{ title: 'Wisp · Alpha', body: 'New direct message from friend3' }]);

  await page.click('#network-list .conv[data-key="friend3"]');
  friend.send(`PRIVMSG ${n.nick} :in view`);
  // Whether to notify is decided as the message is taken in, so by the time it is in the conversation.
  await waitState(page, "S.clients.get('a').state.buffers.get('friend3').messages.length === 2");
  assert.equal((await calls(page)).filter((c) => c.command === 'notify.show').length, 1);

  // Previews on: the body is cut to 200 characters.
  await page.click('#status-settings');
  await page.click('#notify-preview');
  await page.keyboard.press('Escape');
  await page.click('#network-list .conv[data-key="#here"]');
  friend.send(`PRIVMSG ${n.nick} :${'x'.repeat(300)}`);
  await page.waitForFunction(() => /** @type {any} */ (window).__host.calls.filter((c) => c.command === 'notify.show').length === 2);
  shown = (await calls(page)).filter((c) => c.command === 'notify.show').map((c) => c.args);
  assert.equal(shown[1].body.length, 200);
  assert.ok(shown[1].body.startsWith('friend3: xxx'));
  friend.close();
  await context.close();
});

test('timeLabel: today the clock, yesterday the word, older the day and month', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [] } });
  const labels = await page.evaluate(async () => {
    const { timeLabel } = await import('/app/phone.js');
    const now = new Date();
    const at = (days, h, m) => new Date(now.getFullYear(), now.getMonth(), now.getDate() - days, h, m).toISOString();
    return [timeLabel(at(0, 9, 5)), timeLabel(at(1, 23, 59)), timeLabel(at(2, 12, 0)), timeLabel(''), timeLabel('nonsense')];
  });
  assert.equal(labels[0], '09:05');
  assert.equal(labels[1], 'Yesterday');
  assert.match(labels[2], /^(\d{1,2} [A-Za-z]{3}|[A-Za-z]{3} \d{1,2})$/);
  assert.deepEqual(labels.slice(3), ['', '']);
  await context.close();
});

test('screenshots: two networks with conversations, wide and narrow', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const a = net({ id: 'a', name: 'Wisp', preset: 'wisp', autojoin: ['#lobby', '#design', '#help'] });
  const b = net({ id: 'b', name: 'Libera.Chat', preset: 'libera', tls: true, autojoin: ['#linux', '#javascript'] });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [a, b] } });
  await waitState(page, "S.clients.get('b')?.state.buffers.get('#javascript')?.joined && S.clients.get('a')?.state.buffers.get('#help')?.joined");
  const mia = await person('mia');
  const theo = await person('theo');
  mia.send('JOIN #lobby', 'TOPIC #lobby :Welcome to Wisp! Be kind, stay curious.');
  theo.send('JOIN #lobby', 'JOIN #design');
  await waitState(page, "S.clients.get('a').state.buffers.get('#lobby').members.size === 3");
  mia.send('PRIVMSG #lobby :Morning everyone! Anyone tried the new desktop app yet?');
  theo.send('PRIVMSG #lobby :Yes, it feels really snappy. The dark theme is lovely.');
  mia.send(`PRIVMSG #lobby :${a.nick}, how do you like it so far?`);
  theo.send('PRIVMSG #design :New icon sketches are up, feedback welcome.');
  mia.send(`PRIVMSG ${a.nick} :Lunch later?`);
  await waitState(page, "S.clients.get('a').state.buffers.get('mia')?.messages.length === 1");
  await page.click('#network-list .conv[data-key="#lobby"]');
  await inPage(page, "S.clients.get('a').sendMessage('#lobby', 'Loving it, especially the network list.');");
  await page.waitForSelector('#messages li.confirmed .text:text-is("Loving it, especially the network list.")');
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'desktop-wide.png', animations: 'disabled' });

  await page.setViewportSize(NARROW);
  await page.click('#back').catch(() => {});
  await inPage(page, "(await import('/app/navigation.js')).setView('chats');");
  await page.waitForSelector('#chat-list .chat-row');
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'desktop-narrow-chats.png', animations: 'disabled' });
  await page.click('#chat-list .chat-row[data-key="#lobby"]');
  await waitState(page, "S.view === 'channel' && S.active?.key === '#lobby'");
  await page.waitForSelector('#composer:not([hidden])');
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'desktop-narrow-channel.png', animations: 'disabled' });
  await page.click('#back');
  await page.click('#bottom-nav [data-view="networks"]');
  await page.waitForSelector('#net-list .net-row');
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'desktop-narrow-networks.png', animations: 'disabled' });
  mia.close();
  theo.close();
  await context.close();
});
