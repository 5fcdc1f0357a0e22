import test from 'node:test';
import assert from 'node:assert/strict';
import { profileNetworks } from '../../../apps/desktop/frontend/app/profile.js';

/** @param {Record<string, string>} [entries] a local storage over a Map */
function storageWith(entries = {}) {
  const data = new Map(Object.entries(entries));
  return {
    getItem: (/** @type {string} */ k) => (data.has(k) ? data.get(k) : null),
    setItem: (/** @type {string} */ k, /** @type {string} */ v) => data.set(k, String(v)),
    removeItem: (/** @type {string} */ k) => data.delete(k),
  };
}

/** @param {unknown} profile @param {Record<string, string>} [stored] */
function load(profile, stored) {
  const g = /** @type {any} */ (globalThis);
  g.localStorage = storageWith(stored);
  g.wispProfile = typeof profile === 'string' || profile === undefined ? profile : JSON.stringify(profile);
  try {
    return profileNetworks();
  } finally {
    delete g.wispProfile;
  }
}

test('a profile names the first-start networks, completed like any new network', () => {
  const list = load({ networks: [
    { name: ' Local ', host: '127.0.0.1', port: 6667, tls: false, nick: 'ada', autojoin: ['#lobby', '&ops'] },
    { host: '::1', tls: false },
    { host: 'irc.test' },
  ] });
  assert.deepEqual(list?.map((n) => ({ ...n })), [
    { id: 'profile-1', name: 'Local', preset: 'custom', host: '127.0.0.1', port: 6667, tls: false, nick: 'ada',
      account: '', autojoin: ['#lobby', '&ops'], autoconnect: true, collapsed: false, passwordSaved: undefined },
    { id: 'profile-2', name: '::1', preset: 'custom', host: '::1', port: 6667, tls: false, nick: '', account: '',
      autojoin: [], autoconnect: true, collapsed: false, passwordSaved: undefined },
    { id: 'profile-3', name: 'irc.test', preset: 'custom', host: 'irc.test', port: 6697, tls: true, nick: '',
      account: '', autojoin: [], autoconnect: true, collapsed: false, passwordSaved: undefined },
  ]);
});

test('entries that break the editor\'s rules are dropped or emptied, never trusted', () => {
  const list = load({ networks: [
    { host: '[::1]' },
    { host: 'bad host' },
    null,
    { host: 'ok.test', port: 70000, nick: '9lives', autojoin: ['#fine', 'nohash', '#a b', 7, '#x\u0007'] },
  ] });
  assert.equal(list?.length, 1);
  assert.deepEqual([list?.[0].id, list?.[0].port, list?.[0].nick, list?.[0].autojoin], ['profile-4', 6697, '', ['#fine']]);
});

test('no profile, an unusable one, or a saved network list: the ordinary start', () => {
  const usable = { networks: [{ host: 'localhost' }] };
  const cases = [
    ['no profile', undefined, undefined],
    ['not JSON', '{', undefined],
    ['no networks', { networks: [] }, undefined],
    ['only bad networks', { networks: [{ host: '' }] }, undefined],
    ['a saved list', usable, { 'wisp.app.networks': '[]' }],
    ['a saved list of one', usable, { 'wisp.app.networks': '[{"id":"n1","host":"h"}]' }],
  ];
  for (const [name, profile, stored] of cases) assert.equal(load(profile, /** @type {any} */ (stored)), null, String(name));
  assert.equal(load(usable, { 'wisp.app.networks': 'not json' })?.length, 1, 'an unreadable list is a first start');
});
