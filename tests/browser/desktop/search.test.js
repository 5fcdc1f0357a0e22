// The Ctrl+K search against the scripted network server: conversations, public rooms from real LIST answers and
// their two-minute cache, the offer of a new room, messages, the keyboard, joining from the results (also a refused
// join), and what a screen reader is told.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { NARROW, startHarness, net, waitState, personOn } from './support.js';
import { eventually, framesDrawn, until } from '../../support/wait.js';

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

/** A person who opens rooms and sets their topics; the rooms stay while the person is in them. @param {string} nick @param {[string, string?][]} rooms */
async function roomKeeper(nick, rooms) {
  const raw = await person(nick);
  for (const [room, topic] of rooms) {
    raw.send(`JOIN ${room}`);
    if (topic) raw.send(`TOPIC ${room} :${topic}`);
  }
  const last = rooms[rooms.length - 1][0];
  await raw.next((l) => l.command === '366' && l.params[1]?.toLowerCase() === last.toLowerCase());
  return raw;
}

/** @param {import('playwright-core').Page} page @param {string} text */
async function search(page, text) {
  await page.fill('#search-input', text);
}

/** @param {import('playwright-core').Page} page @returns {Promise<{ title: string, sub: string, hint: boolean, selected: boolean }[]>} */
function rows(page) {
  return page.$$eval('#search-results [role="option"]', (nodes) => nodes.map((n) => ({
    title: (n.querySelector('.result-title') ?? n).textContent ?? '',
    sub: n.querySelector('small')?.textContent ?? '',
    hint: n.getAttribute('aria-disabled') === 'true',
    selected: n.getAttribute('aria-selected') === 'true',
  })));
}

/** @param {import('playwright-core').Page} page @returns {Promise<string[]>} the LIST requests sent so far, per connection id */
async function listRequests(page) {
  const calls = await page.evaluate(() => /** @type {any[]} */ (/** @type {any} */ (window).__host.calls));
  return calls.filter((c) => c.command === 'irc_send' && c.args.line === 'LIST').map((c) => String(c.args.id));
}

/** @param {import('playwright-core').Page} page @param {string} body */
const inPage = (page, body) => page.evaluate(`(async () => { const S = window.wispApp; ${body} })()`);

/** Waits until every connected network's room list has arrived. @param {import('playwright-core').Page} page */
async function listsArrived(page) {
  await page.evaluate(async () => { /** @type {any} */ (window).__search = await import('/app/search.js'); });
  await page.waitForFunction(() => {
    const { roomLists } = /** @type {any} */ (window).__search;
    return roomLists.size > 0 && [...roomLists.values()].every((e) => e.rooms !== null);
  });
}

test('"#" lists the channel conversations, then the public rooms not joined (as text), no offer and no messages; choosing a room joins it', async () => {
  const keeper = await roomKeeper('keeper1', [
    ['#s1-public', '\x02Bold\x02 plans <img src=x onerror="window.__pwned=1">'],
    ['#s1-solo'],
    ['#s1-home'],
  ]);
  const friend = await person('friend1');
  friend.send('JOIN #s1-public');
  await friend.next((l) => l.command === '366');
  const n = net({ id: 'a', name: 'Alpha', autojoin: ['#s1-home'] });
  const { page, context, errors } = await h.open({ storage: { 'wisp.app.networks': [n] } });
  await waitState(page, "S.clients.get('a')?.state.buffers.get('#s1-home')?.joined");
  keeper.send(`PRIVMSG #s1-home :#s1 is where it happens`);
  await waitState(page, "S.clients.get('a').state.buffers.get('#s1-home').messages.some((m) => m.nick === 'keeper1')");

  await page.keyboard.press('Control+K');
  await search(page, '#');
  await listsArrived(page);
  await eventually(async () => (await rows(page)).filter((r) => r.title.includes('#s1-')).map((r) => [r.title, r.sub]), [
    ['#s1-home', 'Alpha'],
    ['Join #s1-public', 'Alpha · 2 people · Bold plans <img src=x onerror="window.__pwned=1">'],
    ['Join #s1-solo', 'Alpha · 1 person'],
  ]);
  const all = await rows(page);
  assert.ok(!all.some((r) => r.title === 'Join #'), 'no offer of a room called "#"');
  assert.ok(!all.some((r) => r.title.startsWith('keeper1:')), 'no message results for one character');
  await eventually(() => page.locator('#search-results img').count(), 0);
  await eventually(() => page.evaluate(() => /** @type {any} */ (window).__pwned), undefined);

  // Choosing the public room: it is joined and shown at once, and the composer takes the keyboard.
  await page.click('#search-results [role="option"]:has-text("Join #s1-public")');
  await eventually(() => page.isVisible('#search-overlay'), false);
  await eventually(() => inPage(page, 'return S.active;'), { net: 'a', key: '#s1-public' });
  await waitState(page, "S.clients.get('a').state.buffers.get('#s1-public')?.joined");
  await page.waitForFunction(() => document.getElementById('conv-name')?.textContent?.includes('s1-public'));
  await page.waitForFunction(() => document.activeElement?.id === 'input');
  assert.deepEqual(errors, []);
  keeper.close();
  friend.close();
  await context.close();
});

