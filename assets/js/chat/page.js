// What every part of the chat page shares: where it runs, its language prefix, the tab's own store, the toasts,
// the words of a client's error, and links that leave the page.
import { has, t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { nativeAvailable } from '../irc/native-socket.js';
import { SITE_URL } from '../product.js';

/** Inside the apps the page talks IRC through the host's connections; fixed for the page's life. */
export const NATIVE = nativeAvailable();

/** "", "/nl", "/fr" or "/de": the start of every link the chat makes. */
export const langPrefix = () => document.body.dataset.langPrefix ?? '';

/** The tab's own store: like `store`, over session storage, which belongs to one tab. */
export const tabStore = {
  /** @param {string} key @param {any} [fallback] */
  get(key, fallback = null) {
    try {
      const item = sessionStorage.getItem(key);
      return item === null ? fallback : JSON.parse(item);
    } catch {
      return fallback;
    }
  },
  /** @param {string} key @param {unknown} value */
  set(key, value) {
    try {
      sessionStorage.setItem(key, JSON.stringify(value));
    } catch {
      // Storage off or full: the guest is simply not resumed after a reload.
    }
  },
  /** @param {string} key */
  remove(key) {
    try {
      sessionStorage.removeItem(key);
    } catch {
      // Nothing stored can be left behind where nothing can be stored.
    }
  },
};

/**
 * @typedef {object} ToastOptions
 * @property {'info' | 'success' | 'warning' | 'error'} [level]
 * @property {{ label: string, run: () => void }} [action]
 * @property {number} [timeout]  milliseconds; 0 keeps the toast until it is closed
 */

/**
 * A short message at the bottom of the page.
 * @param {string} text
 * @param {ToastOptions} [options]
 * @returns {HTMLElement}
 */
export function toast(text, { level = 'info', action, timeout = 6000 } = {}) {
  const node = el(`div.toast.${level}`, { role: level === 'error' ? 'alert' : 'status' });
  node.append(el('span.toast-text', {}, text));
  if (action) {
    node.append(el('button.quiet.small', { type: 'button', onclick: () => { node.remove(); action.run(); } }, action.label));
  }
  node.append(el('button.toast-close', { type: 'button', 'aria-label': t('chat.close'), onclick: () => node.remove() }, '×'));
  $('toasts').append(node);
  if (timeout > 0) setTimeout(() => node.remove(), timeout);
  return node;
}

/**
 * Writes a text only when it differs: an unchanged text written again would still cost the page a new layout,
 * and the shell is drawn on every frame in which anything changed.
 * @param {HTMLElement} node @param {string} text
 */
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

/**
 * The words of an error record of the client.
 * @param {{ key?: string, params?: Record<string, unknown>, text?: string } | null | undefined} err
 */
export function errorText(err) {
  if (!err) return '';
  if (err.key && has(err.key)) return t(err.key, err.params ?? {});
  return err.text || t('server.error');
}

/**
 * A page of the site for a new browsing context. Inside the apps the page's own origin is the private scheme,
 * which no browser can open: there it is the public site's address, which the host hands to the system browser.
 * @param {string} path  a path of the site, with the language prefix
 */
export function outsideAddress(path) {
  return NATIVE ? SITE_URL.replace(/\/+$/, '') + path : path;
}

/**
 * Opens a page of the site in a new browsing context without an opener.
 * @param {string} path
 */
export function openOutside(path) {
  const bridge = /** @type {any} */ (globalThis).wispHost;
  if (NATIVE && typeof bridge?.openUrl === 'function') bridge.openUrl(outsideAddress(path)).catch(() => {});
  else globalThis.open(path, '_blank', 'noopener');
}

/**
 * Points the page's own links that open a new browsing context at the public site inside the apps, where the
 * host's click handling sends them to the system browser.
 * @param {ParentNode} root
 */
export function pointLinksOutside(root) {
  if (!NATIVE) return;
  for (const a of root.querySelectorAll('a[target="_blank"]')) {
    const link = /** @type {HTMLAnchorElement} */ (a);
    const url = new URL(link.href, location.href);
    if (url.origin === location.origin) link.href = outsideAddress(url.pathname + url.hash);
  }
}
