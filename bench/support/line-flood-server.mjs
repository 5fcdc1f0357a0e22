#!/usr/bin/env node
// A loopback server for the flood benchmark: to each connection it sends ordinary chat lines (PRIVMSG of 40 to 120
// characters from a handful of people) as fast as the connection takes them, about `--megabytes` MB in all, then
// ends the connection. Each message starts with its number from 0, so the receiver can check that every line came,
// in order. It never reads what the client sends. It prints one JSON line per event on stdout:
//   {"listening":port}  then  {"sent":{"lines","bytes","ms"}}  per connection served.
// It runs as a process of its own, so the benchmark driver's work never slows the sending down.
//
//   node bench/support/line-flood-server.mjs [--megabytes M]   (default 200)
import { createServer } from 'node:net';

const args = process.argv.slice(2);
const opt = (/** @type {string} */ name, /** @type {number} */ fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const BYTES = opt('--megabytes', 200) * 1e6;
const WORDS = 'the quick brown fox jumps over the lazy dog while a small wisp of smoke drifts past'.split(' ');
const CHUNK_BYTES = 1 << 16;

/** @param {unknown} record */
const report = (record) => process.stdout.write(JSON.stringify(record) + '\n');

/** @param {number} i @returns {string} one line of an ordinary conversation, CR LF included */
function line(i) {
  const words = [];
  for (let k = 0; k < 6 + (i % 12); k++) words.push(WORDS[(i * 7 + k * 3) % WORDS.length]);
  return `:peer${i % 5}!p${i % 5}@users.flood.example PRIVMSG #flood :${i} ${words.join(' ')}\r\n`;
}

/** @param {import('node:net').Socket} socket  resolves when it takes more, or has closed */
function drained(socket) {
  return new Promise((resolve) => {
    const done = () => {
      socket.off('drain', done);
      socket.off('close', done);
      resolve(undefined);
    };
    socket.on('drain', done);
    socket.on('close', done);
  });
}

/** @param {import('node:net').Socket} socket */
async function flood(socket) {
  socket.setNoDelay(true);
  socket.on('error', () => {});
  socket.on('data', () => {});
  const start = performance.now();
  let lines = 0;
  let bytes = 0;
  while (bytes < BYTES && !socket.destroyed) {
    let chunk = '';
    while (chunk.length < CHUNK_BYTES && bytes + chunk.length < BYTES) chunk += line(lines++);
    bytes += chunk.length;
    if (!socket.write(chunk)) await drained(socket);
  }
  socket.end();
  report({ sent: { lines, bytes, ms: performance.now() - start } });
}

const server = createServer((socket) => void flood(socket));
await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
report({ listening: /** @type {import('node:net').AddressInfo} */ (server.address()).port });
process.on('SIGTERM', () => process.exit(0));
