// The desktop interface in Chromium against the hostile network. Its IRC commands are taken over from the harness's
// stand-in bridge by one that relays them to the hostile front (as the harness's does to the scripted server) and
// keeps what a listener throws for the checks. The person it talks to sits on the scripted server behind the front, out of the cases' reach. After each case: no script ran, no error reached the page, the client's memory is
// within its bounds, a frame still comes, and the interface still sends, joins and reconnects.
import assert from 'node:assert/strict';
import { startHarness, net, waitState } from '../desktop/support.js';
import { startHostileServer } from '../../servers/hostile.js';
import { ircRelay } from '../../support/irc-relay.js';
import { RawClient, register } from '../../servers/raw-client.js';
import { MAX_BATCH_LINES, MAX_BUFFERS, MAX_MESSAGES_PER_BUFFER, MAX_OPEN_BATCHES } from '../../../assets/js/irc/client.js';
import { WAIT_LIMIT, framesDrawn } from '../../support/wait.js';

export async function startHostileHarness() {
  const hostile = await startHostileServer();
  const h = await startHarness({ irc: hostile });
  return {
    hostile,
    h,
    async close() {
      await h.close();
      await hostile.close();
    },
  };
}

/**
 * Routes the page's irc_* commands to the hostile front, the host's way.
 * @param {import('playwright-core').BrowserContext} context
 * @param {{ host: string, tcpPort: number }} target
 */
async function hostBridge(context, target) {
  await context.addInitScript(() => {
    const w = /** @type {any} */ (window);
    let bridge;
    Object.defineProperty(w, 'wispHost', {
      configurable: true,
      get: () => bridge,
      set(value) {
        const invoke = value.invoke;
        value.invoke = (/** @type {string} */ command, /** @type {any} */ args = {}) =>
          command.startsWith('irc_') ? w.__hostileIrc(command, args) : invoke(command, args);
        bridge = value;
      },
    });
  });
  /** @type {WeakMap<import('playwright-core').Page, ReturnType<typeof ircRelay>>} */
  const relays = new WeakMap();
  await context.exposeBinding('__hostileIrc', ({ page }, /** @type {string} */ command, /** @type {any} */ args) => {
    let relay = relays.get(page);
    if (!relay) {
      let delivery = Promise.resolve();
      // What a listener throws is kept for the checks; the host would not see it either.
      const made = ircRelay(target, (event, payloads) => {
        delivery = delivery.then(() => page.evaluate(([e, list]) => {
          const w = /** @type {any} */ (window);
          for (const p of list) {
            try {
              w.__host?.emit(e, p);
            } catch (error) {
              w.__escaped.push(String(error));
            }
          }
        }, /** @type {const} */ ([event, payloads]))).catch(() => {});
      });
      page.once('close', () => made.dropAll());
      relays.set(page, made);
      relay = made;
    }
    return relay.command(command, args);
  });
}

let seq = 0;

/**
 * A page connected through the hostile front and joined to a room, and a person in that room.
 * @param {Awaited<ReturnType<typeof startHostileHarness>>} harness
 */
export async function openConnected({ hostile, h }) {
  seq += 1;
  const room = `#desk${seq}`;
  const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    const w = /** @type {any} */ (window);
    w.__hits = [];
    w.__escaped = [];
    w.__hostile = (/** @type {number} */ n) => w.__hits.push(n);
  });
  /** @type {string[]} */
  const dialogs = [];
  context.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  await hostBridge(context, hostile);
  const { page, errors } = await h.openIn(context, {
    storage: { 'wisp.app.networks': [net({ id: 'h', name: 'Hostile', port: hostile.tcpPort, tls: false, autojoin: [room] })] },
  });
  await waitState(page, `S.clients.get('h')?.getBuffer('${room}')?.joined`);
  const person = await RawClient.open({ tcp: { host: hostile.host, port: hostile.scripted.tcpPort } });
  await register(person, { nick: `deskpal${seq}` });
  person.send(`JOIN ${room}`);
  await waitState(page, `S.clients.get('h').getBuffer('${room}').members.size === 2`);
  return { context, page, errors, dialogs, person, room, tag: String(seq) };
}

/**
 * @param {import('playwright-core').Page} page
 * @param {string} room
 */
export async function backOnline(page, room) {
  await page.evaluate(() => {
    const client = /** @type {any} */ (window).wispApp.clients.get('h');
    if (client.state.status !== 'connected') client.reconnectNow();
  });
  await waitState(page, `S.clients.get('h').state.status === 'connected' && S.clients.get('h').getBuffer('${room}')?.joined`);
}

