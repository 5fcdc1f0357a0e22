// The scripted network server, spoken to with raw lines: capability negotiation, sign-in and account creation,
// labelled responses, echoes, history, read markers, services and the network's own verbs answer as our reading of
// the network's protocol says, from real state.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startScriptedServer } from '../servers/scripted-server.js';
import { RawClient, register } from '../servers/raw-client.js';

const ALL = [
  'message-tags', 'server-time', 'echo-message', 'labeled-response', 'batch', 'draft/chathistory', 'standard-replies',
  'draft/account-registration', 'account-tag', 'extended-join', 'multi-prefix', 'userhost-in-names',
  'draft/read-marker', 'invite-notify',
];
const b64 = (/** @type {string} */ s) => Buffer.from(s).toString('base64');

const server = await startScriptedServer();
test.after(() => server.close());

/** @type {RawClient[]} */
const clients = [];
test.afterEach(() => clients.splice(0).forEach((c) => c.close()));

/** @param {'tcp' | 'ws'} [via] */
async function open(via = 'tcp') {
  const c = via === 'ws'
    ? await RawClient.open({ ws: { url: server.wsUrl } })
    : await RawClient.open({ tcp: { host: server.host, port: server.tcpPort } });
  clients.push(c);
  return c;
}

/** @param {string} nick @param {{ sasl?: { account: string, password: string }, caps?: string[] }} [o] */
async function guest(nick, o = {}) {
  const c = await open();
  await register(c, { nick, caps: o.caps ?? ALL, sasl: o.sasl });
  return c;
}

/** Create an account with REGISTER before the welcome. @param {string} name @param {string} password */
async function signUp(name, password) {
  const c = await open();
  c.send('CAP LS 302', `NICK ${name}`, 'USER u 0 * :U');
  c.send(`CAP REQ :${ALL.join(' ')}`);
  await c.next((l) => l.command === 'CAP' && l.params[1] === 'ACK');
  c.send(`REGISTER * * ${password}`);
  await c.expect('REGISTER', 'SUCCESS', name);
  c.send('CAP END');
  await c.expect('001');
  return c;
}

test('CAP LS 302 spans several lines and offers what the client wants', async () => {
  const c = await open('ws');
  assert.equal(c.protocol(), 'text.ircv3.net');
  c.send('CAP LS 302');
  const lines = await c.until((l) => l.command === 'CAP' && l.params[2] !== '*');
  assert.ok(lines.length > 1);
  const caps = lines.flatMap((l) => (l.params.at(-1) ?? '').split(' '));
  for (const cap of ['sasl=PLAIN,WISP-TOKEN', 'labeled-response', 'echo-message', 'draft/chathistory', 'draft/read-marker', 'standard-replies']) {
    assert.ok(caps.includes(cap), cap);
  }
  c.send('CAP REQ :batch no-such-cap');
  assert.equal((await c.expect('CAP')).params[1], 'NAK');
});

test('account creation, SASL PLAIN and a session token', async () => {
  const a = await signUp('carol', 'correct-horse');
  a.send('@label=s1 SESSION CREATE laptop');
  const created = await a.expect('NOTE', 'SESSION', 'CREATED');
  assert.equal(created.tags.label, 's1');
  const [, , token, id] = created.params;

  const wrong = await open();
  wrong.send('CAP LS 302', 'NICK carol', 'USER u 0 * :U', 'CAP REQ :sasl', 'AUTHENTICATE PLAIN');
  await wrong.expect('AUTHENTICATE', '+');
  wrong.send('AUTHENTICATE ' + b64('carol\0carol\0wrong-password'));
  await wrong.expect('904');

  const b = await open();
  b.send('CAP LS 302', 'NICK carol', 'USER u 0 * :U', 'CAP REQ :sasl standard-replies', 'AUTHENTICATE WISP-TOKEN');
  await b.expect('AUTHENTICATE', '+');
  b.send('AUTHENTICATE ' + b64(`carol\0${token}`));
  assert.equal((await b.expect('900')).params[2], 'carol');
  await b.expect('903');
  b.send('CAP END');
  await b.expect('001');
  b.send('SESSION LIST');
  const entry = JSON.parse((await b.expect('NOTE', 'SESSION', 'ENTRY')).params[2]);
  assert.deepEqual([entry.id, entry.label, entry.current], [id, 'laptop', true]);
  b.send('SESSION REVOKE current');
  await b.expect('NOTE', 'SESSION', 'REVOKED');

  const c = await open();
  c.send('CAP LS 302', 'NICK carol', 'USER u 0 * :U', 'CAP REQ :sasl', 'AUTHENTICATE WISP-TOKEN');
  await c.expect('AUTHENTICATE', '+');
  c.send('AUTHENTICATE ' + b64(`carol\0${token}`));
  await c.expect('904');
});

