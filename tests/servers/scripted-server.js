// The scripted network server: a test double of the maker's IRC network, speaking over TCP and over WebSocket
// (subprotocol "text.ircv3.net", one line per message) what the client expects of that network and no packaged
// server offers: CAP 302, labeled-response and batches, echo-message with msgid and server-time, SASL PLAIN and
// WISP-TOKEN, account registration, chathistory, read markers, standard replies, the services' texts and the
// network's own verbs (SESSION, RECOVERY, INVITELINK, REPORT, REPORTS, UBAN, SECURITY, ADMIN).
//
// What a test against it proves: that the client and this server agree on our own reading of the network's
// protocol. It does not prove that the real network answers the same way; the interop tests against InspIRCd and
// Anope cover what packaged servers speak. The server keeps real state (accounts, channels, members, history per
// target) and answers from it; no answer is shaped after a particular test.
import { createServer } from 'node:net';
import { createServer as createHttpServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { WebSocketServer } from 'ws';
import { Network } from './scripted/network.js';
import { Connection } from './scripted/connection.js';
import * as registration from './scripted/registration.js';
import * as chat from './scripted/chat.js';
import * as history from './scripted/history.js';
import * as verbs from './scripted/verbs.js';
import * as operator from './scripted/operator.js';

export const SUBPROTOCOL = 'text.ircv3.net';

/** @returns {Record<string, import('./scripted/connection.js').Command>} */
function commandTable() {
  /** @type {Record<string, import('./scripted/connection.js').Command>} */
  const table = {};
  for (const module of [registration, chat, history, verbs, operator]) {
    for (const [name, handler] of Object.entries(module.commands)) {
      if (table[name]) throw new Error(`command ${name} claimed twice`);
      table[name] = handler;
    }
  }
  return table;
}

/**
 * @typedef {object} ScriptedServer
 * @property {Network} network the live state, for tests that look behind the protocol
 * @property {string} host
 * @property {number} tcpPort
 * @property {number} wsPort
 * @property {string} ircUrl "irc://host:port"
 * @property {string} wsUrl "ws://host:port/webirc"
 * @property {string} operName
 * @property {string} operPassword
 * @property {() => Promise<void>} close ends every connection and both listeners
 */

/**
 * @param {{ host?: string, tcpPort?: number, wsPort?: number, historyCap?: string[], announceTag?: string }} [options]
 * @returns {Promise<ScriptedServer>}
 */
export async function startScriptedServer(options = {}) {
  const host = options.host ?? '127.0.0.1';
  const operPassword = randomBytes(9).toString('base64url');
  const network = new Network({
    historyCap: options.historyCap,
    announceTag: options.announceTag,
    operators: { admin: operPassword },
  });
  const table = {
    commands: commandTable(),
    preRegistration: new Set([...registration.preRegistration, 'RECOVERY']),
    onClose: registration.onClose,
  };
  /** @type {Set<{ end: () => void }>} */
  const open = new Set();

  const tcp = createServer((socket) => {
    socket.setEncoding('utf8');
    socket.setNoDelay(true);
    const conn = new Connection(
      network,
      {
        kind: 'tcp',
        address: socket.remoteAddress ?? '',
        write: (text) => {
          if (!socket.destroyed) socket.write(text + '\r\n');
        },
        close: () => socket.end(),
      },
      table,
    );
    const handle = { end: () => socket.destroy() };
    open.add(handle);
    let buffer = '';
    socket.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, end).replace(/\r$/, '');
        buffer = buffer.slice(end + 1);
        conn.receive(line);
      }
      if (buffer.length > 16384) conn.close('Input line was too long');
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      open.delete(handle);
      conn.closed = true;
      conn.detach('Connection closed');
    });
  });

  const http = createHttpServer((req, res) => res.writeHead(426, { 'Content-Type': 'text/plain' }).end('WebSocket only\n'));
  const wss = new WebSocketServer({
    server: http,
    maxPayload: 16384,
    handleProtocols: (protocols) => (protocols.has(SUBPROTOCOL) ? SUBPROTOCOL : false),
  });
  wss.on('connection', (ws, req) => {
    const conn = new Connection(
      network,
      {
        kind: 'websocket',
        address: req.socket.remoteAddress ?? '',
        write: (text) => {
          if (ws.readyState === ws.OPEN) ws.send(text);
        },
        close: () => ws.close(1000),
      },
      table,
    );
    const handle = { end: () => ws.terminate() };
    open.add(handle);
    ws.on('message', (data) => {
      for (const line of data.toString('utf8').split(/\r?\n/)) if (line) conn.receive(line);
    });
    ws.on('error', () => {});
    ws.on('close', () => {
      open.delete(handle);
      conn.closed = true;
      conn.detach('Connection closed');
    });
  });

  const listen = (/** @type {import('node:net').Server} */ server, /** @type {number} */ port) =>
    new Promise((ok, fail) => {
      server.once('error', fail);
      server.listen(port, host, () => ok(/** @type {import('node:net').AddressInfo} */ (server.address()).port));
    });
  const tcpPort = /** @type {number} */ (await listen(tcp, options.tcpPort ?? 0));
  const wsPort = /** @type {number} */ (await listen(http, options.wsPort ?? 0));

  return {
    network,
    host,
    tcpPort,
    wsPort,
    ircUrl: `irc://${host}:${tcpPort}`,
    wsUrl: `ws://${host}:${wsPort}/webirc`,
    operName: 'admin',
    operPassword,
    async close() {
      for (const handle of open) handle.end();
      open.clear();
      await Promise.all([
        new Promise((ok) => tcp.close(() => ok(undefined))),
        new Promise((ok) => wss.close(() => http.close(() => ok(undefined)))),
      ]);
    },
  };
}

async function main() {
  const args = process.argv.slice(2);
  const opt = (/** @type {string} */ n, /** @type {string} */ d) => {
    const i = args.indexOf(n);
    return i >= 0 && args[i + 1] ? args[i + 1] : d;
  };
  const server = await startScriptedServer({ tcpPort: Number(opt('--port', '0')), wsPort: Number(opt('--ws-port', '0')) });
  console.log(`scripted network: ${server.ircUrl} and ${server.wsUrl} (OPER ${server.operName} ${server.operPassword})`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && import.meta.url === new URL(`file://${process.argv[1]}`).href) main();
