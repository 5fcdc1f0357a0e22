// The bridge between page and host in the real program (test build): commands, error texts, argument errors,
// events in order from other threads, and values that stay data.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from '../support/wait.js';
import { startDesktop, startProgram } from '../support/desktop.js';
import { VERSION } from '../../assets/js/product.js';

/** @type {Awaited<ReturnType<typeof startDesktop>>} */
let desktop;
/** @type {Awaited<ReturnType<typeof startProgram>>} */
let program;

before(async () => {
  desktop = await startDesktop();
  program = await startProgram(desktop);
  await program.waitFor('return document.documentElement.dataset.ready === "true"');
});
after(async () => {
  await program?.close();
  await desktop?.close();
});

/** Invokes a command in the page; resolves to { ok, value } or { ok: false, error } (the Error's message). */
const invoke = (/** @type {string} */ command, /** @type {any} */ args) =>
  program.execute(
    `return wispHost.invoke(arguments[0], arguments[1]).then(
       (value) => ({ ok: true, value }),
       (e) => ({ ok: false, error: e instanceof Error ? e.message : 'not an Error: ' + String(e) }))`,
    [command, args],
  );

describe('invoke', () => {
  test('a command answers with its JSON result or its own error text', async () => {
    assert.deepEqual(await invoke('test_echo', { text: 'hello' }), { ok: true, value: 'hello' });
    assert.deepEqual(await invoke('test_add', { a: 2, b: 40, tls: true, port: 6697 }), {
      ok: true,
      value: { sum: 42, tls: true, port: 6697 },
    });
    assert.deepEqual(await invoke('test_fail', { text: 'no such connection' }), {
      ok: false,
      error: 'no such connection',
    });
  });

  test('a missing or ill-typed argument fails with the bridge error before the command runs', async () => {
    const cases = [
      [{ b: 1, tls: true, port: 1 }, 'invalid args `a` for command `test_add`: missing, expected an unsigned 64-bit integer'],
      [{ a: '1', b: 1, tls: true, port: 1 }, 'invalid args `a` for command `test_add`: got string, expected an unsigned 64-bit integer'],
      [{ a: 1, b: 1, tls: 'yes', port: 1 }, 'invalid args `tls` for command `test_add`: got string, expected a boolean'],
      [{ a: 1, b: 1, tls: true, port: 70000 }, 'invalid args `port` for command `test_add`: out of range, expected an unsigned 16-bit integer'],
    ];
    for (const [args, error] of cases) assert.deepEqual(await invoke('test_add', args), { ok: false, error });
  });

  test('an unknown command, or a name that only differs in case, fails with the shell error', async () => {
    assert.deepEqual(await invoke('no_such_command', {}), { ok: false, error: 'unknown command `no_such_command`' });
    assert.deepEqual(await invoke('TEST_ECHO', { text: 'x' }), { ok: false, error: 'unknown command `TEST_ECHO`' });
  });

  test('a value returned to the page is data, never script', async () => {
    const texts = [
      `</script><script>window.pwned = 1</script>`,
      `'); window.pwned = 1; ('`,
      `"); window.pwned = 1; ("`,
      '`${window.pwned = 1}`',
      'line\u2028separator\u2029and \\ backslash \0 nul',
      '"]); window.pwned = 1; //',
    ];
    for (const text of texts) {
      assert.deepEqual(await invoke('test_echo', { text }), { ok: true, value: text });
      assert.deepEqual(await invoke('test_fail', { text }), { ok: false, error: text });
    }
    assert.equal(await program.execute('return typeof window.pwned'), 'undefined');
  });

  test("the application version answers product.json's", async () => {
    assert.equal(await program.execute('return wispHost.appVersion()'), VERSION);
  });
});

