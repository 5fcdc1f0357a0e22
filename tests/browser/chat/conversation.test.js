// The web chat's conversation view in Chromium, against the built site with "/webirc" relayed to a scripted
// network server: the composer's commands, drafts that follow a renamed conversation, badges, the "New messages"
// line and the jump button, the title and the address, older history kept in place, and a flood of lines.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { eventually, guestWithOther, joinAsGuest, openChat, rawUser, screenshot, startChat } from './support.js';

/** @type {Awaited<ReturnType<typeof startChat>>} */
let chat;
before(async () => {
  chat = await startChat();
});
after(() => chat?.close());

/** @param {import('playwright-core').Page} page */
const title = (page) => page.locator('#conv-title').innerText();
/** @param {import('playwright-core').Page} page @param {string} text */
async function type(page, text) {
  await page.fill('#composer-input', text);
  await page.press('#composer-input', 'Enter');
}
/** @param {import('playwright-core').Page} page @param {string} name */
const openConversation = (page, name) => page.locator('.conv-open', { hasText: name }).click();
/** @param {import('playwright-core').Page} page */
const lastToast = (page) => page.locator('.toast .toast-text').last().innerText().catch(() => '');

test('the composer: messages, actions, commands with their refusals, the title and the address', async () => {
  const { page, errors } = await chat.newPage();
  // A room link is joined first and shown.
  const bob = await guestWithOther(page, chat, '#help', 'cmdr', 'bob');
  const said = () => bob.next((l) => l.command === 'PRIVMSG');
  const entries = await page.evaluate(() => history.length);

  const cases = [
    { line: '//shrug', sent: ['#help', '/shrug'] },
    { line: '/ME waves', sent: ['#help', '\x01ACTION waves\x01'] },
    { line: '/frobnicate', toast: 'Commands: /me /join /part /leave /nick /msg /query /topic /invite /kick /ban /quote /raw /help' },
    { line: '/join a,b', toast: 'Please enter a valid room name (no spaces or commas).' },
    { line: '/nick 9lives', toast: "Nicknames can't start with a number or a dash." },
    { line: '/join foo bar', title: '#foo', hash: '#foo' },
    { line: '/msg bob', title: 'bob', hash: '' },
    { line: '/msg bob hello you', title: 'bob', sent: ['bob', 'hello you'] },
    { line: '/join #help', title: '#help', hash: '#help' },
  ];
  for (const c of cases) {
    await type(page, c.line);
    if (c.sent) {
      const line = await said();
      assert.deepEqual(line.params, c.sent, c.line);
    }
    if (c.toast) await eventually(() => lastToast(page), c.toast);
    if (c.title) await eventually(() => title(page), c.title);
    if (c.hash !== undefined) await eventually(() => page.evaluate(() => location.hash), c.hash);
    assert.equal(await page.inputValue('#composer-input'), '', c.line);
  }
  // The address followed the room on screen without adding entries to the history.
  assert.equal(await page.evaluate(() => history.length), entries);
  await eventually(() => page.locator('#messages .msg.own').last().innerText(), (t) => t.includes('* cmdr') && t.includes('waves'));
  assert.equal(await page.title(), '#help – Wisp');

  // A message to someone who is not online is not delivered: its state says so, with the server's reason, and it
  // can be sent again.
  await type(page, '/msg ghost are you there?');
  await eventually(() => title(page), 'ghost');
  const failed = page.locator('#messages .msg.own[data-status="failed"]');
  await eventually(() => failed.locator('.delivery').innerText().catch(() => ''), 'Not delivered');
  assert.equal(await failed.locator('.delivery').getAttribute('title'), 'No such nick/channel');
  await failed.locator('button', { hasText: 'Send again' }).click();
  await eventually(() => page.locator('#messages .msg.own').count(), 2);
  await openConversation(page, '#help');
  await eventually(() => title(page), '#help');

  // A direct message from someone counts as a mention: in the title, and on the badge of the conversation.
  bob.send('PRIVMSG cmdr :psst');
  await eventually(() => page.title(), '(1) #help – Wisp');
  assert.equal(await page.locator('.conv', { hasText: 'bob' }).locator('.badge.mention').innerText(), '1');
  await openConversation(page, 'bob');
  await eventually(() => page.title(), 'bob – Wisp');
  bob.close();
  assert.deepEqual(errors, []);
});

