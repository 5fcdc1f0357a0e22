// The web chat in Chromium against the loopback InspIRCd + Anope network, "/webirc" relayed to it: what is ordinary
// IRC works on a packaged server too. A guest joins and chats with someone in the room both ways; invitation links,
// whose token is the room's key on its first join (a keyed room opens, an invite-only room refuses and opens on an
// operator's INVITE); and a flood of 2000 lines from people in the room while the page keeps drawing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startTestnet } from '../../servers/testnet.js';
import { eventually, joinAsGuest, launchChromium, openChat, rawUser, screenshot, serveChat } from './support.js';

/** @type {import('../../servers/testnet.js').Testnet} */
let net;
/** @type {Awaited<ReturnType<typeof serveChat>>} */
let site;
/** @type {Awaited<ReturnType<typeof launchChromium>>} */
let chromium;
/** The network's plain client port, as the raw clients reach it. */
let irc = { host: '127.0.0.1', tcpPort: 0 };
before(async () => {
  net = await startTestnet();
  irc = { host: net.host, tcpPort: net.plainPort };
  site = await serveChat({ host: net.host, port: net.plainPort, tls: false });
  chromium = await launchChromium();
});
after(async () => {
  await chromium?.close();
  await site?.close();
  await net?.stop();
});

/** @param {import('playwright-core').Page} page */
const title = (page) => page.locator('#conv-title').innerText();
/** @param {import('playwright-core').Page} page */
const lastText = (page) => page.locator('#messages .msg').last().locator('.text').innerText().catch(() => '');
/** @param {import('playwright-core').Page} page @param {string} text */
async function type(page, text) {
  await page.fill('#composer-input', text);
  await page.press('#composer-input', 'Enter');
}

test('InspIRCd: a guest joins the room and chats with someone in it, both ways', async () => {
  const { page, errors } = await chromium.newPage();
  await openChat(page, site.base + '/chat/');
  await joinAsGuest(page, 'webguest');
  await eventually(() => title(page), '#lobby');
  assert.equal(await page.locator('#me-nick').innerText(), 'webguest');
  const rosa = await rawUser(irc, 'rosa');
  try {
    rosa.send('JOIN #lobby');
    await rosa.expect('366');
    // The page is in the room: it sees the newcomer among its members.
    await eventually(() => page.locator('#member-count').innerText(), '2');
    await type(page, 'hello from the web');
    const seen = await rosa.next((l) => l.command === 'PRIVMSG' && l.params[0] === '#lobby');
    assert.deepEqual(seen.params, ['#lobby', 'hello from the web']);
    assert.equal(seen.source.split('!')[0], 'webguest');
    // The server's echo confirms the line on the page.
    await eventually(() => page.locator('#messages .msg.own').last().getAttribute('data-status'), 'confirmed');
    rosa.send('PRIVMSG #lobby :hi webguest, see https://example.org/x');
    await eventually(() => lastText(page), 'hi webguest, see https://example.org/x');
    const last = page.locator('#messages .msg').last();
    assert.equal(await last.locator('.nick').innerText(), 'rosa');
    assert.equal(await last.locator('a').getAttribute('href'), 'https://example.org/x');
    await screenshot(page, 'inspircd-lobby');
  } finally {
    rosa.close();
  }
  assert.deepEqual(errors, []);
});

