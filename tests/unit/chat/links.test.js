// The chat page's rules that need no browser: room and invitation links, the rooms joined at start, the custom
// server of the apps, the device label and recovery codes as typed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { customServer, deviceLabel, initialRooms, inviteLink, parseLinkHash, recoveryCode, roomLink } from '../../../assets/js/chat/links.js';
import { recoveryCode as serverCode } from '../../servers/scripted/verbs.js';

const saved25 = Array.from({ length: 25 }, (_, i) => `#room${i}`);
const token65 = 'T'.repeat(65);

test('links and saved rooms give the rooms to join, the room shown first and the invitation key', () => {
  const cases = [
    { hash: '#help', saved: ['#a'], rooms: ['#help', '#a'], first: '#help', keys: null },
    { hash: '#join=secret&invite=ABC', saved: [], rooms: ['#secret'], first: '#secret', keys: [['#secret', 'ABC']] },
    { hash: '#join=Secret&invite=' + token65, saved: [], rooms: ['#Secret'], first: '#Secret', keys: [['#secret', 'T'.repeat(64)]] },
    { hash: '#new', saved: saved25, rooms: ['#new', ...saved25.slice(0, 19)], first: '#new', keys: null },
    { hash: '#room3', saved: saved25, rooms: saved25.slice(0, 20), first: '#room3', keys: null },
    { hash: '', saved: '#a,#b', rooms: ['#lobby'], first: '#lobby', keys: null },
    { hash: '', saved: ['#ok', 'bad room', 7, '#', null, 'plain'], rooms: ['#ok', 'plain'], first: '#ok', keys: null },
    { hash: '#%E0%A4%A', saved: [], rooms: ['#lobby'], first: '#lobby', keys: null },
    { hash: '#a%20b', saved: ['#x'], rooms: ['#x'], first: '#x', keys: null },
    { hash: '#join=&invite=ABC', saved: [], rooms: ['#lobby'], first: '#lobby', keys: null },
    { hash: '#join=caf%C3%A9', saved: [], rooms: ['#café'], first: '#café', keys: null },
  ];
  for (const c of cases) {
    const got = initialRooms(c.hash, c.saved);
    assert.deepEqual(got.rooms, c.rooms, c.hash);
    assert.equal(got.first, c.first, c.hash);
    assert.deepEqual(got.keys ? [...got.keys] : null, c.keys, c.hash);
  }
  assert.deepEqual(parseLinkHash('#join=secret&invite=ABC'), { room: '#secret', token: 'ABC' });
});

test('room and invitation links read back as the room and token they were made from', () => {
  for (const [room, token] of [['#lobby', 'abc'], ['#café&co+1', 'a+b/c=d&e f'], ['#a#b', '']]) {
    const link = new URL(roomLink('https://wisp.example', '/nl', room));
    assert.equal(link.pathname, '/nl/chat/');
    assert.equal(parseLinkHash(link.hash).room, room);
    if (!token) continue;
    const invite = new URL(inviteLink('https://wisp.example', '', room, token));
    assert.deepEqual(parseLinkHash(invite.hash), { room, token });
  }
});

test('the custom server of the apps: its address, and the host and port checked as the network editor does', () => {
  const cases = [
    { host: 'irc.example.org', port: '', tls: false, want: { url: 'irc://irc.example.org:6667' } },
    { host: 'irc.example.org', port: '', tls: true, want: { url: 'ircs://irc.example.org:6697' } },
    { host: ' irc.example.org ', port: '7000', tls: true, want: { url: 'ircs://irc.example.org:7000' } },
    { host: 'irc.example.org', port: '0', tls: true, want: { url: 'ircs://irc.example.org:6697' } },
    { host: 'irc.example.org', port: '70000', tls: true, want: { error: 'app.network.portInvalid', field: 'port' } },
    { host: 'irc.example.org', port: '65536', tls: false, want: { error: 'app.network.portInvalid', field: 'port' } },
    { host: 'irc.example.org', port: '-1', tls: false, want: { error: 'app.network.portInvalid', field: 'port' } },
    { host: 'irc.example.org', port: '6697.5', tls: false, want: { error: 'app.network.portInvalid', field: 'port' } },
    { host: 'irc.example.org', port: '65535', tls: false, want: { url: 'irc://irc.example.org:65535' } },
    { host: '', port: '6697', tls: true, want: { error: 'app.network.hostMissing', field: 'host' } },
    { host: 'irc example.org', port: '', tls: true, want: { error: 'app.network.hostMissing', field: 'host' } },
    { host: 'x'.repeat(254), port: '', tls: true, want: { error: 'app.network.hostMissing', field: 'host' } },
  ];
  for (const c of cases) assert.deepEqual(customServer(c), c.want, JSON.stringify(c));
});

test('the device label names the browser and system, nothing more', () => {
  const cases = [
    ['Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', 'Firefox · Linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0', 'Edge · Windows'],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36', 'Chrome · Android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1', 'Safari · iOS'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', 'Safari · macOS'],
    ['curl/8.0', 'Browser'],
  ];
  for (const [ua, label] of cases) assert.equal(deviceLabel(ua), label);
});

test("the network's recovery codes have the kit's printed form, and a code typed loosely reaches the server as issued", () => {
  for (let i = 0; i < 50; i++) {
    const code = serverCode();
    assert.match(code, /^[A-HJ-NP-Z2-9]{5}(-[A-HJ-NP-Z2-9]{5}){3}$/);
    const typed = [code, code.toLowerCase(), code.replace(/-/g, ''), ` ${code.replace(/-/g, ' ')} `, code.replace(/-/g, '').match(/.{4}/g)?.join('-') ?? ''];
    for (const form of typed) assert.deepEqual(recoveryCode(form), { code, length: 20 }, form);
  }
  assert.deepEqual(recoveryCode('abcd-efgh-jkmn-pqrs'), { code: 'ABCD-EFGH-JKMN-PQRS', length: 16 });
});