test('drafts stay with their conversation, also when the partner of a direct conversation changes nickname', async () => {
  const { page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/#drafts');
  await joinAsGuest(page, 'writer');
  await eventually(() => title(page), '#drafts');
  const dan = await rawUser(chat.irc, 'dan');
  // A change of nickname reaches those who share a room.
  dan.send('JOIN #drafts');
  await dan.expect('366');
  await type(page, '/join other');
  await eventually(() => title(page), '#other');
  await page.fill('#composer-input', 'for other');
  await openConversation(page, '#drafts');
  await eventually(() => page.inputValue('#composer-input'), '');
  await type(page, '/msg dan');
  await eventually(() => title(page), 'dan');
  await page.fill('#composer-input', 'for dan');
  await openConversation(page, '#drafts');
  await eventually(() => page.inputValue('#composer-input'), '');
  await page.fill('#composer-input', 'for drafts');
  await openConversation(page, '#other');
  await eventually(() => page.inputValue('#composer-input'), 'for other');
  dan.send('NICK daniel');
  await eventually(() => page.locator('#dm-list').innerText(), (t) => t.includes('daniel'));
  await openConversation(page, 'daniel');
  await eventually(() => page.inputValue('#composer-input'), 'for dan');
  await openConversation(page, '#drafts');
  await eventually(() => page.inputValue('#composer-input'), 'for drafts');
  dan.close();
  assert.deepEqual(errors, []);
});

test('150 unread show "99+"; entering places "New messages" before the first unread line; the jump button', async () => {
  const { page, errors } = await chat.newPage({ viewport: { width: 900, height: 700 } });
  await openChat(page, chat.base + '/chat/#quiet');
  await joinAsGuest(page, 'reader');
  await eventually(() => title(page), '#quiet');
  await type(page, '/join busy');
  await eventually(() => title(page), '#busy');
  const eve = await rawUser(chat.irc, 'eve');
  eve.send('JOIN #busy');
  await eve.expect('366');
  // Lines read while the room is on screen, so that the divider has room above it to be centred.
  for (let i = 1; i <= 40; i++) eve.send(`PRIVMSG #busy :read ${i}`);
  await eventually(() => page.locator('#messages .msg').last().locator('.text').innerText(), 'read 40');
  await type(page, 'my own line');
  await openConversation(page, '#quiet');
  await eventually(() => title(page), '#quiet');
  for (let i = 1; i <= 150; i++) eve.send(`PRIVMSG #busy :line ${i}`);
  const badge = page.locator('.conv', { hasText: '#busy' }).locator('.badge');
  await eventually(() => badge.innerText().catch(() => ''), '99+');
  assert.equal(await badge.getAttribute('aria-label'), '150 unread');
  await openConversation(page, '#busy');
  await eventually(() => page.locator('#messages .divider').count(), 1);
  const next = await page.locator('#messages .divider + .msg .text').innerText();
  assert.equal(next, 'line 1');
  // Centred: the line sits in the middle of the list, so the latest messages are out of view.
  const placement = await page.evaluate(() => {
    const list = /** @type {HTMLElement} */ (document.getElementById('messages'));
    const line = /** @type {HTMLElement} */ (list.querySelector('.divider'));
    const middle = list.getBoundingClientRect().top + list.clientHeight / 2;
    return Math.abs(line.getBoundingClientRect().top - middle) < line.offsetHeight + 2;
  });
  assert.equal(placement, true);
  assert.equal(await page.locator('#jump-btn').isVisible(), true);
  await page.click('#jump-btn');
  await eventually(() => page.locator('#jump-btn').isVisible(), false);
  assert.equal(await page.locator('#messages .msg').last().locator('.text').innerText(), 'line 150');
  // While reading older lines, a new one leaves the view where it is and offers the jump.
  await page.locator('#messages').evaluate((l) => { l.scrollTop = 0; });
  const top = await page.locator('#messages').evaluate((l) => l.scrollTop);
  eve.send('PRIVMSG #busy :one more');
  await eventually(() => page.locator('#messages .msg').last().locator('.text').innerText(), 'one more');
  assert.equal(await page.locator('#jump-btn').isVisible(), true);
  assert.ok(await page.locator('#messages').evaluate((l, t) => l.scrollTop <= t + 1, top));
  eve.close();
  assert.deepEqual(errors, []);
});

test('older history comes in at the top with the view kept in place; a flood keeps the items and one render a frame', async () => {
  const frank = await rawUser(chat.irc, 'frank');
  frank.send('JOIN #flood');
  await frank.expect('366');
  // Newcomers read what was said before they came, as in a registered room that keeps its history for everyone.
  const room = chat.irc.network.channel('#flood');
  assert.ok(room);
  room.queryCutoff = 'none';
  for (let i = 1; i <= 300; i++) frank.send(`PRIVMSG #flood :old ${i}`);
  frank.send('PING :sent');
  await frank.expect('PONG');
  const { page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/#flood');
  await joinAsGuest(page, 'floodee');
  await eventually(() => page.locator('#messages .msg').last().locator('.text').innerText().catch(() => ''), 'old 300');
  const list = page.locator('#messages');

  // Scrolling to just outside the 40 pixels at the top asks for nothing; inside them it asks once.
  const asked = (/** @type {number} */ at) => list.evaluate(async (l, position) => {
    const scrolled = new Promise((r) => l.addEventListener('scroll', r, { once: true }));
    l.scrollTop = position;
    await scrolled;
    const client = /** @type {any} */ (window).wispClient;
    return client.state.buffers.get(client.activeKey).loadingOlder;
  }, at);
  assert.equal(await asked(45), false);
  const before = await list.evaluate((l) => {
    const first = /** @type {HTMLElement} */ (l.querySelector('.msg'));
    /** @type {any} */ (window).anchor = first;
    return { text: first.innerText, count: l.querySelectorAll('.msg').length };
  });
  const offset = () => list.evaluate((l) => /** @type {any} */ (window).anchor.getBoundingClientRect().top - l.getBoundingClientRect().top);
  const start = await list.evaluate(async (l) => {
    const scrolled = new Promise((r) => l.addEventListener('scroll', r, { once: true }));
    l.scrollTop = 30;
    const at = /** @type {any} */ (window).anchor.getBoundingClientRect().top - l.getBoundingClientRect().top;
    await scrolled;
    return at;
  });
  await eventually(() => list.evaluate((l) => l.querySelectorAll('.msg').length), (n) => n > before.count);
  await eventually(() => page.locator('.history-control').innerText(), (t) => !t.includes('Loading'));
  assert.equal(await offset(), start, 'the line being read stays where it was');
  assert.equal(await list.evaluate((l) => /** @type {any} */ (window).anchor.isConnected), true);

  // A flood of 2000 lines: items shown keep their elements while later lines arrive (the room keeps its last 2000
  // messages, so those of the flood itself stay), and no frame draws twice.
  await page.click('#jump-btn');
  await page.evaluate(() => {
    const w = /** @type {any} */ (window);
    w.frames = 0;
    w.rendersAtStart = w.wispRenders();
    const count = () => { w.frames++; requestAnimationFrame(count); };
    requestAnimationFrame(count);
  });
  const lastText = () => page.locator('#messages .msg').last().locator('.text').innerText();
  for (let i = 1; i <= 1000; i++) frank.send(`PRIVMSG #flood :flood ${i}`);
  await eventually(lastText, 'flood 1000');
  const marked = await list.evaluate((l) => {
    const w = /** @type {any} */ (window);
    w.kept = [...l.querySelectorAll('.msg')].find((n) => n.querySelector('.text')?.textContent === 'flood 100');
    return Boolean(w.kept);
  });
  assert.equal(marked, true);
  for (let i = 1001; i <= 2000; i++) frank.send(`PRIVMSG #flood :flood ${i}`);
  await eventually(lastText, 'flood 2000');
  const after = await list.evaluate((l) => {
    const w = /** @type {any} */ (window);
    const now = [...l.querySelectorAll('.msg')].find((n) => n.querySelector('.text')?.textContent === 'flood 100');
    return { renders: w.wispRenders() - w.rendersAtStart, frames: w.frames, same: now === w.kept };
  });
  assert.equal(after.same, true, 'an item shown before the rest of the flood kept its element');
  assert.ok(after.renders <= after.frames + 1, `${after.renders} renders in ${after.frames} frames`);
  frank.close();
  assert.deepEqual(errors, []);
});

test('three layouts: columns over 1100 px, a members drawer up to 1100, a rooms drawer up to 760', async () => {
  const { page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/#layout');
  await joinAsGuest(page, 'shaper');
  await eventually(() => title(page), '#layout');
  /** @param {string} id */
  const box = async (id) => {
    const b = await page.locator(`#${id}`).boundingBox();
    const { width } = page.viewportSize() ?? { width: 0 };
    return b && b.x >= 0 && b.x + b.width <= width + 0.5 && (await page.locator(`#${id}`).isVisible()) ? Math.round(b.width) : 0;
  };
  const widths = async () => ({ sidebar: await box('sidebar'), members: await box('members-col'), menu: await box('drawer-btn') > 0 });
  const bob = await rawUser(chat.irc, 'bobby');
  bob.send('JOIN #layout');
  await bob.expect('366');
  bob.send('PRIVMSG #layout :Hello shaper, see https://example.org/shapes', 'PRIVMSG #layout :\x01ACTION waves\x01');
  await eventually(() => page.locator('#messages').innerText(), (t) => t.includes('waves'));
  // The join came first, however the lines were bunched on their way.
  const shown = await page.evaluate(() => [...document.querySelectorAll('#messages .msg')]
    .map((n) => (n.querySelector('.text') ?? n).textContent?.replace(n.querySelector('time')?.textContent ?? '', '')));
  assert.deepEqual(shown, ['bobby joined', 'Hello shaper, see https://example.org/shapes', 'waves']);
  await type(page, '/topic Where the shapes are');
  await type(page, 'hi bobby!');
  await page.setViewportSize({ width: 1280, height: 800 });
  await eventually(widths, { sidebar: 272, members: 240, menu: false });
  await screenshot(page, 'chat-1280');
  await page.click('#members-btn');
  await eventually(widths, { sidebar: 272, members: 0, menu: false });
  await page.click('#members-btn');
  await page.setViewportSize({ width: 900, height: 800 });
  await eventually(widths, { sidebar: 260, members: 0, menu: false });
  await screenshot(page, 'chat-900');
  await page.click('#members-btn');
  await eventually(widths, { sidebar: 260, members: 300, menu: false });
  await page.click('#members-close');
  await eventually(widths, { sidebar: 260, members: 0, menu: false });
  await page.setViewportSize({ width: 390, height: 800 });
  await eventually(widths, { sidebar: 0, members: 0, menu: true });
  await screenshot(page, 'chat-390');
  await page.click('#drawer-btn');
  await eventually(widths, { sidebar: 310, members: 0, menu: true });
  // Choosing a conversation closes the drawer.
  await page.locator('.conv-open', { hasText: '#layout' }).click();
  await eventually(widths, { sidebar: 0, members: 0, menu: true });
  bob.close();
  assert.deepEqual(errors, []);
});

test('a lost connection shows the status bar counting down, and "Retry now" connects again', async () => {
  const { page, errors } = await chat.newPage();
  await openChat(page, chat.base + '/chat/#steady');
  await joinAsGuest(page, 'dropper');
  await eventually(() => title(page), '#steady');
  const port = chat.upstream.port;
  // Later connections find nobody listening, until the test says otherwise.
  const dead = await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port: free } = /** @type {import('node:net').AddressInfo} */ (probe.address());
      probe.close(() => resolve(free));
    });
  });
  chat.upstream.port = dead;
  try {
    const conn = [...chat.irc.network.connections].find((c) => c.user?.nick === 'dropper');
    assert.ok(conn);
    conn.close('Killed by the test');
    await eventually(() => page.locator('#status-text').innerText().catch(() => ''), (t) => /^Connection lost\. Reconnecting in \d+s…$/.test(t));
    assert.equal(await page.locator('#status-action').innerText(), 'Retry now');
    assert.equal(await page.locator('#composer-input').getAttribute('placeholder'), "Not connected. Messages can't be sent right now.");
    // "Retry now" tries at once: the attempt fails (nobody listens yet) and is counted. Read and clicked in one
    // task of the page, so that the button is the one on screen.
    const clicked = await eventually(() => page.evaluate(() => {
      const button = /** @type {HTMLButtonElement} */ (document.getElementById('status-action'));
      if (button.hidden || button.closest('[hidden]')) return null;
      const attempt = /** @type {any} */ (window).wispClient.state.attempt;
      button.click();
      return attempt;
    }), (n) => n !== null);
    await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispClient.state.attempt), (n) => n > clicked);
  } finally {
    chat.upstream.port = port;
  }
  await eventually(() => page.locator('#status-bar').isVisible(), false);
  await eventually(() => page.locator('#composer-input').getAttribute('placeholder'), 'Message #steady');
  assert.deepEqual(errors, []);
});
