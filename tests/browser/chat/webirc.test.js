// Visitors of the web chat as the IRC server sees them: the gateway tells the loopback InspIRCd each visitor's own
// address (WEBIRC, with the network's per-run password), so a server ban of one visitor leaves the others chatting.
// Each browser context reaches the web server from an address of its own (127.0.0.2, 127.0.0.3) through a proxy that
// binds its outgoing connections to that address. A wrong password or none gets no visitor's address through.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startTestnet } from '../../servers/testnet.js';
import { RawClient, register } from '../../servers/raw-client.js';
import { startSourceProxy } from '../../support/source-proxy.js';
import { eventually, joinAsGuest, launchChromium, openChat, rawUser, screenshot, serveChat } from './support.js';

/** @type {import('../../servers/testnet.js').Testnet} */
let net;
/** @type {Awaited<ReturnType<typeof launchChromium>>} */
let chromium;
/** @type {Array<() => Promise<unknown>>} */
const closers = [];
let irc = { host: '127.0.0.1', tcpPort: 0 };
before(async () => {
  net = await startTestnet();
  irc = { host: net.host, tcpPort: net.plainPort };
  chromium = await launchChromium();
});
after(async () => {
  for (const close of closers.reverse()) await close();
  await chromium?.close();
  await net?.stop();
});

/** @param {Parameters<typeof serveChat>[1]} [options] */
async function site(options) {
  const served = await serveChat({ host: net.host, port: net.plainPort, tls: false }, options);
  closers.push(() => served.close());
  return served;
}

/**
 * A page in a context of its own whose connections reach the web server from `address`.
 * @param {string} address
 */
async function visitorFrom(address) {
  const proxy = await startSourceProxy(address);
  closers.push(() => proxy.close());
  // Chromium sends loopback addresses past any proxy unless told not to.
  const context = await chromium.browser.newContext({ locale: 'en-GB', proxy: { server: proxy.server, bypass: '<-loopback>' } });
  closers.push(() => context.close());
  return chromium.newPage({ context });
}

/** @param {import('playwright-core').Page} page @param {string} text */
async function say(page, text) {
  await page.fill('#composer-input', text);
  await page.press('#composer-input', 'Enter');
}

/**
 * The host part of each person's JOIN that `watcher` sees, by nickname.
 * @param {RawClient} watcher @param {string} room @param {string[]} nicks
 */
async function joinHosts(watcher, room, nicks) {
  /** @type {Record<string, string>} */
  const hosts = {};
  while (Object.keys(hosts).length < nicks.length) {
    const join = await watcher.next((l) => l.command === 'JOIN' && l.params[0] === room);
    const [nick, mask] = join.source.split('!');
    if (nicks.includes(nick)) hosts[nick] = mask.split('@')[1];
  }
  return hosts;
}

test('each visitor reaches the server with its own address; a Z-line for one leaves the other chatting', async () => {
  const served = await site({ webirc: { password: net.webircPassword } });
  const watcher = await rawUser(irc, 'watcher');
  const operator = await rawUser(irc, 'warden');
  try {
    watcher.send('JOIN #plaza');
    await watcher.expect('366');
    const first = await visitorFrom('127.0.0.2');
    const second = await visitorFrom('127.0.0.3');
    for (const [visitor, nick] of [[first, 'ferdinand'], [second, 'giulia']]) {
      await openChat(visitor.page, `${served.base}/chat/#plaza`);
      await joinAsGuest(visitor.page, String(nick));
      await eventually(() => visitor.page.locator('#conv-title').innerText(), '#plaza');
    }
    assert.deepEqual(await joinHosts(watcher, '#plaza', ['ferdinand', 'giulia']), { ferdinand: '127.0.0.2', giulia: '127.0.0.3' });
    // The server knows both came through the gateway.
    operator.send('WHOIS giulia');
    const via = await operator.next((l) => l.command === '350' || l.command === '318');
    assert.equal(via.command, '350');
    assert.match(via.params.at(-1) ?? '', /wisp WebIRC gateway/);

    await say(first.page, 'hello from the first');
    assert.equal((await watcher.next((l) => l.command === 'PRIVMSG')).params[1], 'hello from the first');

    operator.send(`OPER ${net.operName} ${net.operPassword}`);
    await operator.expect('381');
    operator.send('ZLINE 127.0.0.2 1h :Spamming the plaza');
    const gone = await watcher.next((l) => l.command === 'QUIT');
    assert.equal(gone.source.split('!')[0], 'ferdinand');
    assert.match(gone.params[0] ?? '', /Z-Lined/i);
    // The banned visitor is told why; the other keeps chatting, and is heard.
    await eventually(() => first.page.locator('#join-error').innerText(), "You've been banned from this server.");
    await screenshot(first.page, 'webirc-banned');
    await say(second.page, 'still here');
    const heard = await watcher.next((l) => l.command === 'PRIVMSG');
    assert.equal(heard.source.split('!')[0], 'giulia');
    assert.equal(heard.params[1], 'still here');
    await eventually(() => second.page.locator('#messages .msg.own').last().getAttribute('data-status'), 'confirmed');
    assert.equal(await second.page.locator('#shell').isVisible(), true);
    assert.deepEqual([...first.errors, ...second.errors], []);
  } finally {
    watcher.close();
    operator.close();
  }
});

