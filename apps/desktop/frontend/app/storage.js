// Local storage that never fails loudly: reads that cannot be had give the fallback, writes and removals that
// fail are dropped, so the interface keeps working from memory until it is closed.
//
// The shared `store` of i18n.js does the same, but that module fixes the page language when it is first
// evaluated, so the interface must not import it before start-up has chosen the language.

/**
 * @param {string} key
 * @param {any} fallback
 * @returns {any} the stored JSON value, or fallback when absent, unreadable or unparsable
 */
export function readJson(key, fallback) {
  try {
    const raw = globalThis.localStorage.getItem(key);
    return raw === null ? fallback : JSON.parse(raw);
  } catch {
    // Blocked storage or an unreadable value: the default stands, as for a first start.
    return fallback;
  }
}

/** @param {string} key @param {any} value */
export function writeJson(key, value) {
  writeText(key, JSON.stringify(value));
}

/**
 * @param {string} key
 * @returns {string | null} the stored text as it stands; null when absent or unreadable
 */
export function readText(key) {
  try {
    return globalThis.localStorage.getItem(key);
  } catch {
    // Blocked storage holds nothing: the default stands.
    return null;
  }
}

/** @param {string} key @param {string} text */
export function writeText(key, text) {
  try {
    globalThis.localStorage.setItem(key, text);
  } catch {
    // Storage blocked or full: the value lives in memory for this run only.
  }
}

/** @param {string} key */
export function removeKey(key) {
  try {
    globalThis.localStorage.removeItem(key);
  } catch {
    // Blocked storage holds nothing to remove.
  }
}
