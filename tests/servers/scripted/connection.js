// One client connection to the scripted network: reads lines, runs their command, and writes replies with the
// message tags this connection negotiated. A labelled command's replies are gathered and sent as one labelled
// response (a single line, a single batch, a labeled-response batch, or ACK), as the labeled-response
// capability describes.
import { build, parse } from './line.js';
import { randomToken } from './network.js';

/** Which capability a tag needs before it is sent; tags not listed need message-tags. */
const TAG_CAPS = { time: 'server-time', account: 'account-tag', batch: 'batch', label: 'labeled-response' };

/** Longest line accepted from a client: 8191 bytes of tags and 512 of message. */
const MAX_LINE = 8191 + 512;

let nextId = 1;

/**
 * @typedef {{ tags?: Record<string, string | undefined>, source?: string, command: string, params?: (string | number)[] }} OutLine
 * @typedef {(conn: Connection, line: import('./line.js').Line) => void} Command
 */

export class Connection {
  /**
   * @param {import('./network.js').Network} network
   * @param {{ write: (text: string) => void, close: () => void, address: string, kind: 'tcp' | 'websocket' }} transport
   * @param {{ commands: Record<string, Command>, preRegistration: Set<string>, onClose: (conn: Connection, reason: string) => void }} table
   */
  constructor(network, transport, table) {
    this.id = nextId++;
    this.network = network;
    this.transport = transport;
    this.table = table;
    /** A stable per-address name shown instead of the address; the operators' security view groups by it. */
    this.cloak = 'cloak-' + transport.address.replace(/[^0-9a-fA-F]/g, '-') + '.wisp';
    /** @type {Set<string>} */
    this.caps = new Set();
    this.capVersion = 0;
    this.negotiating = false;
    this.registered = false;
    /** @type {string | null} */
    this.nick = null;
    /** @type {string | null} */
    this.ident = null;
    this.realname = '';
    /** @type {string | null} account signed in to (before and after the welcome) */
    this.account = null;
    /** @type {'plain' | 'token' | 'register' | null} */
    this.signedInBy = null;
    /** @type {string | null} the session this connection signed in with */
    this.sessionId = null;
    /** @type {{ mechanism: string, data: string } | null} */
    this.sasl = null;
    this.saslFailures = 0;
    this.passwdFailures = 0;
    /** @type {string | undefined} confirmation code of a pending account deletion */
    this.unregisterCode = undefined;
    this.oper = false;
    /** @type {import('./user.js').User | null} */
    this.user = null;
    /** @type {OutLine[] | null} replies gathered for a labelled command */
    this.capture = null;
    this.closed = false;
    this.reportTimes = /** @type {number[]} */ ([]);
    network.connections.add(this);
    network.securityEntry(this.cloak).last = network.now();
  }

  /** The nickname to address replies to ("*" before one is chosen). */
  get target() {
    return this.user?.nick ?? this.nick ?? '*';
  }

  /** @param {string} text one received line */
  receive(text) {
    if (this.closed || !text) return;
    if (Buffer.byteLength(text) > MAX_LINE) {
      this.reply('417', 'Input line was too long');
      return;
    }
    const line = parse(text);
    if (!line) return;
    const handler = this.table.commands[line.command];
    if (!handler) {
      if (this.registered) this.reply('421', line.command, 'Unknown command');
      return;
    }
    if (!this.registered && !this.table.preRegistration.has(line.command)) {
      this.reply('451', 'You have not registered');
      return;
    }
    const label = this.caps.has('labeled-response') ? line.tags.label : undefined;
    if (label === undefined) {
      handler(this, line);
      return;
    }
    this.capture = [];
    try {
      handler(this, line);
    } finally {
      const lines = this.capture;
      this.capture = null;
      this.flushLabelled(label, lines);
    }
  }