test('account creation refusals carry the codes of the protocol', async () => {
  await signUp('dora', 'long-enough-pw');
  const cases = [
    ['REGISTER dora * another-password', 'ACCOUNT_EXISTS'],
    ['REGISTER fresh1 * short', 'WEAK_PASSWORD'],
    ['REGISTER 9bad * long-enough-pw', 'BAD_ACCOUNT_NAME'],
    ['REGISTER fresh2 not-an-address long-enough-pw', 'INVALID_EMAIL'],
  ];
  const c = await open();
  c.send('CAP LS 302', 'NICK someone', 'USER u 0 * :U', 'CAP REQ :draft/account-registration standard-replies');
  await c.next((l) => l.command === 'CAP' && l.params[1] === 'ACK');
  for (const [line, code] of cases) {
    c.send(line);
    assert.equal((await c.expect('FAIL', 'REGISTER')).params[1], code, line);
  }
});

test('labelled commands: one line, ACK, labeled-response batch', async () => {
  const a = await guest('lab');
  a.send('@label=p1 PING x');
  assert.equal((await a.expect('PONG')).tags.label, 'p1');
  a.send('@label=p2 PONG x');
  assert.equal((await a.expect('ACK')).tags.label, 'p2');
  a.send('@label=p3 JOIN #labs');
  const open = await a.expect('BATCH');
  assert.equal(open.tags.label, 'p3');
  assert.equal(open.params[1], 'labeled-response');
  const join = await a.expect('JOIN', '#labs');
  assert.equal(join.tags.batch, open.params[0].slice(1));
});

test('echo-message: the echo has the label, the other member sees the same msgid', async () => {
  const a = await guest('echoa');
  const b = await guest('echob');
  a.send('JOIN #echo');
  await a.expect('366');
  b.send('JOIN #echo');
  await b.expect('366');
  a.send('@label=m1 PRIVMSG #echo :hello there');
  const echo = await a.expect('PRIVMSG', '#echo');
  const seen = await b.expect('PRIVMSG', '#echo');
  assert.equal(echo.tags.label, 'm1');
  assert.ok(echo.tags.msgid && echo.tags.time);
  assert.equal(seen.tags.msgid, echo.tags.msgid);
  assert.equal(seen.tags.time, echo.tags.time);
  assert.equal(seen.tags.label, undefined);
});

test('NAMES with prefixes, modes, topic and kick', async () => {
  const op = await guest('opa');
  const other = await guest('opb');
  op.send('JOIN #ops');
  await op.expect('366');
  other.send('JOIN #ops');
  const names = await other.expect('353');
  const entries = (names.params.at(-1) ?? '').split(' ');
  assert.equal(entries.length, 2);
  assert.ok(entries.some((e) => e.startsWith('@opa!~test@')));
  assert.ok(entries.some((e) => e.startsWith('opb!~test@')));
  op.send('MODE #ops +v opb', 'TOPIC #ops :fresh topic');
  assert.deepEqual((await other.expect('MODE', '#ops')).params, ['#ops', '+v', 'opb']);
  assert.equal((await other.expect('TOPIC', '#ops')).params[1], 'fresh topic');
  other.send('KICK #ops opa');
  assert.equal((await other.expect('482')).params[1], '#ops');
  op.send('KICK #ops opb :bye');
  assert.deepEqual((await other.expect('KICK')).params, ['#ops', 'opb', 'bye']);
});

