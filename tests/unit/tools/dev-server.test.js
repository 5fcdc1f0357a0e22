// The development web server's "/config.json" and its "/webirc" gateway, relaying to the scripted network server.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { parseUpstream, startDevServer } from '../../../tools/dev-server.mjs';
import { startScriptedServer } from '../../servers/scripted-server.js';
import { RawClient, register } from '../../servers/raw-client.js';

const dir = mkdtempSync(join(tmpdir(), 'wisp-dev-'));
writeFileSync(join(dir, 'index.html'), '<p>home</p>');
const configFile = join(dir, 'local-config.json');
const irc = await startScriptedServer();
const dev = await startDevServer({
  root: dir,
  config: configFile,
  irc: { host: irc.host, port: irc.tcpPort, tls: false },
  allowedOrigins: ['https://chat.example'],
});
const base = `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (dev.address()).port}`;
const wsUrl = base.replace('http', 'ws') + '/webirc';
/** The gateway as a page of the server's own origin reaches it. */
const fromPage = { url: wsUrl, headers: { Origin: base } };
test.after(async () => {
  await new Promise((ok) => dev.close(() => ok(undefined)));
  await irc.close();
  rmSync(dir, { recursive: true, force: true });
});

test('"/config.json" comes from the local file and follows its edits', async () => {
  assert.equal((await fetch(base + '/config.json')).status, 404);
  writeFileSync(configFile, '{"minAge": 18}');
  const first = await fetch(base + '/config.json');
  assert.equal(first.headers.get('content-type'), 'application/json');
  assert.deepEqual(await first.json(), { minAge: 18 });
  writeFileSync(configFile, '{"minAge": 21}');
  assert.deepEqual(await (await fetch(base + '/config.json?x')).json(), { minAge: 21 });
  assert.equal(await (await fetch(base + '/')).text(), '<p>home</p>');
});

test('the gateway relays lines both ways, one per message, with the IRCv3 subprotocol', async (t) => {
  const a = await RawClient.open({ ws: fromPage });
  const b = await RawClient.open({ ws: fromPage });
  t.after(() => [a, b].forEach((c) => c.close()));
  assert.equal(a.protocol(), 'text.ircv3.net');
  await register(a, { nick: 'gwa', caps: ['message-tags', 'server-time', 'echo-message'] });
  await register(b, { nick: 'gwb' });
  a.send('PRIVMSG gwb :through the gateway');
  const echo = await a.expect('PRIVMSG');
  assert.equal((await b.expect('PRIVMSG')).params[1], 'through the gateway');
  assert.ok(echo.tags.msgid);
  // Lines sent in one message still arrive as separate lines.
  a.send('PRIVMSG gwb :one\r\nPRIVMSG gwb :two');
  await b.next((l) => l.params[1] === 'one');
  await b.next((l) => l.params[1] === 'two');
});

test('the end of either side ends the other', async () => {
  const c = await RawClient.open({ ws: fromPage });
  await register(c, { nick: 'gwq' });
  c.send('QUIT :done');
  await c.expect('ERROR');
  await c.waitClosed();
  await new Promise((ok) => setTimeout(ok, 50));
  assert.equal(irc.network.user('gwq'), null);
});

test('the gateway refuses other paths, foreign pages and a missing upstream', async (t) => {
  const status = (/** @type {string} */ url, /** @type {Record<string, string>} */ headers = {}) =>
    new Promise((ok) => {
      const ws = new WebSocket(url, ['text.ircv3.net'], { headers });
      ws.on('unexpected-response', (_req, res) => ok(res.statusCode));
      ws.on('open', () => {
        ws.close();
        ok(101);
      });
      ws.on('error', () => {});
    });
  assert.equal(await status(base.replace('http', 'ws') + '/other', { Origin: base }), 404);
  assert.equal(await status(wsUrl, { Origin: 'https://evil.example' }), 403);
  assert.equal(await status(wsUrl, { Origin: 'https://chat.example' }), 101);
  assert.equal(await status(wsUrl, { Origin: base }), 101);
  const bare = await startDevServer({ root: dir });
  t.after(() => new Promise((ok) => bare.close(() => ok(undefined))));
  const port = /** @type {import('node:net').AddressInfo} */ (bare.address()).port;
  assert.equal(await status(`ws://127.0.0.1:${port}/webirc`, { Origin: `http://127.0.0.1:${port}` }), 404);
});

test('IRC addresses for the gateway', () => {
  assert.deepEqual(parseUpstream('irc://127.0.0.1:6667'), { host: '127.0.0.1', port: 6667, tls: false });
  assert.deepEqual(parseUpstream('ircs://irc.example.org'), { host: 'irc.example.org', port: 6697, tls: true });
  assert.deepEqual(parseUpstream('ircs://[::1]:7000'), { host: '::1', port: 7000, tls: true });
  assert.throws(() => parseUpstream('http://irc.example.org'));
});
