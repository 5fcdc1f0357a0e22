#!/usr/bin/env node
// A plain-TCP IRC server for the benchmarks: it registers any client (no capabilities), answers PING, and on a JOIN
// sends the room's traffic in as fast as the connection takes it, then PING with a token; the client's PONG marks
// the moment the last line has gone through the client. It prints one JSON line per event on stdout:
//   {"listening":[ports]}  then  {"done":{"nick","room","lines","ms"}}  per room sent.
// It runs as a process of its own, so the benchmark driver's work never slows the sending down.
//
//   node bench/support/irc-blast-server.mjs [--ports K] [--lines N] [--fill M]
// A JOIN of "#bench" gets N lines (default 20000); any other room gets M (default 2000).
import { createServer } from 'node:net';

const args = process.argv.slice(2);
const opt = (/** @type {string} */ name, /** @type {number} */ fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const PORTS = opt('--ports', 1);
const LINES = opt('--lines', 20000);
const FILL = opt('--fill', 2000);
const SERVER = 'bench.local';
const WORDS = 'the quick brown fox jumps over the lazy dog while a small wisp of smoke drifts past'.split(' ');
const CHUNK = 256;

/** @param {unknown} record */
const report = (record) => process.stdout.write(JSON.stringify(record) + '\n');

/** @param {number} i @returns {string} an ordinary chat line of 40 to 120 characters */
function text(i) {
  const words = [];
  for (let k = 0; k < 6 + (i % 12); k++) words.push(WORDS[(i * 7 + k * 3) % WORDS.length]);
  return `${i}: ${words.join(' ')}`;
}

/** @param {import('node:net').Socket} socket */
function serve(socket) {
  socket.setNoDelay(true);
  let nick = '';
  let user = false;
  let welcomed = false;
  let pending = '';
  let queue = Promise.resolve();
  /** @type {Map<string, { room: string, lines: number, start: number }>} */
  const marks = new Map();
  const send = (/** @type {string} */ line) => socket.write(line + '\r\n');

  const welcome = () => {
    welcomed = true;
    send(`:${SERVER} 001 ${nick} :Welcome to the benchmark network ${nick}`);
    send(`:${SERVER} 002 ${nick} :Your host is ${SERVER}`);
    send(`:${SERVER} 003 ${nick} :This server was created today`);
    send(`:${SERVER} 004 ${nick} ${SERVER} bench-1 io ovimnt`);
    send(`:${SERVER} 005 ${nick} CHANTYPES=# PREFIX=(ov)@+ CASEMAPPING=ascii NETWORK=Bench :are supported by this server`);
    send(`:${SERVER} 422 ${nick} :MOTD File is missing`);
  };

  /** Sends `count` messages to `room` with the connection's pace, then the closing PING. */
  const flood = (/** @type {string} */ room, /** @type {number} */ count) => {
    queue = queue.then(async () => {
      const token = `mark-${room}-${count}`;
      marks.set(token, { room, lines: count, start: performance.now() });
      for (let i = 0; i < count && !socket.destroyed; i += CHUNK) {
        let batch = '';
        for (let k = i; k < Math.min(count, i + CHUNK); k++) {
          batch += `:peer${k % 5}!p@${SERVER} PRIVMSG ${room} :${text(k)}\r\n`;
        }
        if (!socket.write(batch)) await new Promise((resolve) => socket.once('drain', resolve));
      }
      send(`PING :${token}`);
    });
  };

  const handle = (/** @type {string} */ line) => {
    const [head, ...rest] = line.split(' :');
    const trailing = rest.join(' :');
    const words = head.split(' ').filter(Boolean);
    const command = (words[0] ?? '').toUpperCase();
    const params = trailing ? [...words.slice(1), trailing] : words.slice(1);
    switch (command) {
      case 'CAP':
        if ((params[0] ?? '').toUpperCase() === 'LS') send(`:${SERVER} CAP * LS :`);
        break;
      case 'NICK':
        nick = params[0] ?? nick;
        if (user && !welcomed) welcome();
        break;
      case 'USER':
        user = true;
        if (nick && !welcomed) welcome();
        break;
      case 'PING':
        send(`:${SERVER} PONG ${SERVER} :${params[0] ?? ''}`);
        break;
      case 'PONG': {
        const mark = marks.get(params[params.length - 1] ?? '');
        if (!mark) break;
        marks.delete(params[params.length - 1]);
        report({ done: { nick, room: mark.room, lines: mark.lines, ms: performance.now() - mark.start } });
        break;
      }
      case 'JOIN':
        for (const room of (params[0] ?? '').split(',').filter(Boolean)) {
          send(`:${nick}!u@127.0.0.1 JOIN ${room}`);
          send(`:${SERVER} 353 ${nick} = ${room} :${nick} peer0 peer1 peer2 peer3 peer4`);
          send(`:${SERVER} 366 ${nick} ${room} :End of /NAMES list.`);
          flood(room, room === '#bench' ? LINES : FILL);
        }
        break;
      case 'QUIT':
        socket.end(`ERROR :Closing link\r\n`);
        break;
      default:
        break;
    }
  };

  socket.on('data', (data) => {
    pending += data.toString('utf8');
    let end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, end).replace(/\r$/, '');
      pending = pending.slice(end + 1);
      if (line) handle(line);
    }
  });
  socket.on('error', () => {});
}

const ports = [];
for (let i = 0; i < PORTS; i++) {
  const server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  ports.push(/** @type {import('node:net').AddressInfo} */ (server.address()).port);
}
report({ listening: ports });
process.on('SIGTERM', () => process.exit(0));
