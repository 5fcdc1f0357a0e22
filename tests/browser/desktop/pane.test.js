// The conversation pane against the scripted network server: header and members column, message rows and their
// delivery styles, the row cache, the scrolling rule, system texts, room errors, and screenshots.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { NARROW, startHarness, net, waitState, personOn } from './support.js';
import { eventually } from '../../support/wait.js';

const SHOTS = fileURLToPath(new URL('../../../build/screenshots/', import.meta.url));

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  h = await startHarness();
  mkdirSync(SHOTS, { recursive: true });
});
test.after(() => h.close());

/** Another person on the scripted network. @param {string} nick */
function person(nick) {
  return personOn(h, nick);
}

/** @param {import('playwright-core').Page} page @param {string} body */
const inPage = (page, body) => page.evaluate(`(async () => { const S = window.wispApp; ${body} })()`);

/** @param {import('playwright-core').Page} page @returns {Promise<string[]>} the texts of the message rows */
const rows = (page) => page.locator('#messages li.msg').evaluateAll((list) => list.map((li) => li.textContent ?? ''));

/**
 * Opens the interface with one network in the given rooms, the first of them active.
 * @param {string[]} rooms
 * @param {Parameters<typeof h.open>[0]} [opts]
 */
async function openIn(rooms, opts = {}) {
  const n = net({ id: 'a', name: 'Testnet', autojoin: rooms });
  const opened = await h.open({ storage: { 'wisp.app.networks': [n] }, ...opts });
  await waitState(opened.page, `${JSON.stringify(rooms.map((r) => r.toLowerCase()))}
    .every((k) => S.clients.get('a')?.state.buffers.get(k)?.joined) && S.active?.key === '${rooms[0].toLowerCase()}'`);
  return { ...opened, n };
}

