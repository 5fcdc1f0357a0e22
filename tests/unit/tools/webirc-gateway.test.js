// Who may reach the development server and its "/webirc" gateway, how the gateway keeps its buffers bounded, and
// whom it names to the IRC server in WEBIRC. Everything runs over real loopback sockets: an IRC server stand-in (a
// plain TCP server that records what reaches it and can read or write as slowly or quickly as a test wants), the
// development server, and `ws` or raw HTTP clients (from loopback aliases such as 127.0.0.2 where the peer matters).
import test from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { startDevServer } from '../../../tools/dev-server.mjs';
import { MAX_EARLY_BYTES } from '../../../tools/webirc-gateway.mjs';

const dir = mkdtempSync(join(tmpdir(), 'wisp-gateway-'));
writeFileSync(join(dir, 'index.html'), '<p>home</p>');
test.after(() => rmSync(dir, { recursive: true, force: true }));

/**
 * An IRC server stand-in: every connection and every byte that reaches it is recorded.
 * @returns {Promise<{ port: number, sockets: import('node:net').Socket[], received: () => string,
 *   next: () => Promise<import('node:net').Socket>, close: () => Promise<void> }>}
 */
async function startUpstream() {
  /** @type {import('node:net').Socket[]} */
  const sockets = [];
  let text = '';
  const server = createServer((socket) => {
    sockets.push(socket);
    socket.on('data', (d) => (text += d));
    socket.on('error', () => {});
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    port: /** @type {import('node:net').AddressInfo} */ (server.address()).port,
    sockets,
    received: () => text,
    next: async () => (await once(server, 'connection'))[0],
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((ok) => server.close(() => ok(undefined)));
    },
  };
}

/**
 * @param {Parameters<typeof startDevServer>[0]} options
 * @param {import('node:test').TestContext} t
 */
async function devServer(options, t) {
  const server = await startDevServer(options);
  t.after(() => new Promise((ok) => server.close(() => ok(undefined))));
  return /** @type {import('node:net').AddressInfo} */ (server.address()).port;
}

/**
 * One HTTP request with exactly the headers given (fetch would not let a test set Host).
 * @param {number} port
 * @param {Record<string, string>} headers
 * @param {string} [path]
 * @returns {Promise<{ status: number, body: string }>}
 */
function get(port, headers, path = '/') {
  return new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, path, headers, setHost: false }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => ok({ status: res.statusCode ?? 0, body }));
    });
    req.on('error', fail);
    req.end();
  });
}

/**
 * A WebSocket upgrade of "/webirc" with the given headers: the status of the answer, 101 when it opened.
 * @param {number} port
 * @param {Record<string, string>} headers
 * @returns {Promise<number>}
 */
function upgrade(port, headers) {
  return new Promise((ok) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/webirc`, ['text.ircv3.net'], { headers });
    ws.on('unexpected-response', (_req, res) => ok(res.statusCode ?? 0));
    ws.on('open', () => {
      ws.close();
      ok(101);
    });
    ws.on('error', () => {});
  });
}

test('only requests that name the server by its own host reach it, and only listed pages reach the IRC server', async (t) => {
  const upstream = await startUpstream();
  t.after(() => upstream.close());
  const port = await devServer({
    root: dir,
    irc: { host: '127.0.0.1', port: upstream.port, tls: false },
    allowedOrigins: ['https://chat.example'],
  }, t);
  const own = `127.0.0.1:${port}`;

  // Files: by loopback names with the server's port, never by a rebound foreign name or another port.
  const hosts = [
    [own, 200],
    [`localhost:${port}`, 200],
    [`[::1]:${port}`, 200],
    [`LOCALHOST:${port}`, 200],
    [`evil.example:${port}`, 421],
    ['evil.example', 421],
    [`127.0.0.1:${port + 1}`, 421],
    ['127.0.0.1', 421],
  ];
  for (const [host, status] of hosts) {
    assert.equal((await get(port, { Host: String(host) })).status, status, `Host: ${host}`);
  }
  assert.ok((await get(port, {})).status >= 400, 'no Host at all');

  // The gateway: the DNS-rebinding shape, a missing Origin, foreign and listed origins.
  const upgrades = [
    [{ Host: `evil.example:${port}`, Origin: `http://evil.example:${port}` }, 421],
    [{ Host: `evil.example:${port}`, Origin: `http://${own}` }, 421],
    [{ Host: own }, 403],
    [{ Host: own, Origin: `http://evil.example:${port}` }, 403],
    [{ Host: own, Origin: 'null' }, 403],
    [{ Host: own, Origin: `https://${own}` }, 403],
  ];
  for (const [headers, status] of upgrades) {
    assert.equal(await upgrade(port, /** @type {Record<string, string>} */ (headers)), status, JSON.stringify(headers));
  }
  assert.equal(upstream.sockets.length, 0, 'nothing refused reached the IRC server');

  const allowed = [
    { Host: own, Origin: `http://${own}` },
    { Host: `localhost:${port}`, Origin: `http://localhost:${port}` },
    { Host: own, Origin: 'https://chat.example' },
  ];
  for (const headers of allowed) assert.equal(await upgrade(port, headers), 101, JSON.stringify(headers));
});

