// The page side of the bridge (the script the shell injects before the page's own), run in a context of its own
// with a recording message channel in place of the web view's: what it posts, and in what order the page sees the
// host's batches. The real web view runs it in tests/desktop/bridge.test.js.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const SOURCE = readFileSync(new URL('../../../apps/desktop/host/src/shell/page/bridge.js', import.meta.url), 'utf8');

// A message channel as the page has it, as far as the bridge uses it: a message arrives in a task of its own, after
// every microtask. (Node's own keeps the test process alive while a port listens.)
class TaskChannel {
  constructor() {
    /** @type {{ onmessage: ((event: { data: unknown }) => void) | null }} */
    this.port1 = { onmessage: null };
    this.port2 = { postMessage: (/** @type {unknown} */ data) => setImmediate(() => this.port1.onmessage?.({ data })) };
  }
}

/**
 * A fresh page with the bridge installed. `posted` holds every text the page sent to the host.
 * @param {{ toWellFormed?: boolean }} [options] toWellFormed false: an engine without String.prototype.toWellFormed
 */
function page({ toWellFormed = true } = {}) {
  /** @type {string[]} */
  const posted = [];
  const context = vm.createContext({
    webkit: { messageHandlers: { wisp: { postMessage: (/** @type {string} */ text) => posted.push(text) } } },
    document: { readyState: 'complete' },
    crypto,
    MessageChannel: TaskChannel,
    setTimeout,
  });
  if (!toWellFormed) vm.runInContext('delete String.prototype.toWellFormed', context);
  vm.runInContext(SOURCE, context);
  return {
    posted,
    /** @type {any} */
    host: context.wispHost,
    /** @type {(batch: string) => Promise<void>} */
    receive: context.__wispReceive,
    /** The id of the request posted last. */
    lastId: () => JSON.parse(posted.at(-1) ?? '{}').id,
  };
}

describe('requests', () => {
  // Each row: a text the page passes, and what the host must read from the message.
  const texts = [
    ['a\ud800b', 'a\ufffdb'],
    ['\udc00\ud800', '\ufffd\ufffd'],
    ['pair \ud83d\ude00 kept', 'pair \ud83d\ude00 kept'],
    ['\\ud800 is text, not an escape', '\\ud800 is text, not an escape'],
    ['\\\ud800', '\\\ufffd'],
    ['end \ud83d', 'end \ufffd'],
  ];
  for (const toWellFormed of [true, false]) {
    it(`are well-formed text whatever the page's strings hold${toWellFormed ? '' : ' (engine without toWellFormed)'}`, () => {
      const { host, posted } = page({ toWellFormed });
      for (const [text, read] of texts) {
        host.invoke('test_echo', { text, [text]: 1 });
        const message = posted.at(-1) ?? '';
        assert.equal(message, message.toWellFormed(), JSON.stringify(text));
        assert.doesNotMatch(message, /(^|[^\\])(\\\\)*\\ud[89a-f]/i, JSON.stringify(text));
        const args = JSON.parse(message).args;
        assert.deepEqual(args, { text: read, [read]: 1 });
      }
    });
  }
});

describe('batches', () => {
  /** @param {any[]} records */
  const batch = (records) => JSON.stringify(records);

  it('give an answer to the code awaiting it before the events behind it in the same batch', async () => {
    const { host, receive, lastId } = page();
    /** @type {string[]} */
    const seen = [];
    let id = null;
    await host.listen('irc:line', (/** @type {any} */ e) => seen.push(`line ${e.payload.id === id ? 'known' : 'unknown'}`));
    const connecting = (async () => {
      // The socket adapter wraps the call once more: the answer reaches it several microtasks later.
      id = await new Promise((resolve) => resolve(host.invoke('irc_connect', {})));
      seen.push('answer taken');
    })();
    const delivered = receive(batch([
      { id: lastId(), ok: true, value: 7 },
      { event: 'irc:line', payload: { id: 7, line: 'ERROR :Closing link' } },
      { event: 'irc:line', payload: { id: 7, line: 'second' } },
    ]));
    assert.deepEqual(seen, [], 'the events wait for the answer to be taken');
    await delivered;
    await connecting;
    assert.deepEqual(seen, ['answer taken', 'line known', 'line known']);
  });

  it('keep their order across batches, each settled once wholly delivered', async () => {
    const { host, receive, lastId } = page();
    /** @type {string[]} */
    const seen = [];
    await host.listen('tick', (/** @type {any} */ e) => seen.push(`event ${e.payload}`));
    host.invoke('first', {}).then(() => seen.push('answer 1'));
    const first = lastId();
    host.invoke('second', {}).catch((/** @type {Error} */ e) => seen.push(`answer 2: ${e.message}`));
    const second = lastId();
    /** @type {string[]} */
    const settled = [];
    const one = receive(batch([{ event: 'tick', payload: 1 }, { id: first, ok: true, value: 1 }, { event: 'tick', payload: 2 },
      { id: second, ok: false, error: 'refused' }])).then(() => settled.push('batch 1'));
    const two = receive(batch([{ event: 'tick', payload: 3 }, null, 5, { id: 'unknown', ok: true }, { event: 'tick', payload: 4 }]))
      .then(() => settled.push('batch 2'));
    const three = receive('not json').then(() => settled.push('not json'));
    assert.deepEqual(seen, ['event 1']);
    await Promise.all([one, two, three]);
    assert.deepEqual(seen, ['event 1', 'answer 1', 'event 2', 'answer 2: refused', 'event 3', 'event 4']);
    assert.deepEqual(settled, ['not json', 'batch 1', 'batch 2']);
  });

  it('without answers are delivered at once', async () => {
    const { host, receive } = page();
    /** @type {number[]} */
    const seen = [];
    await host.listen('tick', (/** @type {any} */ e) => seen.push(e.payload));
    const delivered = receive(batch([1, 2, 3].map((n) => ({ event: 'tick', payload: n }))));
    assert.deepEqual(seen, [1, 2, 3]);
    await delivered;
  });
});