test('channel header, members column (groups, sort, filter, clicks) and the members switch', async () => {
  const { page, context, n } = await openIn(['##pane']);
  await eventually(() => page.textContent('#conv-name'), '# #pane');
  await eventually(() => page.textContent('#conv-name .mark'), '# ');
  await eventually(() => page.textContent('#conv-sub'), 'No topic');
  await eventually(() => page.isVisible('#pin'), false);

  const people = [await person('bravo'), await person('Alpha'), await person('charlie'), await person('delta')];
  for (const p of people) p.send('JOIN ##pane');
  await waitState(page, "S.clients.get('a').state.buffers.get('##pane').members.size === 5");
  await inPage(page, `const c = S.clients.get('a'); c.send('MODE', ['##pane', '+ov', 'bravo', 'bravo']);
    c.send('MODE', ['##pane', '+v', 'charlie']);`);
  await waitState(page, "S.clients.get('a').state.buffers.get('##pane').members.get('charlie')?.prefix === '+'");
  // A half-operator and a signed-in, away member, as another network would report them.
  await inPage(page, `const b = S.clients.get('a').state.buffers.get('##pane');
    b.members.get('delta').prefix = '%'; Object.assign(b.members.get('alpha'), { away: true, account: 'alpha_acc' });
    (await import('/app/schedule.js')).schedule();`);
  await page.waitForSelector('#member-groups .member.away');

  await eventually(() => page.$$eval('#member-groups .member-group', (list) => list.map((g) => ({
    title: g.querySelector('h3')?.textContent, nicks: [...g.querySelectorAll('.member-nick')].map((x) => x.textContent),
  }))), [
    { title: 'Operators — 2', nicks: ['bravo', n.nick] },
    { title: 'Online — 3', nicks: ['Alpha', 'charlie', 'delta'] },
  ]);
  await eventually(() => page.textContent('#members-title'), 'Members — 5');
  await eventually(() => page.textContent('#member-count'), '5');
  const alpha = page.locator('.member[data-nick="Alpha"]');
  await eventually(() => alpha.getAttribute('title'), 'Signed in as alpha_acc');
  await eventually(() => alpha.locator('.member-check').textContent(), '✓');
  await eventually(() => alpha.evaluate((e) => getComputedStyle(e).opacity), '0.55');
  await eventually(() => page.locator('.member[data-nick="bravo"] .member-dot').evaluate((e) => getComputedStyle(e).backgroundColor), await page.evaluate(async () => { const d = document.createElement('i'); d.style.color = (await import('/assets/js/ui/nick-color.js')).nickColor('BRAVO'); document.body.append(d); const c = getComputedStyle(d).color; d.remove(); return c; }));

  // The filter: at once, case-insensitive, the full count kept in the title; nobody matching leaves no group.
  await page.fill('#member-search', '  ALP ');
  await eventually(() => page.locator('#member-groups .member-nick').allTextContents(), ['Alpha']);
  await page.fill('#member-search', 'zzz');
  await eventually(() => page.locator('#member-groups > *').count(), 0);
  await eventually(() => page.textContent('#members-title'), 'Members — 5');
  await page.fill('#member-search', '');

  // Someone joining or leaving redraws neither the other rows nor the row the keyboard is on.
  await page.focus('.member[data-nick="charlie"]');
  await page.evaluate(() => { /** @type {any} */ (document.activeElement).wispMark = 'charlie'; });
  const echo = await person('echo');
  echo.send('JOIN ##pane');
  await page.waitForSelector('.member[data-nick="echo"]');
  people[3].send('PART ##pane');
  await page.waitForSelector('.member[data-nick="delta"]', { state: 'detached' });
  await eventually(() => page.evaluate(() => /** @type {any} */ (document.activeElement).wispMark), 'charlie');
  await eventually(() => page.locator('#member-groups .member-group').evaluateAll((list) => list.map((g) => g.firstElementChild?.textContent)), ['Operators — 2', 'Online — 3']);
  echo.close();

  // The topic: sub-line, pin, unfolding with line breaks kept, folded again by activation.
  people[0].send('TOPIC ##pane :\x02Bold\x02 words for everyone');
  await page.waitForSelector('#pin:not([hidden])');
  await eventually(() => page.textContent('#conv-sub'), 'Bold words for everyone');
  await page.click('#pin');
  await page.waitForSelector('#topic-full:not([hidden])');
  await eventually(() => page.textContent('#topic-full'), 'Bold words for everyone');

  // The members switch hides the column for every channel until pressed again.
  await page.click('#members-toggle');
  await page.waitForSelector('#members-toggle[aria-pressed="false"]');
  await eventually(() => page.isVisible('#members'), false);
  await eventually(() => page.$eval('#layout', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length), 2);
  await page.click('#members-toggle');
  await eventually(() => page.isVisible('#members'), true);

  // Clicking a member opens the direct conversation; clicking oneself does nothing.
  await page.fill('#member-search', 'r');
  await page.click(`.member[data-nick="${n.nick}"]`);
  await eventually(() => inPage(page, 'return S.active.key;'), '##pane');
  await page.click('.member[data-nick="charlie"]');
  await waitState(page, "S.active.key === 'charlie'");
  await eventually(() => page.textContent('#conv-name'), 'charlie');
  await eventually(() => page.textContent('#conv-sub'), 'Direct message on Testnet');
  for (const id of ['#members', '#pin', '#members-toggle']) await eventually(() => page.isVisible(id), false, id);
  await eventually(() => page.textContent('#empty'), 'This is the start of your conversation.');
  await page.click('#network-list .conv[data-key="##pane"]');
  await eventually(() => page.isVisible('#topic-full'), false, 'activation folds the topic');
  await eventually(() => page.inputValue('#member-search'), 'r', 'the filter text stays');
  await page.fill('#member-search', '');
  await page.screenshot({ path: SHOTS + 'pane-channel-members.png' });

  // The server conversation: the network's name and host, no composer.
  await page.click('#network-list .net-head .net-title');
  for (const p of people) p.close();
  await context.close();
});

