// Hostile text from a network: a scripted server puts script and markup into nicknames, channel names, topics,
// messages, notices, part, quit and kick reasons and invitations. Nothing may run, and every payload must be shown
// as the text it is.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startHarness, net, waitState } from './support.js';
import { framesDrawn } from '../../support/wait.js';

const SHOTS = fileURLToPath(new URL('../../../build/screenshots/', import.meta.url));

/** Free-text payloads; each calls window.__xss(n) if it ever runs. */
const TEXTS = [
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
const NICKS = ['<img/src=x/onerror=window.__xss(11)>', '<svg/onload=window.__xss(12)>', '"><b>nick</b>'];
const CHANNELS = ['#<img/src=x/onerror=window.__xss(13)>', '#<script>window.__xss(14)</script>'];

/**
 * A network that registers whoever connects, then says everything hostile it can.
 * @returns {Promise<{ host: string, tcpPort: number, close: () => Promise<void> }>}
 */
async function hostileServer() {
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

/** @type {Awaited<ReturnType<typeof hostileServer>>} */
let evil;
/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
test.before(async () => {
  evil = await hostileServer();
  h = await startHarness({ irc: evil });
  mkdirSync(SHOTS, { recursive: true });
});
test.after(async () => {
  await h.close();
  await evil.close();
});

test('script and markup from the network never run and always show as text', async () => {
  const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    const w = /** @type {any} */ (window);
    w.__hits = [];
    w.__xss = (/** @type {number} */ n) => w.__hits.push(n);
  });
  /** @type {string[]} */
  const dialogs = [];
  context.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  const { page, errors } = await h.openIn(context, {
    storage: { 'wisp.app.networks': [net({ id: 'e', name: 'Evil', port: evil.tcpPort, tls: false })] },
  });
  // The last thing the server says is a mode change in #plain.
  await waitState(page, "S.clients.get('e')?.state.buffers.get('#plain')?.messages.some((m) => m.type === 'mode')");

  // Every conversation on screen in turn, each with its members, menu and pinned topic, gathering what is shown.
  const keys = await page.evaluate(() => [...(/** @type {any} */ (window)).wispApp.clients.get('e').state.buffers.keys()]);
  let shown = '';
  for (const key of keys) {
    await page.evaluate(async (k) => {
      (await import('/app/navigation.js')).activate('e', k);
      (await import('/app/render.js')).render();
    }, key);
    if (await page.isVisible('#pin')) await page.click('#pin');
    await page.click('#conv-menu-btn');
    await page.hover('#messages');
    await framesDrawn(page);
    shown += await page.evaluate(() => ['#conversation', '#members', '#sidebar', '#toasts']
      .map((s) => /** @type {HTMLElement} */ (document.querySelector(s)).innerText).join('\n'));
    if (key === CHANNELS[0].toLowerCase()) await page.screenshot({ path: SHOTS + 'xss-corpus.png' });
    await page.keyboard.press('Escape');
  }
  await page.click('#search-open');
  await page.fill('#search-input', '<');
  shown += await page.innerText('#search-results');
  await page.keyboard.press('Escape');

  // Nothing ran, and nothing was made that could run later: no element, link or handler from the network's text.
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__hits), []);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors.map(String), []);
  const foreign = await page.evaluate(() => ({
    elements: [...document.body.querySelectorAll('img, script, iframe, object, embed, style, details:not(.advanced), b, i, svg')]
      .filter((e) => !(e.tagName.toLowerCase() === 'svg' && e.parentElement?.classList.contains('icon')))
      .map((e) => e.outerHTML.slice(0, 80)),
    links: [...document.querySelectorAll('a')].map((a) => a.getAttribute('href'))
      .filter((href) => !/^https?:\/\/[^\s<>"']+$/.test(href ?? '')),
    handlers: [...document.body.querySelectorAll('*')].flatMap((e) => e.getAttributeNames())
      .filter((name) => name.startsWith('on')),
  }));
  assert.deepEqual(foreign, { elements: [], links: [], handlers: [] });

  // Everything was shown as written (formatting aside).
  const missing = [...TEXTS, ...NICKS, ...CHANNELS].filter((p) => !shown.includes(p));
  assert.deepEqual(missing, []);
  // The one http address becomes a link that ends where the markup begins.
  const links = await page.evaluate(async (room) => {
    (await import('/app/navigation.js')).activate('e', room);
    (await import('/app/render.js')).render();
    return [...document.querySelectorAll('#messages a')].map((a) => [a.getAttribute('href'), a.textContent]);
  }, CHANNELS[0].toLowerCase());
  assert.deepEqual(links, [['http://x.example/', 'http://x.example/']]);
  await context.close();
});
