import test from 'node:test';
import assert from 'node:assert/strict';
import {
  PRESETS, loadNetworks, saveNetworks, newNetwork, networkUrl, loadSession, saveSession, forgetSession, validHost,
  validNick,
} from '../../../apps/desktop/frontend/networks.js';
import { PRESET_SERVERS } from '../../../assets/js/product.js';

/** A local storage of the web view's shape over a Map; `broken` makes every call throw like blocked storage. */
function fakeStorage() {
  const data = new Map();
  const storage = {
    broken: false,
    full: false,
    data,
    getItem(k) { if (storage.broken) throw new Error('blocked'); return data.has(k) ? data.get(k) : null; },
    setItem(k, v) { if (storage.broken || storage.full) throw new Error('quota'); data.set(k, String(v)); },
    removeItem(k) { if (storage.broken) throw new Error('blocked'); data.delete(k); },
  };
  return storage;
}

let storage = fakeStorage();
test.beforeEach(() => {
  storage = fakeStorage();
  globalThis.localStorage = /** @type {any} */ (storage);
});

test('first start: one Wisp network, and nothing is written until the first save', () => {
  for (const stored of [undefined, 'not json', '{"a":1}', 'null']) {
    storage = fakeStorage();
    globalThis.localStorage = /** @type {any} */ (storage);
    if (stored !== undefined) storage.data.set('wisp.app.networks', stored);
    const list = loadNetworks();
    assert.equal(list.length, 1, String(stored));
    assert.deepEqual({ ...list[0] }, {
      id: 'wisp', name: 'Wisp', preset: 'wisp', host: PRESET_SERVERS.wisp.host, port: 6697, tls: true, nick: '',
      account: '', autojoin: ['#lobby'], autoconnect: true, collapsed: false, passwordSaved: undefined,
    });
    assert.equal(storage.data.has('wisp.app.networks'), stored !== undefined);
  }
  // The preset's own list is not shared with the record.
  loadNetworks()[0].autojoin.push('#x');
  assert.deepEqual(PRESETS[0].autojoin, ['#lobby']);
});

test('a stored list: an empty array stays empty, incomplete elements are dropped, the rest keep their order', () => {
  storage.data.set('wisp.app.networks', '[]');
  assert.deepEqual(loadNetworks(), []);

  storage.data.set('wisp.app.networks', JSON.stringify([
    { id: 'a', host: 'a.example', name: 'A', collapsed: true, passwordSaved: true },
    { id: 'b', name: 'no host' },
    null,
    {},
    { id: '', host: 'x.example' },
    { id: 'c', host: 'c.example', port: 6667, tls: false, autoconnect: false },
  ]));
  const list = loadNetworks();
  assert.deepEqual(list.map((n) => n.id), ['a', 'c']);
  assert.equal(list[0].collapsed, true);
  assert.equal(list[0].passwordSaved, true);
  assert.deepEqual([list[1].port, list[1].tls, list[1].autoconnect, list[1].name, list[1].preset],
    [6667, false, false, 'c.example', 'custom']);
});

test('saving writes exactly the twelve fields in order, passwordSaved as a boolean', () => {
  const n = /** @type {any} */ (newNetwork({ host: 'irc.example', nick: 'ann', autojoin: ['#a'] }));
  n.password = 'secret';
  n.editing = n.id;
  saveNetworks([n]);
  const text = storage.data.get('wisp.app.networks');
  assert.doesNotMatch(text, /secret|editing/);
  const [stored] = JSON.parse(text);
  assert.deepEqual(Object.keys(stored), ['id', 'name', 'preset', 'host', 'port', 'tls', 'nick', 'account',
    'autojoin', 'autoconnect', 'collapsed', 'passwordSaved']);
  assert.equal(stored.passwordSaved, false);
  // A round trip gives the same record back.
  assert.deepEqual(loadNetworks().map((r) => ({ ...r, passwordSaved: r.passwordSaved || undefined })),
    [{ ...newNetwork(n), id: n.id }]);
});

test('storage that is blocked or full never raises: reads fall back, writes are dropped', () => {
  storage.broken = true;
  assert.equal(loadNetworks()[0].id, 'wisp');
  saveNetworks([newNetwork({ host: 'x' })]);
  forgetSession(newNetwork({ host: 'x' }));
  assert.equal(loadSession(newNetwork({ host: 'x' })), null);
  storage.broken = false;
  storage.full = true;
  saveNetworks([newNetwork({ host: 'x' })]);
  assert.equal(storage.data.size, 0);
});

