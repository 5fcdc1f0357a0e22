// The built site behind Debian's nginx with the configuration of docs/deployment.md: the snippet is taken from that
// page, only its site folder, gateway and statistics addresses are changed, and nginx runs as this test's own
// process on a free loopback port with everything it writes in a scratch folder. Checked from Node (headers,
// caching, not-found pages, statistics, the WebSocket endpoint) and from Chromium (pages load under the policy).
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';
import { startDevServer } from '../../tools/dev-server.mjs';
import { startStatsService } from '../../tools/network-stats.mjs';
import { startScriptedServer } from '../servers/scripted-server.js';
import { PAGES, buildFolder } from './support.js';
import { ARGS, CHROMIUM } from '../support/browser.js';

const NGINX = process.env.NGINX_PATH ?? '/usr/sbin/nginx';
const DOC = readFileSync(new URL('../../docs/deployment.md', import.meta.url), 'utf8');

/**
 * A configuration file of the deployment page: the nginx block after its marker.
 * @param {string} name
 */
function documented(name) {
  const at = DOC.indexOf(`<!-- nginx:${name} -->`);
  assert.ok(at >= 0, `docs/deployment.md has no ${name}`);
  const block = /```nginx\n([\s\S]*?)```/.exec(DOC.slice(at));
  assert.ok(block, `no nginx block after the ${name} marker`);
  return block[1];
}

/**
 * @param {string} text
 * @param {RegExp} line a whole directive line, marked in the page by its comment
 * @param {string} replacement
 */
function replaceOnce(text, line, replacement) {
  const found = text.match(new RegExp(line.source, 'gm'));
  assert.equal(found?.length, 1, `expected one line matching ${line}`);
  return text.replace(new RegExp(line.source, 'm'), replacement);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import('node:net').AddressInfo} */ (s.address());
      s.close(() => resolve(port));
    });
  });
}

/** @param {number} port */
function listening(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => socket.end(() => resolve(true)));
    socket.once('error', () => resolve(false));
  });
}

/** @type {import('../../tools/webirc-gateway.mjs').Relay[]} */
const relays = [];
/** @type {{ base: string, stop: () => Promise<void>, setStats: (fn: () => Promise<any>) => void, stopStats: () => Promise<void>, log: () => string }} */
let web;
test.before(async () => {
  const site = buildFolder('site');
  writeFileSync(join(site, 'config.json'), JSON.stringify({ minAge: 18, statsMinOnline: 0 }));
  const scratch = mkdtempSync(join(tmpdir(), 'wisp-nginx-'));
  // nginx's workers run as an unprivileged user when nginx is started as root: they must read the site.
  for (const dir of [site, scratch]) chmodSync(dir, 0o755);
  mkdirSync(join(scratch, 'snippets'));

  const irc = await startScriptedServer();
  const [port, gatewayPort, statsPort] = [await freePort(), await freePort(), await freePort()];
  const gateway = await startDevServer({
    root: site, port: gatewayPort, irc: { host: irc.host, port: irc.tcpPort, tls: false },
    // nginx passes the site's name without a port, as it does in production.
    hostNames: ['127.0.0.1'], allowedOrigins: [`http://127.0.0.1:${port}`],
    webirc: { password: 'nginx-test', trustedProxies: ['127.0.0.1'] }, onRelay: (relay) => relays.push(relay),
  });
  let stats = async () => ({ online: 2, accounts: 9, updatedAt: '2026-05-01T12:00:00.000Z' });
  let statsService = await startStatsService(() => stats(), { host: '127.0.0.1', port: statsPort, reuseMs: 0 });

  let snippet = documented('wisp-site.conf');
  snippet = replaceOnce(snippet, /^root \S+;\s+# site:.*$/, `root ${site};`);
  snippet = replaceOnce(snippet, /^\s*proxy_pass http:\/\/127\.0\.0\.1:8097;\s+# gateway:.*$/, `    proxy_pass http://127.0.0.1:${gatewayPort};`);
  snippet = replaceOnce(snippet, /^\s*proxy_pass http:\/\/127\.0\.0\.1:8098;\s+# statistics:.*$/, `    proxy_pass http://127.0.0.1:${statsPort};`);
  writeFileSync(join(scratch, 'snippets/wisp-site.conf'), snippet);
  writeFileSync(join(scratch, 'snippets/wisp-headers.conf'), documented('wisp-headers.conf'));
  // The main file stands in for Debian's /etc/nginx/nginx.conf, with every path in the scratch folder.
  writeFileSync(join(scratch, 'nginx.conf'), `
pid ${scratch}/nginx.pid;
error_log ${scratch}/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log ${scratch}/access.log;
  client_body_temp_path ${scratch}/body;
  proxy_temp_path ${scratch}/proxy;
  fastcgi_temp_path ${scratch}/fastcgi;
  uwsgi_temp_path ${scratch}/uwsgi;
  scgi_temp_path ${scratch}/scgi;
  sendfile on;
  server {
    listen 127.0.0.1:${port};
    server_name localhost;
    include snippets/wisp-site.conf;
  }
}
`);
  const child = spawn(NGINX, ['-p', scratch, '-c', join(scratch, 'nginx.conf'), '-g', 'daemon off;'], { stdio: ['ignore', 'inherit', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  while (!(await listening(port))) {
    if (child.exitCode !== null) throw new Error('nginx stopped: ' + readFileSync(join(scratch, 'error.log'), 'utf8'));
    await new Promise((r) => setTimeout(r, 50));
  }
  web = {
    base: `http://127.0.0.1:${port}`,
    setStats: (fn) => { stats = fn; },
    stopStats: () => new Promise((done) => statsService.close(() => done(undefined))),
    log: () => readFileSync(join(scratch, 'error.log'), 'utf8'),
    async stop() {
      child.kill('SIGTERM');
      await exited;
      if (statsService.listening) await new Promise((done) => statsService.close(done));
      await new Promise((done) => gateway.close(done));
      await irc.close();
      rmSync(site, { recursive: true, force: true });
      rmSync(scratch, { recursive: true, force: true });
    },
  };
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
    assert.deepEqual(relays.at(-1)?.visitor, { address: '127.0.0.1', secure: false, localPort: Number(new URL(web.base).port) });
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
