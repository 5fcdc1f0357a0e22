// Short messages in the window's toast region.
import { $, el } from './dom.js';

/**
 * @typedef {{ label: string, run: () => void }} ToastAction  a button of the toast; pressing it also closes the toast
 */

/** The accessible name of a lasting toast's close button, in the page's language. */
let closeLabel = 'Close';

/** @param {string} label */
export function setToastCloseLabel(label) {
  closeLabel = label;
}

/** Where the focus was before it entered the toasts, to go back to when the toast holding it goes away. */
/** @type {HTMLElement | null} */
let cameFrom = null;

/**
 * Removes a toast. When it held the focus, the focus moves to the next lasting toast's close button, else back to
 * where it was before it entered the toasts; the keyboard never lands at the top of the page.
 * @param {HTMLElement} node
 */
function dismiss(node) {
  const hadFocus = node.contains(document.activeElement);
  node.remove();
  if (!hadFocus) return;
  const next = /** @type {HTMLElement | null} */ ($('toasts').querySelector('.toast-close'));
  if (next) next.focus();
  else if (cameFrom?.isConnected) cameFrom.focus();
}

/**
 * @param {string} text
 * @param {'' | 'warn'} [level]
 * @param {number} [timeout]  ms; 0 keeps the toast until it is clicked or closed with its close button
 * @param {ToastAction[]} [actions]
 * @returns {HTMLElement}
 */
export function toast(text, level = '', timeout = 6000, actions = []) {
  const node = el('div.toast', { role: level === 'warn' ? 'alert' : 'status' });
  if (level) node.classList.add(level);
  if (!actions.length) {
    node.textContent = text;
  } else {
    const buttons = actions.map((action) => el('button.quiet.small', {
      type: 'button',
      onclick: (/** @type {Event} */ event) => {
        event.stopPropagation();
        dismiss(node);
        action.run();
      },
    }, action.label));
    node.append(el('span.toast-text', {}, text), el('div.toast-actions', {}, ...buttons));
  }
  if (timeout <= 0) {
    // A toast that stays needs a way away for the keyboard too: a click anywhere on it is only for the mouse.
    if (!actions.length) node.replaceChildren(el('span.toast-text', {}, text));
    node.classList.add('sticky');
    // Its cross is drawn by the style sheet: the toast's text stays the message alone.
    node.append(el('button.toast-close', { type: 'button', 'aria-label': closeLabel, title: closeLabel }));
  }
  node.addEventListener('focusin', (event) => {
    const from = /** @type {HTMLElement | null} */ (event.relatedTarget instanceof HTMLElement ? event.relatedTarget : null);
    if (from && !$('toasts').contains(from)) cameFrom = from;
  });
  $('toasts').append(node);
  if (timeout > 0) setTimeout(() => dismiss(node), timeout);
  else node.addEventListener('click', () => dismiss(node));
  return node;
}

/**
 * The words of a failure the host (or anything else) reported: the host's commands and facilities reject with an
 * `Error` whose message is their own short English text, which is shown as it stands inside a translated sentence.
 * @param {unknown} error
 * @returns {string}
 */
export function failureText(error) {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}