test('message rows: nickname colours and clicks, actions, notices, links opened outside, chips', async () => {
  const { page, context, n } = await openIn(['#rows']);
  const bob = await person('bob');
  bob.send('JOIN #rows');
  await waitState(page, "S.clients.get('a').state.buffers.get('#rows').members.size === 2");
  bob.send(`PRIVMSG #rows :hey ${n.nick.toUpperCase()}, see https://example.org/page. And @someone too`,
    'PRIVMSG #rows :\x01ACTION waves\x01', 'NOTICE #rows :a notice', 'PRIVMSG #rows :two\nlines? no: one line');
  await waitState(page, "S.clients.get('a').state.buffers.get('#rows').messages.filter((m) => m.nick === 'bob' && !m.system).length === 4");
  await page.waitForSelector('#messages li.action');

  const first = page.locator('#messages li.msg:not(.sys)').first();
  await eventually(() => first.locator('.nick').textContent(), 'bob');
  await eventually(() => first.locator('.nick').evaluate((e) => getComputedStyle(e).color), 'rgb(134, 234, 195)', 'bob: hue 157, saturation 70 %, lightness 72 %');
  await eventually(() => first.locator('.text').textContent(), `hey @${n.nick.toUpperCase()}, see https://example.org/page. And @someone too`);
  await eventually(() => first.locator('.chip').allTextContents(), [`@${n.nick.toUpperCase()}`, '@someone']);
  const link = first.locator('a');
  await eventually(() => link.getAttribute('href'), 'https://example.org/page');
  await eventually(() => link.getAttribute('rel'), 'noopener noreferrer nofollow');
  await eventually(() => link.getAttribute('target'), '_blank');
  await eventually(() => page.locator('#messages li.action .nick').textContent(), '* bob');
  await eventually(() => page.locator('#messages li.action .text').evaluate((e) => getComputedStyle(e).fontStyle), 'italic');

  // A link goes to the system browser; the page stays where it is.
  const url = page.url();
  await link.click();
  await eventually(async () => (await page.evaluate(() => /** @type {any} */ (window).__host.calls))
    .filter((c) => c.command === 'openUrl').map((c) => c.args.url), ['https://example.org/page']);
  assert.equal(page.url(), url);
  assert.equal(context.pages().length, 1);

  // A nickname opens its direct conversation; one's own does nothing.
  await page.fill('#input', 'my own line');
  await page.press('#input', 'Enter');
  await page.waitForSelector('#messages li.confirmed');
  await page.click('#messages li.confirmed .nick');
  await eventually(() => inPage(page, 'return S.active.key;'), '#rows');
  await page.click('#messages li.action .nick');
  await waitState(page, "S.active.key === 'bob'");
  bob.close();
  await context.close();
});

test('delivery styles and the row cache: pending redrawn as confirmed, a time change keeps the row, failed in red', async () => {
  const { page, context } = await openIn(['#cache']);
  // Sent and drawn in one go, before the server's echo can arrive: the row is pending.
  const pending = await inPage(page, `
    const { sendInput } = await import('/app/composer.js');
    const { render } = await import('/app/render.js');
    document.getElementById('input').value = 'cached line';
    sendInput();
    render();
    window.__row = [...document.querySelectorAll('#messages li.msg')].at(-1);
    return [window.__row.className, getComputedStyle(window.__row.querySelector('.text')).opacity];`);
  assert.deepEqual(pending, ['msg pending', '0.6']);
  await page.waitForSelector('#messages li.confirmed');
  const after = await page.evaluate(() => {
    const row = document.querySelector('#messages li.confirmed');
    return { same: row === /** @type {any} */ (window).__row, className: row?.className,
      opacity: getComputedStyle(/** @type {Element} */ (row?.querySelector('.text'))).opacity };
  });
  assert.deepEqual(after, { same: false, className: 'msg confirmed', opacity: '1' });

  // Only the time changes: the same row, with its clock moved.
  const kept = await inPage(page, `
    const { render } = await import('/app/render.js');
    const m = S.clients.get('a').state.buffers.get('#cache').messages.find((x) => x.text === 'cached line');
    const row = document.querySelector('#messages li.confirmed');
    m.time = '2001-02-03T04:05:06.000Z';
    render();
    const now = document.querySelector('#messages li.confirmed');
    return [now === row, now.querySelector('time').getAttribute('datetime')];`);
  assert.deepEqual(kept, [true, '2001-02-03T04:05:06.000Z']);

  // Not connected: the message fails, is drawn in the danger colour, and the composer is cleared all the same.
  await inPage(page, "S.clients.get('a').disconnect('test');");
  await waitState(page, "S.clients.get('a').state.status === 'disconnected'");
  await page.fill('#input', 'into the void');
  await page.press('#input', 'Enter');
  await page.waitForSelector('#messages li.failed');
  await eventually(() => page.inputValue('#input'), '');
  await eventually(() => page.locator('#messages li.failed .text').evaluate((e) => getComputedStyle(e).color), 'rgb(255, 138, 122)');
  await eventually(() => page.getAttribute('#messages li.failed', 'title'), 'Not connected');
  await context.close();
});

