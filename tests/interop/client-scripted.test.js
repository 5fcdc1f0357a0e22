// The IRC client against the scripted network server: the common scenarios over TCP, over a direct WebSocket and
// through the development server's /webirc gateway, plus what only the maker's network speaks: account creation in
// the registration step, sign-in with a session token, and the nickname reserved for an account.
import test from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startScriptedServer } from '../servers/scripted-server.js';
import { tcpTransport } from '../servers/tcp-transport.js';
import { RawClient, register } from '../servers/raw-client.js';
import { startDevServer } from '../../tools/dev-server.mjs';
import { commonScenarios, conversationScenarios, killInFlightScenario, makeClient, nextFatal, uniqueNick, until } from './scenarios.js';

test('the IRC client against the scripted network server', async (t) => {
  const server = await startScriptedServer();
  t.after(() => server.close());
  const root = mkdtempSync(join(tmpdir(), 'wisp-site-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const gateway = await startDevServer({ root, irc: { host: server.host, port: server.tcpPort, tls: false } });
  t.after(() => new Promise((ok) => gateway.close(() => ok(undefined))));
  const gatewayPort = /** @type {import('node:net').AddressInfo} */ (gateway.address()).port;

  const network = {
    raw: () => RawClient.open({ tcp: { host: server.host, port: server.tcpPort } }),
    operName: server.operName,
    operPassword: server.operPassword,
  };
  const routes = [
    { label: 'TCP', url: server.ircUrl, WebSocketImpl: tcpTransport() },
    { label: 'WebSocket', url: server.wsUrl, WebSocketImpl: WebSocket },
    { label: 'WebSocket gateway', url: `ws://127.0.0.1:${gatewayPort}/webirc`, WebSocketImpl: WebSocket },
  ];
  for (const route of routes) await commonScenarios(t, route, network);
  for (const route of routes) await conversationScenarios(t, route, network);
  const gate = { hold: false };
  const gated = { label: 'TCP (gated)', url: server.ircUrl, WebSocketImpl: tcpTransport({ gate }), gate };
  await killInFlightScenario(t, gated, network);
  const route = routes[1];

  await t.test('account creation in the registration step; later connections sign in with the password', async (t) => {
    const nick = uniqueNick('new');
    const client = makeClient(t, route, { nick, auth: { mode: 'register', account: nick, password: 'brand-new-pass' } });
    /** @type {any[]} */
    const notices = [];
    client.on('notice', (/** @type {any} */ n) => notices.push(n));
    client.connect();
    await until(client, (c) => c.state.status === 'connected' && c.state.account === nick, 'the welcome after REGISTER');
    assert.ok(notices.some((n) => n.key === 'register.success'));
    assert.equal(client.auth?.mode, 'login');
    const raw = await network.raw();
    t.after(() => raw.close());
    await register(raw, { nick: uniqueNick('op') });
    raw.send(`OPER ${server.operName} ${server.operPassword}`, `KILL ${nick} :again`);
    await until(client, (c) => c.state.status === 'reconnecting', 'the loss');
    await until(client, (c) => c.state.status === 'connected' && c.state.account === nick, 'the sign-in with the password');
  });

  await t.test('a session token signs in; a revoked one ends with session.expired', async (t) => {
    const nick = uniqueNick('tok');
    const raw = await network.raw();
    t.after(() => raw.close());
    raw.send('CAP LS 302', `NICK ${nick}`, 'USER u 0 * :U', 'CAP REQ :draft/account-registration standard-replies');
    raw.send(`REGISTER * * token-owner-pass`, 'CAP END');
    await raw.expect('001');
    raw.send('SESSION CREATE interop');
    const created = await raw.expect('NOTE', 'SESSION', 'CREATED');
    const [, , token, id] = created.params;
    raw.send('QUIT');
    await raw.waitClosed();

    const client = makeClient(t, route, { nick, auth: { mode: 'token', account: nick, token } });
    client.connect();
    await until(client, (c) => c.state.status === 'connected' && c.state.account === nick, 'the token sign-in');
    client.send('SESSION', ['REVOKE', id]);
    client.disconnect();

    const again = makeClient(t, route, { nick, auth: { mode: 'token', account: nick, token } });
    const fatal = nextFatal(again);
    again.connect();
    assert.equal((await fatal).key, 'session.expired');
  });

  await t.test('a guest who takes an account\'s nickname ends with nick.reserved', async (t) => {
    const nick = uniqueNick('own');
    const raw = await network.raw();
    t.after(() => raw.close());
    await register(raw, { nick });
    raw.send('PRIVMSG NickServ :REGISTER owner-password');
    await raw.next((l) => l.command === 'NOTICE' && /registered/.test(l.params[1] ?? ''));
    raw.send('QUIT');
    await raw.waitClosed();
    const client = makeClient(t, route, { nick });
    const fatal = nextFatal(client);
    client.connect();
    assert.equal((await fatal).key, 'nick.reserved');
  });
});
