// A raw IRC line client for tests of the servers themselves: sends lines as written and waits for lines that match.
// Speaks TCP, TLS (with a given CA) or WebSocket.
import { connect as tcpConnect } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import WebSocket from 'ws';
import { WAIT_LIMIT } from '../support/wait.js';

/**
 * @typedef {{ raw: string, tags: Record<string, string>, source: string, command: string, params: string[] }} RawLine
 */

/** @param {string} raw */
export function parseRaw(raw) {
  let rest = raw;
  /** @type {Record<string, string>} */
  const tags = {};
  if (rest.startsWith('@')) {
    const end = rest.indexOf(' ');
    for (const item of rest.slice(1, end).split(';')) {
      const eq = item.indexOf('=');
      if (eq < 0) tags[item] = '';
      else tags[item.slice(0, eq)] = item.slice(eq + 1).replace(/\\s/g, ' ').replace(/\\:/g, ';').replace(/\\\\/g, '\\');
    }
    rest = rest.slice(end + 1);
  }
  let source = '';
  if (rest.startsWith(':')) {
    const end = rest.indexOf(' ');
    source = rest.slice(1, end);
    rest = rest.slice(end + 1);
  }
  const colon = rest.indexOf(' :');
  const head = colon >= 0 ? rest.slice(0, colon) : rest;
  const params = head.split(' ').filter(Boolean);
  if (colon >= 0) params.push(rest.slice(colon + 2));
  const command = (params.shift() ?? '').toUpperCase();
  return { raw, tags, source, command, params };
}

export class RawClient {
  /**
   * @param {{ tcp?: { host: string, port: number, tls?: boolean, ca?: string | Buffer }, ws?: { url: string, protocols?: string[], headers?: Record<string, string> } }} where
   * @returns {Promise<RawClient>}
   */
  static open(where) {
    return new Promise((ok, fail) => {
      const client = new RawClient();
      if (where.ws) {
        const ws = new WebSocket(where.ws.url, where.ws.protocols ?? ['text.ircv3.net'], { headers: where.ws.headers });
        client.writeText = (text) => ws.send(text);
        client.end = () => ws.close();
        client.protocol = () => ws.protocol;
        ws.on('open', () => ok(client));
        ws.on('error', (e) => (client.opened ? undefined : fail(e)));
        ws.on('message', (data) => {
          for (const raw of data.toString().split(/\r?\n/)) if (raw) client.push(raw);
        });
        ws.on('close', () => client.onEnd());
        ws.once('open', () => (client.opened = true));
        return;
      }
      const tcp = /** @type {{ host: string, port: number, tls?: boolean, ca?: string | Buffer }} */ (where.tcp);
      const socket = tcp.tls
        ? tlsConnect({ host: tcp.host, port: tcp.port, ca: tcp.ca, servername: 'localhost' })
        : tcpConnect({ host: tcp.host, port: tcp.port });
      socket.setEncoding('utf8');
      client.writeText = (text) => socket.write(text + '\r\n');
      client.end = () => socket.destroy();
      socket.once(tcp.tls ? 'secureConnect' : 'connect', () => {
        client.opened = true;
        ok(client);
      });
      socket.on('error', (e) => (client.opened ? undefined : fail(e)));
      let buffer = '';
      socket.on('data', (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf('\n')) >= 0) {
          const raw = buffer.slice(0, end).replace(/\r$/, '');
          buffer = buffer.slice(end + 1);
          if (raw) client.push(raw);
        }
      });
      socket.on('close', () => client.onEnd());
    });
  }

  constructor() {
    /** @type {RawLine[]} every line received, in order */
    this.lines = [];
    /** index of the first line not yet taken by `next` */
    this.cursor = 0;
    this.closed = false;
    this.opened = false;
    /** @type {(() => void)[]} */
    this.waiters = [];
    /** @type {(text: string) => void} */
    this.writeText = () => {};
    this.end = () => {};
    /** @type {() => string} */
    this.protocol = () => '';
  }

  /** @param {string} raw */
  push(raw) {
    const line = parseRaw(raw);
    if (line.command === 'PING') this.send(`PONG :${line.params[0] ?? ''}`);
    this.lines.push(line);
    this.waiters.splice(0).forEach((w) => w());
  }

  onEnd() {
    this.closed = true;
    this.waiters.splice(0).forEach((w) => w());
  }

  /** @param {...string} lines */
  send(...lines) {
    for (const line of lines) this.writeText(line);
  }

  /**
   * Wait for the next line (after the cursor) that matches, and move the cursor past it.
   * @param {(line: RawLine) => boolean} match
   * @param {number} [timeout]
   * @returns {Promise<RawLine>}
   */
  next(match, timeout = WAIT_LIMIT) {
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => {
        const seen = this.lines.slice(this.cursor).map((l) => l.raw).join('\n  ');
        fail(new Error(`no matching line within ${timeout} ms; unread lines:\n  ${seen}`));
      }, timeout);
      const check = () => {
        for (let i = this.cursor; i < this.lines.length; i++) {
          if (match(this.lines[i])) {
            this.cursor = i + 1;
            clearTimeout(timer);
            ok(this.lines[i]);
            return;
          }
        }
        if (this.closed) {
          clearTimeout(timer);
          fail(new Error('connection closed while waiting'));
          return;
        }
        this.waiters.push(check);
      };
      check();
    });
  }

  /**
   * Wait for a line with this command (and, when given, these leading parameters).
   * @param {string} command
   * @param {...string} params
   */
  expect(command, ...params) {
    return this.next((l) => l.command === command && params.every((p, i) => l.params[i] === p));
  }

  /**
   * Lines from the cursor up to and including the first that matches.
   * @param {(line: RawLine) => boolean} match
   */
  async until(match) {
    const start = this.cursor;
    await this.next(match);
    return this.lines.slice(start, this.cursor);
  }

  /** Wait until the server closes the connection. */
  waitClosed(timeout = WAIT_LIMIT) {
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error('still open')), timeout);
      const check = () => {
        if (this.closed) {
          clearTimeout(timer);
          ok(undefined);
        } else this.waiters.push(check);
      };
      check();
    });
  }

  close() {
    this.end();
  }
}

/**
 * Register a client: CAP negotiation with the given capabilities, optional SASL PLAIN, NICK/USER, welcome.
 * @param {RawClient} client
 * @param {{ nick: string, caps?: string[], sasl?: { account: string, password: string } }} options
 */
export async function register(client, { nick, caps = [], sasl }) {
  client.send('CAP LS 302', `NICK ${nick}`, 'USER test 0 * :Test user');
  await client.next((l) => l.command === 'CAP' && l.params[1] === 'LS' && l.params[2] !== '*');
  const wanted = sasl ? [...caps, 'sasl'] : caps;
  if (wanted.length) {
    client.send(`CAP REQ :${wanted.join(' ')}`);
    await client.next((l) => l.command === 'CAP' && l.params[1] === 'ACK');
  }
  if (sasl) {
    client.send('AUTHENTICATE PLAIN');
    await client.expect('AUTHENTICATE', '+');
    client.send('AUTHENTICATE ' + Buffer.from(`${sasl.account}\0${sasl.account}\0${sasl.password}`).toString('base64'));
    await client.expect('903');
  }
  client.send('CAP END');
  await client.expect('001');
  await client.next((l) => l.command === '376' || l.command === '422');
}
