// Short messages in the window's toast region.
import { $, el } from './dom.js';

/**
 * @typedef {{ label: string, run: () => void }} ToastAction  a button of the toast; pressing it also closes the toast
 */

/**
 * @param {string} text
 * @param {'' | 'warn'} [level]
 * @param {number} [timeout]  ms; 0 keeps the toast until it is clicked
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
        node.remove();
        action.run();
      },
    }, action.label));
    node.append(el('span.toast-text', {}, text), el('div.toast-actions', {}, ...buttons));
  }
  $('toasts').append(node);
  if (timeout > 0) setTimeout(() => node.remove(), timeout);
  else node.addEventListener('click', () => node.remove());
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
