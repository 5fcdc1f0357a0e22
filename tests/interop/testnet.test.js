// The loopback InspIRCd + Anope network: starts on free ports as an unprivileged user, is ready when it says so,
// serves plain and TLS (test CA) with services and SASL, and stops without leaving a process.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { processAlive, startTestnet } from '../servers/testnet.js';
import { RawClient, register } from '../servers/raw-client.js';

const run = promisify(execFile);

test('the test network', async (t) => {
  const net = await startTestnet();
  let stopped = false;
  t.after(async () => {
    if (!stopped) await net.stop();
  });

  await t.test('runs as an unprivileged user on the ports it reports', () => {
    for (const pid of Object.values(net.pids)) {
      assert.ok(processAlive(pid));
      if (process.getuid?.() === 0) assert.notEqual(statSync(`/proc/${pid}`).uid, 0);
    }
    assert.notEqual(net.plainPort, net.tlsPort);
  });

  await t.test('offers SASL at once: services are linked when start.sh returns', async () => {
    const c = await RawClient.open({ tcp: { host: net.host, port: net.plainPort } });
    t.after(() => c.close());
    c.send('CAP LS 302');
    const ls = await c.next((l) => l.command === 'CAP' && l.params[1] === 'LS' && l.params[2] !== '*');
    assert.match(ls.params.at(-1) ?? '', /(^| )sasl=[A-Z,]*PLAIN/);
  });

  await t.test('TLS verifies against the run\'s test CA and fails without it', async () => {
    const c = await RawClient.open({ tcp: { host: net.host, port: net.tlsPort, tls: true, ca: net.ca } });
    c.send('CAP LS 302');
    await c.next((l) => l.command === 'CAP');
    c.close();
    await assert.rejects(RawClient.open({ tcp: { host: net.host, port: net.tlsPort, tls: true } }), /certificate/);
  });

  await t.test('NickServ registration, then SASL PLAIN sign-in on a new connection', async () => {
    const nick = 'tn' + Date.now().toString(36).slice(-6);
    const a = await RawClient.open({ tcp: { host: net.host, port: net.plainPort } });
    await register(a, { nick });
    a.send(`PRIVMSG NickServ :REGISTER s3cret-pass ${nick}@example.org`);
    await a.next((l) => l.command === 'NOTICE' && /registered/i.test(l.params[1] ?? ''));
    a.send('QUIT');
    await a.waitClosed();
    const b = await RawClient.open({ tcp: { host: net.host, port: net.tlsPort, tls: true, ca: net.ca } });
    t.after(() => b.close());
    await register(b, { nick, sasl: { account: nick, password: 's3cret-pass' } });
    assert.ok(b.lines.some((l) => l.command === '900' && l.params[2] === nick));
  });

  await t.test('stops by pid and leaves nothing running or stored', async () => {
    await net.stop();
    stopped = true;
    for (const pid of Object.values(net.pids)) assert.equal(processAlive(pid), false);
    assert.throws(() => statSync(net.state));
  });
});

test('start.sh refuses a state folder it did not make', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'wisp-foreign-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'precious.txt'), 'keep me');
  await assert.rejects(run('tools/testnet/start.sh', [dir]), /not made by this script/);
  assert.ok(statSync(join(dir, 'precious.txt')).isFile());
});
