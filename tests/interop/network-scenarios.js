// Interop scenarios of what only the maker's network speaks, run against the scripted network server through the
// client's own operations: account creation and its refusals, the nickname reserved for an account, "stay signed
// in" sessions, recovery kits, history paging, read markers across devices, and an operator's room action.
//
// Shared setup: one account ("the reader") with a direct conversation of TALK_LENGTH messages from a guest, made
// once on raw connections and read by several scenarios.
import assert from 'node:assert/strict';
import { recoverPassword } from '../../assets/js/irc/client.js';
import { HISTORY_PAGE } from '../../assets/js/irc/constants.js';
import { register } from '../servers/raw-client.js';
import { makeClient, nextFatal, nickServAccount, uniqueNick, until } from './scenarios.js';

/**
 * @typedef {import('./scenarios.js').Route} Route
 * @typedef {import('./scenarios.js').Network} Network
 * @typedef {import('node:test').TestContext} TestContext
 * @typedef {import('../../assets/js/irc/client.js').IrcClient} IrcClient
 */

/** Long enough for two full older pages and a short last one. */
const TALK_LENGTH = 2 * HISTORY_PAGE + HISTORY_PAGE / 2;

/**
 * A client signed in to an account with its password, once it is welcomed.
 * @param {TestContext} t
 * @param {Route} route
 * @param {string} account
 * @param {string} password
 */
async function signedIn(t, route, account, password) {
  const client = makeClient(t, route, { nick: account, auth: { mode: 'login', account, password } });
  client.connect();
  await until(client, (c) => c.state.status === 'connected' && c.state.account === account, `${account} signed in`);
  return client;
}

/**
 * Waits until the client holds the direct conversation with `partner`, filled from the stored history.
 * @param {IrcClient} client
 * @param {string} partner
 */
async function conversationWith(client, partner) {
  await until(client, (c) => c.getBuffer(partner)?.historyLoaded === true, `the history with ${partner}`);
  return /** @type {import('../../assets/js/irc/client.js').Buffer} */ (client.getBuffer(partner));
}

/** @param {IrcClient} client @param {string} partner */
const textsWith = (client, partner) => (client.getBuffer(partner)?.messages ?? []).map((m) => m.text);

/**
 * @param {TestContext} t
 * @param {Route} route  the route every scenario here uses
 * @param {Network} network
 */
