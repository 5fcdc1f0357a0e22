// The console's panels in Chromium against a seeded scripted network: the overview's cards and chart, people
// online with the filter and the look-up, rooms, reports, the security list, server bans, suspended accounts and
// the password reset, data requests, the action log and the announcement. Every destructive action goes through
// its question and is then seen in the network's state, and by an ordinary client where one would notice.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ACCOUNTS, ADMIN, OPERATOR_LINE, PASSWORD, answers, dayBack, eventually, openConsole, passwordSignIn, rawUser,
  recordLines, seedNetwork, signIn, startConsole, statusLine,
} from './support.js';

/** @type {Awaited<ReturnType<typeof startConsole>>} */
let net;
/** @type {Awaited<ReturnType<typeof seedNetwork>>} */
let people;
/** @type {import('playwright-core').Page} */
let page;
/** @type {ReturnType<typeof answers>} */
let asked;
/** @type {Error[]} */
let errors;

before(async () => {
  net = await startConsole();
  people = await seedNetwork(net);
  ({ page, errors } = await net.newPage());
  asked = answers(page);
  await openConsole(page, net.base + '/admin/');
  await signIn(page, net.operPassword);
});
after(async () => {
  assert.deepEqual(errors, []);
  for (const c of Object.values(people ?? {})) c.close();
  await net?.close();
});

/** @param {string} name */
async function openTab(name) {
  await page.click(`#tab-${name}`);
  await eventually(() => page.locator(`#panel-${name}`).isVisible(), true, `the ${name} panel`);
}
/** @param {string} name  the list's id prefix */
const settled = (name) => eventually(() => page.locator(`#${name}-state`).innerText().then((t) => t !== 'Loading…'), true, `${name} loaded`);
/** @param {string} text */
const statusIs = (text) => eventually(() => statusLine(page), text);
/** The text of a node as read, one line per block. @param {import('playwright-core').Locator} node */
const lines = (node) => node.innerText().then((t) => t.replace(/\n+/g, '\n'));
/** @param {string} selector @param {string} text */
const button = (selector, text) => page.locator(selector).getByRole('button', { name: text, exact: true });

test('overview: six cards that open their tabs, the highlighted ones, the chart at 100 % and at 0 %', async () => {
  await openTab('overview');
  await eventually(() => page.locator('#ov-cards .ov-card').count(), 6);
  const cards = await page.locator('#ov-cards .ov-card').evaluateAll((nodes) => nodes.map((n) => ({
    text: /** @type {HTMLElement} */ (n).innerText.replace(/\n+/g, ' | '), hot: n.classList.contains('hot'), opens: /** @type {HTMLElement} */ (n).dataset.opens,
  })));
  assert.deepEqual(cards, [
    { text: '5 | online now | 3 with an account · 2 guests · 0 kept while away', hot: false, opens: 'users' },
    { text: '4 | rooms | 2 registered', hot: false, opens: 'rooms' },
    { text: '4 | accounts | 0 suspended', hot: false, opens: 'accounts' },
    { text: '1 | open reports', hot: true, opens: 'reports' },
    { text: `${cards[4].text.split(' ')[0]} | suspicious networks | last 24 hours`, hot: true, opens: 'security' },
    { text: '1 | active server bans', hot: false, opens: 'bans' },
  ]);
  const bars = () => page.locator('#ov-chart .col').evaluateAll((cols) => cols.map((c) => ({
    height: /** @type {HTMLElement} */ (c.querySelector('.bar')).style.height,
    count: /** @type {HTMLElement} */ (c.querySelector('.count')).textContent,
    day: /** @type {HTMLElement} */ (c.querySelector('.day')).textContent,
    title: c.getAttribute('title'),
  })));
  const chart = await bars();
  assert.equal(chart.length, 14);
  const day = (/** @type {number} */ back) => dayBack(back).slice(0, 10);
  assert.deepEqual(chart[10], { height: '100%', count: '2', day: day(3).slice(8), title: `${day(3)}: 2` });
  assert.deepEqual(chart[12], { height: '50%', count: '1', day: day(1).slice(8), title: `${day(1)}: 1` });
  assert.deepEqual(chart[13], { height: '0%', count: '', day: day(0).slice(8), title: `${day(0)}: 0` });
  assert.equal(await page.getAttribute('#ov-chart', 'aria-label'), '3 new accounts in the last 14 days');
  assert.equal(await page.locator('#ov-admins').innerText(), 'Admins signed in right now: boss');

  // With no new account in the fortnight every bar is flat and shows no number.
  for (const name of [ADMIN.account, ...ACCOUNTS]) /** @type {any} */ (net.network.account(name)).created = dayBack(40);
  await openTab('log');
  await openTab('overview');
  await eventually(async () => (await bars()).every((b) => b.height === '0%' && b.count === ''), true, 'a flat chart');
  assert.equal(await page.getAttribute('#ov-chart', 'aria-label'), '0 new accounts in the last 14 days');

  await page.locator('#ov-cards .ov-card').nth(3).click();
  assert.equal(await page.evaluate(() => location.hash), '#reports');
});

