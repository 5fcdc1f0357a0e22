import test from 'node:test';
import assert from 'node:assert/strict';
import { MAX_RESULTS, findResults, offerName } from '../../../apps/desktop/frontend/app/search-results.js';

/** The catalogue's English texts for the keys the search uses. */
const TEXTS = {
  'app.search.join': 'Join {room}',
  'app.search.newRoom': '{network} · new room',
  'app.search.loadingRooms': 'Loading {network}',
  'app.search.person': '{count} person',
  'app.search.people': '{count} people',
};
/** @param {string} key @param {Record<string, unknown>} [params] */
const t = (key, params = {}) => (TEXTS[key] ?? key).replace(/\{(\w+)\}/g, (_, name) => String(params[name]));

/** @param {string} name @param {any[]} [messages] */
const buffer = (name, messages = []) => ({ key: name.toLowerCase(), name, kind: name.startsWith('#') ? 'channel' : 'dm', messages });

/**
 * @param {{ id: string, name: string, status?: string, buffers?: any[], rooms?: any[] | null | undefined }[]} nets
 */
function world(nets) {
  const clients = new Map();
  const roomLists = new Map();
  for (const n of nets) {
    const all = [{ key: '*server', name: 'Server', kind: 'server', messages: [] }, ...(n.buffers ?? [])];
    clients.set(n.id, { state: { status: n.status ?? 'connected', buffers: new Map(all.map((b) => [b.key, b])) } });
    if (n.rooms !== undefined) roomLists.set(n.id, { at: 0, rooms: n.rooms });
  }
  return {
    networks: nets.map(({ id, name }) => ({ id, name })),
    clients,
    roomLists,
    conversationsOf: (/** @type {any} */ c) => [...c.state.buffers.values()].filter((b) => b.kind !== 'server'),
  };
}

/** @type {{ kind: string, args: unknown[] }[]} */
let done = [];
const actions = {
  open: (/** @type {string[]} */ ...args) => done.push({ kind: 'open', args }),
  join: (/** @type {string[]} */ ...args) => done.push({ kind: 'join', args }),
  t,
  timeLabel: (/** @type {string} */ time) => time.slice(11, 16),
};

/** @param {string} query @param {ReturnType<typeof world>} w */
const titles = (query, w) => findResults(query, w, actions).map((r) => r.title);

test('the offered name: "#" and 1 to 49 characters without blank, comma, colon or BEL', () => {
  const cases = [
    ['lobby', '#lobby'],
    ['', null],
    ['x'.repeat(49), '#' + 'x'.repeat(49)],
    ['x'.repeat(50), null],
    ['two words', null],
    ['tab\there', null],
    ['a,b', null],
    ['a:b', null],
    ['bel\x07', null],
    ['#nested', '##nested'],
    ['café', '#café'],
  ];
  for (const [word, expected] of cases) assert.equal(offerName(String(word)), expected, JSON.stringify(word));
});

test('the order: conversations, then per connected network the hint, the rooms and the offer, then messages', () => {
  const w = world([
    { id: 'a', name: 'Alpha', buffers: [buffer('#lobby', [{ nick: 'mia', text: 'lobby talk', time: '2030-01-01T10:05:00.000Z' }]), buffer('bob')],
      rooms: [{ name: '#lobby', users: 9, topic: '' }, { name: '#lobbyists', users: 1, topic: 'Influence' }] },
    { id: 'b', name: 'Beta', buffers: [buffer('#Lobby')], rooms: null },
    { id: 'c', name: 'Gamma', status: 'disconnected', buffers: [buffer('#lobby-old')], rooms: [{ name: '#lobby2', users: 4, topic: '' }] },
  ]);
  const results = findResults('  LOBBY ', w, actions);
  assert.deepEqual(results.map((r) => [r.title, r.sub, r.kind ?? 'hint']), [
    ['#lobby', 'Alpha', 'channel'],
    ['#Lobby', 'Beta', 'channel'],
    ['#lobby-old', 'Gamma', 'channel'],
    ['Join #lobbyists', 'Alpha · 1 person · Influence', 'room'],
    // "#lobby" is joined on Alpha and Beta: no offer there; Gamma is offline and offers nothing.
    ['Loading Beta', '', 'hint'],
    ['mia: lobby talk', '#lobby · Alpha · 10:05', 'message'],
  ]);
  assert.equal(results[4].hint, true);
  assert.equal(results[4].go, undefined);

  done = [];
  results[3].go?.();
  results[5].go?.();
  assert.deepEqual(done, [{ kind: 'join', args: ['a', '#lobbyists'] }, { kind: 'open', args: ['a', '#lobby'] }]);
});