test('names given to the server are its own too, with its port or without', async (t) => {
  const port = await devServer({ root: dir, hostNames: ['wisp.lan'] }, t);
  assert.equal((await get(port, { Host: `wisp.lan:${port}` })).status, 200);
  assert.equal((await get(port, { Host: `other.lan:${port}` })).status, 421);
  // As a web server in front of it passes the site's name; loopback names still need the port.
  assert.equal((await get(port, { Host: 'wisp.lan' })).status, 200);
  assert.equal((await get(port, { Host: 'other.lan' })).status, 421);
  assert.equal((await get(port, { Host: '127.0.0.1' })).status, 421);
});

test('routes given to the server answer their paths', async (t) => {
  const port = await devServer({
    root: dir,
    routes: { '/api/ping.json': (_req, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"ok":1}') },
  }, t);
  const answer = await get(port, { Host: `127.0.0.1:${port}` }, '/api/ping.json?x=1');
  assert.deepEqual(answer, { status: 200, body: '{"ok":1}' });
  assert.equal((await get(port, { Host: `evil.example:${port}` }, '/api/ping.json')).status, 421);
});

test('a page that sends too much before the IRC server answers is closed with a reason', { timeout: 60_000 }, async (t) => {
  // An IRC server that accepts the connection but never answers the TLS handshake: the gateway waits for it.
  const upstream = await startUpstream();
  t.after(() => upstream.close());
  const port = await devServer({ root: dir, irc: { host: '127.0.0.1', port: upstream.port, tls: true } }, t);
  const ws = new WebSocket(`ws://127.0.0.1:${port}/webirc`, ['text.ircv3.net'], { origin: `http://127.0.0.1:${port}` });
  await once(ws, 'open');
  const closed = once(ws, 'close');
  const line = 'PRIVMSG #room :' + 'x'.repeat(400);
  for (let sent = 0; sent <= MAX_EARLY_BYTES; sent += line.length + 2) ws.send(line);
  const [code, reason] = await closed;
  assert.equal(code, 1008);
  assert.equal(String(reason), 'too much sent before the IRC server answered');
  assert.doesNotMatch(upstream.received(), /PRIVMSG/);
});

/**
 * A gateway in front of the stand-in, and one page connected through it with its relay.
 * @param {import('node:test').TestContext} t
 */
async function relayed(t) {
  const upstream = await startUpstream();
  t.after(() => upstream.close());
  /** @type {import('../../../tools/webirc-gateway.mjs').Relay[]} */
  const relays = [];
  const port = await devServer({
    root: dir,
    irc: { host: '127.0.0.1', port: upstream.port, tls: false },
    onRelay: (relay) => relays.push(relay),
  }, t);
  const accepted = upstream.next();
  const page = new WebSocket(`ws://127.0.0.1:${port}/webirc`, ['text.ircv3.net'], { origin: `http://127.0.0.1:${port}` });
  t.after(() => page.terminate());
  await once(page, 'open');
  const [relay] = relays;
  if (!relay.ready) await once(relay, 'ready');
  return { page, relay, irc: await accepted };
}

test('a page that reads slowly pauses the IRC connection, and its catching up resumes it', { timeout: 60_000 }, async (t) => {
  const { page, relay, irc } = await relayed(t);
  let flooding = true;
  t.after(() => (flooding = false));
  const line = ':server NOTICE * :' + 'y'.repeat(480) + '\r\n';
  const block = line.repeat(64);
  const flood = async () => {
    while (flooding && !irc.destroyed) {
      if (!irc.write(block)) await once(irc, 'drain');
    }
  };
  page.pause();
  const paused = once(relay, 'paused');
  flood();
  assert.deepEqual(await paused, ['irc']);
  assert.equal(relay.irc.isPaused(), true);
  const resumed = once(relay, 'resumed');
  page.resume();
  assert.deepEqual(await resumed, ['irc']);
  flooding = false;
});

test('an IRC server that reads slowly pauses the page, and its catching up resumes it', { timeout: 60_000 }, async (t) => {
  const { page, relay, irc } = await relayed(t);
  irc.pause();
  const line = 'PRIVMSG #room :' + 'z'.repeat(480);
  let paused = false;
  relay.once('paused', (side) => (paused = side === 'page'));
  while (!paused) {
    for (let i = 0; i < 64; i++) page.send(line);
    await new Promise((ok) => setImmediate(ok));
  }
  assert.equal(relay.page.isPaused, true);
  const resumed = once(relay, 'resumed');
  irc.resume();
  assert.deepEqual(await resumed, ['page']);
});

/**
 * What reaches the IRC server first when a page opens "/webirc" from `localAddress` with `headers`: the lines up to
 * the page's own first line.
 * @param {number} port @param {Awaited<ReturnType<typeof startUpstream>>} upstream
 * @param {string} localAddress @param {Record<string, string>} headers
 */
async function openingLines(port, upstream, localAddress, headers) {
  const accepted = upstream.next();
  const page = new WebSocket(`ws://127.0.0.1:${port}/webirc`, ['text.ircv3.net'], {
    origin: `http://127.0.0.1:${port}`, headers, localAddress,
  });
  await once(page, 'open');
  page.send('CAP LS 302');
  const irc = await accepted;
  let text = '';
  while (!text.includes('CAP LS 302\r\n')) text += (await once(irc, 'data'))[0];
  page.close();
  return { lines: text.split('\r\n').slice(0, -2), pagePort: /** @type {any} */ (page)._socket?.localPort };
}

test('WEBIRC names the visitor; only a trusted proxy may name someone else, and a bad forwarded address is refused', async (t) => {
  const upstream = await startUpstream();
  t.after(() => upstream.close());
  const password = 'pw-' + Math.random().toString(36).slice(2);
  const port = await devServer({
    root: dir,
    irc: { host: '127.0.0.1', port: upstream.port, tls: false },
    webirc: { password, trustedProxies: ['127.0.0.1', '10.1.0.0/16'] },
  }, t);
  // [from, headers, address the IRC server is told, its options (after the ports of a direct peer)]
  const cases = [
    ['127.0.0.2', {}, '127.0.0.2', 'direct'],
    ['127.0.0.2', { 'X-Forwarded-For': '198.51.100.7', 'X-Forwarded-Proto': 'https' }, '127.0.0.2', 'direct'],
    ['127.0.0.1', {}, '127.0.0.1', 'direct'],
    ['127.0.0.1', { 'X-Forwarded-For': '198.51.100.7' }, '198.51.100.7', 'local-port=80'],
    // What a visitor sent ahead of the proxy's own entry counts for nothing; a chain of trusted proxies is walked.
    ['127.0.0.1', { 'X-Forwarded-For': '203.0.113.9, 198.51.100.7, 10.1.2.3' }, '198.51.100.7', 'local-port=80'],
    // The connection to the IRC server is not TLS, so nothing is called secure.
    ['127.0.0.1', { 'X-Forwarded-For': '198.51.100.7', 'X-Forwarded-Proto': 'https', 'X-Forwarded-Port': '8443' }, '198.51.100.7', 'local-port=8443'],
    ['127.0.0.1', { 'X-Forwarded-For': '::ffff:198.51.100.8' }, '198.51.100.8', 'local-port=80'],
    ['127.0.0.1', { 'X-Forwarded-For': '::1' }, '0::1', 'local-port=80'],
    ['127.0.0.1', { 'X-Forwarded-For': '2001:DB8::5' }, '2001:db8::5', 'local-port=80'],
  ];
  for (const [from, headers, address, options] of cases) {
    const { lines, pagePort } = await openingLines(port, upstream, String(from), /** @type {Record<string, string>} */ (headers));
    const expected = options === 'direct' ? `remote-port=${pagePort} local-port=${port}` : options;
    assert.deepEqual(lines, [`WEBIRC ${password} wisp ${address} ${address} :${expected}`], `${from} ${JSON.stringify(headers)}`);
  }
  // A trusted proxy that forwards something other than an address: refused before anything reaches the IRC server.
  const before = upstream.sockets.length;
  for (const forwarded of ['not-an-address', '198.51.100.7 :x', '', '198.51.100.7,']) {
    assert.equal(await upgrade(port, { Host: `127.0.0.1:${port}`, Origin: `http://127.0.0.1:${port}`, 'X-Forwarded-For': forwarded }), 400, forwarded);
  }
  assert.equal(upstream.sockets.length, before);
});

test('without a WEBIRC password the page\'s own lines come first; a password that would break the line is refused', async (t) => {
  const upstream = await startUpstream();
  t.after(() => upstream.close());
  const port = await devServer({ root: dir, irc: { host: '127.0.0.1', port: upstream.port, tls: false } }, t);
  const { lines } = await openingLines(port, upstream, '127.0.0.2', { 'X-Forwarded-For': '198.51.100.7' });
  assert.deepEqual(lines, []);
  for (const password of ['', 'two words', ':colon', 'line\r\nQUIT']) {
    assert.throws(
      () => startDevServer({ root: dir, irc: { host: '127.0.0.1', port: upstream.port, tls: false }, webirc: { password } }),
      /WEBIRC password/, JSON.stringify(password));
  }
});