/**
 * The person says something after the case: once the page shows it, everything the case sent has been handled and
 * the pane still renders.
 * @param {Awaited<ReturnType<typeof openConnected>>} opened
 * @param {string} text
 * @param {number} [limit]  for the page to have handled everything before it
 */
export async function sentinel({ page, person, room }, text, limit = WAIT_LIMIT) {
  await backOnline(page, room);
  person.send(`PRIVMSG ${room} :${text}`);
  await waitState(page, `S.clients.get('h').getBuffer('${room}').messages.some((m) => m.text === ${JSON.stringify(text)})`, limit);
  await page.evaluate(async (k) => {
    (await import('/app/navigation.js')).activate('h', k);
  }, room.toLowerCase());
  await page.waitForFunction((t) => document.querySelector('#messages')?.textContent?.includes(t), text);
}

/**
 * What every case must leave behind.
 * @param {Awaited<ReturnType<typeof openConnected>>} opened
 * @param {number} [ownRooms]  conversations the user opened beyond those the server made
 */
export async function assertSound({ page, errors, dialogs }, ownRooms = 0) {
  // The page still draws: one stuck in a loop never shows another frame. How soon it draws is the benchmarks' matter.
  await framesDrawn(page);
  const state = await page.evaluate(() => {
    const client = /** @type {any} */ (window).wispApp.clients.get('h');
    const buffers = [...client.state.buffers.values()];
    return {
      hits: /** @type {any} */ (window).__hits,
      escaped: /** @type {any} */ (window).__escaped,
      buffers: buffers.length,
      longest: Math.max(...buffers.map((b) => b.messages.length)),
      badTimes: buffers.flatMap((b) => b.messages).filter((m) => Number.isNaN(Date.parse(m.time))).length,
      batches: client.batches.size,
      batchLines: client.batchLines,
      listed: client.listResults?.length ?? 0,
      foreign: [...document.body.querySelectorAll('img, script, iframe, object, embed, style, details:not(.advanced), b, svg')]
        .filter((e) => !(e.tagName.toLowerCase() === 'svg' && e.parentElement?.classList.contains('icon')))
        .map((e) => e.outerHTML.slice(0, 80)),
      links: [...document.querySelectorAll('a')].map((a) => a.getAttribute('href'))
        .filter((href) => !/^https?:\/\/[^\s<>"']+$/.test(href ?? '')),
      handlers: [...document.body.querySelectorAll('*')].flatMap((e) => e.getAttributeNames())
        .filter((name) => name.startsWith('on')),
    };
  });
  assert.deepEqual([...errors.map(String), ...state.escaped], [], 'no error escaped a handler or reached the page');
  assert.deepEqual({ hits: state.hits, dialogs, foreign: state.foreign, links: state.links, handlers: state.handlers },
    { hits: [], dialogs: [], foreign: [], links: [], handlers: [] }, 'no script ran and no markup was made');
  assert.ok(state.buffers <= MAX_BUFFERS + ownRooms, `${state.buffers} conversations`);
  assert.ok(state.longest <= MAX_MESSAGES_PER_BUFFER, `${state.longest} messages in a conversation`);
  assert.equal(state.badTimes, 0, 'every message has a time');
  assert.ok(state.batches <= MAX_OPEN_BATCHES && state.batchLines <= MAX_BATCH_LINES, `${state.batches} open batches`);
  assert.ok(state.listed <= 1000);
}

/**
 * The interface still sends from its composer, joins with a command, and comes back after a lost connection.
 * @param {Awaited<ReturnType<typeof startHostileHarness>>} harness
 * @param {Awaited<ReturnType<typeof openConnected>>} opened
 */
export async function assertWorks({ hostile }, { page, person, room, tag }) {
  await backOnline(page, room);
  await page.evaluate(async (k) => (await import('/app/navigation.js')).activate('h', k), room.toLowerCase());
  await page.fill('#input', `still here ${tag}`);
  await page.press('#input', 'Enter');
  await person.next((l) => l.command === 'PRIVMSG' && l.params[1] === `still here ${tag}`);
  await page.fill('#input', `/join #after${tag}`);
  await page.press('#input', 'Enter');
  await waitState(page, `S.clients.get('h').getBuffer('#after${tag}')?.joined`);
  hostile.cutAll();
  await waitState(page, "S.clients.get('h').state.status !== 'connected'");
  await backOnline(page, room);
}