test('one character searches conversations and rooms, two also messages; a listed room gives no offer, an unknown one an offer per connected network', async () => {
  const keeper = await roomKeeper('keeper2', [['#s2-listed', 'Listed room']]);
  const a = net({ id: 'a', name: 'Alpha', autojoin: ['#s2-talk'] });
  const b = net({ id: 'b', name: 'Beta' });
  const c = net({ id: 'c', name: 'Gamma', autojoin: ['#s2-gone'] });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [a, b, c] } });
  await waitState(page, "S.clients.get('a')?.state.buffers.get('#s2-talk')?.joined && S.clients.get('b')?.state.status === 'connected' && S.clients.get('c')?.state.buffers.get('#s2-gone')?.joined");
  // Gamma goes offline: its conversations stay searchable from memory, but it offers no rooms.
  await inPage(page, "(await import('/app/connections.js')).disconnectNetwork(S.networks[2]);");
  await waitState(page, "S.clients.get('c').state.status === 'disconnected'");
  keeper.send('JOIN #s2-talk');
  await keeper.next((l) => l.command === '366');
  keeper.send('PRIVMSG #s2-talk :the quarterly numbers');
  await waitState(page, "S.clients.get('a').state.buffers.get('#s2-talk').messages.some((m) => m.text === 'the quarterly numbers')");

  await page.keyboard.press('Control+k');
  await search(page, 'q');
  await listsArrived(page);
  assert.ok(!(await rows(page)).some((r) => r.title.startsWith('keeper2:')));
  await search(page, 'qu');
  const message = await until(async () => (await rows(page)).find((r) => r.title === 'keeper2: the quarterly numbers'),
    'two characters finding the message');
  assert.match(message.sub, /^#s2-talk · Alpha · \d\d:\d\d$/);

  await search(page, '#S2-Listed');
  await eventually(async () => (await rows(page)).map((r) => [r.title, r.sub]), [
    ['Join #s2-listed', 'Alpha · 1 person · Listed room'],
    ['Join #s2-listed', 'Beta · 1 person · Listed room'],
  ]);
  await search(page, 's2-new');
  await eventually(async () => (await rows(page)).map((r) => [r.title, r.sub]), [
    ['Join #s2-new', "Alpha · not in the public list: starts a new room if it doesn't exist yet"],
    ['Join #s2-new', "Beta · not in the public list: starts a new room if it doesn't exist yet"],
  ]);
  // The offered name: "#" and at most 49 more characters, no blank.
  const offers = async () => (await rows(page)).filter((r) => r.sub.includes('not in the public list')).map((r) => r.sub.split(' · ')[0]);
  await search(page, '#' + 'n'.repeat(49));
  await eventually(() => offers(), ['Alpha', 'Beta']);
  await search(page, '#' + 'n'.repeat(50));
  await eventually(() => offers(), []);
  await search(page, 's2 new');
  await eventually(() => offers(), []);

  // The match is marked where it was looked for: in the room's name, not in the word "Join".
  await search(page, 'in');
  await eventually(() => page.$$eval('#search-results [role="option"] .result-title', (titles) => titles.map((title) =>
    [...title.querySelectorAll('mark')].map((m) => `${m.previousSibling?.textContent}[${m.textContent}]`).join(' '))),
  ['Join #[in]', 'Join #[in]']);
  await search(page, 's2-gone');
  await eventually(async () => (await rows(page)).map((r) => [r.title, r.sub]).slice(0, 1), [['#s2-gone', 'Gamma']]);

  // The offer joins the lower-cased name on its own network.
  await search(page, '#S2-Fresh');
  await page.click('#search-results [role="option"]:has-text("Beta")');
  await eventually(() => inPage(page, 'return S.active;'), { net: 'b', key: '#s2-fresh' });
  await waitState(page, "S.clients.get('b').state.buffers.get('#s2-fresh')?.joined");
  keeper.close();
  await context.close();
});

