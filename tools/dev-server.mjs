#!/usr/bin/env node
// Development web server: serves a built site folder on loopback, the site configuration "/config.json" from a
// local file, and "/webirc": a WebSocket gateway (subprotocol "text.ircv3.net", one IRC line per message) to an IRC
// server over TCP or TLS.
// It answers only requests that name it by one of its host names (loopback, the address it listens on, and each
// --allow-host), so that a foreign site cannot reach it through DNS rebinding; "/webirc" takes only pages of its
// own origins and of each --allow-origin.
// Usage: node tools/dev-server.mjs [--root DIR] [--port N] [--host ADDR] [--config FILE]
//                                  [--irc irc://HOST:PORT | ircs://HOST:PORT] [--irc-ca FILE]
//                                  [--allow-host NAME]... [--allow-origin ORIGIN]... [--anope-db FILE]
//                                  [--webirc-password-file FILE] [--trust-proxy ADDR[/BITS]]...
// With a WEBIRC password (the first line of --webirc-password-file, or the environment variable WISP_WEBIRC_PASSWORD)
// the gateway tells the IRC server each visitor's address; --trust-proxy names a web server in front of it whose
// X-Forwarded-For and X-Forwarded-Proto it believes. The password is never printed.
// With --anope-db it also answers "/api/stats.json" from the network behind --irc (tools/network-stats.mjs).
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { networkStats, statsHandler } from './network-stats.mjs';
import { fileURLToPath } from 'node:url';
import { attachGateway } from './webirc-gateway.mjs';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

/**
 * The file that answers a URL path inside `root`, or null. Paths that would leave the root never match.
 * @param {string} root absolute folder
 * @param {string} urlPath
 */
