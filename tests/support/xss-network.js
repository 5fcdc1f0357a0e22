// The markup corpus of the interfaces' tests: free texts, nicknames and channel names that would run script if
// they were ever put into a page as markup, and a network that says them in every field it can. The network
// registers whoever connects and speaks just enough IRC for that; it proves that hostile text from a server stays
// text, not that any real server would send it.
import { createServer } from 'node:net';

/** Free-text payloads; each calls window.__xss(n) if it ever runs. */
export const TEXTS = [
  '<img src=x onerror="window.__xss(1)">',
  '<script>window.__xss(2)</script>',
  '<svg onload=window.__xss(3)><circle r=9 /></svg>',
  '"><iframe src="javascript:parent.__xss(4)"></iframe>',
  'javascript:window.__xss(5)',
  '<a href="javascript:window.__xss(6)">click me</a>',
  '<b onmouseover=window.__xss(7)>bold</b> &lt;i&gt;entity&lt;/i&gt; &amp;',
  'see http://x.example/"><img src=x onerror=window.__xss(8)> now',
  '<style>body{display:none}</style><details open ontoggle=window.__xss(9)>',
  '${window.__xss(10)} {{constructor.constructor("window.__xss(10)")()}}',
];
/** Nicknames and channel names carry no blanks on the wire. */
export const NICKS = ['<img/src=x/onerror=window.__xss(11)>', '<svg/onload=window.__xss(12)>', '"><b>nick</b>'];
export const CHANNELS = ['#<img/src=x/onerror=window.__xss(13)>', '#<script>window.__xss(14)</script>'];

/**
 * A network that registers whoever connects, then says everything hostile it can.
 * @returns {Promise<{ host: string, tcpPort: number, close: () => Promise<void> }>}
 */
export async function hostileServer() {
  /** @type {Set<import('node:net').Socket>} */
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.setEncoding('utf8');
    let nick = 'me';
    let buffered = '';
    const send = (/** @type {string[]} */ ...lines) => { for (const l of lines) socket.write(l + '\r\n'); };
    const mask = (/** @type {string} */ who) => `${who}!u@evil.example`;
    const say = () => {
      const [a, b, c] = NICKS;
      const [room, other] = CHANNELS;
      for (const channel of [...CHANNELS, '#plain']) {
        send(`:${mask(nick)} JOIN ${channel}`, `:evil 332 ${nick} ${channel} :${TEXTS[0]} ${TEXTS[2]}`,
          `:evil 353 ${nick} = ${channel} :@${nick} @${a} +${b} ${c} op`, `:evil 366 ${nick} ${channel} :End`);
      }
      for (const text of TEXTS) send(`:${mask(a)} PRIVMSG ${room} :${text}`);
      send(`:${mask(b)} PRIVMSG ${room} :\x01ACTION ${TEXTS[1]}\x01`, `:${mask(c)} NOTICE ${room} :${TEXTS[3]}`);
      send(`:${mask(a)} TOPIC ${room} :${TEXTS[6]}`, `:${mask(c)} PRIVMSG ${nick} :${TEXTS[0]}`);
      send(`:${mask(b)} PART ${room} :${TEXTS[4]}`, `:${mask(c)} NICK :${NICKS[0]}x`, `:${mask(a)} QUIT :${TEXTS[5]}`);
      send(`:${mask('op')} KICK ${other} ${b} :${TEXTS[7]}`, `:${mask('op')} KICK ${other} ${nick} :${TEXTS[8]}`);
      send(`:${mask(a)} INVITE ${nick} ${CHANNELS[1]}`, `:evil NOTICE ${nick} :${TEXTS[9]}`,
        `:${mask(a)} NOTICE ${nick} :${TEXTS[2]}`, `:${mask('op')} MODE #plain +o ${a}`);
    };
    socket.on('data', (chunk) => {
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, end).replace(/\r$/, '');
        buffered = buffered.slice(end + 1);
        const [command, ...params] = line.replace(/^@\S+ /, '').split(' ');
        if (command === 'CAP' && params[0] === 'LS') send('CAP * LS :');
        else if (command === 'NICK') nick = params[0];
        else if (command === 'CAP' && params[0] === 'END') {
          send(`:evil 001 ${nick} :Welcome`, `:evil 005 ${nick} CHANTYPES=# PREFIX=(ov)@+ :are supported`,
            `:evil 422 ${nick} :No MOTD`);
          say();
        } else if (command === 'LIST') {
          send(`:evil 321 ${nick} Channel :Users  Name`);
          CHANNELS.forEach((channel, i) => send(`:evil 322 ${nick} ${channel} ${i + 3} :${TEXTS[i]} ${TEXTS[i + 5]}`));
          send(`:evil 323 ${nick} :End of /LIST`);
        } else if (command === 'PING') send(`:evil PONG evil :${params[0] ?? ''}`);
      }
    });
    socket.on('error', () => {});
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    host: '127.0.0.1',
    tcpPort: port,
    close: () => new Promise((ok) => {
      for (const s of sockets) s.destroy();
      server.close(() => ok(undefined));
    }),
  };
}
