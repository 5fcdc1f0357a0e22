// A TCP relay between the development server's gateway and an IRC server that fails on demand the way a broken
// link or gateway does: it drops what the server says, stalls it, or cuts the connection in the middle of a line.
// Lines from the page always reach the server, and are kept, so a test knows when a request has left.
import { createServer, connect } from 'node:net';
import { until } from '../../support/wait.js';

/**
 * @typedef {'pass' | 'drop' | 'stall' | 'cut-mid-line'} Fault
 *   pass: relayed as they come; drop: the server's lines are thrown away; stall: they are held (released when the
 *   relay passes again); cut-mid-line: the next line from the server goes half-way, then the connection ends
 */

/**
 * @param {{ host: string, port: number }} upstream
 */
export async function startFaultyRelay(upstream) {
  /** @type {Fault} */
  let fault = 'pass';
  /** @type {Set<{ release: () => void, cut: () => void }>} */
  const links = new Set();
  /** every line a page sent, in order, without its tags */
  const fromPages = /** @type {string[]} */ ([]);

  const server = createServer((page) => {
    page.setNoDelay(true);
    const irc = connect(upstream.port, upstream.host);
    irc.setNoDelay(true);
    /** @type {Buffer[]} */
    const held = [];
    let pending = Buffer.alloc(0);
    let fromPage = '';
    const cut = () => {
      page.destroy();
      irc.destroy();
    };
    const link = {
      release() {
        for (const chunk of held.splice(0)) page.write(chunk);
      },
      cut,
    };
    links.add(link);
    irc.on('data', (/** @type {Buffer} */ chunk) => {
      pending = Buffer.concat([pending, chunk]);
      let at;
      while ((at = pending.indexOf('\r\n')) >= 0) {
        const line = pending.subarray(0, at + 2);
        pending = pending.subarray(at + 2);
        if (fault === 'drop') continue;
        if (fault === 'stall') {
          held.push(line);
          continue;
        }
        if (fault === 'cut-mid-line') {
          page.write(line.subarray(0, Math.max(1, line.length >> 1)), cut);
          return;
        }
        link.release();
        page.write(line);
      }
    });
    page.on('data', (chunk) => {
      fromPage += chunk.toString('utf8');
      let at;
      while ((at = fromPage.indexOf('\r\n')) >= 0) {
        fromPages.push(fromPage.slice(0, at).replace(/^@\S+ /, ''));
        fromPage = fromPage.slice(at + 2);
      }
      irc.write(chunk);
    });
    for (const socket of [page, irc]) {
      socket.on('error', () => {});
      socket.on('close', () => {
        links.delete(link);
        cut();
      });
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    host: '127.0.0.1',
    port,
    /** @param {Fault} next */
    set(next) {
      fault = next;
      if (next === 'pass') for (const link of links) link.release();
    },
    /** Ends every connection without a word, as a server that went away. */
    cutAll() {
      for (const link of [...links]) link.cut();
    },
    /** how many connections are open */
    get open() {
      return links.size;
    },
    /**
     * Waits until a page has sent a line that matches.
     * @param {RegExp} pattern
     * @param {number} [from]  the index in the record to look from
     */
    sent(pattern, from = 0) {
      return until(() => fromPages.slice(from).some((line) => pattern.test(line)), `a line ${pattern} from a page`);
    },
    /** where the record stands now */
    mark: () => fromPages.length,
    close() {
      this.cutAll();
      return new Promise((ok) => server.close(() => ok(undefined)));
    },
  };
}
