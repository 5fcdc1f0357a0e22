// The interface's view of the translation module. The module fixes the page language when it is first evaluated,
// so start-up imports it only after choosing the language; until then `t` answers the key itself. The exported
// bindings are live: every importer sees the functions installed by `useCatalogue`.
import { clockFormatter } from '../../../../assets/js/ui/time.js';

/** @type {(key: string, params?: Record<string, unknown>) => string} */
export let t = (key) => key;

/** The clock: hours and minutes on the 24-hour cycle. Until the language is known, the platform's local time. */
export let formatTime = clockFormatter();

/** The document's language once start-up has chosen it. */
export let lang = 'en';

/**
 * @param {string} code  the chosen language
 * @param {{ t: typeof t }} i18n  the loaded translation module
 */
export function useCatalogue(code, i18n) {
  lang = code;
  t = i18n.t;
  formatTime = clockFormatter(code);
}
