// Produces the site's generated documents from the templates, the catalogues, product.json and the built-in site
// configuration (site/config.json): every page in four languages, the manifests, "/config.json" and, on the web
// site only, the service worker.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { checkConfig } from '../assets/js/config.js';
import { ICONS, MASKABLE } from './images.mjs';
import { LANG_CODES, LANG_INFO, PAGES, makeContext } from './templates/context.mjs';
import { home } from './templates/home.mjs';
import { about, apps, privacy, rules, support, terms } from './templates/info.mjs';
import { admin, chat, notFound, offline } from './templates/shells.mjs';
import { serviceWorker } from './templates/sw.mjs';

/** @type {Record<string, (ctx: import('./templates/context.mjs').Context) => string>} */
const TEMPLATES = { index: home, about, apps, privacy, rules, support, terms, chat, admin, offline, 404: notFound };

const THEME = '#101a18';

/** The document path of a page (no leading slash). @param {string} prefix @param {string} path */
export function documentPath(prefix, path) {
  const full = (prefix + path).slice(1);
  return full.endsWith('/') || full === '' ? full + 'index.html' : full;
}

/**
 * The built-in configuration values by page name. A value that fails its check stops the build.
 * @param {string} root
 */
export function builtInConfig(root) {
  const raw = JSON.parse(readFileSync(join(root, 'site/config.json'), 'utf8'));
  /** @type {string[]} */
  const invalid = [];
  const values = checkConfig(raw, (m) => invalid.push(m));
  if (invalid.length) throw new Error('site/config.json: invalid ' + invalid.join(', '));
  return { raw, values };
}

/**
 * @param {Record<string, any>} product
 * @param {string} lang
 * @param {Record<string, string>} catalogue
 */
function manifest(product, lang, catalogue) {
  const icon = (/** @type {string} */ file, /** @type {number} */ size, /** @type {string} */ purpose) => ({
    src: `/assets/img/${file}`, sizes: `${size}x${size}`, type: 'image/png', purpose,
  });
  return JSON.stringify({
    name: product.productName,
    short_name: product.productName,
    description: catalogue['meta.chat.description'],
    lang,
    id: '/chat/',
    start_url: LANG_INFO[lang].prefix + '/chat/',
    scope: '/',
    display: 'standalone',
    background_color: THEME,
    theme_color: THEME,
    icons: [
      icon('icon-192.png', ICONS['icon-192.png'], 'any'),
      icon('icon-512.png', ICONS['icon-512.png'], 'any'),
      icon(MASKABLE.file, MASKABLE.size, 'maskable'),
    ],
  }, null, 2) + '\n';
}

/**
 * The generated documents: document path (no leading slash) → content.
 * @param {string} root repository root
 * @param {{ sw: 'on'|'off' }} options `sw` "on" for the web site, "off" for the program's document set
 * @returns {Map<string, string>}
 */
export function renderSite(root, { sw }) {
  const product = JSON.parse(readFileSync(join(root, 'product.json'), 'utf8'));
  const { raw, values } = builtInConfig(root);
  /** @type {Map<string, string>} */
  const out = new Map();
  for (const lang of LANG_CODES) {
    const catalogue = JSON.parse(readFileSync(join(root, `i18n/${lang}.json`), 'utf8'));
    for (const page of PAGES) {
      const ctx = makeContext({ lang, catalogue, builtIn: values, product, page, sw });
      out.set(documentPath(LANG_INFO[lang].prefix, page.path), TEMPLATES[page.id](ctx));
    }
    out.set(documentPath(LANG_INFO[lang].prefix, '/manifest.webmanifest'), manifest(product, lang, catalogue));
  }
  out.set('config.json', JSON.stringify(raw, null, 2) + '\n');
  if (sw === 'on') {
    const offlinePages = LANG_CODES.map((l) => LANG_INFO[l].prefix + '/offline/');
    const assets = ['/assets/css/site.css', '/assets/js/site.js', '/assets/js/config.js', '/assets/js/i18n.js',
      '/assets/js/pwa.js', '/assets/img/wisp-wordmark.webp', '/assets/img/sleepy-cat-600.webp',
      '/assets/img/sleepy-cat-960.webp', '/assets/img/favicon-64.png'];
    const hash = createHash('sha256');
    for (const p of offlinePages) hash.update(out.get(documentPath('', p)) ?? '');
    for (const a of assets) hash.update(readFileSync(join(root, a.slice(1))));
    const prefixes = LANG_CODES.filter((l) => l !== 'en').map((l) => LANG_INFO[l].prefix);
    out.set('sw.js', serviceWorker([...offlinePages, ...assets], hash.digest('hex').slice(0, 12), prefixes));
  }
  return out;
}
