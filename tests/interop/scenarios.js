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

/**
 * Scenarios of channels and messages.
 * @param {import('node:test').TestContext} t
 * @param {Route} route
 * @param {Network} network
 */
export async function conversationScenarios(t, route, network) {
  await t.test(`${route.label}: join, NAMES with prefixes, topic, modes and a kick`, async (t) => {
    const nick = uniqueNick('chan');
    const channel = '#' + uniqueNick('talk');
    const client = makeClient(t, route, { nick, autojoin: [channel] });
    client.connect();
    await until(client, (c) => c.getBuffer(channel)?.joined === true, 'the join');
    await until(client, (c) => c.getBuffer(channel)?.members.get(c.fold(nick))?.prefix === '@', 'our operator mark');
    const other = await rawGuest(t, network);
    const otherNick = /** @type {string} */ (other.lines.find((l) => l.command === '001')?.params[0]);
    other.send(`JOIN ${channel}`);
    await other.expect('366');
    const key = client.fold(otherNick);
    await until(client, (c) => c.getBuffer(channel)?.members.has(key) === true, 'the other member');
        client.setTopic(channel, 'interop topic');
    await until(client, (c) => c.getBuffer(channel)?.topic === 'interop topic', 'the topic');
    client.mode(channel, '+v', otherNick);
    await until(client, (c) => c.getBuffer(channel)?.members.get(key)?.prefix === '+', 'the voice');
    client.kick(channel, otherNick, 'bye now');
    await until(client, (c) => !c.getBuffer(channel)?.members.has(key), 'the kick');
    assert.deepEqual((await other.expect('KICK')).params, [channel, otherNick, 'bye now']);
  });

  await t.test(`${route.label}: a message confirmed by its echo reaches the other member with the same msgid`, async (t) => {
    const channel = '#' + uniqueNick('echo');
    const a = makeClient(t, route, { nick: uniqueNick('ea'), autojoin: [channel] });
    const b = makeClient(t, route, { nick: uniqueNick('eb'), autojoin: [channel] });
    a.connect();
    await until(a, (c) => c.getBuffer(channel)?.joined === true, 'the first join');
    b.connect();
    await until(b, (c) => c.getBuffer(channel)?.joined === true, 'the second join');
    const [sent] = a.sendMessage(channel, 'hello through the network');
    assert.equal(sent.status, 'pending');
    assert.ok(sent.label, 'sent with a label');
    await until(a, () => sent.status === 'confirmed', 'the echo');
    assert.ok(sent.msgid);
    // Only an echo matched by its label (not by its text) gives the message the server's id as its own.
    assert.equal(sent.id, sent.msgid);
    assert.equal(a.pendingByLabel.size, 0);
    await until(b, (c) => (c.getBuffer(channel)?.messages ?? []).some((m) => m.msgid === sent.msgid), 'the delivery');
    const seen = b.getBuffer(channel)?.messages.find((m) => m.msgid === sent.msgid);
    assert.equal(seen?.text, 'hello through the network');
    assert.equal(seen?.time, sent.time);
  });
}

/**
 * A message in flight when the server kills the connection is "unknown"; after the reconnect the channel is joined
 * again, and history, where the network keeps it, confirms the message. Needs a TCP route whose transport has a gate.
 * @param {import('node:test').TestContext} t
 * @param {Route & { gate: { hold: boolean, release?: () => void } }} route
 * @param {Network} network
 */
export async function killInFlightScenario(t, route, network) {
  await t.test(`${route.label}: a kill while a message is in flight leaves it unknown`, async (t) => {
    const nick = uniqueNick('fly');
    const channel = '#' + uniqueNick('fly');
    // A member who stays keeps the channel, and its history, alive through the kill.
    const observer = await rawGuest(t, network);
    observer.send(`JOIN ${channel}`);
    await observer.expect('366');
    const client = makeClient(t, route, { nick, autojoin: [channel] });
    client.connect();
    await until(client, (c) => c.getBuffer(channel)?.joined === true, 'the join');
    route.gate.hold = true;
    const [sent] = client.sendMessage(channel, 'lost in flight?');
    await observer.next((l) => l.command === 'PRIVMSG' && l.params[1] === 'lost in flight?');
    const oper = await rawGuest(t, network);
    oper.send(`OPER ${network.operName} ${network.operPassword}`, `KILL ${nick} :interop test`);
    await until(client, (c) => c.state.status === 'reconnecting', 'the loss');
    route.gate.hold = false;
    assert.equal(sent.status, 'unknown');
    await until(client, (c) => c.state.status === 'connected' && c.getBuffer(channel)?.joined === true, 'the rejoin');
    // A network that keeps history shows on the rejoin that the message did arrive.
    if (client.historyCap()) await until(client, () => sent.status === 'confirmed' && sent.msgid !== null, 'the confirmation from history');
  });
}
