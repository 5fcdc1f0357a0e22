// The content pages' script: the live site configuration, the offer of the visitor's own language, the server
// status and member counts, and the weekly hangout line. It runs on load and has no interface.
import { DAYS, liveConfig } from './config.js';
import { LANGS, lang, rememberLanguageLinks, store } from './i18n.js';
import { registerServiceWorker } from './pwa.js';

const STATS_EVERY_MS = 60_000;
const DEFAULT_THRESHOLD = 5;

/** The offer in the offered language (not from the catalogue: the visitor reads that language, not the page's). */
const OFFERS = {
  nl: ['Deze pagina is ook beschikbaar in het Nederlands.', 'Nee, bedankt'],
  fr: ['Cette page est aussi disponible en français.', 'Non merci'],
  de: ['Diese Seite gibt es auch auf Deutsch.', 'Nein, danke'],
  en: ['This page is also available in English.', 'No thanks'],
};

/** @returns {string|null} the language to offer, or null */
function preferredLanguage() {
  const chosen = store.get('wisp.lang');
  if (chosen === lang || store.get('wisp.langDismissed') === lang) return null;
  if (LANGS.includes(chosen)) return chosen;
  const list = navigator.languages?.length ? navigator.languages : navigator.language ? [navigator.language] : [];
  for (const tag of list) {
    const code = String(tag).slice(0, 2).toLowerCase();
    if (LANGS.includes(code)) return code;
  }
  return null;
}

/** A bar at the top of the page with a link to this page in the visitor's language. Pages never redirect. */
function offerLanguage() {
  const preferred = preferredLanguage();
  if (!preferred || preferred === lang) return;
  const target = /** @type {HTMLAnchorElement|null} */ (document.querySelector(`.lang-switch a[data-lang="${preferred}"]`));
  if (!target) return;
  const [offerText, dismissText] = OFFERS[/** @type {keyof typeof OFFERS} */ (preferred)];
  const bar = document.createElement('aside');
  bar.className = 'lang-offer';
  bar.lang = preferred;
  const link = document.createElement('a');
  link.href = target.getAttribute('href') ?? '/';
  link.hreflang = preferred;
  link.textContent = offerText;
  link.addEventListener('click', () => store.set('wisp.lang', preferred));
  const dismiss = document.createElement('button');
  dismiss.type = 'button';
  dismiss.textContent = dismissText;
  dismiss.addEventListener('click', () => {
    store.set('wisp.langDismissed', lang);
    bar.remove();
  });
  bar.append(link, dismiss);
  document.body.prepend(bar);
}

/**
 * The weekly hangout line, or hidden when no day is configured. The time is shown as configured, in its zone.
 * @param {Record<string, string|number>|null} cfg
 */
function fillHangout(cfg) {
  const line = document.getElementById('hangout');
  if (!line) return;
  const position = DAYS.indexOf(String(cfg?.hangout_day ?? ''));
  if (position < 0) {
    line.hidden = true;
    return;
  }
  // 1 January 2024 was a Monday; the date is formatted in UTC so no zone can shift it to another day.
  const day = new Intl.DateTimeFormat(lang, { weekday: 'long', timeZone: 'UTC' })
    .format(new Date(Date.UTC(2024, 0, 1 + position)));
  const zone = String(cfg?.hangout_timezone ?? 'Europe/Brussels');
  const room = String(cfg?.hangout_room ?? '#lobby');
  /** @type {Record<string, string>} */
  const values = {
    day,
    time: String(cfg?.hangout_time ?? '20:00'),
    zone: zone.slice(zone.lastIndexOf('/') + 1).replace(/_/g, ' '),
    room,
  };
  // Each placeholder once, in one pass, so a value holding braces or "$" stays as it is.
  const seen = new Set();
  const text = (line.dataset.template ?? '').replace(/\{(day|time|zone|room)\}/g, (whole, name) => {
    if (seen.has(name)) return whole;
    seen.add(name);
    return values[name];
  });
  const out = line.querySelector('.hangout-text');
  if (out) out.textContent = text;
  const link = line.querySelector('a');
  if (link) {
    const base = (link.getAttribute('href') ?? '').split('#')[0];
    link.setAttribute('href', base + '#' + encodeURIComponent(room.slice(1)));
  }
  line.hidden = false;
}

/**
 * Asks for the live statistics and shows them, or the server's state, or nothing. Numbers are never made up:
 * any doubt hides the box, and only the explicit 503 says that the server is unreachable.
 * @param {HTMLElement} box
 * @param {number} threshold
 */
async function loadStats(box, threshold) {
  const hide = () => {
    box.hidden = true;
    box.dataset.state = 'unknown';
  };
  const status = /** @type {HTMLElement} */ (box.querySelector('.stats-status'));
  const counts = /** @type {HTMLElement} */ (box.querySelector('.stats-counts'));
  let res;
  try {
    res = await fetch('/api/stats.json', { cache: 'no-store' });
  } catch {
    hide();
    return;
  }
  if (res.status === 503) {
    box.dataset.state = 'down';
    status.textContent = box.dataset.statusDown ?? '';
    counts.hidden = true;
    box.removeAttribute('title');
    box.hidden = false;
    return;
  }
  /** @type {any} */
  let data;
  try {
    if (!res.ok) throw new Error('HTTP ' + res.status);
    data = JSON.parse(await res.text());
  } catch {
    hide();
    return;
  }
  if (!Number.isInteger(data?.online) || !Number.isInteger(data?.accounts)) {
    hide();
    return;
  }
  const number = new Intl.NumberFormat(lang);
  const phrase = (/** @type {number} */ n, /** @type {string} */ kind) =>
    (box.dataset[`${kind}${n === 1 ? 'One' : 'Other'}`] ?? '').replace('{count}', number.format(n));
  /** @type {HTMLElement} */ (box.querySelector('.stats-online')).textContent = phrase(data.online, 'online');
  /** @type {HTMLElement} */ (box.querySelector('.stats-accounts')).textContent = phrase(data.accounts, 'accounts');
  box.title = typeof data.updatedAt === 'string' ? data.updatedAt : '';
  box.dataset.state = 'up';
  status.textContent = box.dataset.statusUp ?? '';
  // While the network is small, only the status is shown.
  counts.hidden = !(data.online >= threshold);
  box.hidden = false;
}

async function start() {
  const box = document.getElementById('live-stats');
  const configured = liveConfig().then(async (cfg) => {
    const value = cfg?.stats_min_online;
    const threshold = Number.isInteger(value) ? /** @type {number} */ (value) : DEFAULT_THRESHOLD;
    fillHangout(cfg);
    if (box) {
      await loadStats(box, threshold);
      setInterval(() => loadStats(box, threshold), STATS_EVERY_MS);
    }
  });
  rememberLanguageLinks();
  offerLanguage();
  await Promise.all([configured, registerServiceWorker()]);
  document.documentElement.dataset.ready = 'true';
}

start();
