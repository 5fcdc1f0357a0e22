// What a page template needs to know: its language, the catalogue texts with the built-in configuration values
// in place, links within the site and the product's names.
import { Raw, esc, html, raw } from './html.mjs';

/** Per language: path prefix, own name (language switch), Open Graph locale. */
export const LANG_INFO = {
  en: { prefix: '', name: 'English', locale: 'en_GB' },
  nl: { prefix: '/nl', name: 'Nederlands', locale: 'nl_NL' },
  fr: { prefix: '/fr', name: 'Français', locale: 'fr_FR' },
  de: { prefix: '/de', name: 'Deutsch', locale: 'de_DE' },
};
export const LANG_CODES = /** @type {Array<keyof typeof LANG_INFO>} */ (Object.keys(LANG_INFO));

/**
 * The page set: every page exists under each language prefix. `meta` names the catalogue keys of its title and
 * description (`meta.<meta>.title`).
 */
export const PAGES = [
  { id: 'index', path: '/', meta: 'home', robots: 'index, follow' },
  { id: 'about', path: '/about/', meta: 'about', robots: 'index, follow' },
  { id: 'apps', path: '/apps/', meta: 'apps', robots: 'index, follow' },
  { id: 'privacy', path: '/privacy/', meta: 'privacy', robots: 'index, follow' },
  { id: 'rules', path: '/rules/', meta: 'rules', robots: 'index, follow' },
  { id: 'support', path: '/support/', meta: 'support', robots: 'index, follow' },
  { id: 'terms', path: '/terms/', meta: 'terms', robots: 'index, follow' },
  { id: 'chat', path: '/chat/', meta: 'chat', robots: 'index, follow' },
  { id: 'admin', path: '/admin/', meta: 'admin', robots: 'noindex, nofollow' },
  { id: 'offline', path: '/offline/', meta: 'offline', robots: 'noindex' },
  { id: '404', path: '/404.html', meta: 'notfound', robots: 'noindex' },
];
/** @typedef {typeof PAGES[number]} PageInfo */

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * @typedef {object} ContextInput
 * @property {string} lang
 * @property {Record<string, string>} catalogue the language's catalogue
 * @property {Record<string, string|number>} builtIn configuration values by page name
 * @property {Record<string, any>} product product.json
 * @property {PageInfo} page
 * @property {'on'|'off'} sw
 */

/** @param {ContextInput} input */
export function makeContext({ lang, catalogue, builtIn, product, page, sw }) {
  const prefix = LANG_INFO[lang].prefix;
  const siteUrl = String(product.siteUrl).replace(/\/+$/, '');

  /** @param {string} key */
  const text = (key) => {
    const value = catalogue[key];
    if (typeof value !== 'string') throw new Error(`${lang}: no text for ${key}`);
    return value;
  };
  /** @param {string} key @param {string} name */
  const valueOf = (key, name) => {
    if (name === 'lang_prefix') return prefix;
    if (!Object.hasOwn(builtIn, name)) throw new Error(`${lang}: ${key} holds {${name}}, which no page fills`);
    return String(builtIn[name]);
  };

  const ctx = {
    lang,
    prefix,
    page,
    sw,
    product,
    builtIn,
    /** @param {string} key plain text with the built-in values in place (titles, attributes) */
    t: (key) => text(key).replace(PLACEHOLDER, (_, name) => valueOf(key, name)),
    /**
     * A text that a script fills at run time: its run-time placeholders stay, page values are put in.
     * @param {string} key
     * @param {string[]} runtime the placeholder names the script fills
     */
    template: (key, runtime) =>
      text(key).replace(PLACEHOLDER, (whole, name) => (runtime.includes(name) ? whole : valueOf(key, name))),
    /**
     * Page text as markup: the text escaped, each configuration value as a bound element the configuration
     * script can replace, `{lang_prefix}` as the prefix. `parts` may give markup for a placeholder instead.
     * @param {string} key
     * @param {Record<string, Raw>} [parts]
     */
    tx: (key, parts = {}) => {
      const template = text(key);
      let out = '';
      let last = 0;
      for (const m of template.matchAll(PLACEHOLDER)) {
        out += esc(template.slice(last, m.index));
        const name = m[1];
        if (Object.hasOwn(parts, name)) out += parts[name].text;
        else if (name === 'lang_prefix') out += esc(prefix);
        else out += ctx.value(name, key).text;
        last = /** @type {number} */ (m.index) + m[0].length;
      }
      return raw(out + esc(template.slice(last)));
    },
    /**
     * A text that holds the catalogue's own links (checked by tools/check-i18n.mjs): the markup stays, the
     * placeholders are filled as in `tx`.
     * @param {string} key
     */
    markup: (key) =>
      raw(text(key).replace(PLACEHOLDER, (_, name) => (name === 'lang_prefix' ? esc(prefix) : ctx.value(name, key).text))),
    /** @param {string} name a configuration page name @param {string} [key] */
    value: (name, key = name) => html`<span data-cfg="${name}">${valueOf(key, name)}</span>`,
    /** Attributes of an element shown only when the value is not empty. @param {string} name */
    cfgIf: (name) => raw(` data-cfg-if="${esc(name)}"${String(builtIn[name] ?? '') === '' ? ' hidden' : ''}`),
    /** Attributes of an element shown only when the value is empty. @param {string} name */
    cfgUnless: (name) => raw(` data-cfg-unless="${esc(name)}"${String(builtIn[name] ?? '') !== '' ? ' hidden' : ''}`),
    /**
     * A site path in this language. Inside the program the root document is the chat window, not the English
     * home page, so there the English home page is the public site's.
     * @param {string} path starting with "/"
     */
    url: (path) => (sw === 'off' && prefix === '' && /^\/(#|$)/.test(path) ? siteUrl + path : prefix + path),
    /** An absolute address on the public site. @param {string} path starting with "/" */
    abs: (path) => siteUrl + path,
  };
  return ctx;
}
/** @typedef {ReturnType<typeof makeContext>} Context */
