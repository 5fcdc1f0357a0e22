#!/usr/bin/env node
// The home page's picture of the chat (assets/img/chat-preview.jpg): a real screenshot of the web chat, the built
// site's /chat/ page in Chromium, joined as a guest to the scripted network server where a few other people talk.
// The page is reached over TLS under a name of its own, as visitors reach it, so that it shows what they see (an
// encrypted connection) rather than the development server's warning. Run after the chat page changes:
//   node tools/shoot-chat-preview.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createServer } from 'node:tls';
import { fileURLToPath } from 'node:url';
import { CHAT_PREVIEW } from '../site/images.mjs';
import { toJpeg } from './render-images.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const NAME = 'wisp.example';
const ROOM = '#lobby';
const NICK = 'sam';

// Who says what, in order; NICK's lines are typed on the page.
const LINES = [
  ['maya', 'morning all ☀️ anyone up for the quiz tonight?'],
  ['tomasz', 'count me in! last week was brutal 😅'],
  ['maya', 'I promise easier questions. mostly.'],
  ['ines', 'hi everyone, first time here 👋'],
  [NICK, 'welcome ines! grab a seat, the tea is virtual but warm ☕'],
  ['ines', 'haha thanks. how does the quiz work?'],
  ['maya', 'questions go up at 20:00 in #quiz, first right answer gets a point'],
  ['ravi', "and the winner picks next week's theme 🎬"],
];

/**
 * A TLS front for a local HTTP server: every connection is decrypted and passed on as it stands.
 * @param {number} port  the HTTP server's port on 127.0.0.1
 * @param {string} folder  where the key and certificate are made
 * @returns {Promise<import('node:tls').Server>}
 */
function tlsFront(port, folder) {
  const key = join(folder, 'key.pem');
  const cert = join(folder, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
    '-subj', `/CN=${NAME}`, '-addext', `subjectAltName=DNS:${NAME}`], { stdio: 'ignore' });
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (socket) => {
    const inner = connect(port, '127.0.0.1');
    socket.on('error', () => inner.destroy());
    inner.on('error', () => socket.destroy());
    socket.pipe(inner).pipe(socket);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

async function main() {
  // The web chat tests' own parts, loaded at run time so that the tool's type check does not reach into the tests.
  const { eventually, joinAsGuest, launchChromium, openChat, rawUser, serveChat } =
    await import(new URL('../tests/browser/chat/support.js', import.meta.url).href);
  const { startScriptedServer } = await import(new URL('../tests/servers/scripted-server.js', import.meta.url).href);
  const tmp = mkdtempSync(join(tmpdir(), 'wisp-preview-'));
  const irc = await startScriptedServer();
  const site = await serveChat({ host: irc.host, port: irc.tcpPort, tls: false },
    { hostNames: [NAME], allowedOrigins: [`https://${NAME}`] });
  const front = await tlsFront(Number(new URL(site.base).port), tmp);
  const { port } = /** @type {import('node:net').AddressInfo} */ (front.address());
  const chromium = await launchChromium([`--host-resolver-rules=MAP ${NAME}:443 127.0.0.1:${port}`]);
  /** @type {any[]} */
  const people = [];
  try {
    // Two thirds of the picture's size at one and a half times the pixel density: the wide layout, sharp.
    const context = await chromium.browser.newContext({
      viewport: { width: (CHAT_PREVIEW.width * 2) / 3, height: (CHAT_PREVIEW.height * 2) / 3 }, deviceScaleFactor: 1.5,
      locale: 'en-GB', ignoreHTTPSErrors: true,
    });
    const { page } = await chromium.newPage({ context });
    const title = () => page.locator('#conv-title').innerText();
    /** @param {string} text */
    const type = async (text) => {
      await page.fill('#composer-input', text);
      await page.press('#composer-input', 'Enter');
    };
    await openChat(page, `https://${NAME}/chat/${ROOM}`);
    await joinAsGuest(page, NICK);
    await eventually(title, ROOM);
    for (const room of ['#quiz', '#music']) {
      await type(`/join ${room}`);
      await eventually(title, room);
    }
    await page.locator('.conv-open', { hasText: ROOM }).click();
    await eventually(title, ROOM);
    /** @type {Map<string, any>} */
    const byNick = new Map();
    for (const nick of ['maya', 'tomasz', 'ines', 'ravi', 'lena']) {
      const person = await rawUser(irc, nick);
      person.send(`JOIN ${ROOM}`);
      await person.expect('366');
      people.push(person);
      byNick.set(nick, person);
    }
    await eventually(() => page.locator('#member-count').innerText(), '6');
    await type('/topic Say hi 👋 · quiz night on Fridays · be kind');
    await eventually(() => page.locator('#conv-topic').innerText(), (t) => t.includes('quiz night'));
    // One line at a time: lines of different connections may otherwise arrive in another order.
    for (const [nick, text] of LINES) {
      if (nick === NICK) await type(text);
      else byNick.get(nick).send(`PRIVMSG ${ROOM} :${text}`);
      await eventually(() => page.locator('#messages .msg').last().locator('.text').innerText(), text);
    }
    await eventually(() => page.locator('#messages .msg.own').last().getAttribute('data-status'), 'confirmed');
    // Life elsewhere: news in another room and a direct message, shown as unread in the side bar.
    const maya = byNick.get('maya');
    maya.send('JOIN #quiz');
    await maya.expect('366');
    maya.send('PRIVMSG #quiz :round one is ready 🧠 no googling!');
    byNick.get('lena').send(`PRIVMSG ${NICK} :are you hosting tonight, or shall I?`);
    await eventually(() => page.locator('.conv .badge').count(), 2);
    await page.evaluate(() => /** @type {HTMLElement | null} */ (document.activeElement)?.blur());
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const png = join(tmp, 'preview.png');
    await page.screenshot({ path: png });
    // The page's shaded backgrounds cost more than flat ones: a little less quality keeps the picture near its
    // former weight (about 120 KB) with the text still sharp.
    toJpeg(png, join(ROOT, 'assets/img', CHAT_PREVIEW.file), 75);
    await context.close();
  } finally {
    for (const person of people) person.close();
    await chromium.close();
    await new Promise((done) => front.close(() => done(undefined)));
    await site.close();
    await irc.close();
    rmSync(tmp, { recursive: true, force: true });
  }
  console.log(`wrote assets/img/${CHAT_PREVIEW.file}`);
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