test('people: the filter "ab" without asking the server, the look-up, and the actions on a person', async () => {
  await openTab('users');
  await settled('users');
  const nicks = () => page.locator('#users-body tr td:first-child').allInnerTexts();
  assert.deepEqual((await nicks()).sort(), ['Abby', 'bob', 'boss ★', 'victim', 'xabxnick']);
  const lines = recordLines();
  try {
    await page.locator('#users-filter').pressSequentially('ab');
    await eventually(nicks, ['Abby', 'xabxnick']);
    await page.fill('#users-filter', 'CLOAK-NOWHERE');
    await eventually(() => page.locator('#users-state').innerText(), 'Nothing here.');
    await page.fill('#users-filter', '');
    await eventually(() => nicks().then((n) => n.length), 5);
    assert.deepEqual(lines.from(ADMIN.account).filter((l) => !/^(?:@\S+ )?P[IO]NG\b/.test(l)), []);
  } finally {
    lines.stop();
  }
  const row = page.locator('#users-body tr', { hasText: 'xabxnick' });
  assert.deepEqual(await row.locator('td').allInnerTexts().then((c) => c.slice(1, 4)), ['xABx', 'online', '0']);

  // Details looks up the account.
  await row.getByRole('button', { name: 'Details' }).click();
  await eventually(() => page.locator('#lookup-result h3').innerText().catch(() => ''), 'xABx');
  assert.equal(await page.inputValue('#lookup-query'), 'xABx');
  await page.fill('#lookup-query', 'nobody-here');
  await page.press('#lookup-query', 'Enter');
  await eventually(() => page.locator('#lookup-result').innerText(), 'No person or account called nobody-here.');

  // victim: a connected account with a recovery kit.
  await page.fill('#lookup-query', 'victim');
  await page.press('#lookup-query', 'Enter');
  const facts = page.locator('#lookup-result dl');
  await eventually(() => facts.innerText().catch(() => ''), (t) => t.includes('Recovery kit\nyes'));
  assert.match(await facts.innerText(), /Owns rooms\n#den\n.*Reports about them\n1 in total, 1 open/s);

  // Removing the recovery kit asks first; cancelled, nothing changes.
  asked.next(false);
  await button('#lookup-result', 'Remove recovery kit').click();
  await eventually(() => asked.last()?.message, (m) => String(m).startsWith('Remove the recovery kit of victim?'));
  assert.notEqual(/** @type {any} */ (net.network.account('victim')).recovery, null);
  asked.next(true);
  await button('#lookup-result', 'Remove recovery kit').click();
  await eventually(() => /** @type {any} */ (net.network.account('victim')).recovery, null);
  await eventually(() => facts.innerText().catch(() => ''), (t) => t.includes('Recovery kit\nno'));

  // A new password: too short is refused in the page; a good one works for signing in.
  asked.next('short');
  await button('#lookup-result', 'Reset a password').click();
  await statusIs('Please choose a password of at least 8 characters.');
  asked.next('brand-new-pass');
  await button('#lookup-result', 'Reset a password').click();
  await statusIs('The password for victim has been reset.');
  assert.equal(await passwordSignIn(net.irc, 'victim', 'brand-new-pass'), '903');

  // Disconnect, after its question: the ordinary client sees its connection end.
  asked.next(true);
  await button('#lookup-result', 'Disconnect from server').click();
  assert.equal(asked.last()?.message, 'Disconnect victim from the server?');
  await people.victim.waitClosed();
  await eventually(() => facts.innerText().catch(() => ''), (t) => t.includes('Status\nnot online'));

  // Suspension, after its question: signing in is refused until it is lifted.
  asked.next(true);
  await button('#lookup-result', 'Suspend account').click();
  assert.equal(asked.last()?.message, "Suspend the account victim? They won't be able to sign in.");
  await eventually(() => facts.innerText().catch(() => ''), (t) => t.includes('Status\nsuspended'));
  assert.match(await passwordSignIn(net.irc, 'victim', 'brand-new-pass'), /suspended/);
  await button('#lookup-result', 'Unsuspend').click();
  await eventually(() => /** @type {any} */ (net.network.account('victim')).suspended, false);
  assert.equal(await passwordSignIn(net.irc, 'victim', 'brand-new-pass'), '903');
});

test('people: a server ban from the look-up reaches the person, who cannot come back', async () => {
  const bob = await rawUser(net.irc, 'bannable');
  await openTab('users');
  await page.fill('#lookup-query', 'bannable');
  await page.press('#lookup-query', 'Enter');
  asked.next('7d');
  await button('#lookup-result', 'Ban from server').click();
  assert.match(String(asked.last()?.message), /^Ban bannable's network for how long\?/);
  await bob.waitClosed();
  await statusIs('bannable has been banned from the server.');
  const ban = net.network.activeBans().find((b) => b.reason === 'Banned by an operator');
  assert.ok(ban && ban.expires && ban.kind === 'mask');
});

test('rooms: the filter, kinds, clearing a topic, a new owner, and closing with the default reason', async () => {
  await openTab('rooms');
  await settled('rooms');
  const rows = () => page.locator('#rooms-body tr').evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => /** @type {HTMLElement} */ (td).innerText)));
  const byName = async () => Object.fromEntries((await rows()).map((r) => [r[0], r.slice(1)]));
  const all = await byName();
  assert.deepEqual(all['#lobby'].slice(0, 4), ['1', '—', 'temporary · public', 'Welcome to the lobby']);
  assert.deepEqual(all['#help'].slice(0, 3), ['1', 'boss', 'official · public']);
  assert.ok(!all['#help'][4].includes('Close room'), 'an official room cannot be closed');
  await page.fill('#rooms-filter', 'VICT');
  await eventually(async () => Object.keys(await byName()), ['#den']);
  await page.fill('#rooms-filter', '');

  const lobby = page.locator('#rooms-body tr', { hasText: '#lobby' });
  asked.next(true);
  await lobby.getByRole('button', { name: 'Clear topic' }).click();
  assert.equal(asked.last()?.message, 'Remove the topic of #lobby?');
  await people.abby.expect('TOPIC', '#lobby', '');
  await statusIs('Done.');

  const den = page.locator('#rooms-body tr', { hasText: '#den' });
  asked.next('nobody-of-that-name');
  await den.getByRole('button', { name: 'Change owner' }).click();
  assert.deepEqual([asked.last()?.message, asked.last()?.value], ['Give #den to which account?', 'victim']);
  await eventually(() => statusLine(page), "There's no such account.");
  asked.next(' xABx ');
  await den.getByRole('button', { name: 'Change owner' }).click();
  await eventually(() => /** @type {any} */ (net.network.channel('#den'))?.founder, 'xABx');

  // Closing with an empty reason sends the page's default words; the person in the room is removed with them.
  asked.next('');
  await page.locator('#rooms-body tr', { hasText: '#chatter' }).getByRole('button', { name: 'Close room' }).click();
  assert.equal(asked.last()?.value, 'This room has been closed by the admins');
  assert.match(String(asked.last()?.message), /^Close #chatter\? Its 1 people are removed/);
  const kick = await people.bob.expect('KICK', '#chatter', 'bob');
  assert.equal(kick.params[2], 'This room has been closed by the admins');
  await eventually(async () => Object.keys(await byName()).includes('#chatter'), false);
  assert.equal(net.network.channel('#chatter'), null);

  // The default words are in the administrator's page language.
  const dutch = await net.newPage();
  const dutchAnswers = answers(dutch.page);
  await openConsole(dutch.page, net.base + '/nl/admin/#rooms');
  await signIn(dutch.page, net.operPassword);
  dutchAnswers.next('');
  await dutch.page.locator('#rooms-body tr', { hasText: '#den' }).getByRole('button').last().click();
  await eventually(() => net.network.log.at(-1)?.action, 'ROOM_CLOSED');
  assert.deepEqual([net.network.log.at(-1)?.target, net.network.log.at(-1)?.detail], ['#den', 'Deze kamer is gesloten door de beheerders']);
  await dutch.context.close();
});