test('"#" lists channels and every public room, without an offer or messages; the empty text lists conversations only', () => {
  const w = world([{ id: 'a', name: 'Alpha', buffers: [buffer('#home', [{ nick: 'x', text: '## #', time: '' }]), buffer('ann')],
    rooms: [{ name: '#home', users: 3, topic: '' }, { name: '#big', users: 200, topic: '' }, { name: '#small', users: 1, topic: '' }] }]);
  assert.deepEqual(titles('#', w), ['#home', 'Join #big', 'Join #small']);
  assert.deepEqual(titles('', w), ['#home', 'ann']);
});

test('messages from two characters on, matched with their formatting codes and shown without them; system messages never', () => {
  const w = world([{ id: 'a', name: 'Alpha', buffers: [buffer('#home', [
    { nick: 'ann', text: 'ok then', time: '2030-01-01T08:00:00.000Z' },
    { nick: 'bob', text: '\x02ok\x02 sure', time: '2030-01-01T08:01:00.000Z' },
    { system: true, type: 'join', nick: 'ok', text: 'ok joined', time: '2030-01-01T08:02:00.000Z' },
    { nick: 'cy', text: 'b\x02o\x02ken', time: '2030-01-01T08:03:00.000Z' },
  ])], rooms: [] }]);
  assert.deepEqual(titles('o', w).filter((x) => x.includes(':')), []);
  assert.deepEqual(titles('ok', w).filter((x) => x.includes(':')), ['ann: ok then', 'bob: ok sure']);
  assert.deepEqual(titles('\x02ok', w).filter((x) => x.includes(':')), ['bob: ok sure']);
});

test('a room matches by name or by its topic without formatting; the sub line counts people and is cut to 140', () => {
  const long = 'Long topic '.repeat(20);
  const w = world([{ id: 'a', name: 'Alpha', rooms: [
    { name: '#plain', users: 0, topic: '\x0304,01red\x03 alert' },
    { name: '#wordy', users: 2, topic: long },
    { name: '#emoji', users: 5, topic: 'x'.repeat(120) + '😀 end' },
  ] }]);
  const results = findResults('red alert', w, actions);
  assert.deepEqual(results.map((r) => [r.title, r.sub]), [['Join #plain', 'Alpha · 0 people · red alert']]);
  const wordy = findResults('wordy', w, actions)[0];
  assert.equal(wordy.sub.length, 140);
  assert.ok(`Alpha · 2 people · ${long}`.startsWith(wordy.sub));
  // A cut through an emoji leaves no half of it behind.
  const emoji = findResults('emoji', w, actions)[0];
  assert.equal(emoji.sub, 'Alpha · 5 people · ' + 'x'.repeat(120));
});

test('60 matches keep the first 40, in order', () => {
  const rooms = Array.from({ length: 30 }, (_, i) => ({ name: `#r${String(i).padStart(2, '0')}`, users: 1, topic: '' }));
  const convs = Array.from({ length: 30 }, (_, i) => buffer(`#c${String(i).padStart(2, '0')}-r`));
  const w = world([{ id: 'a', name: 'Alpha', buffers: convs, rooms }]);
  const results = findResults('r', w, actions);
  assert.equal(results.length, MAX_RESULTS);
  assert.deepEqual(results.map((r) => r.title), [...convs.map((b) => b.name), ...rooms.slice(0, 10).map((r) => `Join ${r.name}`)]);
  // Many message matches stop at the cut too.
  const chatty = world([{ id: 'a', name: 'Alpha', buffers: [buffer('#x', Array.from({ length: 2000 }, (_, i) => ({ nick: 'n', text: `hey ${i}`, time: '' })))], rooms: [] }]);
  const hey = findResults('hey', chatty, actions);
  assert.equal(hey.length, MAX_RESULTS);
  assert.equal(hey.at(-1)?.title, 'n: hey 38');
});
