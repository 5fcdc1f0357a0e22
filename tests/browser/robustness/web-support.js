// The web chat in Chromium against the hostile network: the built site on the development server, its "/webirc"
// relayed to the hostile front's TCP side, and a person on the scripted server behind the front, out of the cases'
// reach. After each case: no script ran, no error reached the page, the client's memory is within its bounds, a frame
// still comes, and the page still sends, joins and reconnects.
import assert from 'node:assert/strict';
import { startHostileServer } from '../../servers/hostile.js';
import { RawClient, register } from '../../servers/raw-client.js';
import { MAX_BATCH_LINES, MAX_BUFFERS, MAX_MESSAGES_PER_BUFFER, MAX_OPEN_BATCHES } from '../../../assets/js/irc/client.js';
import { MAX_LIST_ROOMS } from '../../../assets/js/irc/services.js';
import { eventually, framesDrawn, until } from '../../support/wait.js';
import { launchChromium, openChat, serveChat, shellShown } from '../chat/support.js';

export async function startWebHostile() {
  const hostile = await startHostileServer();
  const site = await serveChat({ host: hostile.host, port: hostile.tcpPort, tls: false });
  const chromium = await launchChromium();
  return {
    hostile,
    base: site.base,
    browser: chromium.browser,
    async close() {
      await chromium.close();
      await site.close();
      await hostile.close();
    },
  };
}

/**
 * A fresh context whose payloads would report to `window.__hostile`, and whose alerts are kept.
 * @param {import('playwright-core').Browser} browser
 */
export async function watchedPage(browser) {
  const context = await browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 900 } });
  await context.addInitScript(() => {
    const w = /** @type {any} */ (window);
    w.__hits = [];
    w.__hostile = (/** @type {number} */ n) => w.__hits.push(n);
  });
  /** @type {string[]} */
  const dialogs = [];
  context.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  const page = await context.newPage();
  /** @type {Error[]} */
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  return { context, page, errors, dialogs };
}

let seq = 0;

/**
 * A guest of the web chat in a room of the hostile network, and a person in that room on the scripted server.
 * @param {Awaited<ReturnType<typeof startWebHostile>>} web
 */
export async function openGuest({ hostile, base, browser }) {
  seq += 1;
  const room = `#web${seq}`;
  const watched = await watchedPage(browser);
  const { page } = watched;
  await openChat(page, `${base}/chat/${room}`);
  await page.fill('#nick', `hweb${seq}`);
  await page.click('#join-submit');
  await shellShown(page);
  await waitClient(page, `c.getBuffer('${room}')?.joined`);
  const person = await RawClient.open({ tcp: { host: hostile.host, port: hostile.scripted.tcpPort } });
  await register(person, { nick: `webpal${seq}` });
  person.send(`JOIN ${room}`);
  await waitClient(page, `c.getBuffer('${room}').members.size === 2`);
  return { ...watched, person, room, tag: String(seq) };
}

/**
 * Waits until an expression over the page's client `c` is true.
 * @param {import('playwright-core').Page} page
 * @param {string} expression
 */
export async function waitClient(page, expression) {
  const read = new Function(`const c = window.wispClient; return Boolean(c && (${expression}));`);
  await until(() => page.evaluate(/** @type {() => boolean} */ (read)), expression);
}

/**
 * Shows the room after a case; the client comes back first when the case ended its connection.
 * @param {import('playwright-core').Page} page
 * @param {string} room
 */
export async function backOnline(page, room) {
  await page.evaluate(() => {
    const client = /** @type {any} */ (window).wispClient;
    if (client.state.status !== 'connected') client.reconnectNow();
  });
  await waitClient(page, `c.state.status === 'connected' && c.getBuffer('${room}')?.joined`);
}

/**
 * The person says something after the case: once the page shows it, everything the case sent has been handled and
 * the message list still draws.
 * @param {Awaited<ReturnType<typeof openGuest>>} opened
 * @param {string} text
 */
export async function sentinel({ page, person, room }, text) {
  await backOnline(page, room);
  person.send(`PRIVMSG ${room} :${text}`);
  await waitClient(page, `c.getBuffer('${room}').messages.some((m) => m.text === ${JSON.stringify(text)})`);
  await page.evaluate(async (k) => (await import('/assets/js/chat/nav.js')).activate(k), room.toLowerCase());
  await page.waitForFunction((t) => document.getElementById('messages')?.textContent?.includes(t), text);
}