test('history: newest page with the end tag, older pages, partners, and a way back in with a token', async () => {
  const a = await signUp('histy', 'history-pass');
  const b = await guest('friend');
  for (let i = 1; i <= 5; i++) a.send(`PRIVMSG friend :message ${i}`);
  for (let i = 1; i <= 5; i++) await b.next((l) => l.command === 'PRIVMSG' && l.params[1] === `message ${i}`);
  a.send('SESSION CREATE phone');
  const token = (await a.expect('NOTE', 'SESSION', 'CREATED')).params[2];
  a.send('QUIT :signing out');
  await a.waitClosed();

  const c = await open();
  c.send('CAP LS 302', 'NICK histy', 'USER u 0 * :U', `CAP REQ :${ALL.join(' ')} sasl`, 'AUTHENTICATE WISP-TOKEN');
  await c.expect('AUTHENTICATE', '+');
  c.send('AUTHENTICATE ' + b64(`histy\0${token}`), 'CAP END');
  await c.expect('001');

  c.send('@label=h1 CHATHISTORY LATEST friend * 3');
  const latest = await c.expect('BATCH');
  assert.equal(latest.tags.label, 'h1');
  assert.deepEqual(latest.params.slice(1), ['chathistory', 'friend']);
  assert.equal(latest.tags['draft/chathistory-end'], undefined);
  const page = await c.until((l) => l.command === 'BATCH' && l.params[0] === '-' + latest.params[0].slice(1));
  const texts = page.filter((l) => l.command === 'PRIVMSG').map((l) => l.params[1]);
  assert.deepEqual(texts, ['message 3', 'message 4', 'message 5']);
  const oldest = page.find((l) => l.command === 'PRIVMSG')?.tags.msgid;

  c.send(`@label=h2 CHATHISTORY BEFORE friend msgid=${oldest} 100`);
  const before = await c.expect('BATCH');
  assert.equal(before.tags['draft/chathistory-end'], '');
  const older = await c.until((l) => l.command === 'BATCH' && l.params[0].startsWith('-'));
  assert.deepEqual(older.filter((l) => l.command === 'PRIVMSG').map((l) => l.params[1]), ['message 1', 'message 2']);

  // The network never gives two messages the same time, so after a burst its clock runs ahead of this one: the
  // newer bound (given first, as clients do) is a minute ahead.
  const later = new Date(Date.now() + 60_000).toISOString();
  c.send(`CHATHISTORY TARGETS timestamp=${later} timestamp=2000-01-01T00:00:00.000Z 50`);
  const targets = await c.expect('BATCH');
  assert.equal(targets.params[1], 'draft/chathistory-targets');
  assert.deepEqual((await c.expect('CHATHISTORY', 'TARGETS')).params[1], 'friend');

  c.send('@label=h3 CHATHISTORY LATEST nobody-here * 10');
  const none = await c.expect('FAIL', 'CHATHISTORY');
  assert.equal(none.tags.label, 'h3');
});

test('read markers reach every device of the account and never move back', async () => {
  await signUp('reader', 'reader-pass');
  const a = await guest('reader', { sasl: { account: 'reader', password: 'reader-pass' } });
  const b = await guest('reader', { sasl: { account: 'reader', password: 'reader-pass' } });
  a.send('MARKREAD #news timestamp=2024-05-01T10:00:00.000Z');
  assert.equal((await b.expect('MARKREAD', '#news')).params[1], 'timestamp=2024-05-01T10:00:00.000Z');
  a.send('MARKREAD #news timestamp=2024-01-01T00:00:00.000Z');
  assert.equal((await b.expect('MARKREAD', '#news')).params[1], 'timestamp=2024-05-01T10:00:00.000Z');
  b.send('MARKREAD #other');
  assert.equal((await b.expect('MARKREAD', '#other')).params[1], '*');
});

