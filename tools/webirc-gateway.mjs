// The "/webirc" WebSocket gateway of the development web server: each WebSocket connection (subprotocol
// "text.ircv3.net", one IRC line per text message) gets its own TCP or TLS connection to the configured IRC server,
// and lines are relayed both ways. It adds nothing to the IRC conversation itself.
//
// Who may open it: a page of a listed origin, reaching the server by one of its own host names. A request naming
// another host is what a page of a foreign site makes after DNS rebinding (its name now points at loopback), and a
// request without an Origin is not a page of ours; neither gets near the IRC server.
//
// With a WEBIRC password it tells the IRC server each visitor's own address (the WEBIRC command, the first line of
// every connection), so that a ban or a connection limit meets that visitor and not every visitor at once. The
// address is the WebSocket peer's, or, when that peer is a trusted proxy (the web server in front), the one the proxy
// forwards: a header anyone else sends is ignored, or any visitor could claim any address.
import { EventEmitter } from 'node:events';
import { BlockList, connect as tcpConnect, isIP } from 'node:net';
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
 * @typedef {object} Webirc
 * @property {string} password shared with the IRC server (its WEBIRC block for this gateway's address)
 * @property {string[]} [trustedProxies] addresses or CIDR ranges of the web servers in front of the gateway, whose
 *   X-Forwarded-For and X-Forwarded-Proto are believed
 *
 * @typedef {object} GatewayOptions
 * @property {Upstream | null} upstream where each page's connection goes; without it every upgrade is refused
 * @property {Webirc | null} [webirc] without it the IRC server sees every visitor at the gateway's address
 * @property {(host: string | undefined) => boolean} hostAllowed the Host header names this server
 * @property {(origin: string) => boolean} originAllowed a page of this origin may use the gateway
 * @property {(relay: Relay) => void} [onRelay] told of every relay as it starts (tests watch its flow control)
 */

/**
 * Handle WebSocket upgrades of `server` at "/webirc".
 * @param {import('node:http').Server} server
 * @param {GatewayOptions} options
 */
export function attachGateway(server, { upstream, webirc = null, hostAllowed, originAllowed, onRelay }) {
  if (webirc) checkPassword(webirc.password);
  const trusted = trustList(webirc?.trustedProxies ?? []);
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
    const visitor = webirc ? visitorOf(req, trusted) : null;
    if (webirc && !visitor) return refuse(400, 'Bad Request');
    const first = webirc && visitor ? webircLine(webirc.password, visitor, upstream.tls) : null;
    wss.handleUpgrade(req, socket, head, (ws) => {
      const relay = new Relay(ws, upstream, first);
      relay.visitor = visitor;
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

/** The gateway's name in WEBIRC, which the IRC server shows in WHOIS and may match in its connect classes. */
export const GATEWAY_NAME = 'wisp';

/**
 * A WEBIRC password stands as one word in a line: anything else would break the line or add words to it.
 * @param {string} password
 */
function checkPassword(password) {
  if (typeof password !== 'string' || !/^[^\s:\0][^\s\0]*$/.test(password)) {
    throw new Error('the WEBIRC password must be one word without spaces, not starting with ":"');
  }
}

/** @param {string[]} entries "ADDRESS" or "ADDRESS/BITS" */
function trustList(entries) {
  const list = new BlockList();
  for (const entry of entries) {
    const [address, bits] = entry.split('/');
    const family = isIP(address);
    if (!family || (bits !== undefined && !/^\d{1,3}$/.test(bits))) throw new Error('not an address or range: ' + entry);
    const type = family === 6 ? 'ipv6' : 'ipv4';
    if (bits === undefined) list.addAddress(address, type);
    else list.addSubnet(address, Number(bits), type);
  }
  return list;
}

/**
 * An address as the IRC server should see it: an IPv4 address mapped into IPv6 as IPv4, without an IPv6 zone.
 * @param {string | undefined} text
 * @returns {string | null}
 */
export function plainAddress(text) {
  const address = (text ?? '').trim().replace(/%.*$/, '');
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(address);
  if (mapped && isIP(mapped[1]) === 4) return mapped[1];
  return isIP(address) ? address.toLowerCase() : null;
}

/** @param {BlockList} list @param {string} address */
const isTrusted = (list, address) => list.check(address, isIP(address) === 6 ? 'ipv6' : 'ipv4');

/**
 * @typedef {{ address: string, secure: boolean, localPort?: number, remotePort?: number }} Visitor
 */

/**
 * Who opened this WebSocket. From a trusted proxy, the forwarded address: the nearest one in X-Forwarded-For that
 * is not itself a trusted proxy (earlier entries are whatever the visitor chose to send); null when a trusted proxy
 * forwards something that is not an address.
 * @param {import('node:http').IncomingMessage} req
 * @param {BlockList} trusted
 * @returns {Visitor | null}
 */
export function visitorOf(req, trusted) {
  const socket = req.socket;
  const peer = plainAddress(socket.remoteAddress);
  if (!peer) return null;
  const direct = { address: peer, secure: Boolean(/** @type {any} */ (socket).encrypted), localPort: socket.localPort,
    remotePort: socket.remotePort };
  const forwarded = req.headers['x-forwarded-for'];
  if (!isTrusted(trusted, peer) || forwarded === undefined) return direct;
  const hops = (Array.isArray(forwarded) ? forwarded.join(',') : forwarded).split(',').map((hop) => hop.trim());
  let address = null;
  for (let i = hops.length - 1; i >= 0; i -= 1) {
    address = plainAddress(hops[i]);
    if (!address || !isTrusted(trusted, address)) break;
  }
  if (!address) return null;
  const proto = String(req.headers['x-forwarded-proto'] ?? '').split(',')[0].trim().toLowerCase();
  const secure = proto === 'https' || proto === 'wss';
  const port = Number(req.headers['x-forwarded-port']);
  return { address, secure, localPort: Number.isInteger(port) && port > 0 && port < 65536 ? port : secure ? 443 : 80 };
}

/**
 * The WEBIRC line for a visitor. The address stands as the host name too: the gateway looks nothing up. "secure"
 * only when the page came over TLS and the gateway reaches the IRC server over TLS as well; the ports always go
 * along, because a server that sees no options at all takes the gateway's own TLS connection for the visitor's.
 * @param {string} password
 * @param {Visitor} visitor
 * @param {boolean} upstreamTls
 */
export function webircLine(password, visitor, upstreamTls) {
  // An address that begins with ":" would read as the line's last parameter.
  const address = visitor.address.startsWith(':') ? '0' + visitor.address : visitor.address;
  const options = [
    ...(visitor.secure && upstreamTls ? ['secure'] : []),
    ...(visitor.remotePort ? [`remote-port=${visitor.remotePort}`] : []),
    ...(visitor.localPort ? [`local-port=${visitor.localPort}`] : []),
  ];
  return `WEBIRC ${password} ${GATEWAY_NAME} ${address} ${address}${options.length ? ' :' + options.join(' ') : ''}\r\n`;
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
   * @param {string | null} [first] a line sent to the IRC server before any of the page's (WEBIRC)
   */
  constructor(ws, upstream, first = null) {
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
    /** @type {Visitor | null} who the IRC server was told this is (with a WEBIRC password) */
    this.visitor = null;
    /** @type {string[]} lines from the page before the IRC connection was up */
    this.queue = first ? [first] : [];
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
