// The composer field's height and the pop-ups that close together (menus, emoji picker, search).
import { $, el } from '../../../../assets/js/ui/dom.js';

const FIELD_MAX_PX = 160;

/**
 * Each pop-up and the button that opens it. The sidebar's network menu serves every network: its opener is the
 * button it was last opened from.
 */
const POPUPS = Object.freeze([
  { id: 'conv-menu', opener: 'conv-menu-btn' },
  { id: 'plus-menu', opener: 'plus' },
  { id: 'emoji-picker', opener: 'emoji-btn' },
  { id: 'net-menu', opener: '' },
]);

/** @type {Map<string, HTMLElement>} pop-up id → the button it was opened from, for those without a fixed one */
const openers = new Map();

/** @param {{ id: string, opener: string }} popup @returns {HTMLElement | null} */
function openerOf(popup) {
  return popup.opener ? $(popup.opener) : openers.get(popup.id) ?? null;
}

/** @typedef {{ label: string, action: () => void, style?: string }} MenuItem */

/**
 * Opens a menu with the given entries, or closes it when it is open (from the same button).
 * @param {HTMLElement} menu
 * @param {MenuItem[]} items
 * @param {HTMLElement} [opener]  the button it opens from, for a menu without a fixed one
 */
export function toggleMenu(menu, items, opener) {
  const wasOpen = !menu.hidden && (!opener || openers.get(menu.id) === opener);
  closeOverlays();
  if (wasOpen) return;
  menu.replaceChildren(...items.map(({ label, action, style }) => el('button', {
    type: 'button',
    role: 'menuitem',
    className: style,
    onclick: () => {
      // Hidden first, with the keyboard back on the button that opened it, so the action may move it on.
      closeMenus();
      action();
    },
  }, label)));
  showPopup(menu.id, opener);
}

/** Fits the composer field's height to its content, up to 160 px; beyond that it scrolls inside. */
export function autoGrow() {
  const field = $('input');
  field.style.height = 'auto';
  field.style.height = Math.min(field.scrollHeight, FIELD_MAX_PX) + 'px';
}

/**
 * Shows one pop-up (the caller has closed the others) and moves the keyboard into it.
 * @param {string} id  "conv-menu", "plus-menu", "emoji-picker" or "net-menu"
 * @param {HTMLElement} [opener]  the button it opens from, for a pop-up without a fixed one
 */
export function showPopup(id, opener) {
  const popup = POPUPS.find((p) => p.id === id);
  if (!popup) return;
  if (opener) openers.set(id, opener);
  $(id).hidden = false;
  openerOf(popup)?.setAttribute('aria-expanded', 'true');
  /** @type {HTMLElement | null} */ ($(id).querySelector('button'))?.focus();
}

/** Hides the menus and the emoji picker. Focus inside one of them goes back to the button that opened it. */
export function closeMenus() {
  const focused = document.activeElement;
  for (const entry of POPUPS) {
    const popup = $(entry.id);
    const button = openerOf(entry);
    const hadFocus = !popup.hidden && focused instanceof Node && popup.contains(focused);
    popup.hidden = true;
    button?.setAttribute('aria-expanded', 'false');
    if (hadFocus) button?.focus();
  }
}

/** Hides every overlay: the menus, the emoji picker and the search. */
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
