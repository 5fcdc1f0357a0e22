// What the web chat's browser tests share: the web site built once per test file, the development server over it
// with "/webirc" relayed to a scripted network server started fresh for the file (or to the loopback InspIRCd
// network), Debian's Chromium, and reading the page only through waits for the state an action leads to.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../../../site/build.mjs';
import { startDevServer } from '../../../tools/dev-server.mjs';
import { startScriptedServer } from '../../servers/scripted-server.js';
import { RawClient, register } from '../../servers/raw-client.js';
import { ARGS, CHROMIUM } from '../../support/browser.js';
import { eventually, framesDrawn } from '../../support/wait.js';
import { fileURLToPath } from 'node:url';

export { eventually };

/**
 * The built site on the development server, its "/webirc" relayed to `upstream`, which the gateway reads at each new
 * relay, so a test can point later connections elsewhere.
 * @param {{ host: string, port: number, tls: boolean }} upstream
 * @param {{ hostNames?: string[], allowedOrigins?: string[], webirc?: import('../../../tools/webirc-gateway.mjs').Webirc,
 *   onRelay?: (relay: import('../../../tools/webirc-gateway.mjs').Relay) => void }} [names]  names and origins it
 *   answers to besides its own loopback address, for a front that serves it under another name; the gateway's WEBIRC
 *   settings; who is told of each relay
 */
export async function serveChat(upstream, names = {}) {
  const root = mkdtempSync(join(tmpdir(), 'wisp-chat-site-'));
  writeFolder(collect().site, root);
  const server = await startDevServer({ root, irc: upstream, ...names });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    upstream,
    base: `http://127.0.0.1:${port}`,
    async close() {
      await new Promise((done) => server.close(done));
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/** A fresh scripted network with the built site in front of it. */
export async function startScriptedChat() {
  const irc = await startScriptedServer();
  const site = await serveChat({ host: irc.host, port: irc.tcpPort, tls: false });
  return {
    irc,
    upstream: site.upstream,
    base: site.base,
    async close() {
      await site.close();
      await irc.close();
    },
  };
}

/**
 * Debian's Chromium, with pages that record their script errors.
 * @param {string[]} [args]  switches besides the usual ones
 */
export async function launchChromium(args = []) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...ARGS, ...args] });
  return {
    browser,
    /**
     * A page in a context of its own (its own storage), with its script errors recorded.
     * @param {{ viewport?: { width: number, height: number }, context?: import('playwright-core').BrowserContext }} [opts]
     */
    async newPage(opts = {}) {
      const context = opts.context ?? await browser.newContext({ locale: 'en-GB', viewport: opts.viewport ?? { width: 1280, height: 900 } });
      const page = await context.newPage();
      /** @type {Error[]} */
      const errors = [];
      page.on('pageerror', (e) => errors.push(e));
      return { context, page, errors };
    },
    close: () => browser.close(),
  };
}

/**
 * Starts the scripted network, the built site on the development server with its gateway, and Chromium.
 */
export async function startChat() {
  const site = await startScriptedChat();
  const { browser, newPage, close } = await launchChromium();
  return {
    irc: site.irc,
    upstream: site.upstream,
    base: site.base,
    browser,
    newPage,
    async close() {
      await close();
      await site.close();
    },
  };
}

/**
 * Opens the chat page and waits until its start-up has finished.
 * @param {import('playwright-core').Page} page
 * @param {string} url
 */
export async function openChat(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
}

/** @param {import('playwright-core').Page} page @param {string} nick */
export async function joinAsGuest(page, nick) {
  await page.fill('#nick', nick);
  await page.click('#join-submit');
  await shellShown(page);
}

/**
 * A guest who came in by a room link, shown that room, and a second person (a raw client) who joins it.
 * @param {import('playwright-core').Page} page
 * @param {{ base: string, irc: { host: string, tcpPort: number } }} chat
 * @param {string} room  with its "#"
 * @param {string} guest  the page's nickname
 * @param {string} other  the raw client's nickname
 */
