// The page's socket adapter (`NativeSocket`, and an `IrcClient` over it) in the real program under Xvfb, over the
// host's own connections, the page bridge and the shell: against a loopback server that refuses a client at once,
// and against the loopback InspIRCd network, where a line the host refuses must not leave the old session behind.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { RawClient, register } from '../servers/raw-client.js';
import { startTestnet } from '../servers/testnet.js';
import { startReadyProgram } from '../support/desktop.js';

/** @type {Awaited<ReturnType<typeof startReadyProgram>>} */
let ready;
/** @type {Awaited<ReturnType<typeof startReadyProgram>>['program']} */
let program;

before(async () => {
  ready = await startReadyProgram();
  program = ready.program;
});
after(async () => {
  await ready?.close();
});

/**
 * A loopback TCP server that sends `text` to every connection at once and closes it.
 * @param {string} text
 */
async function refusingServer(text) {
  /** @type {Set<import('node:net').Socket>} */
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    // What the client still sends is read and dropped, so that its end is seen.
    socket.resume();
    socket.end(text);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  return {
    port: /** @type {import('node:net').AddressInfo} */ (server.address()).port,
    close: () => {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// The answer to irc_connect and the connection's first events often reach the page in one batch: the events must
// still find the socket knowing its id.
test('a server that refuses at once is heard: its ERROR line and its close reach the socket and the client', async (t) => {
  const server = await refusingServer('ERROR :Closing link: (K-Lined)\r\n');
  t.after(() => server.close());
  await program.execute(
    `window.refused = { seen: [], fatal: [] };
     return Promise.all([import('/assets/js/irc/native-socket.js'), import('/assets/js/irc/client.js')]).then(
       ([{ NativeSocket }, { IrcClient }]) => {
         const url = 'irc://127.0.0.1:' + arguments[0];
         const socket = new NativeSocket(url);
         socket.onopen = () => refused.seen.push(['open']);
         socket.onmessage = (e) => refused.seen.push(['message', e.data]);
         socket.onerror = (e) => refused.seen.push(['error', e.message]);
         socket.onclose = (e) => refused.seen.push(['close', e.reason]);
         const client = new IrcClient({ url, nick: 'refused', WebSocketImpl: NativeSocket });
         client.on('fatal', (record) => refused.fatal.push({ record, status: client.state.status }));
         client.connect();
       })`,
    [server.port],
  );
  await program.waitFor('return refused.seen.some(([kind]) => kind === "close") && refused.fatal.length > 0');
  const { seen, fatal } = await program.execute('return refused');
  assert.deepEqual(seen, [
    ['open'],
    ['message', 'ERROR :Closing link: (K-Lined)'],
    ['close', 'server closed the connection'],
  ]);
  assert.deepEqual(fatal, [{ record: { key: 'fatal.banned', text: 'Closing link: (K-Lined)' }, status: 'disconnected' }]);
});

test('a line the host refuses ends the host connection too: the server no longer holds the old session', async (t) => {
  const net = await startTestnet();
  t.after(() => net.stop());
  const nick = `ghost${process.pid % 10000}`;
  const watcher = await RawClient.open({ tcp: { host: net.host, port: net.plainPort } });
  t.after(() => watcher.close());
  await register(watcher, { nick: `watch${process.pid % 10000}` });
  watcher.send('JOIN #ghost');
  await watcher.expect('JOIN', '#ghost');

  await program.execute(
    `window.ghost = { lines: [], closed: null };
     return import('/assets/js/irc/native-socket.js').then(({ NativeSocket }) => {
       const [host, port, nick] = arguments;
       const socket = new NativeSocket('irc://' + host + ':' + port);
       ghost.socket = socket;
       socket.onopen = () => {
         socket.send('NICK ' + nick);
         socket.send('USER wisp 0 * :Wisp ghost test');
       };
       socket.onmessage = (e) => {
         ghost.lines.push(e.data);
         if (e.data.startsWith('PING ')) socket.send('PONG ' + e.data.slice(5));
         if (e.data.split(' ')[1] === '001') socket.send('JOIN #ghost');
       };
       socket.onclose = (e) => (ghost.closed = e.reason);
     })`,
    [net.host, net.plainPort, nick],
  );
  await watcher.next((l) => l.command === 'JOIN' && l.source.startsWith(`${nick}!`), 20000);

  // Longer than the host sends: the host refuses it, so the session's state is no longer what the client thinks.
  assert.equal(await program.execute(`return ghost.socket.send('PRIVMSG #ghost :' + 'x'.repeat(5000))`), true);
  await program.waitFor('return ghost.closed !== null');
  assert.equal(await program.execute('return ghost.closed'), 'send failed');

  await watcher.next((l) => l.command === 'QUIT' && l.source.startsWith(`${nick}!`), 10000);
  watcher.send(`WHOIS ${nick}`);
  await watcher.next((l) => l.command === '401' && l.params[1] === nick);
  // The nickname is free for whoever comes next, such as the client's own new connection.
  watcher.send(`NICK ${nick}`);
  await watcher.next((l) => l.command === 'NICK' && l.params[0] === nick);
});
