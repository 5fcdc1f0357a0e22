// The live statistics of "/api/stats.json", from the IRC network itself. The development server uses it for the
// loopback network; on a real site it runs as a small service on loopback behind the web server:
//   node tools/network-stats.mjs --listen 127.0.0.1:8098 --irc ircs://irc.example.org:6697 --anope-db FILE
// (docs/deployment.md). The counts:
//   - people online: the IRC server's own count (LUSERS), asked over a short-lived client connection, less that
//     connection itself. InspIRCd leaves the services' clients (its U-lined server) out of the count.
//   - registered accounts: the accounts in Anope's flat-file database (one "OBJECT NickCore" record each). Anope
//     writes the file every few seconds (its "updatetimeout"); before its first write there are none.
// Nothing is ever estimated: when the IRC server does not answer, the endpoint answers 503.
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { connect as tcpConnect } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/** @typedef {{ online: number, accounts: number, updatedAt: string }} Stats */
/** @typedef {() => Promise<Stats>} StatsSource  rejects when the network cannot be asked */

/**
 * The number of users the server reports in its LUSERS replies: 266 (global users) when it carries a number,
 * else 251 ("There are X users and Y invisible").
 * @param {string[]} lines the replies, as received
 * @returns {number|null}
 */
export function usersFromLusers(lines) {
  let fromOverview = null;
  for (const line of lines) {
    const parts = line.replace(/^:\S+ /, '').split(' ');
    const trailing = line.includes(' :') ? line.slice(line.indexOf(' :', 1) + 2) : '';
    if (parts[0] === '266') {
      // "266 nick 4 9 :Current global users 4, max 9" or "266 nick :Current global users: 4  Max: 9"
      if (/^\d+$/.test(parts[2] ?? '')) return Number(parts[2]);
      const m = /(\d+)/.exec(trailing);
      if (m) return Number(m[1]);
    }
    if (parts[0] === '251') {
      const m = /(\d+)\D+(\d+)\s+invisible/i.exec(trailing);
      if (m) fromOverview = Number(m[1]) + Number(m[2]);
    }
  }
  return fromOverview;
}

/**
 * People connected to the IRC server, asked with LUSERS over a connection of its own.
 * @param {{ host: string, port: number, tls?: boolean, ca?: string }} irc
 * @param {number} timeoutMs
 * @returns {Promise<number>}
 */
export function countOnline(irc, timeoutMs = 5000) {
  return new Promise((resolve, reject) => {
    const socket = irc.tls
      ? tlsConnect({ host: irc.host, port: irc.port, servername: irc.host, ca: irc.ca })
      : tcpConnect({ host: irc.host, port: irc.port });
    socket.setEncoding('utf8');
    let buffered = '';
    let asked = false;
    let tries = 0;
    /** @type {string[]} */
    const replies = [];
    let done = false;
    const finish = (/** @type {Error|null} */ err, /** @type {number} */ value = 0) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.removeAllListeners('data');
      socket.on('error', () => {});
      if (!socket.destroyed) socket.end('QUIT :statistics\r\n');
      if (err) reject(err);
      else resolve(value);
    };
    const timer = setTimeout(() => finish(new Error('the IRC server did not answer in time')), timeoutMs);
    const nick = () => `wispstats${Math.floor(Math.random() * 90000 + 10000)}`;
    const onConnect = () => socket.write(`NICK ${nick()}\r\nUSER stats 0 * :Wisp statistics\r\n`);
    socket.once(irc.tls ? 'secureConnect' : 'connect', onConnect);
    socket.on('error', (err) => finish(err));
    socket.on('close', () => finish(new Error('the IRC server closed the connection')));
    socket.on('data', (chunk) => {
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, end).replace(/\r$/, '');
        buffered = buffered.slice(end + 1);
        const command = line.replace(/^:\S+ /, '').split(' ')[0];
        if (command === 'PING') socket.write('PONG' + line.slice(4) + '\r\n');
        else if (command === '433' && !asked && ++tries < 5) socket.write(`NICK ${nick()}\r\n`);
        else if ((command === '376' || command === '422') && !asked) {
          // The welcome burst's own LUSERS was counted before this connection had registered: ask again.
          asked = true;
          socket.write('LUSERS\r\n');
        } else if (asked && /^25[1-5]$|^26[56]$/.test(command)) {
          replies.push(line);
          if (command === '266') {
            const users = usersFromLusers(replies);
            if (users === null) finish(new Error('unreadable LUSERS reply'));
            else finish(null, Math.max(0, users - 1));
          }
        } else if (command === 'ERROR') finish(new Error('the IRC server refused the connection: ' + line));
      }
    });
  });
}