test('scrolling: new messages leave a reader who scrolled up where they are; sending scrolls to the end', async () => {
  const { page, context } = await openIn(['#scroll']);
  // A row's own text: the list's whole text runs rows together ("line 6" then a time "11:52" reads "line 611:52").
  const shown = (/** @type {string} */ text) => page.waitForFunction((t) =>
    [...document.querySelectorAll('#messages .text')].some((e) => e.textContent === t), text);
  const talker = await person('talker');
  talker.send('JOIN #scroll');
  for (let i = 1; i <= 60; i++) talker.send(`PRIVMSG #scroll :line ${i}`);
  await waitState(page, "S.clients.get('a').state.buffers.get('#scroll').messages.filter((m) => m.nick === 'talker' && !m.system).length === 60");
  await shown('line 60');
  const gap = () => page.$eval('.message-scroller', (s) => s.scrollHeight - s.scrollTop - s.clientHeight);
  await eventually(gap, (g) => g < 1, 'the gap below the end while following');

  // Within 80 px of the end still counts as following.
  await page.$eval('.message-scroller', (s) => { s.scrollTop -= 40; });
  talker.send('PRIVMSG #scroll :line 61');
  await shown('line 61');
  await eventually(gap, (g) => g < 1, 'the gap below the end');

  await page.$eval('.message-scroller', (s) => { s.scrollTop -= 300; });
  const top = await page.$eval('.message-scroller', (s) => s.scrollTop);
  talker.send('PRIVMSG #scroll :line 62', 'PRIVMSG #scroll :line 63');
  await shown('line 63');
  await eventually(() => page.$eval('.message-scroller', (s) => s.scrollTop), top);

  await page.fill('#input', 'back to the end');
  await page.press('#input', 'Enter');
  await page.waitForFunction(() => { const s = /** @type {HTMLElement} */ (document.querySelector('.message-scroller'));
    return s.scrollHeight - s.scrollTop - s.clientHeight < 1; });
  talker.close();
  await context.close();
});

test('a long conversation: opened at its end, following the end, rows in order through history, redraws and drops', async () => {
  const { page, context } = await openIn(['#long', '#other']);
  const gap = () => page.$eval('.message-scroller', (s) => s.scrollHeight - s.scrollTop - s.clientHeight);
  const frames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  /** The rows' times against the buffer's, and the blocks holding them. */
  const shape = () => inPage(page, `
    const b = S.clients.get('a').state.buffers.get('#long');
    const list = document.getElementById('messages');
    const rows = [...list.querySelectorAll('li.msg')].map((li) => li.querySelector('time')?.getAttribute('datetime'));
    const blocks = [...list.children].map((block) => [block.childElementCount, block.classList.contains('settled')]);
    return { inOrder: JSON.stringify(rows) === JSON.stringify(b.messages.map((m) => m.time)), count: rows.length, blocks };`);
  /** @param {{ blocks: [number, boolean][] }} s  no empty or oversized block; only the two newest always drawn */
  const blocksSound = (s) => s.blocks.every(([rows, settled], i) => rows > 0 && rows <= 128 && settled === (i < s.blocks.length - 2));

  // 300 messages arrive while another room is shown, every seventh long enough to wrap over several lines.
  await inPage(page, `
    const { activate } = await import('/app/navigation.js');
    const c = S.clients.get('a');
    const b = c.state.buffers.get('#long');
    activate('a', '#other');
    window.__stamp = (i) => new Date(Date.UTC(2024, 0, 1) + i * 60000).toISOString();
    for (let i = 1000; i < 1300; i++) {
      c.pushMessage(b, { id: 'L' + i, msgid: 'L' + i, time: __stamp(i), type: 'privmsg', nick: 'talker', account: null,
        text: (i % 7 ? '' : 'words that wrap '.repeat(40)) + 'line ' + i }, { count: false });
    }
    activate('a', '#long');`);
  await frames();
  await frames();
  await eventually(gap, (g) => g < 1, 'the gap below the end when opened');
  let now = await shape();
  assert.ok(now.inOrder && now.count === 300 && blocksSound(now), JSON.stringify(now));

  // A new message long enough to wrap: the view follows to below its last line.
  const talker = await person('talker');
  talker.send('JOIN #long');
  talker.send(`PRIVMSG #long :${'a newest line that wraps '.repeat(30)}`);
  await page.waitForFunction(() => document.querySelector('#messages')?.textContent?.includes('a newest line'));
  await frames();
  await eventually(gap, (g) => g < 1, 'the gap below the end after the new line');

  // Older history lands at the top; a row is drawn again in the middle; the room overflows and drops its oldest.
  await inPage(page, `
    const { render } = await import('/app/render.js');
    const c = S.clients.get('a');
    const b = c.state.buffers.get('#long');
    for (let i = 700; i < 1000; i++) {
      c.pushMessage(b, { id: 'H' + i, msgid: 'H' + i, time: __stamp(i), type: 'privmsg', nick: 'talker', account: null,
        text: 'history ' + i }, { history: true, count: false });
    }
    render();
    b.messages[400].text = 'edited in place';
    render();`);
  now = await shape();
  assert.ok(now.inOrder && now.count === 602 && blocksSound(now), JSON.stringify(now));
  await eventually(() => page.locator('#messages li', { hasText: 'edited in place' }).count(), 1);
  await inPage(page, `
    const { render } = await import('/app/render.js');
    const c = S.clients.get('a');
    const b = c.state.buffers.get('#long');
    for (let i = 2000; i < 3450; i++) {
      c.pushMessage(b, { id: 'N' + i, msgid: 'N' + i, time: __stamp(i), type: 'privmsg', nick: 'talker', account: null,
        text: 'new ' + i }, { count: false });
      if (i % 100 === 0) render();
    }
    render();`);
  now = await shape();
  assert.ok(now.inOrder && now.count === 2000 && blocksSound(now), JSON.stringify(now.blocks));

  // The blocks are passed over: the newest row is read inside the log.
  const cdp = await context.newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#messages' });
  const { nodes } = await cdp.send('Accessibility.queryAXTree', { nodeId, accessibleName: 'new 3449', role: 'StaticText' });
  assert.equal(nodes.length, 1);
  talker.close();
  await context.close();
});

