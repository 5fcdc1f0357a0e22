// Interop scenarios of the IRC client against a real network, shared by the InspIRCd + Anope run and the scripted
// server run. Each scenario takes a route (the address and the transport class the client uses) and the network's
// means (raw observers, operator credentials, account registration through NickServ).
import assert from 'node:assert/strict';
import { IrcClient } from '../../assets/js/irc/client.js';
import { RawClient, register } from '../servers/raw-client.js';

/**
 * @typedef {{ label: string, url: string, WebSocketImpl: any }} Route
 * @typedef {object} Network
 * @property {() => Promise<RawClient>} raw a raw connection to the same network
 * @property {string} operName
 * @property {string} operPassword
 */

let seq = 0;
/** A nickname unique to this run. @param {string} stem */
export const uniqueNick = (stem) => `${stem}${(Date.now() % 100000).toString(36)}${(seq++).toString(36)}`;

/**
 * Wait until the client's state satisfies `done`, checked at every "change".
 * @param {IrcClient} client
 * @param {(client: IrcClient) => boolean} done
 * @param {string} what
 * @param {number} [timeout]
 */
export function until(client, done, what, timeout = 15000) {
  return new Promise((ok, fail) => {
    const check = () => {
      if (!done(client)) return;
      client.off('change', check);
      clearTimeout(timer);
      ok(undefined);
    };
    const timer = setTimeout(() => {
      client.off('change', check);
      fail(new Error(`timed out waiting for ${what}; status ${client.state.status}, lastError ${JSON.stringify(client.state.lastError)}`));
    }, timeout);
    client.on('change', check);
    check();
  });
}

/**
 * @param {IrcClient} client
 * @param {number} [timeout]
 * @returns {Promise<{ key: string, text?: string, params?: Record<string, string> }>}
 */
export function nextFatal(client, timeout = 15000) {
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('no fatal end; status ' + client.state.status)), timeout);
    client.on('fatal', (/** @type {any} */ record) => {
      clearTimeout(timer);
      ok(record);
    });
  });
}

/**
 * A client that is disconnected when the test ends, whatever happened.
 * @param {import('node:test').TestContext} t
 * @param {Route} route
 * @param {{ nick: string, auth?: any, autojoin?: string[] }} options
 */
export function makeClient(t, route, options) {
  const client = new IrcClient({ url: route.url, WebSocketImpl: route.WebSocketImpl, ...options });
  t.after(() => client.disconnect('test over'));
  return client;
}

/**
 * @param {import('node:test').TestContext} t
 * @param {Network} network
 */
async function rawGuest(t, network, nick = uniqueNick('obs')) {
  const raw = await network.raw();
  t.after(() => raw.close());
  await register(raw, { nick });
  return raw;
}

/**
 * Register an account with NickServ the way a person would, on a raw connection.
 * @param {import('node:test').TestContext} t
 * @param {Network} network
 * @param {string} nick
 * @param {string} password
 */
export async function nickServAccount(t, network, nick, password) {
  const raw = await rawGuest(t, network, nick);
  raw.send(`PRIVMSG NickServ :REGISTER ${password} ${nick}@example.org`);
  await raw.next((l) => l.command === 'NOTICE' && /registered/i.test(l.params[1] ?? ''));
  raw.send('QUIT');
  await raw.waitClosed();
}

/**
 * The scenarios every network and route must pass.
 * @param {import('node:test').TestContext} t
 * @param {Route} route
 * @param {Network} network
 */
export async function commonScenarios(t, route, network) {
  await t.test(`${route.label}: a guest registers and leaves`, async (t) => {
    const nick = uniqueNick('guest');
    const client = makeClient(t, route, { nick });
    client.connect();
    await until(client, (c) => c.state.status === 'connected', 'the welcome');
    assert.equal(client.state.nick, nick);
    assert.equal(client.state.account, null);
    for (const cap of ['message-tags', 'server-time', 'echo-message', 'labeled-response', 'batch']) {
      assert.ok(client.state.caps.has(cap), cap);
    }
    client.disconnect();
    assert.equal(client.state.status, 'disconnected');
  });

  await t.test(`${route.label}: a guest whose nickname is taken ends with nick.inUse`, async (t) => {
    const nick = uniqueNick('taken');
    await rawGuest(t, network, nick);
    const client = makeClient(t, route, { nick });
    const fatal = nextFatal(client);
    client.connect();
    assert.equal((await fatal).key, 'nick.inUse');
    assert.equal(client.state.status, 'disconnected');
  });

  await t.test(`${route.label}: NickServ registration, then SASL PLAIN sign-in`, async (t) => {
    const nick = uniqueNick('acct');
    await nickServAccount(t, network, nick, 'interop-pass-1');
    // The nickname is the account's, so a wrong password is tried first, while the nickname is free.
    const wrong = makeClient(t, route, { nick, auth: { mode: 'login', account: nick, password: 'not-it' } });
    const fatal = nextFatal(wrong);
    wrong.connect();
    assert.equal((await fatal).key, 'login.failed');

    const client = makeClient(t, route, { nick, auth: { mode: 'login', account: nick, password: 'interop-pass-1' } });
    client.connect();
    await until(client, (c) => c.state.status === 'connected' && c.state.account === nick, 'the signed-in welcome');
  });

  await t.test(`${route.label}: a killed connection backs off, reconnects and rejoins`, async (t) => {
    const nick = uniqueNick('kill');
    const channel = '#' + uniqueNick('room');
    const observer = await rawGuest(t, network);
    observer.send(`JOIN ${channel}`);
    await observer.expect('366');
    const client = makeClient(t, route, { nick, autojoin: [channel] });
    client.connect();
    await observer.next((l) => l.command === 'JOIN' && l.source.startsWith(nick + '!'));

    const oper = await rawGuest(t, network);
    oper.send(`OPER ${network.operName} ${network.operPassword}`);
    await oper.expect('381');
    const lost = until(client, (c) => c.state.status === 'reconnecting' && c.state.reconnectAt !== null, 'the retry');
    oper.send(`KILL ${nick} :interop test`);
    const killedAt = Date.now();
    await lost;
    // The first retry waits one second, give or take a quarter.
    const wait = /** @type {number} */ (client.state.reconnectAt) - killedAt;
    assert.ok(wait >= 740 && wait <= 1600, `first retry after ${wait} ms`);
    assert.equal(client.state.attempt, 1);
    await until(client, (c) => c.state.status === 'connected', 'the second welcome');
    assert.equal(client.state.attempt, 0);
    await observer.next((l) => l.command === 'JOIN' && l.source.startsWith(nick + '!'));
  });
}
