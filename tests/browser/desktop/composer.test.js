// The composer against the scripted network server: chat lines, the slash commands, leaving conversations, the
// more-options and conversation menus, the emoji picker, closing pop-ups, the growing field and drafts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, net, waitState, personOn } from './support.js';
import { eventually, until } from '../../support/wait.js';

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

/** @param {import('playwright-core').Page} page @returns {Promise<string[]>} IRC lines sent, without their tags */
const sent = async (page) => (await page.evaluate(() => /** @type {any} */ (window).__host.calls))
  .filter((c) => c.command === 'irc_send').map((c) => String(c.args.line).replace(/^@\S+ /, ''));

/** @param {import('playwright-core').Page} page @param {string} body */
const inPage = (page, body) => page.evaluate(`(async () => { const S = window.wispApp; ${body} })()`);

/**
 * Types a text into the composer and presses Enter; answers the lines sent because of it.
 * @param {import('playwright-core').Page} page
 * @param {string} text
 */
async function enter(page, text) {
  const before = (await sent(page)).length;
  await page.fill('#input', text);
  await page.press('#input', 'Enter');
  return (await sent(page)).slice(before).filter((l) => !/^(PING|PONG|MODE|CHATHISTORY|PRIVMSG ChanServ|MARKREAD)\b/.test(l));
}

/** Opens the interface with one network in the given rooms, the first of them active. @param {string[]} rooms */
async function openIn(rooms) {
  const n = net({ id: 'a', autojoin: rooms });
  const opened = await h.open({ storage: { 'wisp.app.networks': [n] } });
  await waitState(opened.page, `${JSON.stringify(rooms.map((r) => r.toLowerCase()))}
    .every((k) => S.clients.get('a')?.state.buffers.get(k)?.joined) && S.active?.key === '${rooms[0].toLowerCase()}'`);
  return { ...opened, n };
}

test('slash commands and chat lines: what is sent, what is kept, what is activated', async () => {
  const { page, context, n } = await openIn(['#cmd']);
  const field = () => page.inputValue('#input');

  // Two slashes send one; Shift+Enter breaks the line and the two lines go as two messages.
  assert.deepEqual(await enter(page, '//slash at the start'), ['PRIVMSG #cmd :/slash at the start']);
  await eventually(() => field(), '');
  await page.type('#input', 'one');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('two');
  await eventually(() => field(), 'one\ntwo');
  const before = (await sent(page)).length;
  await page.keyboard.press('Enter');
  await eventually(async () => (await sent(page)).slice(before), ['PRIVMSG #cmd one', 'PRIVMSG #cmd two']);

  // Blank text is not sent and stays.
  assert.deepEqual(await enter(page, '  \n \n '), []);
  await eventually(() => field(), '  \n \n ');

  // Join: "#" added, letter case of the command ignored, a key kept and a third word dropped; the active room stays.
  assert.deepEqual(await enter(page, '/JOIN lobby'), ['JOIN #lobby']);
  assert.deepEqual(await enter(page, '/j #a key extra'), ['JOIN #a key']);
  await eventually(() => field(), '');
  for (const text of ['/join', '/join   ', '/msg']) {
    assert.deepEqual(await enter(page, text), [], text);
    await eventually(() => field(), text, `${text} stays in the field`);
  }
  await eventually(() => page.locator('#toasts .toast').count(), 0, 'a missing argument shows no toast');
  await waitState(page, "S.clients.get('a').state.buffers.get('#lobby')?.joined");
  await eventually(() => inPage(page, 'return S.active.key;'), '#cmd');

  // Nick and topic: the whole argument as one parameter; the stored nickname is not changed.
  assert.deepEqual(await enter(page, '/nick fresh_nick'), ['NICK fresh_nick']);
  await eventually(() => inPage(page, 'return JSON.parse(localStorage.getItem("wisp.app.networks"))[0].nick;'), n.nick);
  assert.deepEqual(await enter(page, '/topic Hello there'), ['TOPIC #cmd :Hello there']);
  assert.deepEqual(await enter(page, '/me waves'), ['PRIVMSG #cmd :\x01ACTION waves\x01']);

  // An unknown command: a warning naming the word as typed, and the text stays.
  assert.deepEqual(await enter(page, '/FrobNicate now'), []);
  await eventually(() => field(), '/FrobNicate now');
  await eventually(() => page.textContent('#toasts .toast.warn'), 'Unknown command: /FrobNicate');

  // /msg with a text sends it and opens the conversation; /msg with a nickname alone opens it and sends nothing.
  assert.deepEqual(await enter(page, '/msg Buddy  hello  there'), ['PRIVMSG Buddy : hello  there']);
  await eventually(() => inPage(page, 'return S.active.key;'), 'buddy');
  assert.deepEqual(await enter(page, '/query quiet1'), []);
  await eventually(() => field(), '');
  await eventually(() => inPage(page, 'return S.active.key;'), 'quiet1');
  await eventually(() => page.textContent('#conv-name'), 'quiet1');

  // In a direct conversation, /part clears the field and does nothing; /me alone sends nothing.
  assert.deepEqual(await enter(page, '/part'), []);
  assert.deepEqual(await enter(page, '/me'), []);
  assert.deepEqual(await enter(page, '/topic x'), []);
  await eventually(() => field(), '');
  await eventually(() => inPage(page, 'return S.active.key;'), 'quiet1');
  await context.close();
});