test('newNetwork: defaults, absent-counting of empty values, fresh ids', () => {
  const table = [
    [{}, { name: 'IRC', port: 6697, tls: true, preset: 'custom', autoconnect: true }],
    [{ port: 0, name: '', host: 'h.example' }, { name: 'h.example', port: 6697 }],
    [{ tls: false, autoconnect: false, port: 7000 }, { tls: false, autoconnect: false, port: 7000 }],
    [{ tls: /** @type {any} */ (0), autoconnect: /** @type {any} */ (null) }, { tls: true, autoconnect: true }],
    [{ collapsed: true }, { collapsed: false }],
  ];
  for (const [base, want] of table) {
    const n = newNetwork(base);
    for (const [k, v] of Object.entries(want)) assert.equal(n[k], v, `${JSON.stringify(base)} ${k}`);
  }
  const a = newNetwork();
  const b = newNetwork();
  assert.notEqual(a.id, b.id);
  // The credential store accepts ids of letters, digits, "-", "_" and ".", at most 64 long.
  assert.match(a.id, /^n[0-9a-z]{8,}[0-9a-z]{4}$/);
  assert.equal(newNetwork({ id: 'keep' }).id, 'keep');
  const rooms = ['#a'];
  const c = newNetwork({ autojoin: rooms });
  c.autojoin.push('#b');
  assert.deepEqual(rooms, ['#a']);
});

test('presets: three, in order, with their servers from the product settings', () => {
  assert.deepEqual(PRESETS.map((p) => [p.preset, p.name, p.icon, p.descKey, p.port, p.tls, [...p.autojoin]]), [
    ['wisp', 'Wisp', 'hash', 'app.preset.wisp', 6697, true, ['#lobby']],
    ['libera', 'Libera.Chat', 'globe', 'app.preset.libera', 6697, true, []],
    ['oftc', 'OFTC', 'people', 'app.preset.oftc', 6697, true, []],
  ]);
  assert.deepEqual(PRESETS.map((p) => p.host), [PRESET_SERVERS.wisp.host, PRESET_SERVERS.libera.host,
    PRESET_SERVERS.oftc.host]);
});

test('networkUrl', () => {
  assert.equal(networkUrl({ host: '2001:db8::1', port: 6697, tls: true }), 'ircs://[2001:db8::1]:6697');
  assert.equal(networkUrl({ host: 'irc.example', port: 6667, tls: false }), 'irc://irc.example:6667');
  assert.equal(networkUrl({ host: '192.0.2.1', port: 7000, tls: true }), 'ircs://192.0.2.1:7000');
});

test('sessions are bound to the address and need an account and a token', () => {
  const n = newNetwork({ id: 'w', host: 'irc.example', port: 6697, tls: true });
  saveSession(n, /** @type {any} */ ({ account: 'ann', token: 'tok', id: 's1', url: 'ircs://elsewhere:1' }));
  const stored = storage.data.get('wisp.app.session.w');
  assert.equal(stored, '{"account":"ann","token":"tok","id":"s1","url":"ircs://irc.example:6697"}');
  assert.deepEqual(loadSession(n), { account: 'ann', token: 'tok', id: 's1', url: 'ircs://irc.example:6697' });

  for (const change of [{ port: 6698 }, { tls: false }, { host: 'irc2.example' }]) {
    assert.equal(loadSession({ ...n, ...change }), null, JSON.stringify(change));
    assert.equal(storage.data.get('wisp.app.session.w'), stored, 'loadSession never deletes');
  }
  for (const record of [{ account: 'ann', token: '' }, { token: 'tok' }, 'x', [1]]) {
    storage.data.set('wisp.app.session.w', JSON.stringify(typeof record === 'object' && !Array.isArray(record)
      ? { ...record, id: 's', url: networkUrl(n) } : record));
    assert.equal(loadSession(n), null, JSON.stringify(record));
  }
  storage.data.set('wisp.app.session.w', '{bad');
  assert.equal(loadSession(n), null);
  forgetSession(n);
  assert.equal(storage.data.has('wisp.app.session.w'), false);
});

test('validHost', () => {
  const yes = ['a'.repeat(253), 'irc.example.org', '192.0.2.10', '::1', 'fe80::1', 'ab', 'x-y.example', 'A:b'];
  const no = ['a'.repeat(254), ':', '[::1]', '', ' irc.example', 'irc.example ', 'irc_x.example', '::ffff:1.2.3.4',
    'höst', '1:2:3:4:5:6:7:8:9:0:1:2:3:4' + ':0'.repeat(13)];
  for (const h of yes) assert.equal(validHost(h), true, h);
  for (const h of no) assert.equal(validHost(h), false, h);
});

test('validNick', () => {
  const yes = ['_ann', '[x]', 'a', 'a'.repeat(32), 'ann-1', '\\o/'.replace('/', '|'), '`^{}|'];
  const no = ['1ann', '-ann', '', 'a'.repeat(33), 'ann bob', 'ann!', 'ännie', '#chan'];
  for (const s of yes) assert.equal(validNick(s), true, s);
  for (const s of no) assert.equal(validNick(s), false, s);
});
