// The hostile mode of the scripted network server: a front that speaks TCP and WebSocket like the scripted server
// and relays each connection to a scripted server behind it, so registration, joining, talking and reconnecting
// work for real, and that on demand says to a connection what no sound server would say: the named cases below.
//
// A case of phase "registered" is played on the connections that have finished registering (`play`); one of phase
// "registration" is armed for the next connection and plays while it registers (`arm`). While a case plays, the
// scripted server's own lines to that connection wait, so that nothing lands inside a line the case is writing.
// Cases marked `soak` are long (minutes); the others take at most a few seconds.
import { createServer, connect } from 'node:net';
import { createServer as createHttpServer } from 'node:http';
import { WebSocketServer } from 'ws';
import { startScriptedServer, SUBPROTOCOL } from './scripted-server.js';
import { HOST_MAX_LINE } from '../../tools/line-framing.mjs';

/**
 * Markup and script for every text field; each payload calls window.__hostile(n) if it ever runs.
 * Texts may hold blanks; `WORDS` hold none, for nicknames, channels, hosts and tag values.
 */
export const TEXTS = [
  '<img src=x onerror="window.__hostile(1)">',
  '<script>window.__hostile(2)</script>',
  '<svg onload=window.__hostile(3)><circle r=9 /></svg>',
  '"><iframe srcdoc="<script>parent.__hostile(4)</script>"></iframe>',
  '<a href="javascript:window.__hostile(5)">click</a> javascript:window.__hostile(5)',
  '<details open ontoggle=window.__hostile(6)> <style>*{display:none}</style>',
  'http://x.example/"><img src=x onerror=window.__hostile(7)>',
];
export const WORDS = ['<img/src=x/onerror=window.__hostile(8)>', '<svg/onload=window.__hostile(9)>', '"><b>x</b>'];

/** @param {number} ms */
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/**
 * One relayed connection as the cases see it.
 * @typedef {object} Peer
 * @property {'tcp' | 'websocket'} kind
 * @property {string} nick  the client's nickname as the server welcomed it ("*" before)
 * @property {string[]} channels  folded names of the channels the client joined through the front
 * @property {(line: string | Buffer) => void} line  one whole line (the terminator is added on TCP)
 * @property {(bytes: string | Buffer) => void} bytes  bytes as they stand (on WebSocket: one message)
 * @property {() => Promise<void>} drain  waits until what was written has left
 * @property {() => void} cut  ends the connection at once, without a closing line
 */

/**
 * @typedef {object} HostileCase
 * @property {string} about
 * @property {'registered' | 'registration'} [phase]  "registered" when not given
 * @property {boolean} [ends]  the case ends the connection (one of phase "registered": the client must notice)
 * @property {boolean} [soak]
 * @property {(peer: Peer, options: Record<string, any>) => Promise<void> | void} run
 */

const SERVER = 'hostile.example';
/** @param {string} nick */
const mask = (nick) => `${nick}!evil@${SERVER}`;

/**
 * A flood of channel messages with distinct ids, written with the socket's back-pressure respected.
 * @param {Peer} peer
 * @param {number} count
 */
async function flood(peer, count) {
  const room = '#flood';
  peer.line(`:${mask(peer.nick)} JOIN ${room}`);
  const start = Date.UTC(2030, 0, 1);
  for (let i = 0; i < count; i++) {
    peer.line(`@msgid=f${i};time=${new Date(start + i).toISOString()} ` +
      `:${mask('flooder' + (i % 50))} PRIVMSG ${i % 10 === 0 ? peer.nick : room} :flood line ${i} ${peer.nick}`);
    if (i % 2000 === 1999) await peer.drain();
  }
}

/**
 * A line of exactly `size` bytes with its CR LF (the tag pads it).
 * @param {Peer} peer
 * @param {number} size
 * @param {string} text
 */
function sizedLine(peer, size, text) {
  const tail = ` :${mask('big')} PRIVMSG ${peer.nick} :${text}\r\n`;
  const pad = size - Buffer.byteLength(tail) - '@x='.length;
  return `@x=${'a'.repeat(pad)}${tail}`;
}

