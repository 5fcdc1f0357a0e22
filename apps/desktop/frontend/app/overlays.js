// The composer field's height and the pop-ups that close together (menus, emoji picker, search).
import { $ } from '../../../../assets/js/ui/dom.js';

const FIELD_MAX_PX = 160;

/** Each pop-up of the pane and the button that opens it. */
const POPUPS = Object.freeze([
  { id: 'conv-menu', opener: 'conv-menu-btn' },
  { id: 'plus-menu', opener: 'plus' },
  { id: 'emoji-picker', opener: 'emoji-btn' },
]);

/** Fits the composer field's height to its content, up to 160 px; beyond that it scrolls inside. */
export function autoGrow() {
  const field = $('input');
  field.style.height = 'auto';
  field.style.height = Math.min(field.scrollHeight, FIELD_MAX_PX) + 'px';
}

/**
 * Shows one pop-up (the caller has closed the others) and moves the keyboard into it.
 * @param {string} id  "conv-menu", "plus-menu" or "emoji-picker"
 */
export function showPopup(id) {
  const popup = POPUPS.find((p) => p.id === id);
  if (!popup) return;
  $(id).hidden = false;
  $(popup.opener).setAttribute('aria-expanded', 'true');
  /** @type {HTMLElement | null} */ ($(id).querySelector('button'))?.focus();
}

/** Hides both menus and the emoji picker. Focus inside one of them goes back to the button that opened it. */
export function closeMenus() {
  const focused = document.activeElement;
  for (const { id, opener } of POPUPS) {
    const popup = $(id);
    const button = $(opener);
    const hadFocus = !popup.hidden && focused instanceof Node && popup.contains(focused);
    popup.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (hadFocus) button.focus();
  }
}

/** Hides every overlay: both menus, the emoji picker and the search. */
export function closeOverlays() {
  closeMenus();
  $('search-overlay').hidden = true;
}

/**
 * Arrow keys, Home and End move between the buttons of a pop-up; Tab leaves it closed.
 * @param {KeyboardEvent} event
 * @param {number} [columns]  buttons per row: Up and Down jump a row, Left and Right one button
 */
export function popupKeys(event, columns = 1) {
  const popup = /** @type {HTMLElement} */ (event.currentTarget);
  if (event.key === 'Tab') {
    closeMenus();
    return;
  }
  const buttons = /** @type {HTMLElement[]} */ ([...popup.querySelectorAll('button')]);
  const at = buttons.indexOf(/** @type {HTMLElement} */ (document.activeElement));
  const last = buttons.length - 1;
  /** @type {Record<string, number>} */
  const moves = columns > 1
    ? { ArrowRight: at + 1, ArrowLeft: at - 1, ArrowDown: at + columns, ArrowUp: at - columns, Home: 0, End: last }
    : { ArrowDown: at < last ? at + 1 : 0, ArrowUp: at > 0 ? at - 1 : last, Home: 0, End: last };
  if (!(event.key in moves) || at < 0) return;
  event.preventDefault();
  buttons[Math.max(0, Math.min(last, moves[event.key]))]?.focus();
}