/**
 * Registered accounts in Anope's flat-file database.
 * @param {string} file
 * @returns {Promise<number>}
 */
export async function countAccounts(file) {
  let text;
  try {
    text = await readFile(file, 'utf8');
  } catch (err) {
    // Anope writes the file on its first save; until then it has saved no account.
    if (/** @type {NodeJS.ErrnoException} */ (err).code === 'ENOENT') return 0;
    throw err;
  }
  return text.split('\n').filter((line) => line.trimEnd() === 'OBJECT NickCore').length;
}

/**
 * @param {{ irc: { host: string, port: number, tls?: boolean, ca?: string }, anopeDb: string, timeoutMs?: number }} options
 * @returns {StatsSource}
 */
export function networkStats({ irc, anopeDb, timeoutMs = 5000 }) {
  return async () => {
    const [online, accounts] = await Promise.all([countOnline(irc, timeoutMs), countAccounts(anopeDb)]);
    return { online, accounts, updatedAt: new Date().toISOString() };
  };
}

/**
 * The request handler of "/api/stats.json": the source's answer as JSON, or 503 when it fails. One answer is
 * reused for `reuseMs`, so that page views do not each open an IRC connection.
 * @param {StatsSource} source
 * @param {{ reuseMs?: number }} [options]
 * @returns {(req: import('node:http').IncomingMessage, res: import('node:http').ServerResponse) => Promise<void>}
 */
export function statsHandler(source, { reuseMs = 10_000 } = {}) {
  /** @type {{ at: number, stats: Stats } | null} */
  let last = null;
  /** @type {Promise<Stats>|null} */
  let asking = null;
  return async (req, res) => {
    const headers = { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' };
    try {
      if (!last || Date.now() - last.at >= reuseMs) {
        asking ??= source().finally(() => (asking = null));
        last = { at: Date.now(), stats: await asking };
      }
      res.writeHead(200, headers).end(req.method === 'HEAD' ? undefined : JSON.stringify(last.stats));
    } catch (err) {
      last = null;
      res.writeHead(503, headers).end(req.method === 'HEAD' ? undefined : JSON.stringify({ error: String(err?.message ?? err) }));
    }
  };
}

/**
 * A web server that answers only "/api/stats.json".
 * @param {StatsSource} source
 * @param {{ port: number, host: string, reuseMs?: number }} options
 * @returns {Promise<import('node:http').Server>}
 */
export function startStatsService(source, { port, host, reuseMs }) {
  const answer = statsHandler(source, { reuseMs });
  const server = createServer((req, res) => {
    if ((req.url ?? '').split('?')[0] !== '/api/stats.json') res.writeHead(404).end();
    else if (req.method !== 'GET' && req.method !== 'HEAD') res.writeHead(405, { Allow: 'GET, HEAD' }).end();
    else answer(req, res);
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => ok(server));
  });
}

async function main() {
  const args = process.argv.slice(2);
  const opt = (/** @type {string} */ n) => {
    const i = args.indexOf(n);
    return i >= 0 ? args[i + 1] : undefined;
  };
  const listen = /^(.+):(\d+)$/.exec(opt('--listen') ?? '127.0.0.1:8098');
  const url = /^(ircs?):\/\/([A-Za-z0-9.-]+)(?::(\d+))?\/?$/.exec(opt('--irc') ?? '');
  const anopeDb = opt('--anope-db');
  if (!listen || !url || !anopeDb) {
    console.error('usage: network-stats.mjs --listen HOST:PORT --irc irc[s]://HOST[:PORT] --anope-db FILE [--irc-ca FILE]');
    process.exit(2);
  }
  const tls = url[1] === 'ircs';
  const ca = opt('--irc-ca');
  const irc = { host: url[2], port: Number(url[3] ?? (tls ? 6697 : 6667)), tls, ca: ca ? readFileSync(ca, 'utf8') : undefined };
  const server = await startStatsService(networkStats({ irc, anopeDb: resolve(anopeDb) }), {
    host: listen[1], port: Number(listen[2]),
  });
  const addr = /** @type {import('node:net').AddressInfo} */ (server.address());
  console.log(`Statistics of ${url[0]} at http://${addr.address}:${addr.port}/api/stats.json`);
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