test('leaving: the first room gives way to the next, the last leaves the empty pane, and a new message counts as unread', async () => {
  const { page, context, n } = await openIn(['#l1', '#l2']);
  const friend = await person('friend1');
  friend.send(`PRIVMSG ${n.nick} :hi there`);
  await waitState(page, "S.clients.get('a').state.buffers.has('friend1')");

  // Closing the direct conversation from its menu: the first room of the network comes next.
  await page.click('#network-list .conv[data-key="friend1"]');
  await page.click('#conv-menu-btn');
  await eventually(() => page.locator('#conv-menu button').allTextContents(), ['Close conversation', 'Net settings']);
  await page.click('#conv-menu button:has-text("Close conversation")');
  await eventually(() => inPage(page, 'return S.active.key;'), '#l1');

  // Leaving the first room: the next one, not the room still listed until the server confirms.
  const before = (await sent(page)).length;
  await page.click('#conv-menu-btn');
  await page.click('#conv-menu button.danger');
  await eventually(() => inPage(page, 'return S.active.key;'), '#l2');
  await until(async () => (await sent(page)).slice(before).includes('PART #l1 Leaving'), 'PART #l1 sent');
  await eventually(() => inPage(page, 'return S.networks[0].autojoin;'), ['#l2']);
  await waitState(page, "!S.clients.get('a').state.buffers.has('#l1')");

  // The last conversation: left with a reason, then nothing is active and no channel control stays.
  await enter(page, '/topic Pinned words');
  await page.waitForSelector('#pin:not([hidden])');
  await eventually(() => page.textContent('#member-count'), '1');
  assert.deepEqual(await enter(page, '/part bye now'), ['PART #l2 :bye now']);
  await eventually(() => inPage(page, 'return S.active;'), null);
  await page.waitForSelector('#composer[hidden]', { state: 'attached' });
  for (const id of ['#pin', '#members-toggle', '#topic-full', '#members']) await eventually(() => page.isVisible(id), false, id);
  await eventually(() => page.textContent('#member-count'), '');
  await eventually(() => page.textContent('#empty'), 'Pick a room on the left, or join one with /join #room.');
  await eventually(() => page.textContent('#conv-name'), 'Wisp');

  // The person just closed writes again: unread, because nothing is on screen.
  friend.send(`PRIVMSG ${n.nick} :still there?`);
  await waitState(page, "S.clients.get('a').state.buffers.get('friend1')?.unread === 1");
  await page.waitForSelector('#network-list .conv[data-key="friend1"] .badge');
  friend.close();
  await context.close();
});

