// The "/webirc" WebSocket gateway of the development web server: each WebSocket connection (subprotocol
// "text.ircv3.net", one IRC line per text message) gets its own TCP or TLS connection to the configured IRC server,
// and lines are relayed both ways. It adds nothing to the IRC conversation itself.
import { connect as tcpConnect, isIP } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { WebSocketServer } from 'ws';

export const SUBPROTOCOL = 'text.ircv3.net';
export const PATH = '/webirc';
/** Longest line relayed in either direction: 8191 bytes of tags and 512 of message, plus CR LF. */
const MAX_LINE = 8191 + 512 + 2;

/**
 * @typedef {{ host: string, port: number, tls: boolean, ca?: string }} Upstream
 */

/**
 * The page origins allowed to open the gateway: its own (by the Host header) and the ones listed. A request without
 * an Origin header comes from a program, not a page, and is let through.
 * @param {import('node:http').IncomingMessage} req
 * @param {string[]} allowed
 */
function originAllowed(req, allowed) {
  const origin = req.headers.origin;
  if (!origin) return true;
  if (allowed.includes(origin)) return true;
  try {
    return new URL(origin).host === req.headers.host;
  } catch {
    return false;
  }
}

/**
 * Handle WebSocket upgrades of `server` at "/webirc". Without an upstream every upgrade is refused.
 * @param {import('node:http').Server} server
 * @param {{ upstream: Upstream | null, allowedOrigins?: string[] }} options
 */
export function attachGateway(server, { upstream, allowedOrigins = [] }) {
  const wss = new WebSocketServer({
    noServer: true,
    maxPayload: MAX_LINE,
    handleProtocols: (protocols) => (protocols.has(SUBPROTOCOL) ? SUBPROTOCOL : false),
  });
  /** @type {Set<() => void>} */
  const sessions = new Set();

  server.on('upgrade', (req, socket, head) => {
    const path = (req.url ?? '').split('?')[0];
    const refuse = (/** @type {number} */ status, /** @type {string} */ text) => {
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (path !== PATH || !upstream) return refuse(404, 'Not Found');
    if (!originAllowed(req, allowedOrigins)) return refuse(403, 'Forbidden');
    wss.handleUpgrade(req, socket, head, (ws) => sessions.add(relay(ws, upstream, sessions)));
  });

  const close = server.close.bind(server);
  server.close = (/** @type {((err?: Error) => void) | undefined} */ callback) => {
    for (const end of [...sessions]) end();
    wss.close();
    return close(callback);
  };
}

/**
 * Relay one WebSocket connection to a new connection to the IRC server.
 * @param {import('ws').WebSocket} ws
 * @param {Upstream} upstream
 * @param {Set<() => void>} sessions
 * @returns {() => void} ends both sides
 */
function relay(ws, upstream, sessions) {
  const irc = upstream.tls
    ? tlsConnect({
        host: upstream.host,
        port: upstream.port,
        ca: upstream.ca,
        servername: isIP(upstream.host) ? undefined : upstream.host,
      })
    : tcpConnect({ host: upstream.host, port: upstream.port });
  irc.setEncoding('utf8');
  irc.setNoDelay(true);
  let ready = false;
  let ended = false;
  /** @type {string[]} lines from the page before the IRC connection was up */
  const queue = [];
  let buffer = '';

  // The page's close is graceful (its last lines, a QUIT say, still reach the server); anything else is abrupt.
  const end = (/** @type {number} */ code = 1000, graceful = false) => {
    if (ended) return;
    ended = true;
    sessions.delete(end);
    if (graceful && ready) irc.end();
    else irc.destroy();
    if (ws.readyState === ws.OPEN || ws.readyState === ws.CONNECTING) ws.close(code);
  };

  irc.once(upstream.tls ? 'secureConnect' : 'connect', () => {
    ready = true;
    for (const line of queue.splice(0)) irc.write(line);
  });
  irc.on('data', (chunk) => {
    buffer += chunk;
    let at;
    while ((at = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, at).replace(/\r$/, '');
      buffer = buffer.slice(at + 1);
      if (line && ws.readyState === ws.OPEN) ws.send(line);
    }
    if (buffer.length > MAX_LINE) end(1009);
  });
  irc.on('error', () => end(1011));
  irc.on('close', () => end(1000));

  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    // One line per message; should a page send several separated by line breaks, each goes as its own line.
    for (const line of data.toString('utf8').split(/\r\n|\r|\n/)) {
      if (!line || line.includes('\0')) continue;
      const framed = line + '\r\n';
      if (ready) irc.write(framed);
      else queue.push(framed);
    }
  });
  ws.on('error', () => end(1011));
  ws.on('close', () => end(1000, true));
  return end;
}