test('system texts, the empty hint beside them, and room errors', async () => {
  const boss = await person('boss');
  boss.send('JOIN #sys');
  await boss.expect('366');
  const { page, context, n } = await openIn(['#sys']);
  const guest = await person('guest');
  guest.send('JOIN #sys');
  await waitState(page, "S.clients.get('a').state.buffers.get('#sys').members.size === 3");
  guest.send('PART #sys :bye');
  await waitState(page, "S.clients.get('a').state.buffers.get('#sys').members.size === 2");
  await page.waitForFunction(() => document.querySelector('#messages')?.textContent?.includes('guest left'));
  await eventually(() => page.isVisible('#empty'), true);
  await eventually(() => page.textContent('#empty'), 'No messages here yet. Say hi! 👋');

  guest.send('JOIN #sys');
  await waitState(page, "S.clients.get('a').state.buffers.get('#sys').members.size === 3");
  boss.send('KICK #sys guest :', 'MODE #sys +v ' + n.nick, 'TOPIC #sys :new \x0304topic');
  const quitter = await person('quitter');
  quitter.send('JOIN #sys');
  await waitState(page, "S.clients.get('a').state.buffers.get('#sys').members.has('quitter')");
  quitter.send('NICK leaver');
  quitter.send('QUIT :gone fishing');
  await page.waitForFunction(() => document.querySelector('#messages')?.textContent?.includes('leaver quit'));
  // Sorted: the server stamps some of these lines and not others, so their order may differ by a millisecond.
  const texts = (await rows(page)).map((r) => r.replace(/^\d\d:\d\d/, ''));
  assert.deepEqual(texts.slice(-8).sort(), [
    'guest left (bye)',
    'guest joined',
    'guest was removed by boss',
    `boss set mode +v ${n.nick}`,
    'boss set the topic: new topic',
    'quitter joined',
    'quitter is now leaver',
    'leaver quit (Quit: gone fishing)',
  ].sort());
  await eventually(() => page.$$eval('#messages li.msg', (list) => list.filter((li) => !li.classList.contains('sys')).length), 0,
    'rows that are not system texts');
  const rowStyle = await page.locator('#messages li.sys').first().evaluate((e) => ({
    size: getComputedStyle(e).fontSize, span: getComputedStyle(/** @type {Element} */ (e.querySelector('.text'))).gridColumn }));
  assert.deepEqual(rowStyle, { size: '13.6px', span: '2 / 4' });

  // Removed from the room: the reason is shown in the pane as an alert.
  boss.send(`KICK #sys ${n.nick} :enough`);
  await page.waitForSelector('#conv-error:not([hidden])');
  await eventually(() => page.textContent('#conv-error'), 'You were removed from this room by boss. (enough)');
  await eventually(() => page.getAttribute('#conv-error', 'role'), 'alert');

  // A refused join: the room's error is shown once it is opened.
  boss.send('JOIN #closed', 'MODE #closed +i');
  await boss.expect('MODE', '#closed');
  await page.fill('#input', '/join #closed');
  await page.press('#input', 'Enter');
  await waitState(page, "S.clients.get('a').state.buffers.get('#closed')?.error");
  await page.click('#network-list .conv[data-key="#closed"]');
  await page.waitForFunction(() => document.getElementById('conv-error')?.textContent === '#closed is private. You need an invitation to join.');
  await page.screenshot({ path: SHOTS + 'pane-room-error.png' });
  guest.close();
  boss.close();
  quitter.close();
  await context.close();
});