export function resolveFile(root, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0].split('#')[0]);
  } catch {
    return null;
  }
  if (path.includes('\0')) return null;
  const full = normalize(join(root, path));
  if (full !== root && !full.startsWith(root + sep)) return null;
  for (const candidate of [full, full + '.html', join(full, 'index.html')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** The names the server answers to unless told more: loopback, as browsers write it in the Host header. */
export const LOOPBACK_NAMES = Object.freeze(['127.0.0.1', 'localhost', '[::1]']);

/**
 * @typedef {(req: import('node:http').IncomingMessage, res: import('node:http').ServerResponse) => void} Route
 *
 * @typedef {object} DevServerOptions
 * @property {string} root the site folder
 * @property {number} [port]
 * @property {string} [host] the address to listen on
 * @property {string[]} [hostNames] names besides loopback by which pages reach the server (a LAN address, a host
 *   name); the address listened on counts too unless it is a wildcard. A listed name is also taken without the
 *   server's port, as a web server in front of it passes the site's name
 * @property {string} [config] a local file served as "/config.json" (read at every request, so edits show at once)
 * @property {import('./webirc-gateway.mjs').Upstream} [irc] where "/webirc" connects; without it there is no gateway
 * @property {import('./webirc-gateway.mjs').Webirc} [webirc] tells the IRC server each visitor's own address
 * @property {string[]} [allowedOrigins] page origins besides the server's own that may use "/webirc"
 * @property {Record<string, Route>} [routes] answers for exact paths, before the files of the root
 * @property {(relay: import('./webirc-gateway.mjs').Relay) => void} [onRelay] told of every gateway relay
 * @property {import('./network-stats.mjs').StatsSource} [stats] answers "/api/stats.json" (503 when it fails)
 * @property {number} [statsReuseMs] how long one answer of `stats` is reused (10 s by default)
 */

/**
 * Who may talk to the server: the Host header must name it (with its port) by one of its names, and "/webirc" is
 * for pages of its own origins and the listed ones. Checked for every request, files and upgrades alike: a page
 * of a foreign site whose name was rebound to loopback still names its own host.
 * @param {import('node:http').Server} server
 * @param {string[]} names
 * @param {string[]} extraOrigins
 * @param {string[]} proxiedNames names taken as they stand, without the server's port
 */
function guard(server, names, extraOrigins, proxiedNames) {
  // A closing server has no address, yet a connection kept open from before may still bring a request: it is
  // refused like one for another host, never a crash of the whole process.
  const port = () => /** @type {import('node:net').AddressInfo | null} */ (server.address())?.port ?? -1;
  // Browsers leave out the default port.
  const hosts = () => names.flatMap((name) => (port() === 80 ? [name, `${name}:80`] : [`${name}:${port()}`]));
  return {
    /** @param {string | undefined} host */
    hostAllowed: (host) =>
      host !== undefined && (hosts().includes(host.toLowerCase()) || proxiedNames.includes(host.toLowerCase())),
    /** @param {string} origin */
    originAllowed: (origin) =>
      extraOrigins.includes(origin) || hosts().some((host) => origin.toLowerCase() === `http://${host}`),
  };
}

/**
 * @param {string} address
 * @returns {string} the address as it stands in a Host header
 */
const hostName = (address) => (address.includes(':') && !address.startsWith('[') ? `[${address}]` : address).toLowerCase();

/**
 * @param {DevServerOptions} options
 * @returns {Promise<import('node:http').Server>}
 */
export function startDevServer({
  root, port = 0, host = '127.0.0.1', hostNames = [], config, irc, webirc, allowedOrigins = [], routes = {}, onRelay,
  stats, statsReuseMs,
}) {
  const base = resolve(root);
  const wildcard = host === '0.0.0.0' || host === '::';
  const names = [...new Set([...LOOPBACK_NAMES, ...(wildcard ? [] : [hostName(host)]), ...hostNames.map(hostName)])];
  /** @type {Map<string, Route>} */
  const answers = new Map();
  if (config) answers.set('/config.json', (req, res) => serveConfig(config, req, res));
  if (stats) answers.set('/api/stats.json', statsHandler(stats, { reuseMs: statsReuseMs }));
  for (const [path, route] of Object.entries(routes)) answers.set(path, route);

  const server = createServer((req, res) => {
    if (!allowed.hostAllowed(req.headers.host)) {
      res.writeHead(421, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(`This server answers to ${names.join(', ')} only (more with --allow-host NAME).\n`);
      return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const route = answers.get((req.url ?? '').split('?')[0]);
    if (route) return route(req, res);
    serveFile(base, req, res);
  });
  const allowed = guard(server, names, allowedOrigins, hostNames.map(hostName));
  attachGateway(server, { upstream: irc ?? null, webirc: webirc ?? null, ...allowed, onRelay });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => ok(server));
  });
}

/**
 * @param {string} file
 * @param {import('node:http').IncomingMessage} req
 * @param {import('node:http').ServerResponse} res
 */
function serveConfig(file, req, res) {
  let body;
  try {
    body = readFileSync(file);
  } catch {
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Not found\n');
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-cache' });
  res.end(req.method === 'HEAD' ? undefined : body);
}

/**
 * @param {string} base the site folder
 * @param {import('node:http').IncomingMessage} req
 * @param {import('node:http').ServerResponse} res
 */
function serveFile(base, req, res) {
  const file = resolveFile(base, req.url ?? '/');
  const notFound = join(base, '404.html');
  const chosen = file ?? (existsSync(notFound) ? notFound : null);
  if (!chosen) {
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Not found\n');
    return;
  }
  res.writeHead(file ? 200 : 404, {
    'Content-Type': TYPES[extname(chosen).toLowerCase()] ?? 'application/octet-stream',
    'Cache-Control': 'no-cache',
  });
  if (req.method === 'HEAD') res.end();
  else createReadStream(chosen).pipe(res);
}

/**
 * @param {string} url "irc://host:port" or "ircs://host:port"
 * @returns {{ host: string, port: number, tls: boolean }}
 */
export function parseUpstream(url) {
  const match = /^(ircs?):\/\/([A-Za-z0-9.-]+|\[[0-9A-Fa-f:]+\])(?::(\d{1,5}))?\/?$/.exec(url);
  if (!match) throw new Error('--irc wants irc://HOST:PORT or ircs://HOST:PORT, not ' + url);
  const tls = match[1] === 'ircs';
  return { host: match[2].replace(/^\[|\]$/g, ''), port: Number(match[3] ?? (tls ? 6697 : 6667)), tls };
}

async function main() {
  const args = process.argv.slice(2);
  const opt = (/** @type {string} */ n, /** @type {string} */ d) => {
    const i = args.indexOf(n);
    return i >= 0 && args[i + 1] ? args[i + 1] : d;
  };
  const every = (/** @type {string} */ n) => args.flatMap((a, i) => (a === n && args[i + 1] ? [args[i + 1]] : []));
  const root = resolve(opt('--root', 'build/site'));
  const ircUrl = opt('--irc', '');
  const caFile = opt('--irc-ca', '');
  const config = opt('--config', '');
  const anopeDb = opt('--anope-db', '');
  const upstream = ircUrl ? { ...parseUpstream(ircUrl), ca: caFile ? readFileSync(caFile, 'utf8') : undefined } : undefined;
  const passwordFile = opt('--webirc-password-file', '');
  // A file or the environment: an option's value would show in every process listing.
  const password = passwordFile ? readFileSync(passwordFile, 'utf8').split(/\r?\n/)[0] : process.env.WISP_WEBIRC_PASSWORD;
  if (passwordFile && !password) throw new Error(`${passwordFile} holds no WEBIRC password on its first line`);
  const trustedProxies = every('--trust-proxy');
  const webirc = password ? { password, trustedProxies } : undefined;
  if (trustedProxies.length && !webirc) console.error('--trust-proxy does nothing without a WEBIRC password');
  const server = await startDevServer({
    root,
    port: Number(opt('--port', '8080')),
    host: opt('--host', '127.0.0.1'),
    hostNames: every('--allow-host'),
    config: config ? resolve(config) : undefined,
    irc: upstream,
    webirc,
    allowedOrigins: every('--allow-origin'),
    stats: upstream && anopeDb ? networkStats({ irc: upstream, anopeDb: resolve(anopeDb) }) : undefined,
  });
  const addr = /** @type {import('node:net').AddressInfo} */ (server.address());
  console.log(`Serving ${root} at http://${hostName(addr.address)}:${addr.port}/`);
  if (config) console.log(`  /config.json from ${resolve(config)}`);
  if (ircUrl) console.log(`  /webirc → ${ircUrl}`);
  if (ircUrl && webirc) {
    console.log(`  WEBIRC with the password from ${passwordFile ? resolve(passwordFile) : 'WISP_WEBIRC_PASSWORD'}` +
      (trustedProxies.length ? `; addresses forwarded by ${trustedProxies.join(', ')} believed` : ''));
  }
  if (upstream && anopeDb) console.log(`  /api/stats.json from ${ircUrl} (LUSERS) and ${resolve(anopeDb)}`);
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