/**
 * What every case must leave behind.
 * @param {{ page: import('playwright-core').Page, errors: Error[], dialogs: string[] }} opened
 * @param {number} [ownRooms]  conversations the visitor opened beyond those the server made
 */
export async function assertSound({ page, errors, dialogs }, ownRooms = 0) {
  // The page still draws: one stuck in a loop never shows another frame. How soon it draws is the benchmarks' matter.
  await framesDrawn(page);
  const state = await page.evaluate(() => {
    const client = /** @type {any} */ (window).wispClient;
    const buffers = [...client.state.buffers.values()];
    return {
      hits: /** @type {any} */ (window).__hits,
      buffers: buffers.length,
      longest: Math.max(...buffers.map((b) => b.messages.length)),
      badTimes: buffers.flatMap((b) => b.messages).filter((m) => Number.isNaN(Date.parse(m.time))).length,
      batches: client.batches.size,
      batchLines: client.batchLines,
      listed: client.listResults?.length ?? 0,
      foreign: ['#shell', '#toasts'].flatMap((root) => [.../** @type {HTMLElement} */ (document.querySelector(root))
        .querySelectorAll('img:not(.wordmark img), script, iframe, object, embed, style, details, b, i, svg')])
        .map((e) => e.outerHTML.slice(0, 80)),
      links: [...document.querySelectorAll('#shell a, #toasts a')].map((a) => a.getAttribute('href'))
        .filter((href) => !/^https?:\/\/[^\s<>"']+$/.test(href ?? '') && !/^\/(rules|terms|privacy|support)?\/?$/.test(href ?? '')),
      handlers: [...document.body.querySelectorAll('*')].flatMap((e) => e.getAttributeNames())
        .filter((name) => name.startsWith('on')),
    };
  });
  assert.deepEqual(errors.map(String), [], 'no error reached the page');
  assert.deepEqual({ hits: state.hits, dialogs, foreign: state.foreign, links: state.links, handlers: state.handlers },
    { hits: [], dialogs: [], foreign: [], links: [], handlers: [] }, 'no script ran and no markup was made');
  assert.ok(state.buffers <= MAX_BUFFERS + ownRooms, `${state.buffers} conversations`);
  assert.ok(state.longest <= MAX_MESSAGES_PER_BUFFER, `${state.longest} messages in a conversation`);
  assert.equal(state.badTimes, 0, 'every message has a time');
  assert.ok(state.batches <= MAX_OPEN_BATCHES && state.batchLines <= MAX_BATCH_LINES, `${state.batches} open batches`);
  assert.ok(state.listed <= MAX_LIST_ROOMS, `${state.listed} rooms listed`);
}

/**
 * The page still sends from its composer, joins with a command, and comes back after a lost connection.
 * @param {Awaited<ReturnType<typeof startWebHostile>>} web
 * @param {Awaited<ReturnType<typeof openGuest>>} opened
 */
export async function assertWorks({ hostile }, { page, person, room, tag }) {
  await backOnline(page, room);
  await page.evaluate(async (k) => (await import('/assets/js/chat/nav.js')).activate(k), room.toLowerCase());
  await eventually(() => page.locator('#composer-input').isEnabled(), true, 'the composer usable');
  await page.fill('#composer-input', `still here ${tag}`);
  await page.press('#composer-input', 'Enter');
  await person.next((l) => l.command === 'PRIVMSG' && l.params[1] === `still here ${tag}`);
  await page.fill('#composer-input', `/join #after${tag}`);
  await page.press('#composer-input', 'Enter');
  await waitClient(page, `c.getBuffer('#after${tag}')?.joined`);
  // The page comes back on its own: the first retry follows within a couple of seconds.
  hostile.cutAll();
  await waitClient(page, "c.state.status !== 'connected'");
  await waitClient(page, `c.state.status === 'connected' && c.getBuffer('${room}')?.joined && c.getBuffer('#after${tag}')?.joined`);
  person.send(`PRIVMSG ${room} :welcome back ${tag}`);
  await waitClient(page, `c.getBuffer('${room}').messages.some((m) => m.text === 'welcome back ${tag}')`);
}
