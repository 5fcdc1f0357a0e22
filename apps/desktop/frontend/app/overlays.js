// The composer field's height and the pop-ups that close together (menus, emoji picker, search).
import { $ } from './dom.js';

const FIELD_MAX_PX = 160;

/** Fits the composer field's height to its content, up to 160 px; beyond that it scrolls inside. */
export function autoGrow() {
  const field = $('input');
  field.style.height = 'auto';
  field.style.height = Math.min(field.scrollHeight, FIELD_MAX_PX) + 'px';
}

/** Hides both menus and the emoji picker. */
export function closeMenus() {
  for (const id of ['conv-menu', 'plus-menu', 'emoji-picker']) $(id).hidden = true;
}

/** Hides every overlay: both menus, the emoji picker and the search. */
export function closeOverlays() {
  closeMenus();
  $('search-overlay').hidden = true;
}