describe('listen', () => {
  test('events emitted before the document loaded are delivered, all and in order', async () => {
    await eventually(() => program.execute('return window.bootEvents'), Array.from({ length: 50 }, (_, i) => i + 1));
  });

  test('events from another thread arrive in order and before the answer sent after them', async () => {
    const result = await program.execute(
      `const seen = [];
       return wispHost.listen('test:tick', (e) => seen.push(e.payload.n)).then(async (unlisten) => {
         const count = await wispHost.invoke('test_emit', { event: 'test:tick', count: 500 });
         const atAnswer = seen.length;
         unlisten();
         return { count, atAnswer, seen };
       })`,
    );
    assert.equal(result.count, 500);
    assert.equal(result.atAnswer, 500);
    assert.deepEqual(result.seen, Array.from({ length: 500 }, (_, i) => i + 1));
  });

  test('two emitting threads each keep their own order', async () => {
    const result = await program.execute(
      `const seen = { a: [], b: [] };
       return wispHost.listen('test:two', (e) => seen[e.payload.source].push(e.payload.n)).then(async (unlisten) => {
         await wispHost.invoke('test_emit_two', { count: 300 });
         unlisten();
         return seen;
       })`,
    );
    const expected = Array.from({ length: 300 }, (_, i) => i + 1);
    assert.deepEqual(result.a, expected);
    assert.deepEqual(result.b, expected);
  });

  test('the removal function stops delivery to that handler only; the record carries the payload', async () => {
    const result = await program.execute(
      `const first = [], second = [];
       return Promise.all([
         wispHost.listen('test:stop', (e) => first.push(e.payload.n)),
         wispHost.listen('test:stop', (e) => second.push(e)),
       ]).then(async ([stopFirst]) => {
         await wispHost.invoke('test_emit', { event: 'test:stop', count: 2 });
         stopFirst();
         await wispHost.invoke('test_emit', { event: 'test:stop', count: 3 });
         return { first, second: second.map((e) => [e.event, e.payload]) };
       })`,
    );
    assert.deepEqual(result.first, [1, 2]);
    assert.deepEqual(result.second, [
      ['test:stop', { n: 1 }],
      ['test:stop', { n: 2 }],
      ['test:stop', { n: 1 }],
      ['test:stop', { n: 2 }],
      ['test:stop', { n: 3 }],
    ]);
  });

  test('batches handed to the page do not stay in the host: 100 MB through the bridge leave its heap as it was', async () => {
    /** Sends `count` events of 1000 bytes through the bridge; every one must reach the listener, in order. */
    const flood = async (/** @type {number} */ count) => {
      const result = await program.execute(
        `let seen = 0, inOrder = true;
         return wispHost.listen('test:flood', (e) => { if (e.payload.n !== ++seen) inOrder = false; }).then(async (unlisten) => {
           await wispHost.invoke('test_flood', { event: 'test:flood', count: arguments[0], size: 1000 });
           unlisten();
           return { seen, inOrder };
         })`,
        [count],
      );
      assert.deepEqual(result, { seen: count, inOrder: true });
    };
    const heap = async () => /** @type {number} */ (await invoke('test_heap', {})).value;
    await flood(10000); // the bridge's own buffers and caches, made once
    const before = await heap();
    await flood(100000);
    const grown = (await heap()) - before;
    // Every batch kept would be 100 MB and more; what is left is the allocator's and WebKit's small change.
    assert.ok(grown < 16e6, `the host's heap grew by ${(grown / 1e6).toFixed(1)} MB`);
  });

  test('a handler that throws does not keep the others from their events', async () => {
    const result = await program.execute(
      `const seen = [];
       window.addEventListener('error', (e) => e.preventDefault());
       return Promise.all([
         wispHost.listen('test:throw', () => { throw new Error('handler failed'); }),
         wispHost.listen('test:throw', (e) => seen.push(e.payload.n)),
       ]).then(async (stops) => {
         await wispHost.invoke('test_emit', { event: 'test:throw', count: 3 });
         stops.forEach((stop) => stop());
         return seen;
       })`,
    );
    assert.deepEqual(result, [1, 2, 3]);
  });
});

describe('messages the host cannot take as they are', () => {
  test('a lone surrogate in a request reaches the host as U+FFFD, and the request is answered', async () => {
    assert.deepEqual(await invoke('test_echo', { text: 'cut \ud83d', ['key \udc00']: 1 }), { ok: true, value: 'cut \ufffd' });
    assert.deepEqual(await invoke('test_fail', { text: '\ud800\ud83d\ude00' }), { ok: false, error: '\ufffd\ud83d\ude00' });
  });

  // Copying such a tree recurses once per level, far deeper than the main thread's stack.
  test('a message nested a million deep is refused, and the program goes on', async () => {
    const pids = program.programPids();
    const answered = await program.execute(
      `const deep = '['.repeat(1000000) + ']'.repeat(1000000);
       webkit.messageHandlers.wisp.postMessage('{"id":"deep:1","command":"test_echo","args":{"text":' + deep + '}}');
       return wispHost.invoke('test_echo', { text: 'still here' });`,
    );
    assert.equal(answered, 'still here');
    assert.deepEqual(program.programPids(), pids);
  });
});