test('room lists are asked for once per network within two minutes; an aged list is asked again with the loading hint', async () => {
  const keeper = await roomKeeper('keeper3', [['#s3-cached']]);
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Alpha' })] } });
  await waitState(page, "S.clients.get('a')?.state.status === 'connected'");
  // The empty search asks nobody.
  await page.keyboard.press('Control+K');
  await eventually(() => listRequests(page), []);
  // The first character asks; the hint shows in the same moment, before any answer can arrive.
  const first = await page.evaluate(() => {
    const field = /** @type {HTMLInputElement} */ (document.getElementById('search-input'));
    field.value = 's';
    field.dispatchEvent(new Event('input'));
    return document.getElementById('search-results')?.textContent;
  });
  assert.match(first ?? '', /Loading the rooms on Alpha…/);
  await listsArrived(page);
  await until(async () => (await rows(page)).some((r) => r.title === 'Join #s3-cached'), 'the listed room offered');
  await eventually(async () => (await rows(page)).filter((r) => r.hint), [], 'the hint to go when the list arrives');
  for (const text of ['s3', 's3-c', '#']) await search(page, text);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+K');
  await search(page, 'cached');
  await eventually(async () => (await listRequests(page)).length, 1);

  // Two minutes later the next search asks again, and shows the hint until the answer is in.
  keeper.send('JOIN #s3-later');
  await keeper.next((l) => l.command === '366');
  const again = await page.evaluate(async () => {
    const { roomLists } = await import('/app/search.js');
    for (const entry of roomLists.values()) entry.at -= 120001;
    const field = /** @type {HTMLInputElement} */ (document.getElementById('search-input'));
    field.value = 's3-';
    field.dispatchEvent(new Event('input'));
    return document.getElementById('search-results')?.textContent;
  });
  assert.match(again ?? '', /Loading the rooms on Alpha…/);
  await listsArrived(page);
  await eventually(async () => (await listRequests(page)).length, 2);
  await eventually(async () => (await rows(page)).map((r) => r.title).filter((t) => t.startsWith('Join #s3-')),
    ['Join #s3-cached', 'Join #s3-later', 'Join #s3-']);
  keeper.close();
  await context.close();
});

