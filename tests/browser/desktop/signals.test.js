// What the window tells about itself against the scripted network server: the connection line in the pane, the
// user's own nickname, rows naming the day and whole dates for the clocks, unread badges that do not rely on colour,
// the text column at one place whatever the nickname, and a refused room without an invitation to talk there.
import test from 'node:test';
import assert from 'node:assert/strict';
import { NARROW, WIDE, startHarness, net, waitState, personOn } from './support.js';
import { eventually, until } from '../../support/wait.js';

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  h = await startHarness();
});
test.after(() => h.close());

/** @param {import('playwright-core').Page} page @param {string} body */
const inPage = (page, body) => page.evaluate(`(async () => { const S = window.wispApp; ${body} })()`);

/**
 * Opens the interface with one network in the given rooms, the first of them active.
 * @param {string[]} rooms
 * @param {Parameters<typeof h.open>[0]} [opts]
 */
async function openIn(rooms, opts = {}) {
  const n = net({ id: 'a', name: 'Testnet', autojoin: rooms });
  const opened = await h.open({ storage: { 'wisp.app.networks': [n] }, ...opts });
  await waitState(opened.page, `${JSON.stringify(rooms)}.every((k) => S.clients.get('a')?.state.buffers.get(k)?.joined)
    && S.active?.key === '${rooms[0]}'`);
  return { ...opened, n };
}

/** @param {import('playwright-core').Page} page @returns {Promise<string>} the connection line as shown */
const connectionLine = (page) => page.locator('#conv-conn').innerText();

test('a conversation on a network that is not connected says so in the pane, with the countdown, in both widths', async () => {
  const { page, context } = await openIn(['#live']);
  await eventually(() => page.isVisible('#conv-conn'), false);

  // The connection goes and the program cannot open a new one: the client waits before each new try. A few tries
  // already behind it make the wait long enough to watch the countdown move on by itself.
  await page.evaluate(() => { /** @type {any} */ (window).__host.fails.irc_connect = 'connection refused'; });
  await inPage(page, "const c = S.clients.get('a'); c.state.attempt = 4; c.dropConnection();");
  await waitState(page, "S.clients.get('a').state.status === 'reconnecting' && S.clients.get('a').state.reconnectAt > Date.now() + 5000");
  const counting = /^Not connected to Testnet\. Trying again in (\d+) s…$/;
  const first = Number((await until(async () => counting.exec(await connectionLine(page)), 'the countdown'))[1]);
  assert.ok(first >= 5 && first <= 30, `${first} s`);
  await until(async () => {
    const seconds = counting.exec(await connectionLine(page))?.[1];
    return seconds !== undefined && Number(seconds) < first;
  }, 'the countdown moving on');
  // Only the state is a live region: the seconds are not read out one by one.
  await eventually(() => page.getAttribute('#conv-conn-state', 'role'), 'status');
  await eventually(() => page.textContent('#conv-conn-state'), 'Not connected to Testnet.');

  // The narrow window has no status line: the pane's line is the only word about the connection.
  await page.setViewportSize(NARROW);
  await waitState(page, "S.narrow && S.view === 'channel'");
  await page.waitForSelector('#conv-conn', { state: 'visible' });
  await eventually(() => page.isVisible('#statusbar'), false);
  await eventually(async () => counting.test(await connectionLine(page)), true);

  // Back: the line goes. Closed by the person: no countdown, nothing to wait for.
  await page.evaluate(() => { delete /** @type {any} */ (window).__host.fails.irc_connect; });
  await inPage(page, "S.clients.get('a').reconnectNow();");
  await waitState(page, "S.clients.get('a').state.status === 'connected'");
  await page.waitForSelector('#conv-conn', { state: 'hidden' });
  await inPage(page, "S.clients.get('a').disconnect('Bye');");
  await eventually(() => connectionLine(page), 'Not connected to Testnet.');
  await page.setViewportSize(WIDE);
  await waitState(page, '!S.narrow');
  await eventually(() => connectionLine(page), 'Not connected to Testnet.');
  await context.close();
});

