// The administrators' console against a hostile network: signed in as an operator of the scripted server behind the
// hostile front, through the development server's gateway, it takes every fast case. Afterwards no script ran, the
// client's memory is within its bounds, a frame comes, the panels still ask and show the network's answers, and
// after a lost connection the operator step asks again and the console works on.
import test from 'node:test';
import assert from 'node:assert/strict';
import { CASES } from '../../servers/hostile.js';
import { MAX_BATCH_LINES, MAX_BUFFERS, MAX_MESSAGES_PER_BUFFER, MAX_OPEN_BATCHES } from '../../../assets/js/irc/client.js';
import { MAX_LIST_ROOMS } from '../../../assets/js/irc/services.js';
import { framesDrawn, until } from '../../support/wait.js';
import { ADMIN, ACCOUNTS, PASSWORD, eventually, openConsole, operStep, seedNetwork, signIn } from '../admin/support.js';
import { createAccount } from '../chat/support.js';
import { startWebHostile, watchedPage } from './web-support.js';

/** @type {Awaited<ReturnType<typeof startWebHostile>>} */
let web;
/** @type {Awaited<ReturnType<typeof watchedPage>>} */
let watched;
/** @type {Awaited<ReturnType<typeof seedNetwork>>} */
let people;
test.before(async () => {
  web = await startWebHostile();
  const irc = web.hostile.scripted;
  await createAccount(irc, ADMIN.account, ADMIN.password);
  for (const name of ACCOUNTS) await createAccount(irc, name, PASSWORD);
  people = await seedNetwork(/** @type {any} */ ({ irc, network: irc.network }));
  watched = await watchedPage(web.browser);
  await openConsole(watched.page, `${web.base}/admin/`);
  await signIn(watched.page, irc.operPassword);
});
test.after(async () => {
  for (const c of Object.values(people ?? {})) c.close();
  await watched?.context.close();
  await web?.close();
});

/**
 * Waits until an expression over the console's client `c` is true.
 * @param {string} expression
 */
function waitClient(expression) {
  const read = new Function(`const c = window.wispAdmin(); return Boolean(c && (${expression}));`);
  return until(() => watched.page.evaluate(/** @type {() => boolean} */ (read)), expression);
}

/** Back to a usable console: connected, an operator again when the connection was new. */
async function usable() {
  const { page } = watched;
  await waitClient("c.state.status === 'connected' || c.state.status === 'reconnecting'");
  await page.evaluate(() => {
    const client = /** @type {any} */ (window).wispAdmin();
    if (client.state.status !== 'connected') client.reconnectNow();
  });
  await waitClient("c.state.status === 'connected'");
  if (!(await page.evaluate(() => /** @type {any} */ (window).wispAdmin().state.oper))) {
    await operStep(page, web.hostile.scripted.operPassword);
  }
  await eventually(() => page.locator('#console').evaluate((n) => /** @type {HTMLElement} */ (n).inert), false, 'the console usable');
}

/**
 * A panel asks the network and shows the answer: the open report with its excerpt. The server's answer was held
 * behind whatever the case sent, so by then the client has handled all of it.
 */
async function panelAnswers() {
  const { page } = watched;
  await page.click('#tab-overview');
  await page.click('#tab-reports');
  await eventually(() => page.locator('#reports-list li').first().innerText().then((t) => t.includes('you are all idiots')),
    true, 'the open report listed');
}

async function assertSound() {
  const { page, errors, dialogs } = watched;
  await framesDrawn(page);
  const state = await page.evaluate(() => {
    const client = /** @type {any} */ (window).wispAdmin();
    const buffers = [...client.state.buffers.values()];
    return {
      hits: /** @type {any} */ (window).__hits,
      buffers: buffers.length,
      longest: Math.max(0, ...buffers.map((b) => b.messages.length)),
      batches: client.batches.size,
      batchLines: client.batchLines,
      listed: client.listResults?.length ?? 0,
      foreign: [...document.querySelectorAll('#main img, #main script, #main iframe, #main object, #main embed, #main style, #main b, #main svg')]
        .map((e) => e.outerHTML.slice(0, 80)),
      handlers: [...document.body.querySelectorAll('*')].flatMap((e) => e.getAttributeNames()).filter((n) => n.startsWith('on')),
    };
  });
  assert.deepEqual(errors.map(String), [], 'no error reached the page');
  assert.deepEqual({ hits: state.hits, dialogs, foreign: state.foreign, handlers: state.handlers },
    { hits: [], dialogs: [], foreign: [], handlers: [] }, 'no script ran and no markup was made');
  assert.ok(state.buffers <= MAX_BUFFERS + 1, `${state.buffers} conversations`);
  assert.ok(state.longest <= MAX_MESSAGES_PER_BUFFER, `${state.longest} messages in a conversation`);
  assert.ok(state.batches <= MAX_OPEN_BATCHES && state.batchLines <= MAX_BATCH_LINES, `${state.batches} open batches`);
  assert.ok(state.listed <= MAX_LIST_ROOMS, `${state.listed} rooms listed`);
}

for (const [name, hostileCase] of Object.entries(CASES).filter(([, c]) => !c.soak)) {
  test(`the console comes through: ${name}`, async () => {
    const { page } = watched;
    await usable();
    if (hostileCase.phase === 'registration') {
      const played = web.hostile.arm(name);
      web.hostile.cutAll();
      await waitClient("c.state.status !== 'connected'");
      await page.evaluate(() => {
        const w = /** @type {any} */ (window);
        w.wispAdmin().reconnectNow();
        w.__transport = w.wispAdmin().ws;
      });
      await played;
      // The case ends the connection it played on: the client must know before the checks go on.
      await waitClient('c.ws !== window.__transport');
    } else {
      await page.evaluate(() => { /** @type {any} */ (window).__transport = /** @type {any} */ (window).wispAdmin().ws; });
      await web.hostile.play(name);
      if (hostileCase.ends) await waitClient('c.ws !== window.__transport');
    }
    await usable();
    await panelAnswers();
    await assertSound();
  });
}

test('the console comes back after its connection is lost, and asks for the operator password again', async () => {
  const { page } = watched;
  await usable();
  web.hostile.cutAll();
  await page.locator('#oper-password').waitFor({ state: 'visible' });
  await operStep(page, web.hostile.scripted.operPassword);
  await panelAnswers();
  await assertSound();
});
