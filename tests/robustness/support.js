// The IRC client under Node against the hostile network: a client per transport (TCP read the way the host reads,
// and WebSocket as the web chat uses it), the bounds every case must leave it in, and the proof that it still works.
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { IrcClient, MAX_MESSAGES_PER_BUFFER } from '../../assets/js/irc/client.js';
import { MAX_BUFFERS, MAX_OPEN_BATCHES, MAX_BATCH_LINES } from '../../assets/js/irc/client.js';
import { tcpTransport } from '../servers/tcp-transport.js';
import { RawClient, register } from '../servers/raw-client.js';
import { until } from '../support/wait.js';

export { MAX_BUFFERS, MAX_OPEN_BATCHES, MAX_BATCH_LINES };
export { until } from '../support/wait.js';

/**
 * A transport class whose received lines are handed to the client under watch: whatever the client throws while
 * handling one is recorded instead of ending the reading.
 * @template {new (...args: any[]) => any} T
 * @param {T} Base
 * @param {unknown[]} escaped
 * @returns {T}
 */
function watched(Base, escaped) {
  return class extends Base {
    set onmessage(handler) {
      const wrapped = handler && ((/** @type {any} */ event) => {
        try {
          handler(event);
        } catch (error) {
          escaped.push(error);
        }
      });
      Object.defineProperty(this, 'onmessage', { value: wrapped, writable: true, configurable: true });
      if (Base === /** @type {any} */ (WebSocket)) {
        // The library's own handler property is an accessor of its prototype.
        Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage')?.set?.call(this, wrapped);
      }
    }

    get onmessage() {
      return null;
    }
  };
}

let nickSeq = 0;

/**
 * A client connected through the hostile front and a person on the network behind it in the meeting room.
 * @param {Awaited<ReturnType<typeof import('../servers/hostile.js').startHostileServer>>} server
 * @param {'tcp' | 'websocket'} kind
 */
export async function connectedPair(server, kind) {
  nickSeq += 1;
  /** @type {unknown[]} */
  const escaped = [];
  const Transport = kind === 'tcp' ? watched(tcpTransport(), escaped) : watched(WebSocket, escaped);
  const client = new IrcClient({
    url: kind === 'tcp' ? server.ircUrl : server.wsUrl,
    nick: `rob${kind[0]}${nickSeq}`,
    WebSocketImpl: /** @type {any} */ (Transport),
  });
  const room = `#meet${nickSeq}`;
  client.connect();
  await until(() => client.state.status === 'connected', 'the welcome');
  client.join(room);
  await until(() => client.getBuffer(room)?.joined, 'the join');
  const person = await RawClient.open({ tcp: { host: server.host, port: server.scripted.tcpPort } });
  await register(person, { nick: `pal${nickSeq}` });
  person.send(`JOIN ${room}`);
  await until(() => client.getBuffer(room)?.members.size === 2, 'the person joining');
  return { client, person, room, escaped };
}

/**
 * What any case must leave: nothing thrown out of a handler, every bound kept.
 * @param {IrcClient} client
 * @param {unknown[]} escaped
 * @param {number} [ownRooms]  conversations the user opened beyond those the server made
 */
export function assertBounded(client, escaped, ownRooms = 0) {
  assert.deepEqual(escaped.map(String), [], 'no error escapes the handling of a line');
  const buffers = client.state.buffers;
  const most = MAX_BUFFERS + ownRooms;
  assert.ok(buffers.size <= most, `at most ${most} conversations (${buffers.size})`);
  for (const buffer of buffers.values()) {
    assert.ok(buffer.messages.length <= MAX_MESSAGES_PER_BUFFER, `${buffer.key}: ${buffer.messages.length} messages`);
    assert.ok(buffer.seen.size <= MAX_MESSAGES_PER_BUFFER, `${buffer.key}: ${buffer.seen.size} known ids`);
    for (const message of buffer.messages) assert.ok(!Number.isNaN(Date.parse(message.time)), `a time: ${message.time}`);
  }
  assert.ok(client.batches.size <= MAX_OPEN_BATCHES, `at most ${MAX_OPEN_BATCHES} open batches (${client.batches.size})`);
  let captured = 0;
  for (const batch of client.batches.values()) captured += batch.messages.length;
  assert.ok(captured <= MAX_BATCH_LINES, `at most ${MAX_BATCH_LINES} captured lines (${captured})`);
  assert.ok((client.listResults?.length ?? 0) <= 1000, 'the room list is bounded');
}

/**
 * The client still works: it sends (the person receives it), it joins, and it comes back after a lost connection.
 * @param {Awaited<ReturnType<typeof import('../servers/hostile.js').startHostileServer>>} server
 * @param {Awaited<ReturnType<typeof connectedPair>>} pair
 * @param {string} tag  makes the texts and rooms of this check unique
 */
export async function assertWorks(server, { client, person, room }, tag) {
  if (client.state.status !== 'connected') client.reconnectNow();
  await until(() => client.state.status === 'connected' && client.getBuffer(room)?.joined, 'being back after the case');
  client.sendMessage(room, `still here ${tag}`);
  await person.next((l) => l.command === 'PRIVMSG' && l.params[1] === `still here ${tag}`);
  const other = `#after-${tag}`;
  client.join(other);
  await until(() => client.getBuffer(other)?.joined, 'a join after the case');
  client.part(other);
  server.cutAll();
  await until(() => client.state.status !== 'connected', 'noticing the lost connection');
  client.reconnectNow();
  await until(() => client.state.status === 'connected' && client.getBuffer(room)?.joined, 'the reconnect');
}
