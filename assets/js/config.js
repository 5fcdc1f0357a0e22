// The site configuration "/config.json": the operator's settings, edited on the web server without producing the
// pages again. Pages carry the values that held when they were produced; this module checks the current file and
// puts its valid values into the page in their place. The site builder uses the same checks for the built-in values.

/** The days of the weekly hangout, Monday first. */
export const DAYS = Object.freeze(['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday']);

/** @typedef {string|number} ConfigValue */
/** @typedef {(value: unknown) => ConfigValue|undefined} Check  the cleaned value, or undefined when invalid */

const HTTPS_URL = (/** @type {string} */ text) => {
  try {
    return new URL(text).protocol === 'https:';
  } catch {
    return false;
  }
};
const isText = (/** @type {unknown} */ v) => typeof v === 'string';

/** @param {number} max @returns {Check} */
const textUpTo = (max) => (v) => (isText(v) && v.trim().length <= max ? v.trim() : undefined);
/** @param {RegExp} shape matched against the trimmed text @returns {Check} */
const trimmedShape = (shape) => (v) => (isText(v) && shape.test(v.trim()) ? v.trim() : undefined);
/** @param {RegExp} shape matched against the text as stored @returns {Check} */
const exactShape = (shape) => (v) => (isText(v) && shape.test(v) ? v : undefined);
/** @returns {Check} empty, or an absolute https address */
const httpsOrEmpty = () => (v) => (isText(v) && (v.trim() === '' || HTTPS_URL(v.trim())) ? v.trim() : undefined);
/** @param {number} min @param {number} max @param {boolean} asText @returns {Check} */
const integer = (min, max, asText) => (v) =>
  Number.isInteger(v) && /** @type {number} */ (v) >= min && /** @type {number} */ (v) <= max
    ? (asText ? String(v) : /** @type {number} */ (v))
    : undefined;

/** @type {Check} */
const timeZone = (v) => {
  if (!isText(v) || v === '') return undefined;
  try {
    new Intl.DateTimeFormat('en', { timeZone: v });
    return v;
  } catch {
    return undefined;
  }
};

/** @type {Check} */
const hangoutDay = (v) => (isText(v) && (v === '' || DAYS.includes(v.toLowerCase())) ? v.toLowerCase() : undefined);

// Local part, "@", domain, ".", ending; none of them holding "@", white space, angle brackets or quotation marks.
const EMAIL = /^[^@\s<>"']+@[^@\s<>"']+\.[^@\s<>"']+$/;

/**
 * The members of the file in the order they are checked: member name, page name, check.
 * @type {ReadonlyArray<readonly [string, string, Check]>}
 */
export const MEMBERS = Object.freeze([
  ['operatorName', 'operator_name', textUpTo(120)],
  ['operatorUrl', 'operator_url', httpsOrEmpty()],
  ['operatorAddress', 'operator_address', textUpTo(200)],
  ['operatorNumber', 'operator_number', trimmedShape(/^[\p{L}\p{Nd} ./-]{0,40}$/u)],
  ['contactEmail', 'contact_email', (v) => (isText(v) && (v.trim() === '' || EMAIL.test(v.trim())) ? v.trim() : undefined)],
  ['donationUrl', 'donation_url', httpsOrEmpty()],
  ['ircHost', 'irc_host', trimmedShape(/^([A-Za-z0-9.-]{1,253})?$/)],
  ['ircTlsPort', 'irc_tls_port', integer(1, 65535, true)],
  ['historyDays', 'history_days', integer(0, 3650, true)],
  ['backupDays', 'backup_days', integer(0, 3650, true)],
  ['minAge', 'min_age', integer(13, 99, true)],
  ['statsMinOnline', 'stats_min_online', integer(0, 100000, false)],
  ['hangoutDay', 'hangout_day', hangoutDay],
  ['hangoutTime', 'hangout_time', exactShape(/^([01]\d|2[0-3]):[0-5]\d$/)],
  ['hangoutTimezone', 'hangout_timezone', timeZone],
  ['hangoutRoom', 'hangout_room', exactShape(/^#[^\s,:]{1,63}$/u)],
  ['appsVersion', 'apps_version', trimmedShape(/^(\d{1,4}\.\d{1,4}\.\d{1,4})?$/)],
]);

/**
 * The valid members of a parsed configuration, by page name. Absent members are skipped; each invalid one is
 * reported through `warn` with its member name and left out. Members the table does not know are ignored.
 * @param {Record<string, unknown>} raw
 * @param {(member: string) => void} [warn]
 * @returns {Record<string, ConfigValue>}
 */
export function checkConfig(raw, warn = () => {}) {
  /** @type {Record<string, ConfigValue>} */
  const out = {};
  for (const [member, name, check] of MEMBERS) {
    if (!Object.hasOwn(raw, member)) continue;
    const value = check(raw[member]);
    if (value === undefined) warn(member);
    else out[name] = value;
  }
  return out;
}

/**
 * Reads and checks "/config.json". Fails when the file cannot be had or is not a JSON object.
 * @returns {Promise<Record<string, ConfigValue>>}
 */
export async function loadConfig() {
  const res = await fetch('/config.json', { cache: 'no-cache' });
  if (!res.ok) throw new Error('config.json: HTTP ' + res.status);
  const raw = JSON.parse(await res.text());
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) throw new Error('config.json: not a JSON object');
  return checkConfig(raw, (member) => console.warn('config.json: ignoring invalid ' + member));
}

/**
 * Puts values into the page, always as text.
 * @param {Record<string, ConfigValue>} cfg values by page name
 * @param {ParentNode} [root]
 */
export function applyConfig(cfg, root = document) {
  for (const [name, value] of Object.entries(cfg)) {
    const text = String(value);
    for (const el of root.querySelectorAll(`[data-cfg="${name}"]`)) el.textContent = text;
    for (const el of root.querySelectorAll(`[data-cfg-if="${name}"]`)) /** @type {HTMLElement} */ (el).hidden = text === '';
    for (const el of root.querySelectorAll(`[data-cfg-unless="${name}"]`)) /** @type {HTMLElement} */ (el).hidden = text !== '';
    for (const el of root.querySelectorAll(`a[data-cfg-mailto="${name}"]`)) {
      el.textContent = text;
      if (text) el.setAttribute('href', 'mailto:' + text);
      else el.removeAttribute('href');
    }
    // An emptied address leaves the text, no longer a link, rather than a link to the old address.
    for (const el of root.querySelectorAll(`a[data-cfg-href="${name}"]`)) {
      if (text) el.setAttribute('href', text);
      else el.removeAttribute('href');
    }
  }
  document.documentElement.dataset.config = 'applied';
}

/**
 * Loads and applies the configuration. Never fails: without a usable file the page keeps its built-in values.
 * @returns {Promise<Record<string, ConfigValue>|null>}
 */
export async function liveConfig() {
  try {
    const cfg = await loadConfig();
    applyConfig(cfg);
    return cfg;
  } catch (err) {
    console.warn('config.json not loaded; showing built-in settings', err);
    document.documentElement.dataset.config = 'built-in';
    return null;
  }
}
