// What the search finds for a query: conversations, public rooms not yet joined, the offer of a room by the typed
// name, and messages. Pure: the caller hands in the networks, their clients, the cached room lists and the actions,
// so the rules can be checked without a document.
import { stripFormatting } from '../../../../assets/js/irc/message.js';

export const MAX_RESULTS = 40;
/** How long a room list (or a request still awaiting its answer) counts as fresh. */
export const ROOM_LIST_AGE = 120000;
/** Messages are searched from this many characters of query on: one letter would match nearly everything. */
const MESSAGE_QUERY_MIN = 2;
const ROOM_SUB_MAX = 140;
const SEP = ' · ';

/** "#" and 1 to 49 characters that a channel name may hold (no blank, comma, colon or BEL). */
const OFFER_NAME = /^#[^\s,:\x07]{1,49}$/;

/**
 * @typedef {import('../../../../assets/js/irc/client.js').Buffer} Buffer
 * @typedef {{ name: string, users: number, topic: string }} Room
 * @typedef {{ at: number, rooms: Room[] | null }} RoomList  `rooms` is null while the answer is awaited
 * @typedef {'channel' | 'dm' | 'room' | 'offer' | 'message'} ResultKind
 * @typedef {object} Result
 * @property {string} title
 * @property {string} sub
 * @property {ResultKind} [kind]
 * @property {() => void} [go]  absent on a hint row, which cannot be chosen
 * @property {boolean} [hint]
 * @property {[number, number]} [marks]  where in the title the query was looked for (not in "Join" or a nickname)
 *
 * @typedef {object} SearchSources
 * @property {{ id: string, name: string }[]} networks  in list order
 * @property {Map<string, { state: { status: string, buffers: Map<string, Buffer> } }>} clients
 * @property {Map<string, RoomList>} roomLists
 * @property {(c: any) => Buffer[]} conversationsOf
 *
 * @typedef {object} SearchActions
 * @property {(netId: string, key: string) => void} open  activate a conversation
 * @property {(netId: string, name: string) => void} join  join a room and activate it
 * @property {(key: string, params?: Record<string, unknown>) => string} t
 * @property {(time: string) => string} timeLabel
 */

/** @param {string} word @returns {string | null} the room name offered for the word, if it can be one */
export function offerName(word) {
  const name = '#' + word;
  return OFFER_NAME.test(name) ? name : null;
}

/** @param {string} text @returns {string} the first 140 UTF-16 units, without a split surrogate pair at the end */
function cut(text) {
  if (text.length <= ROOM_SUB_MAX) return text;
  const head = text.slice(0, ROOM_SUB_MAX);
  return /[\uD800-\uDBFF]$/.test(head) ? head.slice(0, -1) : head;
}

/** @param {string} title @param {string} part @returns {[number, number]} where the part stands in the title */
function span(title, part) {
  const at = title.indexOf(part);
  return at < 0 ? [0, title.length] : [at, at + part.length];
}

/**
 * @param {string} rawQuery  the field's text as typed
 * @param {SearchSources} sources
 * @param {SearchActions} actions
 * @returns {Result[]} at most 40 results in their order: conversations, then per network the loading hint, the
 *   public rooms and the offer, then messages
 */
export function findResults(rawQuery, sources, actions) {
  const query = rawQuery.trim().toLowerCase();
  const { t } = actions;
  /** @type {Result[]} */
  const results = [];
  const full = () => results.length >= MAX_RESULTS;
  /** @param {Result} r */
  const add = (r) => {
    if (!full()) results.push(r);
  };
  const withClient = sources.networks
    .map((n) => ({ n, c: sources.clients.get(n.id) }))
    .filter((x) => x.c !== undefined);

  for (const { n, c } of withClient) {
    for (const b of sources.conversationsOf(c)) {
      if (full()) return results;
      if (query && !b.name.toLowerCase().includes(query)) continue;
      add({ title: b.name, sub: n.name, kind: b.kind === 'dm' ? 'dm' : 'channel',
        go: () => actions.open(n.id, b.key) });
    }
  }
  if (!query) return results;

  const word = query.startsWith('#') ? query.slice(1) : query;
  const offer = offerName(word);
  for (const { n, c } of withClient) {
    if (c.state.status !== 'connected') continue;
    const joined = new Set(sources.conversationsOf(c).map((b) => b.name.toLowerCase()));
    const list = sources.roomLists.get(n.id);
    if (list && list.rooms === null) add({ title: t('app.search.loadingRooms', { network: n.name }), sub: '', hint: true });
    for (const room of list?.rooms ?? []) {
      if (full()) return results;
      const name = room.name.toLowerCase();
      const topic = stripFormatting(room.topic ?? '');
      if (joined.has(name) || !(name.includes(word) || topic.toLowerCase().includes(word))) continue;
      const users = t(room.users === 1 ? 'app.search.person' : 'app.search.people', { count: room.users });
      const title = t('app.search.join', { room: room.name });
      add({
        title,
        marks: span(title, room.name),
        sub: cut([n.name, users, topic].filter(Boolean).join(SEP)),
        kind: 'room',
        go: () => actions.join(n.id, room.name),
      });
    }
    const listed = (list?.rooms ?? []).some((room) => room.name.toLowerCase() === offer);
    if (offer && !joined.has(offer) && !listed) {
      const title = t('app.search.join', { room: offer });
      add({ title, marks: span(title, offer), sub: t('app.search.newRoom', { network: n.name }),
        kind: 'offer', go: () => actions.join(n.id, offer) });
    }
  }
  if (full()) return results;

  if (query.length >= MESSAGE_QUERY_MIN) {
    for (const { n, c } of withClient) {
      for (const b of sources.conversationsOf(c)) {
        for (const m of b.messages) {
          if (m.system || typeof m.text !== 'string' || !m.text.toLowerCase().includes(query)) continue;
          if (full()) return results;
          const nick = `${m.nick ?? ''}: `;
          const text = stripFormatting(m.text);
          add({
            title: nick + text,
            marks: [nick.length, nick.length + text.length],
            sub: [b.name, n.name, actions.timeLabel(m.time)].filter(Boolean).join(SEP),
            kind: 'message',
            go: () => actions.open(n.id, b.key),
          });
        }
      }
    }
  }
  return results;
}
