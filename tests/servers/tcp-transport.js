// A transport for the IRC client under Node over raw TCP or TLS, with the WebSocket-like shape the client expects:
// construction with an address ("irc://host:port" or "ircs://host:port") and a subprotocol list (ignored),
// readyState, onopen/onmessage/onerror/onclose, send(line) and close(). It plays the part that the desktop host's
// connections play in the program, so the client's tests can run without the host: it reads lines as the host does.
import { connect as tcpConnect, isIP } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { hostLineReader } from '../../tools/line-framing.mjs';

const IRC_URL = /^(ircs?):\/\/([A-Za-z0-9.-]+|\[[0-9A-Fa-f:]+\])(?::(\d{1,5}))?\/?$/;

/**
 * A transport class that trusts the given CA (PEM) for TLS, or the system's roots without one. With a `gate`, a test
 * can hold received lines back (`gate.hold = true`), as if they were still on their way; lines held when the
 * connection ends are lost with it, and releasing the gate delivers them in order.
 * @param {{ ca?: string, gate?: { hold: boolean, release?: () => void } }} [options]
 */
export function tcpTransport({ ca, gate } = {}) {
  return class TcpTransport {
    /**
     * @param {string} url
     * @param {string[]} [_protocols]
     */
    constructor(url, _protocols) {
      const match = IRC_URL.exec(url);
      if (!match) throw new Error('not an irc:// or ircs:// address: ' + url);
      const tls = match[1] === 'ircs';
      const host = match[2].replace(/^\[|\]$/g, '');
      const port = Number(match[3] ?? (tls ? 6697 : 6667));
      /** @type {number} */
      this.readyState = 0;
      /** @type {((event: {}) => void) | null} */
      this.onopen = null;
      /** @type {((event: { data: string }) => void) | null} */
      this.onmessage = null;
      /** @type {((event: { message: string }) => void) | null} */
      this.onerror = null;
      /** @type {((event: { code: number }) => void) | null} */
      this.onclose = null;
      this.socket = tls
        ? tlsConnect({ host, port, ca, servername: isIP(host) ? undefined : host })
        : tcpConnect({ host, port });
      this.socket.setNoDelay(true);
      /** @type {string[]} */
      const held = [];
      const deliver = (/** @type {string} */ line) => {
        if (this.readyState === 1) this.onmessage?.({ data: line });
      };
      if (gate) {
        gate.release = () => {
          gate.hold = false;
          held.splice(0).forEach(deliver);
        };
      }
      this.socket.once(tls ? 'secureConnect' : 'connect', () => {
        this.readyState = 1;
        this.onopen?.({});
      });
      this.socket.on('data', hostLineReader((line) => {
        if (gate?.hold) held.push(line);
        else deliver(line);
      }));
      this.socket.on('error', (error) => this.onerror?.({ message: error.message }));
      this.socket.on('close', () => this.ended());
    }

    /** @param {string} line one IRC line without its terminator */
    send(line) {
      if (this.readyState !== 1) throw new Error('not open');
      if (/[\r\n\0]/.test(line)) throw new Error('line holds CR, LF or NUL');
      this.socket.write(line + '\r\n');
    }

    /** @param {number} [_code] */
    close(_code) {
      if (this.readyState === 3) return;
      this.socket.end();
      this.ended();
    }

    ended() {
      if (this.readyState === 3) return;
      this.readyState = 3;
      this.onclose?.({ code: 1000 });
    }
  };
}