test('services: always-on, channel registration and its probe, two-step account deletion', async () => {
  const a = await signUp('srv', 'service-pass');
  const notice = (/** @type {RegExp} */ re) => a.next((l) => l.command === 'NOTICE' && re.test(l.params[1] ?? ''));
  a.send('PRIVMSG NickServ :GET always-on');
  await notice(/client is not always-on/);
  a.send('PRIVMSG NickServ :SET always-on true');
  await notice(/client is always-on/);
  a.send('JOIN #srvroom');
  await a.expect('366');
  a.send('PRIVMSG ChanServ :INFO #srvroom');
  assert.equal((await notice(/^Channel /)).params[1], 'Channel #srvroom is not registered');
  a.send('PRIVMSG ChanServ :REGISTER #srvroom');
  await notice(/^Channel #srvroom successfully registered/);
  a.send('PRIVMSG ChanServ :INFO #srvroom');
  assert.equal((await notice(/^Channel /)).params[1], 'Channel #srvroom is registered');
  a.send('PRIVMSG NickServ :UNREGISTER srv');
  const code = /UNREGISTER srv (\S+)/.exec((await notice(/UNREGISTER srv/)).params[1] ?? '')?.[1];
  a.send(`PRIVMSG NickServ :UNREGISTER srv ${code}`);
  await notice(/successfully unregistered/i);
  await a.expect('ERROR');
  await a.waitClosed();
  assert.equal(server.network.account('srv'), null);
});

test('recovery kit: made once, announced to other devices, resets the password without registering', async () => {
  await signUp('kit', 'kit-password');
  const a = await guest('kit', { sasl: { account: 'kit', password: 'kit-password' } });
  const other = await guest('kit', { sasl: { account: 'kit', password: 'kit-password' } });
  a.send('RECOVERY CREATE wrong-password');
  assert.equal((await a.expect('FAIL', 'RECOVERY')).params[1], 'PASSWORD_INCORRECT');
  a.send('RECOVERY CREATE kit-password');
  const kit = await a.expect('NOTE', 'RECOVERY', 'CREATED');
  assert.equal(kit.params[2], 'kit');
  await other.expect('NOTE', 'RECOVERY', 'CHANGED');
  a.send('RECOVERY CREATE kit-password');
  assert.equal((await a.expect('FAIL', 'RECOVERY')).params[1], 'ALREADY_SET');
  a.send('RECOVERY STATUS');
  assert.deepEqual((await a.expect('NOTE', 'RECOVERY', 'STATUS')).params.slice(2, 4), ['set', kit.params[4]]);

  const r = await open();
  r.send('CAP LS 302', 'CAP REQ :standard-replies', 'RECOVERY RESET kit WRONG-CODE new-password-1');
  assert.equal((await r.expect('FAIL', 'RECOVERY')).params[1], 'INVALID_CODE');
  r.send(`RECOVERY RESET kit ${kit.params[3]} new-password-1`);
  await r.expect('NOTE', 'RECOVERY', 'PASSWORD_RESET');
  await guest('kit', { sasl: { account: 'kit', password: 'new-password-1' } });
});

test('invitation links let their holder into an invite-only room', async () => {
  const op = await guest('linker');
  op.send('JOIN #private', 'MODE #private +i');
  await op.expect('MODE', '#private');
  op.send('INVITELINK CREATE #private 24 1');
  const link = await op.expect('NOTE', 'INVITELINK', 'CREATED');
  const [, , room, token, id, , maxUses] = link.params;
  assert.deepEqual([room, maxUses], ['#private', '1']);
  const a = await guest('follower');
  a.send('JOIN #private');
  await a.expect('473');
  a.send(`JOIN #private ${token}`);
  await a.expect('366');
  const b = await guest('latecomer');
  b.send(`JOIN #private ${token}`);
  await b.expect('473');
  op.send('INVITELINK LIST #private');
  assert.equal(JSON.parse((await op.expect('NOTE', 'INVITELINK', 'ENTRY')).params[2]).uses, 1);
  op.send(`INVITELINK REVOKE #private ${id}`, `INVITELINK REVOKE #private ${id}`);
  await op.expect('NOTE', 'INVITELINK', 'REVOKED');
  await op.expect('NOTE', 'INVITELINK', 'NOT_FOUND');
});

test('reports reach operators; operator verbs need OPER', async () => {
  const admin = await guest('boss');
  const victim = await guest('victim');
  const rude = await guest('rude');
  admin.send('ADMIN OVERVIEW');
  assert.equal((await admin.expect('FAIL', 'ADMIN')).params[1], 'NO_PRIVILEGES');
  admin.send(`OPER admin wrong`);
  await admin.expect('491');
  admin.send(`OPER admin ${server.operPassword}`);
  await admin.expect('381');

  victim.send('REPORT rude * * harassment :was rude');
  const id = (await victim.expect('NOTE', 'REPORT', 'RECEIVED')).params[2];
  assert.equal((await admin.expect('NOTE', 'REPORT', 'NEW')).params[2], id);
  victim.send('REPORT nobody-at-all * * spam :');
  assert.equal((await victim.expect('FAIL', 'REPORT')).params[1], 'INVALID_TARGET');
  // A message the server no longer keeps cannot be reported: the report would carry nothing.
  victim.send('REPORT rude victim no-such-msgid spam :');
  assert.equal((await victim.expect('FAIL', 'REPORT')).params[1], 'INVALID_TARGET');
  admin.send('REPORTS open');
  const report = JSON.parse((await admin.expect('NOTE', 'REPORTS', 'ENTRY')).params[2]);
  assert.deepEqual([report.target, report.category, report.note], ['rude', 'harassment', 'was rude']);
  await admin.expect('NOTE', 'REPORTS', 'END');

  admin.send('UBAN ADDUSER rude DURATION 1d :Banned by an operator');
  await admin.expect('NOTE', 'UBAN', 'ADDED');
  await rude.waitClosed();
  assert.match(rude.lines.find((l) => l.command === 'ERROR')?.params[0] ?? '', /K-Lined/);
  admin.send('UBAN ADD not-a-thing :x');
  assert.equal((await admin.expect('FAIL', 'UBAN')).params[1], 'NO_SUCH_ACCOUNT');

  admin.send('ADMIN ANNOUNCE :maintenance tonight');
  const count = Number((await admin.expect('NOTE', 'ADMIN', 'ANNOUNCED')).params[2]);
  assert.ok(count >= 2);
  const announced = await victim.expect('NOTICE');
  assert.ok('wisp.example/announcement' in announced.tags);
  assert.equal(announced.params[1], 'maintenance tonight');
});

test('a person whose account is always-on stays in channels without a connection', async () => {
  const a = await signUp('stayer', 'stayer-pass');
  const watcher = await guest('watcher');
  a.send('PRIVMSG NickServ :SET always-on true', 'JOIN #stay');
  await a.expect('366');
  watcher.send('JOIN #stay');
  await watcher.expect('366');
  a.send('QUIT :gone');
  await a.waitClosed();
  watcher.send('NAMES #stay');
  const names = await watcher.expect('353');
  assert.match(names.params.at(-1) ?? '', /stayer/);
  assert.equal(watcher.lines.some((l) => l.command === 'QUIT'), false);
});

test('channel history follows the query cut-off: join-time by default, everything once the room opts out', async () => {
  const owner = await signUp('owner', 'owner-pass');
  owner.send('JOIN #cutoff');
  await owner.expect('366');
  owner.send('PRIVMSG #cutoff :before anyone else');
  await owner.expect('PRIVMSG');
  const late = await guest('latecomer2');
  late.send('JOIN #cutoff');
  await late.expect('366');
  late.send('CHATHISTORY LATEST #cutoff * 10');
  assert.equal((await late.expect('FAIL', 'CHATHISTORY')).params[1], 'INVALID_TARGET');
  owner.send('PRIVMSG ChanServ :REGISTER #cutoff', 'PRIVMSG ChanServ :SET #cutoff QUERY-CUTOFF none');
  await owner.next((l) => l.command === 'NOTICE' && /Successfully changed the channel settings/.test(l.params[1] ?? ''));
  late.send('CHATHISTORY LATEST #cutoff * 10');
  const open = await late.expect('BATCH');
  assert.ok('draft/chathistory-end' in open.tags);
  assert.equal((await late.expect('PRIVMSG', '#cutoff')).params[1], 'before anyone else');
});

test('services answer operators with standard replies, and refuse everyone else', async () => {
  const admin = await guest('svcadmin');
  await signUp('suspect', 'suspect-pass');
  const suspect = await guest('suspect', { sasl: { account: 'suspect', password: 'suspect-pass' } });
  suspect.send('PRIVMSG NickServ :PASSWD wrong-one new-password-2');
  assert.equal((await suspect.expect('FAIL', 'NICKSERV')).params[1], 'PASSWORD_INCORRECT');
  suspect.send('PRIVMSG NickServ :PASSWD suspect-pass new-password-2');
  await suspect.expect('NOTE', 'NICKSERV', 'PASSWORD_CHANGED');
  admin.send('PRIVMSG NickServ :SUSPEND LIST');
  assert.equal((await admin.expect('FAIL', 'NICKSERV')).params[1], 'NO_PRIVILEGES');
  admin.send(`OPER admin ${server.operPassword}`);
  await admin.expect('381');
  admin.send('PRIVMSG HistServ :EXPORT suspect');
  const exported = await admin.expect('NOTE', 'HISTSERV', 'EXPORTED');
  assert.equal(exported.params[3], '0');
  admin.send('PRIVMSG NickServ :SUSPEND ADD suspect');
  assert.deepEqual((await admin.expect('NOTE', 'NICKSERV', 'SUSPEND_CHANGED')).params.slice(2, 4), ['suspect', 'on']);
  await suspect.waitClosed();
  admin.send('PRIVMSG NickServ :SUSPEND LIST');
  assert.equal((await admin.expect('NOTE', 'NICKSERV', 'SUSPENDED')).params[2], 'suspect');
  await admin.expect('NOTE', 'NICKSERV', 'SUSPENDED_END');
  const refused = await open();
  refused.send('CAP LS 302', 'NICK suspect', 'USER u 0 * :U', 'CAP REQ :sasl', 'AUTHENTICATE PLAIN');
  await refused.expect('AUTHENTICATE', '+');
  refused.send('AUTHENTICATE ' + b64('suspect\0suspect\0new-password-2'));
  assert.match((await refused.expect('904')).params[1], /suspended/);
});

test('operators see the network: overview, people, rooms, lookups, client networks, the log', async () => {
  const admin = await guest('watchful');
  admin.send(`OPER admin ${server.operPassword}`, 'JOIN #watched');
  await admin.expect('366');
  const collect = async (/** @type {string} */ verb, /** @type {string} */ entry, /** @type {string} */ end) => {
    const lines = await admin.until((l) => l.command === 'NOTE' && l.params[0] === verb && l.params[1] === end);
    return lines.filter((l) => l.params[1] === entry).map((l) => JSON.parse(l.params.at(-1) ?? ''));
  };
  admin.send('ADMIN OVERVIEW');
  const overview = JSON.parse((await admin.expect('NOTE', 'ADMIN', 'OVERVIEW')).params[2]);
  assert.ok(overview.online >= 1 && overview.admins.includes('watchful'));
  // Fourteen days, oldest first and today last, the days without new accounts included.
  const today = new Date().toISOString().slice(0, 10);
  assert.deepEqual([overview.newAccounts.length, overview.newAccounts.at(-1).day], [14, today]);
  assert.ok(overview.newAccounts.every((/** @type {{ count: number }} */ d) => Number.isInteger(d.count)));
  admin.send('ADMIN USERS');
  assert.ok((await collect('ADMIN', 'USER', 'USERS_END')).some((u) => u.nick === 'watchful' && u.oper));
  admin.send('ADMIN ROOMS');
  assert.ok((await collect('ADMIN', 'ROOM', 'ROOMS_END')).some((r) => r.name === '#watched' && r.members === 1));
  admin.send('ADMIN LOOKUP watchful');
  const lookup = JSON.parse((await admin.expect('NOTE', 'ADMIN', 'LOOKUP')).params[2]);
  assert.deepEqual([lookup.account, lookup.online.nick, lookup.online.roomNames], [null, 'watchful', ['#watched']]);
  admin.send('ADMIN LOOKUP nobody-of-that-name');
  assert.equal((await admin.expect('FAIL', 'ADMIN')).params[1], 'NOT_FOUND');
  admin.send('ADMIN ROOM #watched TOPIC :set by the console');
  await admin.expect('TOPIC', '#watched');
  await admin.expect('NOTE', 'ADMIN', 'ROOM_DONE');
  admin.send('SECURITY LIST');
  const networks = await collect('SECURITY', 'ENTRY', 'END');
  assert.ok(networks.length >= 1 && networks[0].id.startsWith('cloak-'));
  admin.send('ADMIN LOG 300');
  const log = await collect('ADMIN', 'LOGENTRY', 'LOG_END');
  assert.deepEqual([log[0].action, log[0].target], ['ROOM_TOPIC', '#watched']);
  assert.ok(log.some((e) => e.action === 'OPER' && e.actor === 'watchful'));
});