test('reports: the badge, the report as written, handled ones on request, a ban that names the report', async () => {
  await eventually(() => page.locator('#reports-badge').innerText(), '1');
  await openTab('reports');
  await settled('reports');
  const card = page.locator('#reports-list li').first();
  const text = await lines(card);
  assert.match(text, /^#1 · .+ · Harassment or hate\n/);
  assert.ok(text.includes('Abby reported victim (victim) in #den'));
  assert.ok(text.includes('you are all idiots'));
  assert.ok(text.includes('Details (optional): keeps going'));
  assert.equal(await page.locator('#reports-list li').count(), 1);
  await page.check('#show-resolved');
  await eventually(() => page.locator('#reports-list li').count(), 2);
  const handled = page.locator('#reports-list li').nth(1);
  assert.match(await lines(handled), /^#2 · .+ · Spam or scam · handled\nbob reported spammer in —$/);
  assert.equal(await handled.getAttribute('class'), 'card dim');
  await page.uncheck('#show-resolved');

  const offender = await rawUser(net.irc, 'victim', { account: 'victim', password: 'brand-new-pass' });
  asked.next('1h');
  await eventually(() => page.locator('#reports-list li').count(), 1);
  await button('#reports-list li', 'Ban from server').click();
  await offender.waitClosed();
  const ban = net.network.activeBans().find((b) => b.value === 'victim');
  assert.equal(ban?.reason, 'Report #1');
  await button('#reports-list li', 'Mark handled').click();
  await eventually(() => page.locator('#reports-state').innerText(), 'No reports. 🎉');
  await eventually(() => page.locator('#reports-badge').isVisible(), false);

  // A new report reaches the operators while the console is open: the status line says so and the badge counts it.
  people.abby.send('REPORT bob * * spam :floods the lobby');
  await people.abby.expect('NOTE', 'REPORT', 'RECEIVED');
  await statusIs('A new report has come in.');
  await eventually(() => page.locator('#reports-badge').innerText(), '1');
});

test('security: 9 failed sign-ins and 2 new accounts are not suspicious, 10 are; a network ban after its question', async () => {
  await openTab('security');
  await settled('security');
  const entry = (/** @type {string} */ id) => page.locator(`#security-list li[data-id="${id}"]`);
  assert.equal(await entry('cloak-nine.wisp').getAttribute('class'), 'card');
  assert.equal(await entry('cloak-ten.wisp').getAttribute('class'), 'card hot');
  assert.equal(await entry('cloak-blocked.wisp').getAttribute('class'), 'card hot');
  assert.match(await lines(entry('cloak-nine.wisp')), /^Network cloak-nine.wisp · last seen .+\n9 failed sign-ins · 0 blocked by the limits · 2 new accounts\nAccount names involved: fresh1, fresh2\n/);
  asked.next(false);
  await entry('cloak-ten.wisp').getByRole('button', { name: 'Ban 30 days' }).click();
  assert.equal(asked.last()?.message, "Ban network cloak-ten.wisp? Everyone connecting from it is disconnected and can't come back until the ban ends.");
  assert.equal(net.network.security.get('cloak-ten.wisp')?.banned, false);
  asked.next(true);
  await entry('cloak-ten.wisp').getByRole('button', { name: 'Ban 30 days' }).click();
  await eventually(() => entry('cloak-ten.wisp').getAttribute('class'), 'card hot dim');
  assert.match(await lines(entry('cloak-ten.wisp')), / · banned\n/);
  assert.equal(await entry('cloak-ten.wisp').getByRole('button').count(), 0);
  const ban = net.network.activeBans().find((b) => b.value === 'cloak-ten.wisp');
  assert.equal(ban?.reason, 'Abuse (security list)');
});

test('server bans: refused targets, a new ban that lands, its removal', async () => {
  await openTab('bans');
  await settled('bans');
  assert.match(await lines(page.locator('#bans-list')), /\*!\*@spam.example — Spam bots\nPermanent/);
  await page.click('#ban-form button[type="submit"]');
  assert.equal(await statusLine(page), '');
  await page.fill('#ban-target', 'no-such-account-x');
  await page.click('#ban-form button[type="submit"]');
  await statusIs("That's not an address, range, mask or existing account.");
  await page.fill('#ban-target', ' 203.0.113.0/24 ');
  await page.selectOption('#ban-duration', '7d');
  await page.fill('#ban-reason', ' flood ');
  await page.click('#ban-form button[type="submit"]');
  await statusIs('Done.');
  assert.equal(await page.inputValue('#ban-target'), '');
  const range = () => net.network.activeBans().find((b) => b.value === '203.0.113.0/24');
  assert.equal(range()?.reason, 'flood');
  const item = page.locator('#bans-list li', { hasText: '203.0.113.0/24' });
  await eventually(() => lines(item).catch(() => ''), (t) => /^203\.0\.113\.0\/24 — flood\nExpires /.test(t));
  await item.getByRole('button', { name: 'Remove ban' }).click();
  await eventually(() => range(), undefined);
  await eventually(() => item.count(), 0);
});

test('accounts: suspended list, the reset form with its checks (an empty account is named as such)', async () => {
  net.network.account('quiet1').suspended = true;
  await openTab('accounts');
  await settled('suspended');
  assert.deepEqual((await page.locator('#suspended-list li span').allInnerTexts()).sort(), ['quiet1', 'victim']);
  await page.locator('#suspended-list li', { hasText: 'quiet1' }).getByRole('button', { name: 'Unsuspend' }).click();
  await eventually(() => page.locator('#suspended-list li span').allInnerTexts(), ['victim']);
  assert.equal(net.network.account('quiet1')?.suspended, false);

  const cases = [
    { account: '   ', password: 'long-enough-1', status: 'Please enter your account name.' },
    { account: 'quiet1', password: 'short', status: 'Please choose a password of at least 8 characters.' },
    { account: 'quiet1', password: 'has a space', status: 'Please choose a password of at least 8 characters.' },
    { account: 'nobody-such', password: 'long-enough-1', status: "There's no such account." },
    { account: 'quiet1', password: 'long-enough-1', status: 'The password for quiet1 has been reset.' },
  ];
  for (const c of cases) {
    await page.fill('#reset-account', c.account);
    await page.fill('#reset-password', c.password);
    await page.click('#reset-form button[type="submit"]');
    await statusIs(c.status);
  }
  assert.equal(await page.inputValue('#reset-password'), '');
  assert.equal(await passwordSignIn(net.irc, 'quiet1', 'long-enough-1'), '903');
});

test('data requests: export at once, deleting and erasing only after their questions', async () => {
  const writer = await rawUser(net.irc, 'quiet1', { account: 'quiet1', password: 'long-enough-1' });
  writer.send('JOIN #notes', 'PRIVMSG #notes :one', 'PRIVMSG #notes :two');
  await writer.expect('366', 'quiet1', '#notes');
  await eventually(() => (net.network.history.get('chan:#notes') ?? []).length, 2);
  await openTab('data');
  await page.fill('#data-account', 'quiet1');
  await button('#panel-data', 'Export messages').click();
  await statusIs('Exported 2 messages to memory:exports/quiet1.json on the server.');
  asked.next(false);
  await button('#panel-data', 'Delete messages').click();
  assert.equal(asked.last()?.message, "Delete all stored messages sent by quiet1? This can't be undone.");
  assert.equal((net.network.history.get('chan:#notes') ?? []).length, 2);
  asked.next(true);
  await button('#panel-data', 'Delete messages').click();
  await statusIs('Deleted 2 stored messages.');
  asked.next(true);
  await button('#panel-data', 'Erase account').click();
  assert.equal(asked.last()?.message, 'Erase the account quiet1 and all its records? The name becomes free again. This can\'t be undone.');
  await writer.waitClosed();
  await eventually(() => net.network.account('quiet1'), null);
  await statusIs('Done.');
});

test('action log: newest first, known codes in words, an unknown code as it stands', async () => {
  await openTab('log');
  await settled('log');
  const rows = await page.locator('#log-body tr').evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].slice(1).map((td) => /** @type {HTMLElement} */ (td).innerText)));
  assert.deepEqual(rows[0], ['boss', 'account erased', 'quiet1', '']);
  assert.deepEqual(rows[1], ['boss', 'messages deleted', 'quiet1', '2']);
  assert.deepEqual(rows[2], ['boss', 'messages exported', 'quiet1', '2']);
  const actions = new Set(rows.map((r) => r[1]));
  for (const words of ['admin sign-in', 'disconnected', 'server ban', 'ban removed', 'account suspended', 'suspension lifted', 'report handled',
    'password reset', 'room topic changed', 'room owner changed', 'room closed', 'recovery kit removed']) {
    assert.ok(actions.has(words), words);
  }
  assert.deepEqual(rows.at(-1), ['oldboss', 'ZAP_UNHEARD_OF', 'somewhere', 'a code of a newer server']);
});

test('announcement: asked first, then sent to everyone online, whose clients see it', async () => {
  const listener = await rawUser(net.irc, 'listener');
  await openTab('announce');
  await page.click('#announce-send');
  assert.equal(await statusLine(page), '');
  await page.fill('#announce-text', 'Maintenance at noon');
  asked.next(false);
  await page.click('#announce-send');
  assert.equal(asked.last()?.message, 'Send this announcement to everyone online?');
  asked.next(true);
  await page.click('#announce-send');
  const notice = await listener.next((l) => l.command === 'NOTICE' && l.params[1] === 'Maintenance at noon');
  assert.ok('wisp.example/announcement' in notice.tags);
  await eventually(() => statusLine(page), (t) => /^Sent to \d+ people\.$/.test(t));
  assert.equal(await page.inputValue('#announce-text'), '');
  listener.close();
  // Only one announcement went out: the cancelled question sent nothing.
  assert.equal(net.network.log.filter((e) => e.action === 'ANNOUNCE').length, 1);
});