test('menus, the emoji picker and closing: order, keyboard, caret, focus', async () => {
  const { page, context } = await openIn(['#menus']);

  // The more-options menu, in order; each opening closes the others.
  await page.click('#plus');
  await eventually(() => page.locator('#plus-menu button').allTextContents(), ['Find a room', 'Join a room', 'Message someone', 'Action (/me)', 'Change nickname']);
  await eventually(() => page.getAttribute('#plus', 'aria-expanded'), 'true');
  await page.click('#emoji-btn');
  await eventually(() => page.isVisible('#plus-menu'), false);
  await eventually(() => page.isVisible('#emoji-picker'), true);
  await eventually(() => page.locator('#emoji-picker button').count(), 48);
  await eventually(() => page.$eval('#emoji-picker', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length), 8);
  await page.click('#emoji-btn');
  await eventually(() => page.isVisible('#emoji-picker'), false, 'a second press closes the picker');

  // Entries insert at the caret, replacing a selection, and give the field the keyboard.
  await page.fill('#input', 'hello world!');
  await page.$eval('#input', (/** @type {HTMLTextAreaElement} */ e) => e.setSelectionRange(6, 11));
  await page.click('#emoji-btn');
  await page.click('#emoji-picker button:has-text("🎉")');
  await eventually(() => page.inputValue('#input'), 'hello 🎉!');
  await eventually(() => page.isVisible('#emoji-picker'), false);
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'input');
  await eventually(() => page.$eval('#input', (/** @type {HTMLTextAreaElement} */ e) => e.selectionStart), 8);

  // Keyboard: the menu takes focus, arrows move, Enter chooses; Escape closes and gives focus back to the button.
  await page.fill('#input', '');
  await page.focus('#plus');
  await page.keyboard.press('Enter');
  await eventually(() => page.evaluate(() => document.activeElement?.textContent), 'Find a room');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await eventually(() => page.inputValue('#input'), '/join #');
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'input');
  await page.focus('#emoji-btn');
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  await eventually(() => page.evaluate(() => document.activeElement?.textContent), '🤔');
  await page.keyboard.press('Escape');
  await eventually(() => page.isVisible('#emoji-picker'), false);
  await eventually(() => page.evaluate(() => document.activeElement?.id), 'emoji-btn');
  await eventually(() => page.getAttribute('#emoji-btn', 'aria-expanded'), 'false');

  // A click elsewhere closes menus and picker, not the search.
  await page.click('#conv-menu-btn');
  await eventually(() => page.locator('#conv-menu button').allTextContents(), ['Show topic', 'Leave room', 'Net settings']);
  await page.click('.message-scroller', { position: { x: 5, y: 5 } });
  await eventually(() => page.isVisible('#conv-menu'), false);

  // "Show topic" unfolds the topic; "Find a room" opens the search on "#".
  await enter(page, '/topic A topic to show');
  await page.waitForSelector('#pin:not([hidden])');
  await page.click('#conv-menu-btn');
  await page.click('#conv-menu button:has-text("Show topic")');
  await page.waitForSelector('#topic-full:not([hidden])');
  await eventually(() => page.textContent('#topic-full'), 'A topic to show');
  await eventually(() => page.getAttribute('#pin', 'aria-expanded'), 'true');
  await page.click('#plus');
  await page.click('#plus-menu button:has-text("Find a room")');
  await eventually(() => page.isVisible('#search-overlay'), true);
  await eventually(() => page.inputValue('#search-input'), '#');
  await page.keyboard.press('Escape');
  await eventually(() => page.isVisible('#search-overlay'), false);

  // The network entry opens the editor.
  await page.click('#conv-menu-btn');
  await page.click('#conv-menu button:has-text("Net settings")');
  await waitState(page, "S.view === 'netform' && S.form?.editing === 'a'");
  await context.close();
});

test('the field grows up to 160 px and scrolls inside; drafts stay with their conversation until sent', async () => {
  const { page, context } = await openIn(['#d1', '#d2']);
  const height = () => page.$eval('#input', (e) => e.getBoundingClientRect().height);
  const oneRow = await height();
  assert.ok(oneRow >= 40 && oneRow < 60, `one row: ${oneRow}`);
  await page.type('#input', 'line');
  for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+Enter');
  await eventually(height, (rows) => rows > oneRow && rows < 160, 'the height of four rows');
  for (let i = 0; i < 12; i++) await page.keyboard.press('Shift+Enter');
  await eventually(() => height(), 160);
  await until(() => page.$eval('#input', (e) => e.scrollHeight > e.clientHeight));

  await page.fill('#input', 'half a thought');
  await page.click('#network-list .conv[data-key="#d2"]');
  await eventually(() => page.inputValue('#input'), '');
  await eventually(height, (rows) => Math.abs(rows - oneRow) < 1, 'the field shrinking with an empty draft');
  await page.click('#network-list .conv[data-key="#d1"]');
  await eventually(() => page.inputValue('#input'), 'half a thought');
  await page.press('#input', 'Enter');
  await page.click('#network-list .conv[data-key="#d2"]');
  await page.click('#network-list .conv[data-key="#d1"]');
  await eventually(() => page.inputValue('#input'), '');
  await eventually(() => inPage(page, "return S.drafts.has('a|#d1');"), false);
  await context.close();
});