export async function guestWithOther(page, chat, room, guest, other) {
  await openChat(page, `${chat.base}/chat/${room}`);
  await joinAsGuest(page, guest);
  await eventually(() => page.locator('#conv-title').innerText(), room);
  const peer = await rawUser(chat.irc, other);
  peer.send(`JOIN ${room}`);
  await peer.expect('366');
  return peer;
}

/** @param {import('playwright-core').Page} page */
export async function shellShown(page) {
  await eventually(() => page.locator('#shell').isVisible(), true, 'the chat shell');
}

/** @param {import('playwright-core').Page} page */
export const errorLine = (page) => page.locator('#join-error').innerText();

/**
 * Everything the page keeps in local and session storage, as text.
 * @param {import('playwright-core').Page} page
 */
export function storedText(page) {
  return page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
}

/**
 * A raw connection to the scripted network, registered under `nick`.
 * @param {{ host: string, tcpPort: number }} irc
 * @param {string} nick
 * @param {{ account: string, password: string }} [sasl]
 */
export async function rawUser(irc, nick, sasl) {
  const client = await RawClient.open({ tcp: { host: irc.host, port: irc.tcpPort } });
  await register(client, { nick, caps: ['message-tags', 'server-time', 'echo-message'], sasl });
  return client;
}

/**
 * Creates an account on the scripted network the way any client does, before connecting.
 * @param {{ host: string, tcpPort: number }} irc
 * @param {string} name @param {string} password
 */
export async function createAccount(irc, name, password) {
  const client = await RawClient.open({ tcp: { host: irc.host, port: irc.tcpPort } });
  client.send('CAP LS 302', 'CAP REQ :draft/account-registration', `NICK ${name}`, 'USER test 0 * :Test user');
  await client.next((l) => l.command === 'CAP' && l.params[1] === 'ACK');
  client.send(`REGISTER ${name} * ${password}`);
  await client.expect('REGISTER', 'SUCCESS');
  client.close();
}

/**
 * How the network answers a SASL sign-in over a connection of its own: "903" when accepted, else the refusal's text.
 * @param {{ host: string, tcpPort: number }} irc
 * @param {string} mechanism  "PLAIN" or "WISP-TOKEN"
 * @param {string[]} fields  joined with NUL bytes as the mechanism wants them
 * @returns {Promise<string>}
 */
export async function saslAnswer(irc, mechanism, fields) {
  const client = await RawClient.open({ tcp: { host: irc.host, port: irc.tcpPort } });
  try {
    client.send('CAP LS 302', 'CAP REQ :sasl', 'NICK saslcheck', 'USER test 0 * :Test user');
    await client.next((l) => l.command === 'CAP' && l.params[1] === 'ACK');
    client.send(`AUTHENTICATE ${mechanism}`);
    await client.expect('AUTHENTICATE', '+');
    client.send('AUTHENTICATE ' + Buffer.from(fields.join('\0')).toString('base64'));
    const answer = await client.next((l) => l.command === '903' || l.command === '904');
    return answer.command === '903' ? '903' : answer.params.at(-1) ?? '';
  } finally {
    client.close();
  }
}

/**
 * Whether the network signs in with this remembered session key.
 * @param {{ host: string, tcpPort: number }} irc
 * @param {string} account @param {string} token
 */
export async function tokenAccepted(irc, account, token) {
  return (await saslAnswer(irc, 'WISP-TOKEN', [account, token])) === '903';
}

/**
 * How the network answers a password sign-in: "903" when accepted, else the refusal's text.
 * @param {{ host: string, tcpPort: number }} irc
 * @param {string} account @param {string} password
 */
export function passwordSignIn(irc, account, password) {
  return saslAnswer(irc, 'PLAIN', [account, account, password]);
}

const SHOTS = fileURLToPath(new URL('../../../build/screenshots/chat/', import.meta.url));

/**
 * A screenshot a person can look at, in build/screenshots/chat/, of the frame that shows the state reached.
 * @param {import('playwright-core').Page} page @param {string} name
 */
export async function screenshot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await framesDrawn(page);
  await page.screenshot({ path: `${SHOTS}${name}.png` });
}
