// The built site behind Debian's nginx with the configuration of docs/deployment.md: the snippet is taken from that
// page, only its site folder, gateway and statistics addresses are changed, and nginx runs as the caller's own
// process on a free loopback port with everything it writes in a scratch folder. The gateway relays to a scripted
// network server. Used by the nginx tests and by the benchmarks that measure what a visitor really receives.
import { strict as assert } from 'node:assert';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevServer } from '../../tools/dev-server.mjs';
import { startStatsService } from '../../tools/network-stats.mjs';
import { startScriptedServer } from '../servers/scripted-server.js';
import { buildFolder } from './support.js';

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

/**
 * @typedef {{ base: string, irc: Awaited<ReturnType<typeof startScriptedServer>>, stop: () => Promise<void>,
 *   relays: import('../../tools/webirc-gateway.mjs').Relay[],
 *   setStats: (fn: () => Promise<any>) => void, stopStats: () => Promise<void>, log: () => string }} NginxSite
 */

/**
 * Builds the site and serves it with nginx as documented, the gateway relaying to a new scripted network server.
 * `tls` serves it over HTTPS and HTTP/2 as in production, with a certificate made for this run that a browser
 * accepts only when told to ignore certificate errors.
 * @param {{ config?: object, tls?: boolean, edit?: (folder: string) => void }} [options] `config`: the site's
 *   "/config.json"; `edit`: changes the built folder before it is served (a benchmark's variant)
 * @returns {Promise<NginxSite>}
 */
export async function startNginxSite({ config = { minAge: 18, statsMinOnline: 0 }, tls = false, edit } = {}) {
  const site = buildFolder('site');
  edit?.(site);
  writeFileSync(join(site, 'config.json'), JSON.stringify(config));
  const scratch = mkdtempSync(join(tmpdir(), 'wisp-nginx-'));
  // nginx's workers run as an unprivileged user when nginx is started as root: they must read the site.
  for (const dir of [site, scratch]) chmodSync(dir, 0o755);
  mkdirSync(join(scratch, 'snippets'));

  const irc = await startScriptedServer();
  /** @type {import('../../tools/webirc-gateway.mjs').Relay[]} */
  const relays = [];
  const [port, gatewayPort, statsPort] = [await freePort(), await freePort(), await freePort()];
  const gateway = await startDevServer({
    root: site, port: gatewayPort, irc: { host: irc.host, port: irc.tcpPort, tls: false },
    // nginx passes the site's name without a port, as it does in production.
    hostNames: ['127.0.0.1'], allowedOrigins: [`${tls ? 'https' : 'http'}://127.0.0.1:${port}`],
    // nginx in front is trusted with the visitor's address, which the gateway passes on with WEBIRC.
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
  if (tls) {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '1',
      '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
      '-keyout', join(scratch, 'key.pem'), '-out', join(scratch, 'cert.pem')], { stdio: 'ignore' });
  }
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
    listen 127.0.0.1:${port}${tls ? ' ssl http2' : ''};
    server_name localhost;${tls ? `
    ssl_certificate ${scratch}/cert.pem;
    ssl_certificate_key ${scratch}/key.pem;` : ''}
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
  return {
    base: `${tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    irc,
    relays,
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
}