test('60 matches show 40 rows; the arrows stop at the 40th and the first; an empty answer keeps the first position', async () => {
  const names = Array.from({ length: 60 }, (_, i) => `#s4-room${String(i + 1).padStart(2, '0')}`);
  const keeper = await roomKeeper('keeper4', names.map((name) => [name]));
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Alpha' })] } });
  await waitState(page, "S.clients.get('a')?.state.status === 'connected'");
  await page.keyboard.press('Control+K');
  await search(page, 's4-room');
  await listsArrived(page);
  const shown = await eventually(() => rows(page), (list) => list.length === 40 && !list.some((r) => r.hint));
  assert.deepEqual(shown.map((r) => r.title), names.slice(0, 40).map((name) => `Join ${name}`));
  assert.equal(shown.findIndex((r) => r.selected), 0);

  for (let i = 0; i < 45; i += 1) await page.keyboard.press('ArrowDown');
  await eventually(async () => (await rows(page)).findIndex((r) => r.selected), 39);
  // The field points the screen reader at the highlighted row, and the row is scrolled into view.
  await eventually(() => page.evaluate(() => {
    const id = document.getElementById('search-input')?.getAttribute('aria-activedescendant') ?? '';
    const row = document.getElementById(id);
    const list = /** @type {HTMLElement} */ (document.getElementById('search-results'));
    const box = list.getBoundingClientRect();
    const r = row?.getBoundingClientRect();
    return { title: row?.querySelector('.result-title')?.textContent, inView: !!r && r.top >= box.top && r.bottom <= box.bottom + 1 };
  }), { title: 'Join #s4-room40', inView: true });
  for (let i = 0; i < 45; i += 1) await page.keyboard.press('ArrowUp');
  await eventually(async () => (await rows(page)).findIndex((r) => r.selected), 0);

  // The selection survives closing and opening again.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+K');
  await search(page, 's4-room');
  await eventually(async () => (await rows(page)).findIndex((r) => r.selected), 0, 'the highlight after changing the text');

  // Nothing found: the arrows keep the first position, so the first row of a later answer is highlighted.
  await search(page, 's4 none');
  await eventually(() => rows(page), [{ title: 'Nothing found.', sub: '', hint: true, selected: false }]);
  await eventually(() => page.textContent('#search-status'), 'Nothing found.');
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowDown');
  await page.evaluate(async () => {
    const m = await import('/app/search.js');
    m.roomLists.set('a', { at: Date.now(), rooms: [{ name: '#s4 none', users: 3, topic: '' }, { name: '#s4 none2', users: 1, topic: '' }] });
    m.runSearch();
  });
  await eventually(async () => (await rows(page)).map((r) => r.selected), [true, false]);
  keeper.close();
  await context.close();
});

test('keyboard and screen reader: combobox over a listbox, Enter on a hint does nothing, Enter opens, Escape gives the focus back', async () => {
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [
    net({ id: 'a', name: 'Alpha', autojoin: ['#s5-one', '#s5-two'] }),
  ] } });
  await waitState(page, "S.clients.get('a')?.state.buffers.get('#s5-two')?.joined");
  await page.click('#network-list .conv[data-key="#s5-one"]');
  await page.focus('#input');
  await page.keyboard.press('Control+K');
  await eventually(() => page.evaluate(() => {
    const field = document.getElementById('search-input');
    const box = document.querySelector('#search-overlay .search-box');
    return {
      dialog: [box?.getAttribute('role'), box?.getAttribute('aria-modal'), box?.getAttribute('aria-label')],
      field: [field?.getAttribute('role'), field?.getAttribute('aria-controls'), field?.getAttribute('aria-expanded'), field?.getAttribute('aria-label')],
      list: document.getElementById('search-results')?.getAttribute('role'),
      focused: document.activeElement?.id,
    };
  }), {
    dialog: ['dialog', 'true', 'Search (Ctrl+K)'],
    field: ['combobox', 'search-results', 'true', 'Find rooms to join, people and messages'],
    list: 'listbox',
    focused: 'search-input',
  });
  // Tab does not leave the modal search.
  await page.keyboard.press('Tab');
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'search-input');

  // A hint row is highlighted but cannot be chosen.
  await page.evaluate(async () => {
    const m = await import('/app/search.js');
    m.roomLists.set('a', { at: Date.now(), rooms: null });
  });
  await search(page, 's5-two');
  await eventually(async () => (await rows(page)).map((r) => [r.title, r.hint, r.selected]), [
    ['#s5-two', false, true], ['Loading the rooms on Alpha…', true, false],
  ]);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await eventually(() => page.isVisible('#search-overlay'), true);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await eventually(() => page.isVisible('#search-overlay'), false);
  await eventually(() => inPage(page, 'return S.active;'), { net: 'a', key: '#s5-two' });
  await page.waitForFunction(() => document.activeElement?.id === 'input');

  // Escape closes and the keyboard returns to where it was; a click on the dimmed area closes too.
  await page.keyboard.press('Control+K');
  await page.keyboard.press('Escape');
  await eventually(() => page.isVisible('#search-overlay'), false);
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'input');
  await page.click('#search-open');
  await eventually(() => page.isVisible('#search-overlay'), true);
  await page.mouse.click(20, 780);
  await eventually(() => page.isVisible('#search-overlay'), false);
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'search-open');
  await context.close();
});

