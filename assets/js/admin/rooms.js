// Rooms: a table filtered in the page from the last list, and the operator's room actions (clear the topic,
// change the owner, close the room).
import { t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { S, act, ask, button, client, listState, row, stripFormatting } from './shared.js';

const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/** @param {Record<string, any>} room @param {string} filter */
export function keepsRoom(room, filter) {
  const f = filter.trim().toLowerCase();
  return String(room.name ?? '').toLowerCase().includes(f) || String(room.founder ?? '').toLowerCase().includes(f);
}

/** @param {Record<string, any>} r */
function kindText(r) {
  const kind = r.official ? 'adm.room.official' : r.registered ? 'adm.room.registered' : 'adm.room.temporary';
  return `${t(kind)} · ${t(r.private ? 'adm.room.private' : 'adm.room.public')}`;
}

export async function loadRooms() {
  $('rooms-body').replaceChildren();
  listState('rooms', 'loading');
  try {
    S.rooms = await client().adminRooms();
  } catch {
    S.rooms = [];
    listState('rooms', 'failed');
    return;
  }
  renderRooms();
}

/** Draws the table from the remembered list; the server is not asked again. */
export function renderRooms() {
  const shown = S.rooms.filter((r) => keepsRoom(r, input('rooms-filter').value));
  $('rooms-body').replaceChildren(...shown.map((r) => {
    const name = String(r.name ?? '');
    const topic = stripFormatting(String(r.topic ?? '')).replace(/\s+/g, ' ');
    const actions = el('div.row.buttons');
    if (topic) actions.append(button(t('adm.room.clearTopic'), () => roomAction(r, 'TOPIC')));
    if (r.registered) actions.append(button(t('adm.room.owner'), () => roomAction(r, 'FOUNDER')));
    if (!r.official) actions.append(button(t('adm.room.close'), () => roomAction(r, 'CLOSE'), { danger: true }));
    return row(name, String(Number(r.members) || 0), r.founder ? String(r.founder) : '—', kindText(r), el('span.topic', { title: topic }, topic), actions);
  }));
  listState('rooms', shown.length ? 'shown' : 'empty');
}

/**
 * Asks what the action needs, then carries it out and reloads the rooms.
 * @param {Record<string, any>} r
 * @param {'TOPIC' | 'FOUNDER' | 'CLOSE'} action
 */
export async function roomAction(r, action) {
  const room = String(r.name ?? '');
  let text = '';
  if (action === 'TOPIC') {
    if (!ask.confirm(t('adm.room.clearTopicConfirm', { room }))) return;
  } else if (action === 'FOUNDER') {
    const answer = ask.prompt(t('adm.room.ownerPrompt', { room }), r.founder ? String(r.founder) : '');
    if (answer === null || !answer.trim()) return;
    text = answer.trim();
  } else {
    const fallback = t('adm.room.closeReason');
    const answer = ask.prompt(t('adm.room.closePrompt', { room, count: Number(r.members) || 0 }), fallback);
    if (answer === null) return;
    text = answer.trim() || fallback;
  }
  await act(() => client().adminRoom(room, action, text), {
    failed: (code) => t(code === 'NOT_FOUND' ? 'mod.noAccount' : 'mod.failed'),
    then: loadRooms,
  });
}

export function bindRooms() {
  $('rooms-filter').addEventListener('input', renderRooms);
}
