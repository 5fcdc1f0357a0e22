// The search overlay (Ctrl+K): conversations, public rooms and messages across every network, and joining a room
// from there. The field is a combobox over a listbox: the keyboard focus stays in the field and the highlighted
// result is announced through aria-activedescendant.
import { S, networkById } from './state.js';
import { $, el } from '../../../../assets/js/ui/dom.js';
import { icon } from './icons.js';
import { t } from './text.js';
import { activate, conversationsOf } from './navigation.js';
import { closeOverlays } from './overlays.js';
import { timeLabel } from './phone.js';
import { ROOM_LIST_AGE, findResults } from './search-results.js';
import { returnFocus } from './focus.js';

/** @typedef {import('./search-results.js').Result} Result */

/** @type {Map<string, import('./search-results.js').RoomList>} network id → its public rooms; kept for the run */
export const roomLists = new Map();

/** The highlighted result: reset when the text changes, kept when the search opens again. */
let searchSel = 0;
/** @type {Result[]} */
let shown = [];
/** Makes option ids unique per drawing, so a screen reader announces a new first result under the same index. */
let drawing = 0;

const ICON_OF = { channel: 'hash', dm: 'people', room: 'globe', offer: 'plus', message: 'chat' };

const overlay = () => $('search-overlay');
const field = () => /** @type {HTMLInputElement} */ ($('search-input'));

const focus = returnFocus(() => overlay(), () => {
  const composer = $('input');
  return composer.getClientRects().length ? composer : null;
});

export function openSearch() {
  closeOverlays();
  focus.remember();
  const box = /** @type {HTMLElement} */ (overlay().querySelector('.search-box'));
  box.setAttribute('aria-label', t('app.search.open'));
  field().setAttribute('aria-label', t('app.search.placeholder'));
  $('search-results').setAttribute('aria-label', t('app.search.open'));
  overlay().hidden = false;
  field().value = '';
  runSearch();
  field().focus();
}

/** The composer's "Find a room": every public room not yet joined, on every connected network. */
export function findRoom() {
  openSearch();
  field().value = '#';
  runSearch();
}

/** Asks every connected network without a fresh entry for its room list; an answer redraws an open search. */
export function loadRoomLists() {
  const now = Date.now();
  for (const n of S.networks) {
    const c = S.clients.get(n.id);
    if (!c || c.state.status !== 'connected') continue;
    const entry = roomLists.get(n.id);
    if (entry && now - entry.at < ROOM_LIST_AGE) continue;
    roomLists.set(n.id, { at: now, rooms: null });
    c.listChannels().then((rooms) => {
      roomLists.set(n.id, { at: Date.now(), rooms });
      if (!overlay().hidden) runSearch();
    });
  }
}

/** @param {string} netId @param {string} key */
function openConversation(netId, key) {
  activate(netId, key);
  focusComposer();
}

/**
 * Joins a room without a key and shows its conversation at once; a refusal lands on the buffer's error, which
 * the pane shows.
 * @param {import('./state.js').Network} n
 * @param {import('./state.js').Client} c
 * @param {string} name
 */
export function joinFromSearch(n, c, name) {
  closeOverlays();
  const key = c.join(name);
  activate(n.id, key);
  focusComposer();
}

/** @param {string} netId @param {string} name */
function joinOn(netId, name) {
  const n = networkById(netId);
  const c = S.clients.get(netId);
  if (n && c) joinFromSearch(n, c, name);
}

/** After the render that shows the conversation, the composer takes the keyboard. */
function focusComposer() {
  requestAnimationFrame(() => {
    const composer = $('input');
    if (composer.getClientRects().length) composer.focus();
  });
}

export function runSearch() {
  const text = field().value;
  if (text.trim()) loadRoomLists();
  shown = findResults(text, { networks: S.networks, clients: S.clients, roomLists, conversationsOf },
    { open: openConversation, join: joinOn, t, timeLabel });
  searchSel = Math.max(0, Math.min(searchSel, shown.length - 1));
  draw();
}

/**
 * The title with each occurrence of the query marked within the searched part; built from text nodes, so nothing
 * in it becomes markup.
 * @param {Result} r
 * @param {string} query  trimmed and lower-cased
 * @returns {(string | HTMLElement)[]}
 */
function marked(r, query) {
  const title = r.title;
  const lower = title.toLowerCase();
  // Lower-casing can change the length of some letters; then positions would not line up, and nothing is marked.
  if (!query || lower.length !== title.length) return [title];
  const [start, end] = r.marks ?? [0, title.length];
  /** @type {(string | HTMLElement)[]} */
  const parts = [];
  let from = 0;
  for (let at = lower.indexOf(query, start); at >= 0 && at + query.length <= end; at = lower.indexOf(query, at + query.length)) {
    if (at > from) parts.push(title.slice(from, at));
    parts.push(el('mark', {}, title.slice(at, at + query.length)));
    from = at + query.length;
  }
  if (from < title.length) parts.push(title.slice(from));
  return parts;
}

function draw() {
  drawing += 1;
  const query = field().value.trim().toLowerCase();
  const list = $('search-results');
  const status = $('search-status');
  if (!shown.length) {
    list.replaceChildren(el('div.result.hint', { role: 'option', 'aria-disabled': 'true' }, t('app.search.none')));
    field().removeAttribute('aria-activedescendant');
    status.textContent = t('app.search.none');
    return;
  }
  status.textContent = '';
  list.replaceChildren(...shown.map((r, i) => {
    const id = `search-result-${drawing}-${i}`;
    const selected = i === searchSel;
    if (r.hint) {
      return el('div.result.hint', { id, role: 'option', 'aria-disabled': 'true', 'aria-selected': String(selected),
        className: selected ? 'selected' : null }, r.title);
    }
    return el('div.result', {
      id,
      role: 'option',
      'aria-selected': String(selected),
      className: selected ? 'selected' : null,
      dataset: { kind: r.kind ?? '' },
      onclick: r.go,
    }, icon(ICON_OF[r.kind ?? 'channel'] ?? 'hash'),
    el('span.result-text', {}, el('span.result-title', {}, ...marked(r, query)), r.sub ? el('small', {}, r.sub) : null));
  }));
  const current = /** @type {HTMLElement | null} */ (list.children[searchSel] ?? null);
  if (current) {
    field().setAttribute('aria-activedescendant', current.id);
    current.scrollIntoView({ block: 'nearest' });
  }
}

/** @param {KeyboardEvent} event */
export function searchKeys(event) {
  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    const step = event.key === 'ArrowDown' ? 1 : -1;
    searchSel = Math.max(0, Math.min(searchSel + step, shown.length - 1));
    runSearch();
  } else if (event.key === 'Enter') {
    event.preventDefault();
    shown[searchSel]?.go?.();
  } else if (event.key === 'Tab') {
    // The dialog is modal and has one control: the keyboard stays in the field.
    event.preventDefault();
  }
}

export function searchInput() {
  searchSel = 0;
  runSearch();
}

/** Clicks on a result must not take the focus out of the field. @param {MouseEvent} event */
export function keepFieldFocus(event) {
  event.preventDefault();
}
