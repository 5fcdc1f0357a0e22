// The IRC client against a hostile network: every fast case of the hostile server, over TCP read the way the host
// reads and over WebSocket. After each: nothing thrown out of a handler, memory within its bounds, and a client that
// still sends, joins and reconnects. The long cases run in the soak command (tools/soak.sh).
import test from 'node:test';
import assert from 'node:assert/strict';
import { startHostileServer, CASES } from '../servers/hostile.js';
import { assertBounded, assertWorks, connectedPair, until } from './support.js';

/** @typedef {import('../../assets/js/irc/client.js').IrcClient} IrcClient */

/**
 * @param {IrcClient} client
 * @param {string} text
 */
function shown(client, text) {
  for (const buffer of client.state.buffers.values()) {
    if (buffer.messages.some((m) => m.text === text || String(m.text ?? '').includes(text))) return true;
  }
  return false;
}

/**
 * What each case must leave behind besides the common bounds, by case; `before` runs before the case is played.
 * @type {Record<string, { before?: (client: IrcClient) => any, check?: (client: IrcClient, kind: string, room: string, started: any) => Promise<void> | void }>}
 */
const EXPECT = {
  'line-8706': { check: (client) => until(() => shown(client, 'longest line'), 'the longest line') },
  'line-8707': {
    async check(client, kind) {
      await until(() => shown(client, 'after the long lines'), 'the line after the long ones');
      // The host drops what is longer than it keeps; a WebSocket message has no such limit.
      if (kind === 'tcp') assert.ok(!shown(client, 'one byte too long') && !shown(client, 'far too long'));
    },
  },
  nul: { check: (client) => until(() => shown(client, 'after the NUL lines'), 'the line after the NUL lines') },
  'invalid-utf8': { check: (client) => until(() => shown(client, 'after the bad bytes'), 'the line after the bad bytes') },
  'flood-short': {
    async check(client) {
      await until(() => shown(client, 'flood line 19999'), 'the end of the flood');
      assert.equal(client.getBuffer('#flood')?.messages.length, 2000);
    },
  },
  'cut-mid-line': { check: (client) => until(() => shown(client, 'complete'), 'the complete line') },
  'names-20000': {
    check: (client) => until(() => client.getBuffer('#crowd')?.members.size === 20000, 'the crowd'),
  },
  'list-5000': {
    before: (client) => client.listChannels(),
    async check(_client, _kind, _room, listed) {
      const rooms = await listed;
      assert.equal(rooms.length, 1000);
      assert.equal(rooms[0].users, 399, 'busiest first');
      assert.ok(rooms.every((r) => !r.topic.startsWith('[+')), 'the mode block is taken off the topics');
    },
  },
  'join-5000': {
    check: (client) => until(() => shown(client, 'hello 4999'), 'the last stranger'),
  },
  'batch-unterminated': {
    check: (client) => until(() => shown(client, 'after the open batches'), 'the live line after the batches'),
  },
  'batch-nested': {
    check: (client) => until(() => shown(client, 'after the nested batches'), 'the live line after the batches'),
  },
  'bad-times': {
    async check(client, _kind, room) {
      await until(() => shown(client, 'odd time 11'), 'the last odd time');
      // Received now, so they are the newest: what the person says next comes after them.
      const list = client.getBuffer(room)?.messages ?? [];
      assert.ok(list.findIndex((m) => m.text === 'odd time 0') > list.findIndex((m) => m.type === 'join'));
    },
  },
  'msgid-repeat': {
    async check(client, _kind, room) {
      await until(() => shown(client, 'a very long id'), 'the long id');
      assert.equal(client.getBuffer(room)?.messages.filter((m) => m.msgid === 'same').length, 1);
    },
  },
  'markread-future': {
    async check(client, _kind, room) {
      await until(() => shown(client, 'after the marker'), 'the message after the marker');
      const buffer = client.getBuffer(room);
      assert.ok(!buffer?.readMarker || buffer.readMarker <= new Date(Date.now() + 60000).toISOString(),
        `no read position in the future (${buffer?.readMarker})`);
    },
  },
  'cap-del': {
    async check(client, _kind, room) {
      await until(() => !client.hasCap('echo-message'), 'the capability going');
      assert.ok(client.getBuffer(room)?.messages.every((m) => m.status !== 'pending'), 'nothing waits for an echo');
    },
  },
};

const FAST = Object.entries(CASES).filter(([, c]) => !c.soak);

for (const kind of /** @type {const} */ (['tcp', 'websocket'])) {
  test(`the client comes through every hostile case over ${kind}`, async (t) => {
    const server = await startHostileServer();
    t.after(() => server.close());
    for (const [name, hostileCase] of FAST) {
      await t.test(name, async (tc) => {
        const pair = await connectedPair(server, kind);
        const { client, person, room, escaped } = pair;
        tc.after(() => {
          client.disconnect();
          person.close();
        });
        const expect = EXPECT[name] ?? {};
        if (hostileCase.phase === 'registration') {
          const played = server.arm(name);
          server.cutAll();
          await until(() => client.state.status !== 'connected', 'the cut');
          client.reconnectNow();
          await played;
          await until(() => client.state.status !== 'connected' || client.ws === null, 'the case ending the connection');
        } else {
          const started = expect.before?.(client);
          const transport = client.ws;
          // A pending own message when the case starts, the way a user's would be.
          client.sendMessage(room, `pending at ${name}`);
          await server.play(name);
          await expect.check?.(client, kind, room, started);
          // Before anything is sent again, the client must know that the connection it was sending on has gone.
          if (hostileCase.ends) await until(() => client.ws !== transport, 'the client noticing the end of its connection');
        }
        assertBounded(client, escaped);
        await assertWorks(server, pair, `${kind}-${name}`);
        assertBounded(client, escaped, 1);
      });
    }
  });
}