test('the own nickname: per network in the sidebar and the network list, and marked in the members column', async () => {
  const { page, context, n } = await openIn(['#mine']);
  const other = await personOn(h, 'someone');
  other.send('JOIN #mine');
  await waitState(page, "S.clients.get('a').state.buffers.get('#mine').members.size === 2");
  await eventually(() => page.textContent('#network-list .net[data-net="a"] .net-nick'), `You: ${n.nick}`);
  await page.waitForSelector(`.member[data-nick="someone"]`);
  await eventually(() => page.locator(`.member[data-nick="${n.nick}"] .member-you`).textContent(), 'you');
  await eventually(() => page.locator('.member[data-nick="someone"] .member-you').count(), 0);
  await eventually(() => page.getByRole('button', { name: new RegExp(`^${n.nick}\\s*you$`) }).count(), 1);

  // A new nickname is shown everywhere at once.
  const renamed = `${n.nick}_laptop`;
  await page.fill('#input', `/nick ${renamed}`);
  await page.press('#input', 'Enter');
  await waitState(page, `S.clients.get('a').state.nick === '${renamed}'`);
  await eventually(() => page.textContent('#network-list .net[data-net="a"] .net-nick'), `You: ${renamed}`);
  await eventually(() => page.locator(`.member[data-nick="${renamed}"] .member-you`).count(), 1);
  // Beside "1 channel" it is whole, not cut short by the side bar's width.
  assert.equal(await page.$eval('#network-list .net[data-net="a"] .net-nick', (e) => e.scrollWidth <= e.clientWidth), true);

  await page.setViewportSize(NARROW);
  await waitState(page, "S.narrow && S.view === 'channel'");
  await page.click('#back');
  await page.click('#bottom-nav button[data-view="networks"]');
  await eventually(() => page.textContent('#net-list .net-row[data-net="a"] small'), (text) => (text ?? '').endsWith(` · You: ${renamed}`));
  other.close();
  await context.close();
});

test('days: a row names each day, a new day at the end adds one, the oldest day leaves with its last message', async () => {
  const { page, context } = await openIn(['#days']);
  /** The list as kinds and texts: "day: …" for a day's row, the message text otherwise. */
  const shape = () => page.$$eval('#messages li', (list) => list.map((li) =>
    li.classList.contains('day') ? `day: ${li.textContent}` : li.querySelector('.text')?.textContent ?? ''));
  /** @param {number} offset days from today @returns {Promise<string>} that day as the page writes dates out */
  const dayName = (offset) => page.evaluate((d) => new Intl.DateTimeFormat('en', { dateStyle: 'full' })
    .format(new Date(Date.now() + d * 86400000)), offset);
  // Two messages of yesterday and two of today, noon local time so that no clock near midnight moves them.
  await inPage(page, `
    const c = S.clients.get('a'); const b = c.state.buffers.get('#days');
    b.messages.length = 0;
    const at = (days, minute) => { const d = new Date(); d.setDate(d.getDate() + days); d.setHours(12, minute, 0, 0); return d.toISOString(); };
    [['y1', -1, 0], ['y2', -1, 1], ['t1', 0, 0], ['t2', 0, 1]].forEach(([text, days, minute]) =>
      c.pushMessage(b, { id: text, time: at(days, minute), type: 'privmsg', nick: 'talker', account: null, text }, { count: false }));
    window.__at = at;
    (await import('/app/schedule.js')).schedule();`);
  const [yesterday, today, tomorrow] = [await dayName(-1), await dayName(0), await dayName(1)];
  await eventually(shape, [`day: ${yesterday}`, 'y1', 'y2', `day: ${today}`, 't1', 't2']);

  // The clock's whole date: a tooltip, and for a screen reader instead of the bare clock.
  const clock = await page.locator('#messages li.msg time').first().getAttribute('data-clock');
  assert.match(String(clock), /^\d\d:\d\d$/);
  await eventually(() => page.locator('#messages li.msg time').first().getAttribute('title'), `${yesterday} at ${clock}`);
  // Read once: the clock inside the date, not the bare clock beside it.
  await eventually(() => page.locator('#messages li.msg').first().ariaSnapshot(),
    (snapshot) => snapshot.includes(`${yesterday} at ${clock}`) && snapshot.split(String(clock)).length === 2);

  // A message of a new day arrives at the end.
  await inPage(page, `const c = S.clients.get('a'); c.pushMessage(c.state.buffers.get('#days'),
    { id: 'n1', time: window.__at(1, 0), type: 'privmsg', nick: 'talker', account: null, text: 'n1' }, { count: false });
    (await import('/app/schedule.js')).schedule();`);
  await eventually(shape, [`day: ${yesterday}`, 'y1', 'y2', `day: ${today}`, 't1', 't2', `day: ${tomorrow}`, 'n1']);

  // The oldest messages go as new ones come, as in a full conversation: yesterday's row stays while it has a
  // message below it.
  const dropAndAdd = (/** @type {string} */ text) => inPage(page, `const c = S.clients.get('a'); const b = c.state.buffers.get('#days');
    b.messages.shift();
    c.pushMessage(b, { id: '${text}', time: window.__at(1, 5), type: 'privmsg', nick: 'talker', account: null, text: '${text}' }, { count: false });
    (await import('/app/schedule.js')).schedule();`);
  await dropAndAdd('n2');
  await eventually(shape, [`day: ${yesterday}`, 'y2', `day: ${today}`, 't1', 't2', `day: ${tomorrow}`, 'n1', 'n2']);
  await dropAndAdd('n3');
  await eventually(shape, [`day: ${today}`, 't1', 't2', `day: ${tomorrow}`, 'n1', 'n2', 'n3']);
  await context.close();
});