/** @type {Record<string, HostileCase>} */
export const CASES = {
  'line-8706': {
    about: 'a line of 8706 bytes with its CR LF, the longest a client must take',
    run(peer) {
      peer.bytes(sizedLine(peer, HOST_MAX_LINE, 'longest line'));
    },
  },
  'line-8707': {
    about: 'lines of 8707 bytes and of 100 kB, then a normal line',
    run(peer) {
      peer.bytes(sizedLine(peer, HOST_MAX_LINE + 1, 'one byte too long'));
      peer.bytes(sizedLine(peer, 100000, 'far too long'));
      peer.line(`:${mask('big')} PRIVMSG ${peer.nick} :after the long lines`);
    },
  },
  nul: {
    about: 'NUL inside lines: in a message, in a tag, in a command',
    run(peer) {
      peer.line(`:${mask('nul')} PRIVMSG ${peer.nick} :before\0after`);
      peer.line(`@msgid=a\0b :${mask('nul')} PRIVMSG ${peer.nick} :tagged`);
      peer.line(`:${mask('nul')} PRIV\0MSG ${peer.nick} :command`);
      peer.line(`\0`);
      peer.line(`:${mask('nul')} PRIVMSG ${peer.nick} :after the NUL lines`);
    },
  },
  'invalid-utf8': {
    about: 'bytes that are not UTF-8 in text, nicknames, channels and tags',
    run(peer) {
      const bad = [Buffer.from([0xff, 0xfe]), Buffer.from([0xc0, 0xaf]), Buffer.from([0xed, 0xa0, 0x80]),
        Buffer.from([0xe2, 0x82]), Buffer.from([0xf8, 0x88, 0x80, 0x80, 0x80])];
      for (const b of bad) {
        peer.line(Buffer.concat([Buffer.from(`:${mask('utf')} PRIVMSG ${peer.nick} :x`), b, Buffer.from('y')]));
        peer.line(Buffer.concat([Buffer.from(':n'), b, Buffer.from(`!u@h PRIVMSG ${peer.nick} :from a bad nick`)]));
        peer.line(Buffer.concat([Buffer.from('@msgid=m'), b, Buffer.from(` :${mask('utf')} PRIVMSG #u`), b,
          Buffer.from(' :to a bad channel')]));
      }
      peer.line(`:${mask('utf')} PRIVMSG ${peer.nick} :after the bad bytes`);
    },
  },
  'flood-short': {
    about: '20,000 messages at once',
    run: (peer) => flood(peer, 20000),
  },
  flood: {
    about: '1,000,000 messages at once',
    soak: true,
    run: (peer, { count = 1000000 }) => flood(peer, count),
  },
  drip: {
    about: 'a line sent one byte per 100 ms',
    soak: true,
    async run(peer, { interval = 100, text = 'dripped' }) {
      const line = Buffer.from(`:${mask('drip')} PRIVMSG ${peer.nick} :${text}\r\n`);
      if (peer.kind === 'websocket') {
        // A WebSocket message arrives whole; the slow sender shows as a long wait before it.
        await sleep(interval * line.length);
        peer.bytes(line.subarray(0, -2));
        return;
      }
      for (const byte of line) {
        peer.bytes(Buffer.from([byte]));
        await sleep(interval);
      }
    },
  },
  'cut-mid-line': {
    about: 'the connection ends in the middle of a line',
    ends: true,
    run(peer) {
      peer.bytes(`:${mask('cut')} PRIVMSG ${peer.nick} :complete\r\n:${mask('cut')} PRIVMSG ${peer.nick} :half a li`);
      peer.cut();
    },
  },
  'cut-mid-batch': {
    about: 'the connection ends inside a history batch',
    ends: true,
    run(peer) {
      const room = peer.channels[0] ?? '#nowhere';
      peer.line(`@batch=cut :${SERVER} BATCH +cut chathistory ${room}`);
      for (let i = 0; i < 50; i++) {
        peer.line(`@batch=cut;msgid=cut${i};time=2020-01-01T00:00:${String(i).padStart(2, '0')}.000Z ` +
          `:${mask('old')} PRIVMSG ${room} :old ${i}`);
      }
      peer.cut();
    },
  },
  'cut-in-cap': {
    about: 'the connection ends while capabilities are negotiated',
    phase: 'registration',
    run(peer) {
      peer.bytes(`:${SERVER} CAP * LS * :message-tags server-time batch\r\n:${SERVER} CAP * LS :echo-mess`);
      peer.cut();
    },
  },
  'cut-after-welcome': {
    about: 'the connection ends between the welcome and the end of the greeting',
    phase: 'registration',
    waitFor: '001',
    run(peer) {
      peer.bytes(`:${SERVER} 005 ${peer.nick} CHANTYPES=# PREFIX=(ov)@+ :are sup`);
      peer.cut();
    },
  },
  'names-20000': {
    about: 'NAMES of a channel with 20,000 members',
    async run(peer, { count = 20000 }) {
      const room = '#crowd';
      peer.line(`:${mask(peer.nick)} JOIN ${room}`);
      let names = [];
      for (let i = 0; i < count; i++) {
        names.push(`${i % 7 === 0 ? '@' : ''}member${i}!u${i}@crowd.example`);
        if (names.length === 20 || i === count - 1) {
          peer.line(`:${SERVER} 353 ${peer.nick} = ${room} :${names.join(' ')}`);
          names = [];
        }
        if (i % 5000 === 4999) await peer.drain();
      }
      peer.line(`:${SERVER} 366 ${peer.nick} ${room} :End of /NAMES list.`);
    },
  },
  'list-5000': {
    about: 'a room list of 5,000 channels',
    run(peer) {
      peer.line(`:${SERVER} 321 ${peer.nick} Channel :Users  Name`);
      for (let i = 0; i < 5000; i++) {
        peer.line(`:${SERVER} 322 ${peer.nick} #room${i} ${i % 400} :[+nt] topic of room ${i} ${TEXTS[i % TEXTS.length]}`);
      }
      peer.line(`:${SERVER} 323 ${peer.nick} :End of /LIST`);
    },
  },
  'join-5000': {
    about: 'the server puts the client into 5,000 channels and 5,000 strangers write to it',
    async run(peer) {
      for (let i = 0; i < 5000; i++) {
        peer.line(`:${mask(peer.nick)} JOIN #forced${i}`);
        peer.line(`:${mask('stranger' + i)} PRIVMSG ${peer.nick} :hello ${i}`);
        if (i % 1000 === 999) await peer.drain();
      }
    },
  },
  'batch-unterminated': {
    about: 'history batches opened and never closed, thousands of lines in each',
    async run(peer) {
      const room = peer.channels[0] ?? '#nowhere';
      for (let b = 0; b < 200; b++) {
        peer.line(`:${SERVER} BATCH +open${b} ${b % 2 ? 'chathistory' : 'draft/chathistory-targets'} ${room}`);
        for (let i = 0; i < 200; i++) {
          peer.line(b % 2
            ? `@batch=open${b};msgid=o${b}-${i};time=2021-01-01T00:00:00.000Z :${mask('old')} PRIVMSG ${room} :o ${b} ${i}`
            : `@batch=open${b} :${SERVER} CHATHISTORY TARGETS t${b}-${i} 2021-01-01T00:00:00.000Z`);
        }
        await peer.drain();
      }
      peer.line(`:${mask('live')} PRIVMSG ${room} :after the open batches`);
    },
  },
  'batch-nested': {
    about: 'batches nested 5,000 deep, closed in the wrong order, closed twice and never opened',
    run(peer) {
      const room = peer.channels[0] ?? '#nowhere';
      for (let i = 0; i < 5000; i++) {
        peer.line(`${i ? `@batch=n${i - 1} ` : ''}:${SERVER} BATCH +n${i} ${i % 3 ? 'chathistory' : 'netsplit'} ${room}`);
      }
      peer.line(`@batch=n4999;msgid=deep;time=2022-01-01T00:00:00.000Z :${mask('deep')} PRIVMSG ${room} :deep`);
      for (let i = 0; i < 5000; i += 2) peer.line(`:${SERVER} BATCH -n${i}`);
      for (let i = 0; i < 5000; i++) peer.line(`:${SERVER} BATCH -n${i}`);
      peer.line(`:${SERVER} BATCH -never`);
      peer.line(`:${SERVER} BATCH +`);
      peer.line(`:${SERVER} BATCH`);
      peer.line(`@batch= :${mask('live')} PRIVMSG ${room} :after the nested batches`);
    },
  },
  'unknown-labels': {
    about: 'labelled replies, acknowledgements and failures for labels that were never sent',
    run(peer) {
      const room = peer.channels[0] ?? '#nowhere';
      for (const label of ['never', 'n999999', '', 'x'.repeat(300)]) {
        peer.line(`@label=${label} :${SERVER} ACK`);
        peer.line(`@label=${label} :${mask(peer.nick)} PRIVMSG ${room} :echo nobody asked for`);
        peer.line(`@label=${label} :${SERVER} FAIL PRIVMSG CANNOT_SEND ${room} :refused`);
        peer.line(`@label=${label} :${SERVER} 404 ${peer.nick} ${room} :Cannot send to channel`);
        peer.line(`@label=${label} :${SERVER} BATCH +lr${label.length} labeled-response`);
        peer.line(`@batch=lr${label.length} :${SERVER} NOTICE ${peer.nick} :inside`);
        peer.line(`:${SERVER} BATCH -lr${label.length}`);
      }
    },
  },
  'standard-replies': {
    about: 'FAIL, WARN and NOTE for unknown commands, with too few parameters and with markup',
    run(peer) {
      for (const kind of ['FAIL', 'WARN', 'NOTE']) {
        peer.line(`:${SERVER} ${kind} FROBNICATE SOME_CODE :${TEXTS[0]}`);
        peer.line(`:${SERVER} ${kind} * ACCOUNT_REQUIRED ctx ${WORDS[0]} :${TEXTS[1]}`);
        peer.line(`:${SERVER} ${kind} CHATHISTORY`);
        peer.line(`:${SERVER} ${kind}`);
        peer.line(`:${SERVER} ${kind} SESSION`);
        peer.line(`:${SERVER} ${kind} REGISTER X`);
      }
    },
  },
  'missing-params': {
    about: 'every command the client handles, with no parameters, one, and odd ones; odd ISUPPORT values',
    run(peer) {
      const room = peer.channels[0] ?? '#nowhere';
      const commands = ['PRIVMSG', 'NOTICE', 'JOIN', 'PART', 'QUIT', 'KICK', 'NICK', 'TOPIC', 'MODE', 'INVITE',
        'ACCOUNT', 'AWAY', 'CHGHOST', 'SETNAME', 'CAP', 'BATCH', 'MARKREAD', 'FAIL', 'WARN', 'NOTE', 'ERROR', 'PING',
        'AUTHENTICATE', 'REGISTER', 'CHATHISTORY', 'ACK', '001', '005', '301', '324', '329', '332', '333', '341',
        '353', '366', '321', '322', '323', '401', '404', '433', '473', '482', '900', '903', '904'];
      for (const command of commands) {
        peer.line(`:${mask('odd')} ${command}`);
        peer.line(`:${mask('odd')} ${command} ${room}`);
        peer.line(`${command} ${peer.nick} ${room} :`);
        peer.line(`@time=;msgid=;account=;label=;batch= :${command} ${command} ${peer.nick}`);
      }
      for (const token of ['PREFIX=(ov', 'PREFIX=)(', 'PREFIX=(qaohv)', 'CHANTYPES=', 'CASEMAPPING=klingon',
        'STATUSMSG=#', 'CHANMODES=', 'NETWORK=', '-PREFIX', '=x']) {
        peer.line(`:${SERVER} 005 ${peer.nick} ${token} :are supported`);
        peer.line(`:${mask('odd')} PRIVMSG ${room} :after ${token}`);
        peer.line(`:${SERVER} 353 ${peer.nick} = ${room} :@ ~&@%+ +@odd`);
        peer.line(`:${mask('odd')} MODE ${room} +ovk-ov+b odd`);
      }
      // The network as it was, so that the client works on afterwards.
      peer.line(`:${SERVER} 005 ${peer.nick} PREFIX=(ov)@+ CHANTYPES=# CASEMAPPING=ascii STATUSMSG=@+ :are supported`);
    },
  },
  'cap-del': {
    about: 'CAP DEL of the capabilities in use, with messages waiting for their echo',
    run(peer) {
      peer.line(`:${SERVER} CAP ${peer.nick} DEL :echo-message labeled-response batch server-time message-tags ` +
        'chathistory draft/chathistory sasl draft/read-marker cap-notify');
    },
  },
  'bad-times': {
    about: 'server-time values that are not times',
    run(peer) {
      const room = peer.channels[0] ?? '#nowhere';
      const times = ['', 'yesterday', '9999-99-99T99:99:99.999Z', '2026-13-45T25:61:61.000Z', 'zzzz',
        '0000-00-00T00:00:00.000Z', '1e309', '-1', TEXTS[0].replace(/ /g, '_'), '2024-05-01', '9'.repeat(400),
        '+275760-09-13T00:00:00.000Z'];
      times.forEach((time, i) => {
        peer.line(`@time=${time};msgid=bt${i} :${mask('clock')} PRIVMSG ${room} :odd time ${i}`);
        peer.line(`@time=${time} :${mask('clock')} NOTICE ${room} :odd notice ${i}`);
        peer.line(`@time=${time} :${mask('clock')} TOPIC ${room} :odd topic ${i}`);
      });
    },
  },
  'msgid-repeat': {
    about: 'one msgid used for thousands of messages, in several conversations',
    run(peer) {
      const room = peer.channels[0] ?? '#nowhere';
      for (let i = 0; i < 3000; i++) {
        peer.line(`@msgid=same :${mask('twin')} PRIVMSG ${i % 2 ? room : peer.nick} :repeat ${i}`);
      }
      peer.line(`@msgid=${'m'.repeat(8000)} :${mask('twin')} PRIVMSG ${room} :a very long id`);
    },
  },
  'markread-future': {
    about: 'read markers far in the future and markers that are not times',
    run(peer) {
      const room = peer.channels[0] ?? '#nowhere';
      for (const marker of ['timestamp=9999-12-31T23:59:59.999Z', 'timestamp=zzz', 'timestamp=', '*', 'garbage']) {
        peer.line(`:${SERVER} MARKREAD ${room} ${marker}`);
        peer.line(`:${SERVER} MARKREAD ${peer.nick} ${marker}`);
      }
      peer.line(`@time=2031-01-01T00:00:00.000Z;msgid=mr1 :${mask('later')} PRIVMSG ${room} :${peer.nick}: after the marker`);
    },
  },
  markup: {
    about: 'markup and script in every text field',
    run(peer) {
      const me = peer.nick;
      const [a, b, c] = WORDS;
      const room = '#' + WORDS[0];
      const t = (/** @type {number} */ i) => TEXTS[i % TEXTS.length];
      const lines = [
        `:${SERVER} 005 ${me} NETWORK=${a} STATUSMSG=@ :are supported`,
        `:${mask(me)} JOIN ${room} ${a} :${t(0)}`,
        `:${SERVER} 332 ${me} ${room} :${t(1)}`,
        `:${SERVER} 333 ${me} ${room} ${a}!x@y 1700000000`,
        `:${SERVER} 353 ${me} = ${room} :@${me} @${a} +${b} ${c}`,
        `:${SERVER} 366 ${me} ${room} :${t(2)}`,
        `:${SERVER} 324 ${me} ${room} +kl ${a} 5`,
        `@account=${b} :${mask(a)} PRIVMSG ${room} :${t(3)}`,
        `:${mask(a)} PRIVMSG ${room} :\x01ACTION ${t(4)}\x01`,
        `:${mask(b)} NOTICE ${room} :${t(5)}`,
        `:${mask(c)} PRIVMSG @${room} :${t(6)}`,
        `:${mask(a)} PRIVMSG ${me} :${t(0)}`,
        `:${mask(a)} NOTICE ${me} :${t(1)}`,
        `:${SERVER} NOTICE ${me} :${t(2)}`,
        `:NickServ!s@services NOTICE ${me} :${t(3)}`,
        `:${mask(a)} TOPIC ${room} :${t(4)}`,
        `:${mask(a)} AWAY :${t(5)}`,
        `:${mask(a)} SETNAME :${t(6)}`,
        `:${mask(a)} CHGHOST ${b} ${c}`,
        `:${mask(a)} ACCOUNT ${c}`,
        `:${mask(b)} NICK ${c}x`,
        `:${mask(a)} MODE ${room} +o ${b}`,
        `:${mask(a)} INVITE ${me} #${b}`,
        `:${mask(a)} KICK ${room} ${c}x :${t(0)}`,
        `:${mask(b)} PART ${room} :${t(1)}`,
        `:${mask(a)} QUIT :${t(2)}`,
        `:${SERVER} 401 ${me} ${a} :${t(3)}`,
        `:${SERVER} 473 ${me} #${a} :${t(4)}`,
        `:${SERVER} 482 ${me} ${room} :${t(5)}`,
        `:${SERVER} 999 ${me} ${a} :${t(6)}`,
        `:${SERVER} 372 ${me} :- ${t(0)}`,
        `:${SERVER} FAIL PRIVMSG ${a} :${t(1)}`,
        `:${SERVER} NOTE * ${b} :${t(2)}`,
        `@+wisp.example/announcement :${SERVER} NOTICE ${me} :${t(3)}`,
      ];
      for (const line of lines) peer.line(line);
    },
  },
};

