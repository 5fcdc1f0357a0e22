// Short messages in the window's toast region.
import { $, el } from './dom.js';

/**
 * @param {string} text
 * @param {'' | 'warn'} [level]
 * @param {number} [timeout]  ms; 0 keeps the toast until it is clicked
 * @returns {HTMLElement}
 */
export function toast(text, level = '', timeout = 6000) {
  const node = el('div.toast', { role: level === 'warn' ? 'alert' : 'status' }, text);
  if (level) node.classList.add(level);
  $('toasts').append(node);
  if (timeout > 0) setTimeout(() => node.remove(), timeout);
  else node.addEventListener('click', () => node.remove());
  return node;
}