test('narrow window: a public room opens at once; a refused join still shows its conversation, holding the reason', async () => {
  const keeper = await roomKeeper('keeper6', [['#s6-open', 'Come in'], ['#s6-closed', 'Members only']]);
  keeper.send('MODE #s6-closed +i');
  await keeper.next((l) => l.command === 'MODE');
  const { page, context } = await h.open({ size: NARROW, storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Alpha' })] } });
  await waitState(page, "S.clients.get('a')?.state.status === 'connected'");
  await page.click('#chats-search');
  await search(page, 's6-');
  await listsArrived(page);
  await page.click('#search-results [role="option"]:has-text("Join #s6-open")');
  await eventually(() => inPage(page, 'return [S.view, S.active];'), ['channel', { net: 'a', key: '#s6-open' }]);
  await eventually(() => page.isVisible('#conversation'), true);
  await waitState(page, "S.clients.get('a').state.buffers.get('#s6-open')?.joined");

  await page.click('#conv-search');
  await search(page, 's6-closed');
  await page.click('#search-results [role="option"]:has-text("Join #s6-closed")');
  await eventually(() => inPage(page, 'return [S.view, S.active];'), ['channel', { net: 'a', key: '#s6-closed' }]);
  await waitState(page, "S.clients.get('a').state.buffers.get('#s6-closed')?.error?.key === 'join.inviteOnly'");
  await eventually(() => inPage(page, "return S.clients.get('a').state.buffers.get('#s6-closed').joined;"), false);
  await eventually(() => page.isVisible('#conversation'), true);
  keeper.close();
  await context.close();
});

test('screenshots: the search with conversations, rooms, an offer and messages, wide and narrow', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const keeper = await roomKeeper('mia', [
    ['#design-crit', 'Weekly design critique · bring your mockups'],
    ['#design-systems', 'Tokens, components and the people who love them'],
    ['#designers', ''],
  ]);
  const theo = await person('theo');
  theo.send('JOIN #design-crit', 'JOIN #designers');
  const a = net({ id: 'a', name: 'Wisp', preset: 'wisp', autojoin: ['#design', '#lobby'] });
  const b = net({ id: 'b', name: 'Libera.Chat', preset: 'libera', autojoin: ['#webdesign'] });
  const { page, context } = await h.open({ storage: { 'wisp.app.networks': [a, b] } });
  await waitState(page, "S.clients.get('a')?.state.buffers.get('#lobby')?.joined && S.clients.get('b')?.state.buffers.get('#webdesign')?.joined");
  keeper.send('JOIN #design', 'PRIVMSG #design :New design tokens are up for review');
  await waitState(page, "S.clients.get('a').state.buffers.get('#design').messages.some((m) => m.nick === 'mia')");
  await page.keyboard.press('Control+K');
  await search(page, 'design');
  await listsArrived(page);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await eventually(async () => (await rows(page)).findIndex((r) => r.selected), 2);
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'search-wide.png', animations: 'disabled' });
  await page.setViewportSize(NARROW);
  await framesDrawn(page);
  await page.screenshot({ path: SHOTS + 'search-narrow.png', animations: 'disabled' });
  keeper.close();
  theo.close();
  await context.close();
});