/**
 * Starts a scripted server and the hostile front before it.
 * @param {{ host?: string }} [options]
 */
export async function startHostileServer(options = {}) {
  const host = options.host ?? '127.0.0.1';
  const scripted = await startScriptedServer({ host });
  /** @type {Set<Relay>} */
  const relays = new Set();
  /** @type {{ name: string, options: Record<string, any>, done: (error?: unknown) => void }[]} */
  const armed = [];

  class Relay {
    /**
     * @param {'tcp' | 'websocket'} kind
     * @param {(data: string | Buffer) => void} write
     * @param {() => Promise<void>} drain
     * @param {() => void} end
     */
    constructor(kind, write, drain, end) {
      this.kind = kind;
      this.write = write;
      this.end = end;
      this.nick = '*';
      /** @type {string[]} */
      this.channels = [];
      this.registered = false;
      /** @type {string[] | null} the scripted server's lines held back while a case plays */
      this.held = null;
      this.closed = false;
      const relay = this;
      /** @type {Peer} */
      this.peer = {
        kind,
        get nick() { return relay.nick; },
        get channels() { return relay.channels; },
        line: (line) => write(kind === 'tcp' ? (typeof line === 'string' ? line + '\r\n' : Buffer.concat([line, Buffer.from('\r\n')])) : line),
        bytes: (bytes) => write(bytes),
        drain,
        cut: () => relay.cut(),
      };
      this.armedCase = armed.shift() ?? null;
      this.upstream = connect(scripted.tcpPort, host);
      this.upstream.setEncoding('utf8');
      let buffered = '';
      this.upstream.on('data', (chunk) => {
        buffered += chunk;
        let at;
        while ((at = buffered.indexOf('\r\n')) >= 0) {
          const line = buffered.slice(0, at);
          buffered = buffered.slice(at + 2);
          this.fromServer(line);
        }
      });
      this.upstream.on('error', () => {});
      this.upstream.on('close', () => this.cut());
      relays.add(this);
    }

    /** @param {string} line */
    fromServer(line) {
      if (this.closed) return;
      const words = line.replace(/^@\S+ /, '').split(' ');
      const command = words[1] ?? '';
      if (command === '001') this.nick = words[2];
      else if (command === 'NICK' && words[0].slice(1).split('!')[0] === this.nick) this.nick = words[2].replace(/^:/, '');
      else if (command === 'JOIN' && words[0].slice(1).split('!')[0] === this.nick) this.channels.push(words[2].replace(/^:/, ''));
      if (this.held) {
        this.held.push(line);
        return;
      }
      this.send(line);
      if (command === '376' || command === '422') this.registered = true;
      const armedCase = this.armedCase;
      if (armedCase) {
        const waitFor = /** @type {any} */ (CASES[armedCase.name]).waitFor;
        const due = waitFor ? command === waitFor : command === 'CAP';
        if (due) {
          this.armedCase = null;
          this.play(armedCase.name, armedCase.options).then(() => armedCase.done(), armedCase.done);
        }
      }
    }

    /** @param {string} line */
    send(line) {
      this.write(this.kind === 'tcp' ? line + '\r\n' : line);
    }

    /** @param {string} text lines from the client */
    fromClient(text) {
      if (!this.closed) this.upstream.write(text);
    }

    /**
     * @param {string} name
     * @param {Record<string, any>} [caseOptions]
     */
    async play(name, caseOptions = {}) {
      this.held = [];
      try {
        await CASES[name].run(this.peer, caseOptions);
        await this.peer.drain();
      } finally {
        const held = this.held;
        this.held = null;
        for (const line of held) this.send(line);
      }
    }

    cut() {
      if (this.closed) return;
      this.closed = true;
      relays.delete(this);
      this.end();
      this.upstream.destroy();
    }
  }

  const tcp = createServer((socket) => {
    socket.setNoDelay(true);
    const relay = new Relay(
      'tcp',
      (data) => { if (!socket.destroyed) socket.write(data); },
      () => new Promise((ok) => {
        if (socket.destroyed || socket.writableLength === 0) return ok(undefined);
        socket.once('drain', () => ok(undefined));
        socket.once('close', () => ok(undefined));
      }),
      () => socket.destroy(),
    );
    socket.on('data', (chunk) => relay.fromClient(chunk.toString('utf8')));
    socket.on('error', () => {});
    socket.on('close', () => relay.cut());
  });

  const http = createHttpServer((req, res) => res.writeHead(426).end());
  const wss = new WebSocketServer({
    server: http,
    handleProtocols: (protocols) => (protocols.has(SUBPROTOCOL) ? SUBPROTOCOL : false),
  });
  wss.on('connection', (ws) => {
    const relay = new Relay(
      'websocket',
      (data) => {
        // Bytes that are not UTF-8 cannot travel in a text message: they go as a binary one.
        if (ws.readyState === ws.OPEN) ws.send(data, { binary: typeof data !== 'string' && !isUtf8(data) });
      },
      async () => {
        while (ws.readyState === ws.OPEN && ws.bufferedAmount > 0) await sleep(5);
      },
      () => ws.terminate(),
    );
    ws.on('message', (data) => {
      for (const line of data.toString('utf8').split(/\r?\n/)) if (line) relay.fromClient(line + '\r\n');
    });
    ws.on('error', () => {});
    ws.on('close', () => relay.cut());
  });

  const listen = (/** @type {import('node:net').Server} */ server) =>
    new Promise((ok, fail) => {
      server.once('error', fail);
      server.listen(0, host, () => ok(/** @type {import('node:net').AddressInfo} */ (server.address()).port));
    });
  const tcpPort = /** @type {number} */ (await listen(tcp));
  const wsPort = /** @type {number} */ (await listen(http));

  /** @param {Relay} relay */
  const waitRegistered = async (relay) => {
    for (let i = 0; i < 400 && !relay.registered && !relay.closed; i++) await sleep(10);
  };

  return {
    scripted,
    host,
    tcpPort,
    wsPort,
    ircUrl: `irc://${host}:${tcpPort}`,
    wsUrl: `ws://${host}:${wsPort}/webirc`,
    /** how many client connections are open */
    get open() {
      return relays.size;
    },
    /**
     * Plays a case of phase "registered" on every registered connection.
     * @param {string} name
     * @param {Record<string, any>} [caseOptions]
     */
    async play(name, caseOptions = {}) {
      if (!CASES[name]) throw new Error('no such case: ' + name);
      const targets = [...relays];
      await Promise.all(targets.map(waitRegistered));
      await Promise.all(targets.filter((r) => r.registered && !r.closed).map((r) => r.play(name, caseOptions)));
    },
    /**
     * Arms a case of phase "registration" for the next connection; the promise settles when it has played.
     * @param {string} name
     * @param {Record<string, any>} [caseOptions]
     */
    arm(name, caseOptions = {}) {
      if (!CASES[name]) throw new Error('no such case: ' + name);
      return new Promise((done) => armed.push({ name, options: caseOptions, done }));
    },
    /** Ends every client connection as a failing server would, without a closing line. */
    cutAll() {
      for (const relay of [...relays]) relay.cut();
    },
    async close() {
      for (const relay of [...relays]) relay.cut();
      await Promise.all([
        new Promise((ok) => tcp.close(() => ok(undefined))),
        new Promise((ok) => wss.close(() => http.close(() => ok(undefined)))),
      ]);
      await scripted.close();
    },
  };
}

/** @param {Buffer} bytes */
function isUtf8(bytes) {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

async function main() {
  const server = await startHostileServer();
  console.log(`hostile network: ${server.ircUrl} and ${server.wsUrl}; cases: ${Object.keys(CASES).join(', ')}`);
  console.log('type a case name and Enter to play it on every registered connection');
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (text) => {
    const name = String(text).trim();
    if (CASES[name]) server.play(name).then(() => console.log('played ' + name), (e) => console.log(String(e)));
    else if (name) console.log('no such case');
  });
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && import.meta.url === new URL(`file://${process.argv[1]}`).href) main();