  /**
   * @param {string} label
   * @param {OutLine[]} lines
   */
  flushLabelled(label, lines) {
    const server = this.network.serverName;
    if (lines.length === 0) {
      this.write({ tags: { label }, source: server, command: 'ACK' });
      return;
    }
    if (lines.length === 1) {
      this.write({ ...lines[0], tags: { ...lines[0].tags, label } });
      return;
    }
    const first = lines[0];
    const last = lines[lines.length - 1];
    const ref = first.command === 'BATCH' ? String(first.params?.[0] ?? '').slice(1) : '';
    const singleBatch =
      ref &&
      last.command === 'BATCH' &&
      last.params?.[0] === '-' + ref &&
      lines.slice(1, -1).every((l) => l.tags?.batch === ref || l.command === 'BATCH');
    if (singleBatch || !this.caps.has('batch')) {
      lines.forEach((l, i) => this.write(i === 0 ? { ...l, tags: { ...l.tags, label } } : l));
      return;
    }
    const outer = randomToken(6);
    this.write({ tags: { label }, source: server, command: 'BATCH', params: ['+' + outer, 'labeled-response'] });
    for (const l of lines) this.write(l.tags?.batch ? l : { ...l, tags: { ...l.tags, batch: outer } });
    this.write({ source: server, command: 'BATCH', params: ['-' + outer] });
  }

  /** @param {OutLine} line */
  sendLine(line) {
    if (this.closed) return;
    if (this.capture) this.capture.push(line);
    else this.write(line);
  }

  /** @param {OutLine} line */
  write(line) {
    if (this.closed) return;
    /** @type {Record<string, string | undefined>} */
    const tags = {};
    // As real networks do, every line carries the time it was sent once server-time is on, so that an event (a join,
    // a part) is ordered among the stored messages by the server's clock and not by when the client read it.
    const stamped = line.tags?.time === undefined ? { ...line.tags, time: new Date().toISOString() } : line.tags;
    for (const [name, value] of Object.entries(stamped)) {
      if (value !== undefined && this.caps.has(TAG_CAPS[name] ?? 'message-tags')) tags[name] = value;
    }
    this.transport.write(build({ ...line, tags }));
  }

  /**
   * A numeric reply from the server, addressed to this connection's nickname.
   * @param {string} numeric
   * @param {...(string | number)} params
   */
  reply(numeric, ...params) {
    this.sendLine({ source: this.network.serverName, command: numeric, params: [this.target, ...params] });
  }

  /**
   * A standard reply: FAIL, WARN or NOTE, then the command, the code, any context and the description.
   * @param {'FAIL' | 'WARN' | 'NOTE'} kind
   * @param {string} command
   * @param {string} code
   * @param {...string} rest context parameters, then the description
   */
  standard(kind, command, code, ...rest) {
    this.sendLine({ source: this.network.serverName, command: kind, params: [command, code, ...rest] });
  }

  /**
   * Send a batch of lines (or the bare lines when this connection has no batch capability).
   * @param {string} type
   * @param {string[]} params
   * @param {OutLine[]} lines
   * @param {Record<string, string>} [openTags]
   */
  batch(type, params, lines, openTags = {}) {
    if (!this.caps.has('batch')) {
      lines.forEach((l) => this.sendLine(l));
      return;
    }
    const ref = randomToken(6);
    const server = this.network.serverName;
    this.sendLine({ tags: openTags, source: server, command: 'BATCH', params: ['+' + ref, type, ...params] });
    for (const l of lines) this.sendLine({ ...l, tags: { ...l.tags, batch: ref } });
    this.sendLine({ source: server, command: 'BATCH', params: ['-' + ref] });
  }

  /**
   * End the connection with an ERROR line. The socket is closed after the current command's replies are out.
   * @param {string} reason
   * @param {string} [quitMessage] what the others see; the reason when not given
   */
  close(reason, quitMessage = reason) {
    if (this.closed) return;
    this.sendLine({ command: 'ERROR', params: [`Closing Link: ${this.cloak} (${reason})`] });
    this.detach(quitMessage);
    setImmediate(() => {
      this.closed = true;
      this.transport.close();
    });
  }

  /**
   * The transport has ended (or is about to): leave the network.
   * @param {string} quitMessage
   */
  detach(quitMessage) {
    if (!this.network.connections.has(this)) return;
    this.network.connections.delete(this);
    this.table.onClose(this, quitMessage);
  }
}