test('a wrong WEBIRC password gets no visitor through and the page its error; without one all share the gateway\'s address', async () => {
  /** @type {import('../../../tools/webirc-gateway.mjs').Relay[]} */
  const relays = [];
  const wrong = await site({ webirc: { password: 'not-' + net.webircPassword }, onRelay: (relay) => relays.push(relay) });
  const plain = await site();
  const watcher = await rawUser(irc, 'lookout');
  try {
    watcher.send('JOIN #gate');
    await watcher.expect('366');
    const refused = await visitorFrom('127.0.0.4');
    await openChat(refused.page, `${wrong.base}/chat/#gate`);
    await refused.page.fill('#nick', 'hopeful');
    await refused.page.click('#join-submit');
    // The page tries again later, as after any refusal it cannot read; until then it says so.
    await eventually(async () => /^Can't reach Wisp right now\./.test(await refused.page.locator('#join-error').innerText()), true,
      'the page\'s error');
    // The gateway passed the server's refusal on and ended that relay: nothing of it waits on the server.
    await eventually(() => relays[0]?.ended, true, 'the refused relay ended');

    const shared = await visitorFrom('127.0.0.5');
    await openChat(shared.page, `${plain.base}/chat/#gate`);
    await joinAsGuest(shared.page, 'everyone');
    assert.deepEqual(await joinHosts(watcher, '#gate', ['everyone']), { everyone: '127.0.0.1' });
    assert.deepEqual(shared.errors, []);
  } finally {
    watcher.close();
  }
});

test('only a page that came over TLS is secure, and only when the gateway reaches the server over TLS too', async () => {
  const served = await serveChat({ host: net.host, port: net.tlsPort, tls: true, ca: net.ca },
    { webirc: { password: net.webircPassword, trustedProxies: ['127.0.0.1'] } });
  closers.push(() => served.close());
  const operator = await rawUser(irc, 'auditor');
  const url = served.base.replace('http', 'ws') + '/webirc';
  /** @type {RawClient[]} */
  const pages = [];
  try {
    // A web server in front (trusted) says the page came over HTTPS; a page straight to the gateway is plain HTTP.
    const cases = [
      ['behind', { 'X-Forwarded-For': '198.51.100.20', 'X-Forwarded-Proto': 'https' }, '198.51.100.20', true],
      ['direct', {}, '127.0.0.1', false],
    ];
    for (const [nick, headers, address, secure] of cases) {
      const page = await RawClient.open({ ws: { url, headers: { Origin: served.base, ...headers } } });
      pages.push(page);
      await register(page, { nick: String(nick), caps: [] });
      operator.send(`WHOIS ${nick}`);
      const user = await operator.expect('311');
      assert.equal(user.params[3], address, String(nick));
      let tls = false;
      for (;;) {
        const line = await operator.next((l) => ['671', '318'].includes(l.command));
        if (line.command === '318') break;
        tls = true;
      }
      assert.equal(tls, secure, `${nick}: is using a secure connection`);
    }
  } finally {
    for (const page of pages) page.close();
    operator.close();
  }
});
