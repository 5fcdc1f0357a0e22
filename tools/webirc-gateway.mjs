// The "/webirc" WebSocket gateway of the development web server: each WebSocket connection (subprotocol
// "text.ircv3.net", one IRC line per text message) gets its own TCP or TLS connection to the configured IRC server,
// and lines are relayed both ways. It adds nothing to the IRC conversation itself.
//
// Who may open it: a page of a listed origin, reaching the server by one of its own host names. A request naming
// another host is what a page of a foreign site makes after DNS rebinding (its name now points at loopback), and a
// request without an Origin is not a page of ours; neither gets near the IRC server.
import { EventEmitter } from 'node:events';
import { connect as tcpConnect, isIP } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { WebSocketServer } from 'ws';
import { hostLineReader } from './line-framing.mjs';

export const SUBPROTOCOL = 'text.ircv3.net';
export const PATH = '/webirc';
/** Longest message a page may send: 8191 bytes of tags and 512 of message, plus CR LF. Lines from the IRC server
 * are framed as the desktop host frames them (line-framing.mjs), so a page sees the same lines in both. */
const MAX_PAGE_MESSAGE = 8191 + 512 + 2;
/** What a page may send before the IRC server has answered; a registration takes a few hundred bytes. */
export const MAX_EARLY_BYTES = 64 * 1024;
/** Bytes on their way to the page above which the IRC server is no longer read, and below which it is again. */
export const PAGE_HIGH_WATER = 1024 * 1024;
const PAGE_LOW_WATER = 256 * 1024;
/** WebSocket close code for a page that broke the gateway's rules (RFC 6455 policy violation). */
const POLICY = 1008;

/**
 * @typedef {{ host: string, port: number, tls: boolean, ca?: string }} Upstream
 *
 * @typedef {object} GatewayOptions
 * @property {Upstream | null} upstream where each page's connection goes; without it every upgrade is refused
 * @property {(host: string | undefined) => boolean} hostAllowed the Host header names this server
 * @property {(origin: string) => boolean} originAllowed a page of this origin may use the gateway
 * @property {(relay: Relay) => void} [onRelay] told of every relay as it starts (tests watch its flow control)
 */

/**
 * Handle WebSocket upgrades of `server` at "/webirc".
 * @param {import('node:http').Server} server
 * @param {GatewayOptions} options
 */
export function attachGateway(server, { upstream, hostAllowed, originAllowed, onRelay }) {
  const wss = new WebSocketServer({
    noServer: true,
    maxPayload: MAX_PAGE_MESSAGE,
    handleProtocols: (protocols) => (protocols.has(SUBPROTOCOL) ? SUBPROTOCOL : false),
  });
  /** @type {Set<Relay>} */
  const relays = new Set();

  server.on('upgrade', (req, socket, head) => {
    const path = (req.url ?? '').split('?')[0];
    const refuse = (/** @type {number} */ status, /** @type {string} */ text) => {
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (!hostAllowed(req.headers.host)) return refuse(421, 'Misdirected Request');
    if (path !== PATH || !upstream) return refuse(404, 'Not Found');
    const origin = req.headers.origin;
    if (!origin || !originAllowed(origin)) return refuse(403, 'Forbidden');
    wss.handleUpgrade(req, socket, head, (ws) => {
      const relay = new Relay(ws, upstream);
      relays.add(relay);
      relay.once('end', () => relays.delete(relay));
      onRelay?.(relay);
    });
  });

  const close = server.close.bind(server);
  server.close = (/** @type {((err?: Error) => void) | undefined} */ callback) => {
    for (const relay of [...relays]) relay.end();
    wss.close();
    return close(callback);
  };
}

/**
 * One page's WebSocket relayed to its own connection to the IRC server. Neither side is read faster than the other
 * takes it: the IRC connection is paused while much is on its way to the page, the page while the IRC connection's
 * buffer is full. Events: "ready" (the IRC connection is up), "paused" and "resumed" with the side no longer or again
 * read ("irc" or "page"), "end".
 */
export class Relay extends EventEmitter {
  /**
   * @param {import('ws').WebSocket} ws
   * @param {Upstream} upstream
   */
  constructor(ws, upstream) {
    super();
    this.page = ws;
    this.irc = upstream.tls
      ? tlsConnect({
          host: upstream.host,
          port: upstream.port,
          ca: upstream.ca,
          servername: isIP(upstream.host) ? undefined : upstream.host,
        })
      : tcpConnect({ host: upstream.host, port: upstream.port });
    this.ready = false;
    this.ended = false;
    /** @type {string[]} lines from the page before the IRC connection was up */
    this.queue = [];
    this.queuedBytes = 0;
    this.readLines = hostLineReader((line) => {
      const ws = this.page;
      if (ws.readyState === ws.OPEN) ws.send(line, () => this.pageTook());
    });
    const irc = this.irc;
    irc.setNoDelay(true);

    irc.once(upstream.tls ? 'secureConnect' : 'connect', () => {
      this.ready = true;
      for (const line of this.queue.splice(0)) this.toIrc(line);
      this.queuedBytes = 0;
      this.emit('ready');
    });
    irc.on('data', (/** @type {Buffer} */ chunk) => this.fromIrc(chunk));
    irc.on('drain', () => {
      if (this.page.isPaused && !this.ended) {
        this.page.resume();
        this.emit('resumed', 'page');
      }
    });
    irc.on('error', () => this.end(1011));
    irc.on('close', () => this.end(1000));

    ws.on('message', (data, isBinary) => {
      if (isBinary) return;
      // One line per message; should a page send several separated by line breaks, each goes as its own line.
      for (const line of data.toString('utf8').split(/\r\n|\r|\n/)) {
        if (!line || line.includes('\0')) continue;
        const framed = line + '\r\n';
        if (this.ready) {
          this.toIrc(framed);
          continue;
        }
        this.queuedBytes += Buffer.byteLength(framed);
        if (this.queuedBytes > MAX_EARLY_BYTES) {
          this.end(POLICY, 'too much sent before the IRC server answered');
          return;
        }
        this.queue.push(framed);
      }
    });
    ws.on('error', () => this.end(1011));
    ws.on('close', () => this.end(1000, '', true));
  }

  /** @param {string} framed */
  toIrc(framed) {
    if (this.irc.write(framed) || this.page.isPaused || this.ended) return;
    this.page.pause();
    this.emit('paused', 'page');
  }

  /** @param {Buffer} chunk */
  fromIrc(chunk) {
    const ws = this.page;
    this.readLines(chunk);
    if (ws.bufferedAmount > PAGE_HIGH_WATER && !this.irc.isPaused() && !this.ended) {
      this.irc.pause();
      this.emit('paused', 'irc');
    }
  }

  /** A line reached the page's connection: read the IRC server again once the page has caught up. */
  pageTook() {
    if (this.ended || !this.irc.isPaused() || this.page.bufferedAmount > PAGE_LOW_WATER) return;
    this.irc.resume();
    this.emit('resumed', 'irc');
  }

  /**
   * Ends both sides. The page's close is graceful (its last lines, a QUIT say, still reach the server); anything
   * else is abrupt.
   * @param {number} [code]
   * @param {string} [reason]
   * @param {boolean} [graceful]
   */
  end(code = 1000, reason = '', graceful = false) {
    if (this.ended) return;
    this.ended = true;
    if (graceful && this.ready) this.irc.end();
    else this.irc.destroy();
    const ws = this.page;
    if (ws.readyState === ws.OPEN || ws.readyState === ws.CONNECTING) ws.close(code, reason);
    this.emit('end');
  }
}
