// Translation catalogue, time formatting and the fail-safe local settings store shared by every Wisp page.
//
// The page language is read once from the root element when this module is first evaluated; a page that
// chooses its language at run time sets `<html lang>` before importing it.

/** The languages Wisp speaks, English first: it is the reference and the fallback. */
export const LANGS = Object.freeze(['en', 'nl', 'fr', 'de']);

/**
 * @param {string|null|undefined} value the root element's lang attribute
 * @returns {string} one of LANGS; region variants and unknown languages give English
 */
function pickLang(value) {
  return LANGS.includes(value ?? '') ? /** @type {string} */ (value) : 'en';
}

/** The page language, fixed for the module's lifetime. */
export const lang = pickLang(globalThis.document?.documentElement?.getAttribute('lang'));

/** @type {Map<string, string>} */
let catalogue = new Map();
/** @type {Promise<void>|null} */
let loading = null;

/**
 * One catalogue file, or null when it cannot be had. Only a JSON object counts; its non-text members are
 * dropped so that `t` always answers text.
 * @param {string} code
 * @param {RequestInit} init
 * @returns {Promise<Map<string, string>|null>}
 */
async function fetchCatalogue(code, init) {
  try {
    const res = await fetch(`/i18n/${code}.json`, init);
    if (!res.ok) return null;
    const data = JSON.parse(await res.text());
    if (data === null || typeof data !== 'object' || Array.isArray(data)) return null;
    return new Map(Object.entries(data).filter(([, v]) => typeof v === 'string'));
  } catch {
    // Offline, blocked or unparseable: the caller falls back, and the page shows keys at worst.
    return null;
  }
}

async function load() {
  // "no-cache" revalidates every time, so an edited catalogue is seen on the next visit.
  let found = await fetchCatalogue(lang, { cache: 'no-cache' });
  if (lang !== 'en' && !found?.size) found = await fetchCatalogue('en', {});
  if (found) catalogue = found;
}

/**
 * Loads the catalogue of the page language (English when that file is missing, unreadable or empty).
 * Never fails; later calls share the first load.
 * @returns {Promise<void>}
 */
export function loadI18n() {
  loading ??= load();
  return loading;
}

/**
 * The translated text with its `{name}` placeholders filled from params. A placeholder without a parameter (or
 * with null or undefined) stays as written; substituted values are not scanned again. Without a text for the
 * key, the key itself.
 * @param {string} key
 * @param {Record<string, unknown>} [params]
 * @returns {string}
 */
export function t(key, params = {}) {
  const template = catalogue.get(key);
  if (template === undefined) return key;
  const values = params ?? {};
  return template.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) => {
    const value = Object.hasOwn(values, name) ? values[name] : undefined;
    return value === undefined || value === null ? whole : String(value);
  });
}

/** @param {string} key @returns {boolean} whether the loaded catalogue has a text for key */
export function has(key) {
  return catalogue.has(key);
}

const timeFormat = new Intl.DateTimeFormat(lang, { hour: '2-digit', minute: '2-digit' });
const fullFormat = new Intl.DateTimeFormat(lang, { dateStyle: 'medium', timeStyle: 'short' });

/**
 * @param {Intl.DateTimeFormat} format
 * @param {string} iso
 */
function formatWith(format, iso) {
  const date = new Date(iso);
  // A malformed time from a server must not throw inside a render.
  return Number.isNaN(date.getTime()) ? '' : format.format(date);
}

/** @param {string} iso an ISO 8601 date-time @returns {string} local hour and minute, '' when not a time */
export function formatTime(iso) {
  return formatWith(timeFormat, iso);
}

/** @param {string} iso an ISO 8601 date-time @returns {string} local date and time, '' when not a time */
export function formatFull(iso) {
  return formatWith(fullFormat, iso);
}

/**
 * Remembered settings in local storage, as JSON. Storage can be missing, blocked (reading `localStorage` itself
 * throws then) or full; every failure gives the fallback or is dropped, and the setting lasts for the visit.
 */
export const store = {
  /**
   * @param {string} key
   * @param {any} [fallback]
   * @returns {any}
   */
  get(key, fallback = null) {
    try {
      const raw = globalThis.localStorage.getItem(key);
      return raw === null ? fallback : JSON.parse(raw);
    } catch {
      return fallback;
    }
  },
  /** @param {string} key @param {any} value */
  set(key, value) {
    try {
      globalThis.localStorage.setItem(key, JSON.stringify(value));
    } catch {
      // Blocked or full storage: the value is simply not remembered.
    }
  },
  /** @param {string} key */
  remove(key) {
    try {
      globalThis.localStorage.removeItem(key);
    } catch {
      // Blocked storage holds nothing to remove.
    }
  },
};

/**
 * Makes every language link (`a[data-lang]`) under root remember the visitor's choice in "wisp.lang" when
 * followed. The navigation itself is left alone.
 * @param {ParentNode} [root]
 */
export function rememberLanguageLinks(root = globalThis.document) {
  for (const link of root.querySelectorAll('a[data-lang]')) {
    link.addEventListener('click', () => store.set('wisp.lang', link.getAttribute('data-lang')));
  }
}
