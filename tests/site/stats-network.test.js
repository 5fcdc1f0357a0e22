// The live statistics for real: the development server counts the people on the loopback InspIRCd + Anope network
// (LUSERS over a connection of its own) and the accounts in Anope's database, the home page shows them, and when
// the network is gone the endpoint answers 503 and the page says the server is unreachable.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { RawClient, register } from '../servers/raw-client.js';
import { startTestnet } from '../servers/testnet.js';
import { networkStats, usersFromLusers } from '../../tools/network-stats.mjs';
import { openPage, startSite } from './support.js';

test('LUSERS replies of the usual shapes give the number of users', () => {
  const cases = [
    [[':irc.localhost 251 me :There are 3 users and 1 invisible on 2 servers', ':irc.localhost 266 me :Current global users: 4  Max: 9'], 4],
    [[':s 266 me 12 40 :Current global users 12, max 40'], 12],
    [[':s 251 me :There are 5 users and 2 invisible on 1 servers', ':s 266 me :no number here'], 7],
    [[':s 265 me :Current local users: 3  Max: 3'], null],
  ];
  for (const [lines, want] of cases) assert.equal(usersFromLusers(/** @type {string[]} */ (lines)), want, String(lines));
});

test('people online and registered accounts come from the network, and 503 when it is down', { timeout: 180_000 }, async () => {
  const net = await startTestnet();
  let stopped = false;
  const site = await startSite({ stats: true });
  /** @type {RawClient[]} */
  const people = [];
  try {
    const source = networkStats({ irc: { host: net.host, port: net.plainPort }, anopeDb: join(net.state, 'anope/db/anope.db') });
    site.setStats(source);
    site.writeConfig({ statsMinOnline: 0 });
    const stats = async () => {
      const res = await fetch(site.base + '/api/stats.json');
      return { status: res.status, body: await res.json() };
    };
    const first = await stats();
    assert.equal(first.status, 200);
    assert.equal(first.body.online, 0);
    assert.equal(first.body.accounts, 0);
    assert.ok(!Number.isNaN(Date.parse(first.body.updatedAt)));

    for (const nick of ['ada', 'grace']) {
      const p = await RawClient.open({ tcp: { host: net.host, port: net.plainPort } });
      await register(p, { nick });
      people.push(p);
    }
    people[0].send('PRIVMSG NickServ :REGISTER correct-horse-battery');
    await people[0].next((l) => l.command === 'NOTICE' && /registered/i.test(l.params[1] ?? ''));
    // Anope writes its database every few seconds: wait for the account to be counted.
    let now = await stats();
    while (now.body.accounts !== 1) now = await stats();
    assert.equal(now.body.online, 2);

    const { page, context } = await site.newPage();
    await openPage(page, site.base + '/');
    assert.equal(await page.innerText('.stats-online'), '2 online now');
    assert.equal(await page.innerText('.stats-accounts'), '1 registered member');

    await net.stop();
    stopped = true;
    const down = await stats();
    assert.equal(down.status, 503);
    await openPage(page, site.base + '/');
    assert.equal(await page.getAttribute('#live-stats', 'data-state'), 'down');
    assert.equal(await page.innerText('.stats-status'), 'Chat server unreachable right now');
    await context.close();
  } finally {
    for (const p of people) p.close();
    await site.close();
    if (!stopped) await net.stop();
  }
});