export async function networkScenarios(t, route, network) {
  // The reader's account and its stored conversation with a guest who stays connected until the end.
  const reader = { name: uniqueNick('reader'), password: 'reader-pass-1' };
  await nickServAccount(t, network, reader.name, reader.password);
  const talker = await network.raw();
  t.after(() => talker.close());
  const talkerNick = uniqueNick('talker');
  await register(talker, { nick: talkerNick });
  const readerRaw = await network.raw();
  t.after(() => readerRaw.close());
  await register(readerRaw, { nick: reader.name, sasl: { account: reader.name, password: reader.password } });
  const talk = Array.from({ length: TALK_LENGTH }, (_, i) => `message ${i + 1}`);
  talker.send(...talk.map((text) => `PRIVMSG ${reader.name} :${text}`));
  await readerRaw.next((l) => l.command === 'PRIVMSG' && l.params[1] === talk[talk.length - 1], 15000);
  readerRaw.send('QUIT');
  await readerRaw.waitClosed();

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
    const oper = await network.raw();
    t.after(() => oper.close());
    await register(oper, { nick: uniqueNick('op') });
    oper.send(`OPER ${network.operName} ${network.operPassword}`, `KILL ${nick} :again`);
    await until(client, (c) => c.state.status === 'reconnecting', 'the loss');
    await until(client, (c) => c.state.status === 'connected' && c.state.account === nick, 'the sign-in with the password');
  });

  await t.test('account creation refused: the fatal end names the reason', async (t) => {
    const cases = [
      { nick: reader.name, password: 'long-enough-pass', key: 'register.exists' },
      { nick: uniqueNick('weak'), password: 'short', key: 'register.weakPassword' },
      { nick: uniqueNick('space'), password: 'has spaces in it', key: 'register.passwordSpaces' },
    ];
    for (const { nick, password, key } of cases) {
      const client = makeClient(t, route, { nick, auth: { mode: 'register', account: nick, password } });
      const fatal = nextFatal(client);
      client.connect();
      assert.equal((await fatal).key, key, password);
      assert.equal(client.state.status, 'disconnected');
    }
  });

  await t.test("a guest who takes an account's nickname ends with nick.reserved", async (t) => {
    const client = makeClient(t, route, { nick: reader.name });
    const fatal = nextFatal(client);
    client.connect();
    assert.equal((await fatal).key, 'nick.reserved');
  });

  await t.test('sessions: a new token signs in and finds its history; a revoked one ends with session.expired', async (t) => {
    const first = await signedIn(t, route, reader.name, reader.password);
    const session = await first.createSession('interop laptop');
    assert.ok(session.token && session.id && session.expires, JSON.stringify(session));

    const auth = { mode: /** @type {const} */ ('token'), account: reader.name, token: session.token };
    const device = makeClient(t, route, { nick: reader.name, auth });
    device.connect();
    await until(device, (c) => c.state.status === 'connected' && c.state.account === reader.name, 'the token sign-in');
    await conversationWith(device, talkerNick);
    assert.equal(textsWith(device, talkerNick).at(-1), talk.at(-1));

    const seenByDevice = (await device.listSessions()).find((s) => s.id === session.id);
    assert.deepEqual([seenByDevice?.label, seenByDevice?.current], ['interop laptop', true]);
    const seenByFirst = (await first.listSessions()).find((s) => s.id === session.id);
    assert.equal(seenByFirst?.current, false);

    // Signing out revokes the session the device signed in with; for the other device it is then gone, which
    // counts as revoked too.
    assert.equal((await device.revokeSession('current'))[1], 'REVOKED');
    assert.equal((await first.revokeSession(session.id))[1], 'NOT_FOUND');
    device.disconnect();
    const again = makeClient(t, route, { nick: reader.name, auth });
    const fatal = nextFatal(again);
    again.connect();
    assert.equal((await fatal).key, 'session.expired');
  });

  await t.test('recovery kit: made once, announced to the other device, resets the password on its own connection', async (t) => {
    const name = uniqueNick('kit');
    await nickServAccount(t, network, name, 'kit-pass-old');
    const owner = await signedIn(t, route, name, 'kit-pass-old');
    const other = await signedIn(t, route, name, 'kit-pass-old');
    /** @type {Promise<{ time: string }>} */
    const announced = new Promise((ok) => other.on('recoveryChanged', ok));

    assert.deepEqual(await owner.recoveryStatus(), { set: false, created: null });
    await assert.rejects(owner.createRecoveryKit('not-the-password'), { message: 'PASSWORD_INCORRECT' });
    const kit = await owner.createRecoveryKit('kit-pass-old');
    assert.equal(kit.account, name);
    assert.ok(kit.code && kit.created);
    assert.equal((await announced).time, kit.created);
    assert.deepEqual(await owner.recoveryStatus(), { set: true, created: kit.created });
    await assert.rejects(owner.createRecoveryKit('kit-pass-old'), { message: 'ALREADY_SET' });

    const reset = (/** @type {string} */ code, /** @type {string} */ password) =>
      recoverPassword(route.url, name, code, password, route.WebSocketImpl);
    await assert.rejects(reset('AAAA-BBBB-CCCC-DDDD', 'kit-pass-new'), { message: 'INVALID_CODE' });
    await assert.rejects(reset(kit.code, 'short'), { message: 'WEAK_PASSWORD' });
    await reset(kit.code, 'kit-pass-new');
    // The code is used up, and the new password is the one that signs in.
    await assert.rejects(reset(kit.code, 'kit-pass-newer'), { message: 'INVALID_CODE' });
    const wrong = makeClient(t, route, { nick: name, auth: { mode: 'login', account: name, password: 'kit-pass-old' } });
    const fatal = nextFatal(wrong);
    wrong.connect();
    assert.equal((await fatal).key, 'login.failed');
    await signedIn(t, route, name, 'kit-pass-new');
  });

  await t.test('account deletion: confirmed with NickServ, the connection ends without a reconnect', async (t) => {
    const name = uniqueNick('gone');
    await nickServAccount(t, network, name, 'gone-pass-1');
    const client = await signedIn(t, route, name, 'gone-pass-1');
    await client.unregisterAccount();
    assert.equal(client.state.account, null);
    assert.equal(client.auth, null);
    await until(client, (c) => c.state.status === 'disconnected', 'the end of the connection');
    assert.equal(client.state.reconnectAt, null);
    const again = makeClient(t, route, { nick: name, auth: { mode: 'login', account: name, password: 'gone-pass-1' } });
    const fatal = nextFatal(again);
    again.connect();
    assert.equal((await fatal).key, 'login.failed');
  });

  await t.test('history: older pages load until the beginning, in order and without duplicates', async (t) => {
    const client = await signedIn(t, route, reader.name, reader.password);
    const buffer = await conversationWith(client, talkerNick);
    assert.equal(buffer.messages.length, HISTORY_PAGE);
    assert.equal(buffer.historyExhausted, false);
    let pages = 1;
    while (!buffer.historyExhausted) {
      assert.equal(client.loadOlder(buffer.key), true);
      await until(client, () => !buffer.loadingOlder, `older page ${pages}`);
      pages += 1;
    }
    assert.equal(pages, Math.ceil(TALK_LENGTH / HISTORY_PAGE));
    assert.deepEqual(textsWith(client, talkerNick), talk);
    assert.equal(new Set(buffer.messages.map((m) => m.msgid)).size, TALK_LENGTH);
    assert.equal(client.loadOlder(buffer.key), false);
  });

  await t.test("read markers: one device's read position reaches the account's other devices", async (t) => {
    const reading = await signedIn(t, route, reader.name, reader.password);
    const away = await signedIn(t, route, reader.name, reader.password);
    const here = await conversationWith(reading, talkerNick);
    const there = await conversationWith(away, talkerNick);
    assert.equal(reading.readSync(), 'synced');

    talker.send(`PRIVMSG ${reader.name} :are you there?`);
    const arrived = (/** @type {IrcClient} */ c) => c.getBuffer(talkerNick)?.messages.at(-1)?.text === 'are you there?';
    await until(reading, arrived, 'the new message');
    await until(away, arrived, 'the new message on the other device');
    assert.equal(there.unread, 1);

    reading.markRead(here.key);
    const time = /** @type {string} */ (here.messages.at(-1)?.time);
    assert.equal(here.readMarker, time);
    await until(away, () => there.readMarker === time, 'the read position on the other device');
    assert.equal(there.unread, 0);
    assert.equal(there.localRead, time);

    // A device that connects later asks for the position of each recent conversation.
    const later = await signedIn(t, route, reader.name, reader.password);
    await until(later, (c) => c.getBuffer(talkerNick)?.readMarker === time, 'the read position on a later device');
    assert.equal(later.getBuffer(talkerNick)?.unread, 0);
  });

  await t.test("an operator clears a room's topic with an empty argument", async (t) => {
    const channel = '#' + uniqueNick('topic');
    const member = makeClient(t, route, { nick: uniqueNick('mem'), autojoin: [channel] });
    member.connect();
    await until(member, (c) => c.getBuffer(channel)?.joined === true, 'the join');
    member.setTopic(channel, 'to be cleared');
    await until(member, (c) => c.getBuffer(channel)?.topic === 'to be cleared', 'the topic');

    const operator = makeClient(t, route, { nick: uniqueNick('oper') });
    operator.connect();
    await until(operator, (c) => c.state.status === 'connected', 'the welcome');
    assert.equal(await operator.oper(network.operPassword), true);
    assert.equal((await operator.adminRoom(channel, 'TOPIC', ''))[1], 'ROOM_DONE');
    await until(member, (c) => c.getBuffer(channel)?.topic === '', 'the cleared topic');
  });
}
