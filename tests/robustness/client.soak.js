// The long hostile cases against the IRC client under Node (run by tools/soak.sh, not by the test command): the
// million-line flood and the slow drip. Besides the bounds of every case, the heap after the flood must not have
// grown by more than a full client's worth.
import test from 'node:test';
import assert from 'node:assert/strict';
import v8 from 'node:v8';
import vm from 'node:vm';
import { startHostileServer } from '../servers/hostile.js';
import { assertBounded, assertWorks, connectedPair, until } from './support.js';

v8.setFlagsFromString('--expose-gc');
const gc = /** @type {() => void} */ (vm.runInNewContext('gc'));
const MB = 1024 * 1024;

/** @param {import('../../assets/js/irc/client.js').IrcClient} client @param {string} text */
const shown = (client, text) => [...client.state.buffers.values()].some((b) => b.messages.some((m) => m.text === text));

for (const kind of /** @type {const} */ (['tcp', 'websocket'])) {
  test(`a flood of 1,000,000 lines over ${kind}`, { timeout: 15 * 60 * 1000 }, async (t) => {
    const server = await startHostileServer();
    t.after(() => server.close());
    const pair = await connectedPair(server, kind);
    t.after(() => {
      pair.client.disconnect();
      pair.person.close();
    });
    gc();
    const before = process.memoryUsage().heapUsed;
    const started = Date.now();
    await server.play('flood');
    await until(() => shown(pair.client, `flood line 999999 ${pair.client.state.nick}`), 'the end of the flood', 10 * 60 * 1000);
    t.diagnostic(`flood handled in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    assertBounded(pair.client, pair.escaped);
    gc();
    const grown = (process.memoryUsage().heapUsed - before) / MB;
    t.diagnostic(`heap grew by ${grown.toFixed(1)} MB`);
    assert.ok(grown < 64, `the heap grew by ${grown.toFixed(1)} MB`);
    await assertWorks(server, pair, `${kind}-flood`);
  });

  test(`a line dripped one byte per 100 ms over ${kind}`, { timeout: 5 * 60 * 1000 }, async (t) => {
    const server = await startHostileServer();
    t.after(() => server.close());
    const pair = await connectedPair(server, kind);
    t.after(() => {
      pair.client.disconnect();
      pair.person.close();
    });
    // Long enough to pass the client's keepalive: the silence of a half-received line must not end the connection.
    const text = 'dripped ' + 'x'.repeat(560);
    await server.play('drip', { interval: 100, text });
    await until(() => shown(pair.client, text), 'the dripped line');
    assertBounded(pair.client, pair.escaped);
    await assertWorks(server, pair, `${kind}-drip`);
  });
}