test('unread badges: mentions marked by more than colour, and a screen reader hears what the number counts', async () => {
  const { page, context, n } = await openIn(['#here', '#quiet', '#loud']);
  const talker = await personOn(h, 'badger');
  talker.send('JOIN #quiet', 'JOIN #loud', 'PRIVMSG #quiet :one', 'PRIVMSG #quiet :two', `PRIVMSG #loud :${n.nick}: look`);
  await waitState(page, "S.clients.get('a').state.buffers.get('#quiet').unread === 2 && S.clients.get('a').state.buffers.get('#loud').mentions === 1");
  const badge = (/** @type {string} */ key) => page.locator(`#network-list .conv[data-key="${key}"] .badge`);
  await eventually(() => badge('#quiet').locator('[aria-hidden="true"]').textContent(), '2');
  await eventually(() => badge('#loud').locator('[aria-hidden="true"]').textContent(), '@1');
  await eventually(() => page.getByRole('button', { name: /#quiet\s*2 unread messages$/ }).count(), 1);
  await eventually(() => page.getByRole('button', { name: /#loud\s*1 unread message, including messages for you$/ }).count(), 1);

  // The same badges in the narrow window's Chats list.
  await page.setViewportSize(NARROW);
  await waitState(page, "S.narrow && S.view === 'channel'");
  await page.click('#back');
  await waitState(page, "S.view === 'chats'");
  await eventually(() => page.locator('#chat-list .chat-row[data-key="#loud"] .badge [aria-hidden="true"]').textContent(), '@1');
  await eventually(() => page.locator('#chat-list .chat-row[data-key="#quiet"] .badge .sr-only').textContent(), '2 unread messages');
  talker.close();
  await context.close();
});

test('the message text starts at one place whatever the width of the nickname, in both widths', async () => {
  const { page, context } = await openIn(['#align']);
  const people = await Promise.all(['al', 'nightowl_of_the_north', 'Marco'].map((nick) => personOn(h, nick)));
  for (const p of people) p.send('JOIN #align', 'PRIVMSG #align :hello');
  people[2].send('PRIVMSG #align :\x01ACTION waves\x01');
  await page.waitForFunction(() => document.querySelectorAll('#messages li.msg:not(.sys)').length === 4);
  const starts = () => page.$$eval('#messages li.msg:not(.sys) .text', (list) => list.map((e) => Math.round(e.getBoundingClientRect().left)));
  await eventually(async () => new Set(await starts()).size, 1, 'the text column in the wide window');
  // A nickname cut to fit keeps its whole self in the tooltip.
  await eventually(() => page.locator('#messages .nick[data-nick="nightowl_of_the_north"]').getAttribute('title'), 'nightowl_of_the_north');
  await page.setViewportSize(NARROW);
  await waitState(page, "S.narrow && S.view === 'channel'");
  await page.waitForSelector('#messages', { state: 'visible' });
  await eventually(async () => new Set(await starts()).size, 1, 'the text column in the narrow window');
  for (const p of people) p.close();
  await context.close();
});

test('a refused room shows its error without the invitation to say hi; a room without messages still has it', async () => {
  const keeper = await personOn(h, 'keeper');
  keeper.send('JOIN #shut', 'MODE #shut +i');
  await keeper.expect('MODE', '#shut');
  const { page, context } = await openIn(['#open']);
  await eventually(() => page.textContent('#empty'), 'No messages here yet. Say hi! 👋');
  await page.fill('#input', '/join #shut');
  await page.press('#input', 'Enter');
  await waitState(page, "S.clients.get('a').state.buffers.get('#shut')?.error");
  await page.click('#network-list .conv[data-key="#shut"]');
  await page.waitForFunction(() => document.getElementById('conv-error')?.textContent === '#shut is private. You need an invitation to join.');
  await eventually(() => page.isVisible('#empty'), false);
  await page.click('#network-list .conv[data-key="#open"]');
  await eventually(() => page.isVisible('#conv-error'), false);
  await eventually(() => page.textContent('#empty'), 'No messages here yet. Say hi! 👋');
  await eventually(() => page.isVisible('#empty'), true);
  keeper.close();
  await context.close();
});
