// The home page's live status box against the development server's "/api/stats.json", whose answers the test
// chooses: 503, small and large networks around the threshold, one and many, and answers that must hide the box.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startSite } from './support.js';

/** @type {Awaited<ReturnType<typeof startSite>>} */
let site;
/** @type {Awaited<ReturnType<typeof site.newPage>>} */
let tab;
test.before(async () => {
  site = await startSite({ stats: true });
  tab = await site.newPage();
});
test.after(() => site.close());

/** What the box shows. */
async function box() {
  const { page } = tab;
  return page.evaluate(() => {
    const el = /** @type {HTMLElement} */ (document.getElementById('live-stats'));
    const visible = (/** @type {string} */ sel) => {
      const e = /** @type {HTMLElement} */ (el.querySelector(sel));
      return e.offsetParent !== null ? e.textContent : null;
    };
    return {
      shown: el.offsetParent !== null,
      state: el.dataset.state,
      status: el.offsetParent !== null ? visible('.stats-status') : null,
      online: el.offsetParent !== null ? visible('.stats-online') : null,
      accounts: el.offsetParent !== null ? visible('.stats-accounts') : null,
      title: el.title,
    };
  });
}

/** @param {any} stats @param {Record<string, unknown>} [config] @param {string} [path] */
async function show(stats, config = {}, path = '/') {
  site.writeConfig(config);
  site.setStats(async () => {
    if (stats instanceof Error) throw stats;
    return stats;
  });
  await openPage(tab.page, site.base + path);
  return box();
}

const AT = '2026-05-01T12:00:00.000Z';

test('503, small and large networks, one and many', async () => {
  const cases = [
    { name: 'the IRC server does not answer', stats: new Error('down'),
      want: { shown: true, state: 'down', status: 'Chat server unreachable right now', online: null, accounts: null, title: '' } },
    { name: 'below the default threshold of 5: the status without counts', stats: { online: 3, accounts: 40, updatedAt: AT },
      want: { shown: true, state: 'up', status: 'Chat server online', online: null, accounts: null, title: AT } },
    { name: 'at the threshold: counts', stats: { online: 5, accounts: 40, updatedAt: AT },
      want: { shown: true, state: 'up', status: 'Chat server online', online: '5 online now', accounts: '40 registered members', title: AT } },
    { name: 'one and one with the threshold at 0', stats: { online: 1, accounts: 1, updatedAt: AT }, config: { statsMinOnline: 0 },
      want: { shown: true, state: 'up', status: 'Chat server online', online: '1 person online now', accounts: '1 registered member', title: AT } },
    { name: 'a configured threshold above the count', stats: { online: 40, accounts: 900 }, config: { statsMinOnline: 50 },
      want: { shown: true, state: 'up', status: 'Chat server online', online: null, accounts: null, title: '' } },
    { name: 'an invalid threshold falls back to 5', stats: { online: 4, accounts: 9 }, config: { statsMinOnline: -1 },
      want: { shown: true, state: 'up', status: 'Chat server online', online: null, accounts: null, title: '' } },
    { name: 'German number formatting', stats: { online: 1234, accounts: 56789 }, path: '/de/',
      want: { shown: true, state: 'up', status: 'Chat-Server online', online: '1.234 gerade online', accounts: '56.789 registrierte Mitglieder', title: '' } },
  ];
  for (const c of cases) {
    const got = await show(c.stats, c.config, c.path);
    assert.deepEqual(got, c.want, c.name);
  }
});

test('any other failure hides the box: another error status, a body that is not JSON, counts that are not integers', async () => {
  const bodies = [
    { status: 500, body: '{"online": 9, "accounts": 9}' },
    { status: 404, body: 'Not found' },
    { status: 200, body: 'online: 9' },
    { status: 200, body: '{"online": "9", "accounts": 9}' },
    { status: 200, body: '{"online": 9.5, "accounts": 9}' },
    { status: 200, body: '{"online": 9}' },
  ];
  site.writeConfig({});
  for (const b of bodies) {
    // A test double of the endpoint in front of the server, so that any answer can be given.
    await tab.page.route('**/api/stats.json', (route) => route.fulfill({ status: b.status, body: b.body, contentType: 'application/json' }));
    await openPage(tab.page, site.base + '/');
    assert.deepEqual(await box(), { shown: false, state: 'unknown', status: null, online: null, accounts: null, title: '' }, JSON.stringify(b));
    await tab.page.unroute('**/api/stats.json');
  }
});

test('the box is asked again every minute and follows the server', async () => {
  const { page, context } = await site.newPage();
  try {
    await page.clock.install();
    site.writeConfig({ statsMinOnline: 0 });
    let stats = /** @type {any} */ ({ online: 2, accounts: 3 });
    site.setStats(async () => {
      if (stats instanceof Error) throw stats;
      return stats;
    });
    await openPage(page, site.base + '/');
    assert.equal(await page.innerText('.stats-online'), '2 online now');
    stats = new Error('gone');
    await page.clock.runFor(60_000);
    await page.waitForSelector('#live-stats[data-state="down"]');
    stats = { online: 7, accounts: 3 };
    await page.clock.runFor(60_000);
    await page.waitForSelector('#live-stats[data-state="up"]');
    assert.equal(await page.innerText('.stats-online'), '7 online now');
  } finally {
    await context.close();
  }
});
