#!/usr/bin/env node
// Small network helpers for the test network scripts (no dependencies).
//   probe.mjs free-ports N                  print N distinct free loopback TCP ports
//   probe.mjs wait-port HOST PORT SECONDS   exit 0 once the port accepts connections
//   probe.mjs wait-ready HOST PORT SECONDS  exit 0 once the server offers "sasl" and services answer AUTHENTICATE
import { createConnection, createServer } from 'node:net';
import { fileURLToPath } from 'node:url';
import { resolve } from 'node:path';

/**
 * Free ports chosen by the kernel. All sockets stay open until every port is known, so the ports are distinct.
 * @param {number} count
 * @returns {Promise<number[]>}
 */
export async function freePorts(count) {
  const servers = [];
  try {
    for (let i = 0; i < count; i++) {
      const server = createServer();
      servers.push(server);
      await new Promise((ok, fail) => {
        server.once('error', fail);
        server.listen(0, '127.0.0.1', () => ok(undefined));
      });
    }
    return servers.map((s) => /** @type {import('node:net').AddressInfo} */ (s.address()).port);
  } finally {
    await Promise.all(servers.map((s) => new Promise((ok) => s.close(() => ok(undefined)))));
  }
}

const sleep = (/** @type {number} */ ms) => new Promise((ok) => setTimeout(ok, ms));

/**
 * @param {string} host
 * @param {number} port
 * @returns {Promise<boolean>}
 */
function accepts(host, port) {
  return new Promise((ok) => {
    const socket = createConnection({ host, port });
    socket.setTimeout(1000);
    socket.once('connect', () => {
      socket.destroy();
      ok(true);
    });
    socket.once('error', () => ok(false));
    socket.once('timeout', () => {
      socket.destroy();
      ok(false);
    });
  });
}

/**
 * @param {string} host
 * @param {number} port
 * @param {number} seconds
 */
export async function waitPort(host, port, seconds) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    if (await accepts(host, port)) return true;
    await sleep(50);
  }
  return false;
}

/**
 * One readiness probe. Needs no client registration, which InspIRCd completes only on its once-per-second tick:
 * the "sasl" capability is offered only while the services are linked, and an answer to AUTHENTICATE shows that
 * they have processed their burst.
 * @param {string} host
 * @param {number} port
 * @returns {Promise<boolean>}
 */
function probeReady(host, port) {
  return new Promise((ok) => {
    const socket = createConnection({ host, port });
    let buffer = '';
    let caps = '';
    let done = false;
    const finish = (/** @type {boolean} */ result) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      ok(result);
    };
    const timer = setTimeout(() => finish(false), 3000);
    socket.setEncoding('utf8');
    socket.once('connect', () => socket.write('CAP LS 302\r\n'));
    socket.on('error', () => finish(false));
    socket.on('close', () => finish(false));
    socket.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, end).replace(/\r$/, '');
        buffer = buffer.slice(end + 1);
        const words = line.split(' ');
        const command = words[1];
        if (command === 'CAP' && words[3] === 'LS') {
          caps += ' ' + line.slice(line.indexOf(' :') + 2);
          if (words[4] === '*') continue;
          if (!/(^| )sasl(=| |$)/.test(caps)) return finish(false);
          socket.write('CAP REQ :sasl\r\n');
        } else if (command === 'CAP' && words[3] === 'ACK') {
          socket.write('AUTHENTICATE PLAIN\r\n');
        } else if (command === 'CAP' && words[3] === 'NAK') {
          return finish(false);
        } else if (words[0] === 'AUTHENTICATE') {
          socket.write('AUTHENTICATE *\r\nQUIT :ready\r\n');
          return finish(true);
        } else if (command === '904' || command === '908') {
          return finish(false);
        }
      }
    });
  });
}

/**
 * @param {string} host
 * @param {number} port
 * @param {number} seconds
 */
export async function waitReady(host, port, seconds) {
  const deadline = Date.now() + seconds * 1000;
  if (!(await waitPort(host, port, seconds))) return false;
  while (Date.now() < deadline) {
    if (await probeReady(host, port)) return true;
    await sleep(100);
  }
  return false;
}

async function main() {
  const [what, ...args] = process.argv.slice(2);
  if (what === 'free-ports') {
    console.log((await freePorts(Number(args[0]))).join(' '));
    return 0;
  }
  if (what === 'wait-port') return (await waitPort(args[0], Number(args[1]), Number(args[2]))) ? 0 : 1;
  if (what === 'wait-ready') return (await waitReady(args[0], Number(args[1]), Number(args[2]))) ? 0 : 1;
  console.error('usage: probe.mjs free-ports N | wait-port HOST PORT SECONDS | wait-ready HOST PORT SECONDS');
  return 2;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then((code) => process.exit(code));
}