test('InspIRCd: an invitation link opens a keyed room; an invite-only room refuses it and opens on an INVITE', async () => {
  const op = await rawUser(irc, 'opal');
  try {
    // The creator of a room is its operator.
    op.send('JOIN #vault', 'JOIN #secret');
    await op.expect('366', 'opal', '#vault');
    await op.expect('366', 'opal', '#secret');
    op.send('MODE #vault +k hunter2', 'MODE #secret +i');
    await op.next((l) => l.command === 'MODE' && l.params[0] === '#vault' && l.params[1] === '+k');
    await op.next((l) => l.command === 'MODE' && l.params[0] === '#secret' && l.params[1] === '+i');

    // A link that carries the key: the room opens on the first join.
    const keyed = await chromium.newPage();
    await openChat(keyed.page, `${site.base}/chat/#join=vault&invite=hunter2`);
    assert.equal(await keyed.page.locator('#invite-banner').innerText(), "You've been invited to #vault. Choose how to join below.");
    await joinAsGuest(keyed.page, 'keyholder');
    const joined = await op.next((l) => l.command === 'JOIN' && l.params[0] === '#vault');
    assert.equal(joined.source.split('!')[0], 'keyholder');
    await eventually(() => title(keyed.page), '#vault');
    assert.equal(await keyed.page.locator('#room-error').isVisible(), false);
    assert.deepEqual(keyed.errors, []);

    // An invite-only room refuses the link's key: the page shows the room with the link's fault, and the
    // operator's INVITE offers the join.
    const { page, errors } = await chromium.newPage();
    await openChat(page, `${site.base}/chat/#join=secret&invite=anything`);
    assert.equal(await page.locator('#invite-banner').innerText(), "You've been invited to #secret. Choose how to join below.");
    await joinAsGuest(page, 'invitee');
    await eventually(() => page.locator('#room-error-text').innerText().catch(() => ''), 'This invitation link has expired, was used up, or was revoked.');
    assert.equal(await title(page), '#secret');
    op.send('INVITE invitee #secret');
    await op.expect('341', 'opal', 'invitee', '#secret');
    const offer = page.locator('.toast', { hasText: 'opal invited you to #secret.' });
    await offer.locator('button', { hasText: 'Join' }).click();
    const entered = await op.next((l) => l.command === 'JOIN' && l.params[0] === '#secret');
    assert.equal(entered.source.split('!')[0], 'invitee');
    await eventually(() => page.locator('#room-error').isVisible(), false);
    await eventually(() => page.locator('#member-count').innerText(), '2');
    assert.equal(await title(page), '#secret');
    assert.deepEqual(errors, []);
  } finally {
    op.close();
  }
});

test('InspIRCd: 2000 lines from four people in the room all arrive, drawn at most once a frame, nobody cut off', async () => {
  const { page, errors } = await chromium.newPage();
  await openChat(page, site.base + '/chat/#flood');
  await joinAsGuest(page, 'floodee');
  await eventually(() => title(page), '#flood');
  // The network cuts off a client that sends about a thousand commands at once ("Excess Flood"): four people
  // send 500 lines each, all at the same time.
  const people = await Promise.all(['ana', 'ben', 'cai', 'dot'].map((nick) => rawUser(irc, nick)));
  try {
    for (const p of people) {
      p.send('JOIN #flood');
      await p.expect('366');
    }
    await eventually(() => page.locator('#member-count').innerText(), '5');
    await page.evaluate(() => {
      const w = /** @type {any} */ (window);
      w.frames = 0;
      w.rendersAtStart = w.wispRenders();
      const count = () => { w.frames++; requestAnimationFrame(count); };
      requestAnimationFrame(count);
    });
    for (let i = 1; i <= 500; i++) for (const p of people) p.send(`PRIVMSG #flood :flood ${i}`);
    const flood = () => page.evaluate(() => {
      const w = /** @type {any} */ (window);
      const lines = [...document.querySelectorAll('#messages .msg')].filter((n) => n.querySelector('.text')?.textContent?.startsWith('flood '));
      return { lines: lines.length, renders: w.wispRenders() - w.rendersAtStart, frames: w.frames };
    });
    const seen = await eventually(flood, (f) => f.lines === 2000, 'the 2000 lines of the flood on the page');
    assert.ok(seen.frames > 0, 'the page drew while the lines came in');
    assert.ok(seen.renders <= seen.frames + 1, `${seen.renders} renders in ${seen.frames} frames`);
    // Each person's lines in the order sent.
    const order = await page.evaluate(() => {
      /** @type {Record<string, number[]>} */
      const by = {};
      for (const n of document.querySelectorAll('#messages .msg')) {
        const text = n.querySelector('.text')?.textContent ?? '';
        if (text.startsWith('flood ')) (by[n.querySelector('.nick')?.textContent ?? ''] ??= []).push(Number(text.slice(6)));
      }
      return Object.fromEntries(Object.entries(by).map(([nick, ns]) => [nick, ns.every((x, i) => x === i + 1) && ns.length]));
    });
    assert.deepEqual(order, { ana: 500, ben: 500, cai: 500, dot: 500 });
    // Everyone is still connected: each flooder is answered, and the page still sends.
    for (const p of people) {
      p.send('PING :still-here');
      await p.expect('PONG');
    }
    assert.equal(await page.locator('#status-bar').isVisible(), false);
    await type(page, 'that was a lot');
    const reply = await people[0].next((l) => l.command === 'PRIVMSG' && l.params[0] === '#flood' && l.source.startsWith('floodee!'));
    assert.equal(reply.params[1], 'that was a lot');
  } finally {
    for (const p of people) p.close();
  }
  assert.deepEqual(errors, []);
});
