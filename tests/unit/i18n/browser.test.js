// The i18n module in a real browser (Debian's Chromium through playwright-core), served over loopback HTTP:
// the root element's language, the cache modes of the two catalogue requests, and language links that record
// the choice and still navigate. Skipped where no Chromium is installed.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';

const CHROMIUM = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => existsSync(p));
const MODULE = readFileSync(new URL('../../../assets/js/i18n.js', import.meta.url), 'utf8');

/** Catalogue bodies by language; a language that is absent answers 404. Requests are logged. */
let catalogues = {};
let log = [];

function pageFor(rootLang) {
  return `<!doctype html><html lang="${rootLang}"><head><meta charset="utf-8"></head><body>
<nav><a id="to-nl" data-lang="nl" href="/done.html">NL</a><a id="plain" href="/done.html">Rules</a></nav>
<script type="module">
  import { lang, loadI18n, t, formatTime, rememberLanguageLinks } from '/assets/js/i18n.js';
  await loadI18n();
  rememberLanguageLinks();
  window.result = { lang, unread: t('chat.unread', { count: 5 }), heading: t('chat.welcome.heading'),
    time: formatTime('2024-03-05T07:04:00.000Z') };
</script></body></html>`;
}

const server = createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://x');
  log.push({ path: url.pathname, revalidating: 'if-none-match' in req.headers });
  const cat = url.pathname.match(/^\/i18n\/(\w+)\.json$/);
  if (cat) {
    const body = catalogues[cat[1]];
    if (body === undefined) { res.writeHead(404).end(); return; }
    const etag = `"${cat[1]}-${body.length}"`;
    if (req.headers['if-none-match'] === etag) { res.writeHead(304, { ETag: etag }).end(); return; }
    // A long lifetime: only a request that insists on revalidating reaches the server again.
    res.writeHead(200, { 'Content-Type': 'application/json', ETag: etag, 'Cache-Control': 'max-age=3600' }).end(body);
  } else if (url.pathname === '/assets/js/i18n.js') {
    res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(MODULE);
  } else if (url.pathname.startsWith('/page/')) {
    res.writeHead(200, { 'Content-Type': 'text/html' }).end(pageFor(url.pathname.slice(6)));
  } else if (url.pathname === '/done.html') {
    res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>done</title>');
  } else {
    res.writeHead(404).end();
  }
});

describe('the module in Chromium', { skip: !CHROMIUM && 'no Chromium installed' }, () => {
  let browser;
  let origin;

  before(async () => {
    const { chromium } = await import('playwright-core');
    browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
    const addr = /** @type {import('node:net').AddressInfo} */ (server.address());
    origin = `http://127.0.0.1:${addr.port}`;
  });
  after(async () => {
    await browser?.close();
    server.close();
  });

  async function open(page, rootLang) {
    await page.goto(`${origin}/page/${rootLang}`);
    await page.waitForFunction(() => 'result' in window);
    return page.evaluate(() => /** @type {any} */ (window).result);
  }
  const catalogueRequests = () => log.filter((r) => r.path.startsWith('/i18n/'));

  test('a Dutch page loads nl.json and revalidates it on every visit', async () => {
    catalogues = { nl: JSON.stringify({ 'chat.unread': '{count} ongelezen' }) };
    log = [];
    const context = await browser.newContext();
    const page = await context.newPage();
    const first = await open(page, 'nl');
    assert.equal(first.lang, 'nl');
    assert.equal(first.unread, '5 ongelezen');
    assert.match(first.time, /^\d\d:\d\d$/);
    await open(page, 'nl');
    assert.deepEqual(catalogueRequests(), [
      { path: '/i18n/nl.json', revalidating: false },
      { path: '/i18n/nl.json', revalidating: true },
    ]);
    await context.close();
  });

  test('a French page without fr.json shows English, fetched with ordinary caching', async () => {
    catalogues = { en: JSON.stringify({ 'chat.unread': '{count} unread' }) };
    log = [];
    const context = await browser.newContext();
    const page = await context.newPage();
    const first = await open(page, 'fr');
    assert.equal(first.lang, 'fr');
    assert.equal(first.unread, '5 unread');
    await open(page, 'fr');
    // fr.json is asked again (no-cache); en.json comes from the browser's cache the second time.
    assert.deepEqual(catalogueRequests().map((r) => r.path), ['/i18n/fr.json', '/i18n/en.json', '/i18n/fr.json']);
    await context.close();
  });

  test('region variants load English, and with no catalogue at all texts show as keys', async () => {
    catalogues = {};
    log = [];
    const context = await browser.newContext();
    const page = await context.newPage();
    const gb = await open(page, 'en-GB');
    assert.equal(gb.lang, 'en');
    assert.equal(gb.heading, 'chat.welcome.heading');
    assert.deepEqual(catalogueRequests().map((r) => r.path), ['/i18n/en.json']);
    await context.close();
  });

  test('clicking a language link stores the choice and navigates as usual', async () => {
    catalogues = {};
    const context = await browser.newContext();
    const page = await context.newPage();
    await open(page, 'en');
    await page.click('#plain');
    await page.waitForURL(`${origin}/done.html`);
    assert.equal(await page.evaluate(() => localStorage.getItem('wisp.lang')), null);
    await open(page, 'en');
    await page.click('#to-nl');
    await page.waitForURL(`${origin}/done.html`);
    assert.equal(await page.evaluate(() => localStorage.getItem('wisp.lang')), '"nl"');
    await context.close();
  });
});
