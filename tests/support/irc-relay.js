// The host's connection commands as a fake bridge answers them in a browser test: each `irc_connect` opens a TCP
// socket to a server of the test (whatever address the page names), its lines cut as the host cuts them, and handed
// on in the order they arrived, the lines of one read together.
import { connect } from 'node:net';
import { hostLineReader } from '../../tools/line-framing.mjs';

/**
 * @typedef {{ id: number, line: string } | { id: number, reason: string }} RelayPayload
 * @typedef {(event: 'irc:line' | 'irc:closed', payloads: RelayPayload[]) => void} Deliver
 */

/**
 * @param {{ host: string, tcpPort: number }} target
 * @param {Deliver} deliver
 */
export function ircRelay(target, deliver) {
  /** @type {Map<number, import('node:net').Socket>} */
  const sockets = new Map();
  let nextId = 1;
  return {
    /**
     * Answers `irc_connect` (with the new id), `irc_send` and `irc_close` as the host does.
     * @param {string} command
     * @param {any} args
     * @returns {Promise<number> | null}
     */
    command(command, args) {
      if (command === 'irc_connect') {
        const id = nextId++;
        return new Promise((resolve, reject) => {
          const socket = connect(target.tcpPort, target.host);
          /** @type {RelayPayload[]} */
          const lines = [];
          const read = hostLineReader((line) => lines.push({ id, line }));
          socket.on('connect', () => {
            sockets.set(id, socket);
            resolve(id);
          });
          socket.on('data', (chunk) => {
            read(chunk);
            if (lines.length) deliver('irc:line', lines.splice(0));
          });
          socket.on('error', (e) => reject(e.message));
          socket.on('close', () => {
            if (sockets.delete(id)) deliver('irc:closed', [{ id, reason: 'server closed the connection' }]);
          });
        });
      }
      const socket = sockets.get(args.id);
      if (!socket) throw new Error('no such connection');
      if (command === 'irc_send') socket.write(args.line + '\r\n');
      if (command === 'irc_close') {
        sockets.delete(args.id);
        socket.end();
      }
      return null;
    },
    /** Ends every connection without a word to the page (its document is gone). */
    dropAll() {
      for (const socket of sockets.values()) socket.destroy();
      sockets.clear();
    },
  };
}
