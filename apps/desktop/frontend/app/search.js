// The search overlay (Ctrl+K): conversations across every network.
import { S, networkById } from './state.js';
import { $, el } from './dom.js';
import { t } from './text.js';
import { activate, conversationsOf } from './navigation.js';
import { closeOverlays } from './overlays.js';

const MAX_RESULTS = 40;

/** @type {{ title: string, sub: string, go: () => void }[]} */
let shown = [];
let selection = 0;

export function openSearch() {
  closeOverlays();
  $('search-overlay').hidden = false;
  const field = /** @type {HTMLInputElement} */ ($('search-input'));
  field.value = '';
  runSearch();
  field.focus();
}

export function runSearch() {
  const query = /** @type {HTMLInputElement} */ ($('search-input')).value.trim().toLowerCase();
  /** @type {typeof shown} */
  const results = [];
  for (const n of S.networks) {
    const c = S.clients.get(n.id);
    if (!c) continue;
    for (const b of conversationsOf(c)) {
      if (query && !b.name.toLowerCase().includes(query)) continue;
      results.push({ title: b.name, sub: networkById(n.id)?.name ?? '', go: () => activate(n.id, b.key) });
    }
  }
  shown = results.slice(0, MAX_RESULTS);
  selection = Math.max(0, Math.min(selection, shown.length - 1));
  const list = $('search-results');
  if (!shown.length) {
    list.replaceChildren(el('p.hint', {}, t('app.search.none')));
    return;
  }
  list.replaceChildren(...shown.map((r, i) => el('button.result', {
    type: 'button',
    className: i === selection ? 'selected' : null,
    onclick: r.go,
  }, el('span', {}, r.title), el('small', {}, r.sub))));
}

/** @param {KeyboardEvent} event */
export function searchKeys(event) {
  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    selection = Math.max(0, Math.min(selection + (event.key === 'ArrowDown' ? 1 : -1), shown.length - 1));
    runSearch();
  } else if (event.key === 'Enter') {
    shown[selection]?.go();
  }
}

export function searchInput() {
  selection = 0;
  runSearch();
}
