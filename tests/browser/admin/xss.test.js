// Hostile text from the network in the console: the markup corpus of the interfaces' tests in every text the
// console shows (nicknames, accounts, cloaks, room names, topics, reports, client networks, bans, log entries, a
// look-up, and an announcement typed in). Nothing may run, and every payload shows as the text it is.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { CHANNELS, NICKS, TEXTS } from '../../support/xss-network.js';
import { answers, eventually, openConsole, rawUser, signIn, startConsole } from './support.js';

/** @type {Awaited<ReturnType<typeof startConsole>>} */
let net;
before(async () => {
  net = await startConsole();
});
after(() => net?.close());

test('markup from the network never runs in the console and always shows as text', async () => {
  const network = net.network;
  const [a, b, c] = NICKS;
  const evil = await rawUser(net.irc, 'evil');
  evil.send('JOIN #evil');
  await evil.expect('366', 'evil', '#evil');
  // Behind the protocol: names and texts no real network would let through, so that each field is tried.
  const user = /** @type {any} */ (network.user('evil'));
  Object.assign(user, { nick: a, account: b, host: c, away: TEXTS[0] });
  const room = /** @type {any} */ (network.channel('#evil'));
  Object.assign(room, { name: CHANNELS[0], topic: TEXTS[1], founder: c, registered: true });
  network.reports.push({ id: TEXTS[2], time: TEXTS[3], category: TEXTS[4], status: 'open', reporter: a, target: b, targetAccount: c, context: CHANNELS[1], excerpt: TEXTS[5], note: TEXTS[6] });
  network.security.set(TEXTS[7], { id: TEXTS[7], last: TEXTS[8], banned: false, failed: 12, blocked: 0, registered: 0, accounts: new Set([a, TEXTS[9]]) });
  network.bans.push({ display: TEXTS[8], kind: 'mask', value: TEXTS[8], reason: TEXTS[9], expires: null });
  TEXTS.forEach((text, i) => network.audit(NICKS[i % 3], text, TEXTS[(i + 1) % TEXTS.length], TEXTS[(i + 2) % TEXTS.length]));

  const { page, context, errors } = await net.newPage();
  await context.addInitScript(() => {
    const w = /** @type {any} */ (window);
    w.__hits = [];
    w.__xss = (/** @type {number} */ n) => w.__hits.push(n);
  });
  const asked = answers(page);
  await openConsole(page, net.base + '/admin/');
  await signIn(page, net.operPassword);

  /** @type {Record<string, string>} */
  const shown = {};
  for (const tab of ['overview', 'users', 'rooms', 'reports', 'security', 'bans', 'log']) {
    await page.click(`#tab-${tab}`);
    await eventually(() => page.locator(`#panel-${tab} .list-state`).first().innerText(), (t) => t !== 'Loading…', `${tab} loaded`);
    if (tab === 'users') {
      await page.fill('#lookup-query', 'evil');
      await page.press('#lookup-query', 'Enter');
      await page.locator('#lookup-result dl').waitFor();
    }
    shown[tab] = await page.locator(`#panel-${tab}`).innerText();
  }
  await page.click('#tab-announce');
  const announcement = TEXTS.slice(0, 5).join(' ');
  await page.fill('#announce-text', announcement);
  asked.next(true);
  await page.click('#announce-send');
  await evil.next((l) => l.command === 'NOTICE' && l.params[1] === announcement);
  await eventually(() => page.locator('#status').innerText(), (t) => t.startsWith('Sent to'));

  const expected = {
    users: [a, b, c, CHANNELS[0]],
    rooms: [CHANNELS[0], TEXTS[1], c],
    reports: [TEXTS[2], TEXTS[5], TEXTS[6], a, b, c, CHANNELS[1]],
    security: [TEXTS[7], a, TEXTS[9]],
    bans: [TEXTS[8], TEXTS[9]],
    log: [...TEXTS, ...NICKS],
  };
  for (const [tab, texts] of Object.entries(expected)) {
    for (const text of texts) assert.ok(shown[tab].includes(text), `${tab} shows ${JSON.stringify(text)} as text`);
  }
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__hits), []);
  assert.deepEqual(asked.asked.map((d) => d.type), ['confirm']);
  assert.equal(await page.locator('#console img, #console script, #console svg, #console iframe, #console style, #console details, #console b').count(), 0);
  assert.deepEqual(errors, []);
  evil.close();
});