test('screenshots: a lively room in the wide window with a menu open, and the narrow window', async () => {
  const { page, context, n } = await openIn(['#wisp-lounge']);
  const people = await Promise.all(['alice', 'nightowl', 'Marco', 'sunny'].map(person));
  for (const p of people) p.send('JOIN #wisp-lounge');
  await waitState(page, "S.clients.get('a').state.buffers.get('#wisp-lounge').members.size === 5");
  const [alice, owl, marco, sunny] = people;
  await inPage(page, "S.clients.get('a').setTopic('#wisp-lounge', 'Friendly chat about Wisp · be kind · release notes at https://example.org/notes');");
  alice.send('PRIVMSG #wisp-lounge :morning all ☕');
  owl.send('PRIVMSG #wisp-lounge :still up from last night 🌙');
  marco.send(`PRIVMSG #wisp-lounge :${n.nick}: did you try the new build? https://example.org/build/42.`);
  sunny.send('PRIVMSG #wisp-lounge :\x01ACTION waves at everyone\x01');
  alice.send('PRIVMSG #wisp-lounge :@Marco it starts in under a second here');
  await page.waitForFunction(() => document.querySelectorAll('#messages li.msg:not(.sys)').length >= 5);
  await page.fill('#input', 'Yes! Works great');
  await page.press('#input', 'Enter');
  await page.waitForSelector('#messages li.confirmed');
  await page.click('#pin');
  await page.screenshot({ path: SHOTS + 'pane-wide.png' });
  await page.click('#conv-menu-btn');
  await page.screenshot({ path: SHOTS + 'pane-conv-menu.png' });
  await page.click('#emoji-btn');
  await page.screenshot({ path: SHOTS + 'pane-emoji.png' });
  await page.click('#plus');
  await page.screenshot({ path: SHOTS + 'pane-plus-menu.png' });
  await context.close();

  const narrow = await h.open({ storage: { 'wisp.app.networks': [net({ id: 'a', name: 'Testnet', autojoin: ['#wisp-lounge'] })] },
    size: NARROW });
  await waitState(narrow.page, "S.clients.get('a')?.state.buffers.get('#wisp-lounge')?.joined");
  await narrow.page.click('#chat-list .chat-row');
  await narrow.page.waitForSelector('#topic-row:not([hidden])');
  await eventually(() => narrow.page.textContent('#conv-sub'), 'Testnet • 5 online');
  alice.send('PRIVMSG #wisp-lounge :the phone view, too 📱', `PRIVMSG #wisp-lounge :${'a long line that wraps '.repeat(6)}`);
  await narrow.page.waitForSelector('#messages li.msg:not(.sys)');
  const timeWidth = await narrow.page.$eval('#messages li.msg', (e) => parseFloat(getComputedStyle(e).gridTemplateColumns));
  assert.ok(Math.abs(timeWidth - 2.9 * 16) < 0.1, `time column ${timeWidth}px`);
  await narrow.page.screenshot({ path: SHOTS + 'pane-narrow.png' });
  await narrow.page.click('#topic-row');
  await narrow.page.waitForSelector('#topic-full:not([hidden])');
  for (const p of people) p.close();
  await narrow.context.close();
});
