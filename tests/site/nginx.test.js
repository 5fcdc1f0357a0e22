// The built site behind Debian's nginx with the configuration of docs/deployment.md (see nginx.js). Checked from
// Node (headers, caching, not-found pages, statistics, the WebSocket endpoint) and from Chromium (pages load under
// the policy).
import test from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';
import { startNginxSite } from './nginx.js';
import { PAGES } from './support.js';
import { ARGS, CHROMIUM } from '../support/browser.js';

/** @type {import('./nginx.js').NginxSite} */
let web;
test.before(async () => {
  web = await startNginxSite();
});
test.after(() => web?.stop());

const CSP = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'self'; manifest-src 'self'; worker-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

test('security headers on every kind of answer, and caching by kind', async () => {
  const cases = [
    ['/', 200, 'no-cache', /^text\/html/],
    ['/nl/about/', 200, 'no-cache', /^text\/html/],
    ['/assets/css/site.css', 200, 'no-cache', /^text\/css/],
    ['/assets/js/site.js', 200, 'no-cache', /javascript/],
    ['/i18n/de.json', 200, 'no-cache', /^application\/json/],
    ['/assets/img/hero-hands-720.webp', 200, 'public, max-age=2592000', /^image\/webp/],
    ['/fr/manifest.webmanifest', 200, 'no-cache', /^application\/manifest\+json/],
    ['/sw.js', 200, 'no-cache', /javascript/],
    ['/config.json', 200, 'no-store', /^application\/json/],
    ['/api/stats.json', 200, 'no-store', /^application\/json/],
    ['/no/such/page/', 404, 'no-cache', /^text\/html/],
  ];
  for (const [path, status, cache, type] of cases) {
    const res = await fetch(web.base + path, { headers: { 'Accept-Encoding': 'gzip' } });
    assert.equal(res.status, status, path);
    assert.equal(res.headers.get('cache-control'), cache, path);
    assert.match(res.headers.get('content-type') ?? '', /** @type {RegExp} */ (type), path);
    assert.equal(res.headers.get('content-security-policy'), CSP, path);
    assert.equal(res.headers.get('x-content-type-options'), 'nosniff', path);
    assert.equal(res.headers.get('referrer-policy'), 'strict-origin-when-cross-origin', path);
    assert.equal(res.headers.get('x-frame-options'), 'DENY', path);
    assert.equal(res.headers.get('server'), 'nginx', path);
  }
  const page = await fetch(web.base + '/privacy/', { headers: { 'Accept-Encoding': 'gzip' } });
  assert.equal(page.headers.get('content-encoding'), 'gzip');
});

test('not-found pages in the language of the path', async () => {
  for (const [path, heading] of [['/nope', 'Page not found'], ['/nl/nope/', 'Pagina niet gevonden'], ['/fr/x.html', 'Page introuvable'], ['/de/a/b', 'Seite nicht gefunden']]) {
    const res = await fetch(web.base + path);
    assert.equal(res.status, 404, path);
    assert.match(await res.text(), new RegExp(`<h1>${heading}</h1>`), path);
  }
});

test('/api/stats.json: the service\'s answer, its 503, and 503 when the service is down', async () => {
  web.setStats(async () => ({ online: 4, accounts: 10, updatedAt: 'x' }));
  assert.deepEqual(await (await fetch(web.base + '/api/stats.json')).json(), { online: 4, accounts: 10, updatedAt: 'x' });
  web.setStats(async () => { throw new Error('no answer'); });
  assert.equal((await fetch(web.base + '/api/stats.json')).status, 503);
  await web.stopStats();
  const down = await fetch(web.base + '/api/stats.json');
  assert.equal(down.status, 503);
  assert.equal(down.headers.get('cache-control'), 'no-store');
  assert.deepEqual(await down.json(), { error: 'statistics unavailable' });
});

test('/webirc reaches the IRC network through the gateway with the IRCv3 subprotocol and the visitor\'s address', async () => {
  // A header the visitor sends is replaced by nginx's own: the gateway, trusting nginx, learns the real address.
  const ws = new WebSocket(web.base.replace('http', 'ws') + '/webirc', ['text.ircv3.net'], {
    origin: web.base, headers: { 'X-Forwarded-For': '203.0.113.5', 'X-Forwarded-Proto': 'https' },
  });
  try {
    await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
    assert.equal(ws.protocol, 'text.ircv3.net');
    assert.deepEqual(web.relays.at(-1)?.visitor, { address: '127.0.0.1', secure: false, localPort: Number(new URL(web.base).port) });
    const welcome = new Promise((resolve) => ws.on('message', (data) => { if (/ 001 /.test(String(data))) resolve(String(data)); }));
    ws.send('NICK nginxtest');
    ws.send('USER nginxtest 0 * :nginx test');
    assert.match(/** @type {string} */ (await welcome), /^:\S+ 001 nginxtest /);
  } finally {
    ws.close();
  }
});

test('every English page loads in Chromium under the policy, without a violation or script error', async () => {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  try {
    const page = await browser.newPage();
    /** @type {string[]} */
    const problems = [];
    page.on('pageerror', (e) => problems.push(`${page.url()}: ${e.message}`));
    page.on('console', (m) => { if (/Content.Security.Policy|Refused to/i.test(m.text())) problems.push(`${page.url()}: ${m.text()}`); });
    for (const path of PAGES) {
      await page.goto(web.base + path);
      await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
      // The chat and the console are ready before their configuration has come: they do not wait for it.
      await page.waitForFunction(() => document.documentElement.dataset.config !== undefined);
      assert.equal(await page.getAttribute('html', 'data-config'), 'applied', path);
    }
    // The operator's file and the statistics, through nginx.
    await page.goto(web.base + '/rules/');
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    assert.match(await page.innerText('.rules'), /You must be at least 18/);
    await page.goto(web.base + '/');
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    assert.equal(await page.getAttribute('#live-stats', 'data-state'), 'down');
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
  assert.doesNotMatch(web.log(), /\[(emerg|alert|crit)\]/);
});
