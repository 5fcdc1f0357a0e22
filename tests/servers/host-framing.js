// How the desktop host turns a server's byte stream into "irc:line" events, for tests that run the client or the
// interface without the host: lines up to 8706 bytes with their CR LF, longer ones skipped up to their LF, CR and LF
// trimmed from the end, empty lines and lines holding NUL dropped, and the rest decoded as UTF-8 with U+FFFD for
// every invalid sequence. Also a transport for the client under Node over TCP that reads this way.
import { connect } from 'node:net';

/** Longest received line the host delivers, CR LF included. */
export const HOST_MAX_LINE = 8706;

/**
 * @param {(line: string) => void} onLine
 * @returns {(chunk: Buffer) => void} feeds received bytes; lines are delivered as they complete
 */
export function hostLineReader(onLine) {
  const decoder = new TextDecoder('utf-8', { fatal: false });
  /** @type {Buffer[]} */
  let parts = [];
  let kept = 0;
  let skipping = false;
  const finish = (/** @type {Buffer} */ bytes) => {
    let end = bytes.length;
    while (end > 0 && (bytes[end - 1] === 0x0a || bytes[end - 1] === 0x0d)) end--;
    if (end === 0) return;
    const line = bytes.subarray(0, end);
    if (line.includes(0)) return;
    onLine(decoder.decode(line));
  };
  return (chunk) => {
    let at = 0;
    while (at < chunk.length) {
      const lf = chunk.indexOf(0x0a, at);
      const stop = lf < 0 ? chunk.length : lf + 1;
      const piece = chunk.subarray(at, stop);
      at = stop;
      if (skipping) {
        if (lf >= 0) skipping = false;
        continue;
      }
      if (kept + piece.length > HOST_MAX_LINE) {
        // Longer than the host keeps: everything up to the next LF goes.
        parts = [];
        kept = 0;
        skipping = lf < 0;
        continue;
      }
      parts.push(Buffer.from(piece));
      kept += piece.length;
      if (lf >= 0) {
        const line = Buffer.concat(parts);
        parts = [];
        kept = 0;
        finish(line);
      }
    }
  };
}

/**
 * A transport class for the IRC client under Node that reads like the host (see above) and sends like it.
 * Addresses are "irc://host:port".
 */
export function hostTransport() {
  return class HostTransport {
    /**
     * @param {string} url
     * @param {string[]} [_protocols]
     */
    constructor(url, _protocols) {
      const match = /^irc:\/\/([^:/]+):(\d+)\/?$/.exec(url);
      if (!match) throw new Error('not an irc:// address: ' + url);
      this.readyState = 0;
      /** @type {((event: {}) => void) | null} */
      this.onopen = null;
      /** @type {((event: { data: string }) => void) | null} */
      this.onmessage = null;
      /** @type {((event: { message: string }) => void) | null} */
      this.onerror = null;
      /** @type {((event: { code: number }) => void) | null} */
      this.onclose = null;
      this.socket = connect({ host: match[1], port: Number(match[2]) });
      this.socket.setNoDelay(true);
      const read = hostLineReader((line) => {
        if (this.readyState === 1) this.onmessage?.({ data: line });
      });
      this.socket.once('connect', () => {
        this.readyState = 1;
        this.onopen?.({});
      });
      this.socket.on('data', read);
      this.socket.on('error', (error) => this.onerror?.({ message: error.message }));
      this.socket.on('close', () => this.ended());
    }

    /** @param {string} line */
    send(line) {
      if (this.readyState !== 1) throw new Error('not open');
      if (/[\r\n\0]/.test(line)) throw new Error('line contains CR, LF or NUL');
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

