// How the IRC client takes the end of its connection from the loopback InspIRCd: the server's own closing texts
// decide between a retry and a fatal end, and the user's ident in the address part of the text decides nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startTestnet } from '../servers/testnet.js';
import { tcpTransport } from '../servers/tcp-transport.js';
import { RawClient, register } from '../servers/raw-client.js';
import { makeClient, nextFatal, uniqueNick, until } from './scenarios.js';

test('InspIRCd closing texts: a kill of "urbanite" is retried, a K-line ends the client', async (t) => {
  const net = await startTestnet();
  t.after(() => net.stop());
  const oper = await RawClient.open({ tcp: { host: net.host, port: net.plainPort } });
  t.after(() => oper.close());
  await register(oper, { nick: uniqueNick('op') });
  oper.send(`OPER ${net.operName} ${net.operPassword}`);
  await oper.expect('381');
  const route = { url: `irc://${net.host}:${net.plainPort}`, WebSocketImpl: tcpTransport() };

  /** Gives the client's connection an ident the server then names in its closing text. */
  const renameIdent = async (/** @type {string} */ nick, /** @type {string} */ ident) => {
    oper.send(`CHGIDENT ${nick} ${ident}`, `USERHOST ${nick}`);
    await oper.next((l) => l.command === '302' && l.params[1].includes(`${ident}@`));
  };

  await t.test('a kill of a user whose ident holds "ban" is retried', async (t) => {
    const nick = uniqueNick('kv');
    const client = makeClient(t, route, { nick });
    /** @type {string[]} */
    const errors = [];
    client.on('change', () => {
      const text = client.state.lastError?.text;
      if (text && errors.at(-1) !== text) errors.push(text);
    });
    client.connect();
    await until(client, (c) => c.state.status === 'connected', 'the welcome');
    await renameIdent(nick, 'urbanite');
    oper.send(`KILL ${nick} :flooding`);
    await until(client, (c) => c.state.status === 'reconnecting', 'the loss');
    assert.match(errors[0], /^Closing link: \(urbanite@127\.0\.0\.1\) \[Killed \(/);
    assert.equal(client.fatal, null);
    await until(client, (c) => c.state.status === 'connected', 'the new connection');
  });

  await t.test('a K-line ends the client for good', async (t) => {
    const nick = uniqueNick('kl');
    const client = makeClient(t, route, { nick });
    client.connect();
    await until(client, (c) => c.state.status === 'connected', 'the welcome');
    const ident = uniqueNick('kl');
    await renameIdent(nick, ident);
    const fatal = nextFatal(client);
    oper.send(`KLINE ${ident}@* 1h :Spamming`);
    t.after(() => oper.send(`KLINE ${ident}@*`));
    assert.deepEqual(await fatal, {
      key: 'fatal.banned',
      text: `Closing link: (${ident}@127.0.0.1) [K-lined: Spamming]`,
    });
    assert.equal(client.state.status, 'disconnected');
    assert.equal(client.reconnectTimer, null, 'no retry is armed');
  });
});
