// The scripted server's own IRC line reading and writing. Kept apart from the client's codec on purpose: a test
// double that shared the client's parser would agree with the client's mistakes.

const TAG_ESCAPES = { ':': ';', s: ' ', '\\': '\\', r: '\r', n: '\n' };

/** @param {string} value */
function unescapeTag(value) {
  return value.replace(/\\(.?)/g, (_, c) => (c in TAG_ESCAPES ? TAG_ESCAPES[c] : c));
}

/** @param {string} value */
function escapeTag(value) {
  return value.replace(/[\\; \r\n]/g, (c) => ({ '\\': '\\\\', ';': '\\:', ' ': '\\s', '\r': '\\r', '\n': '\\n' })[c]);
}

/**
 * @typedef {{ tags: Record<string, string>, source: string, command: string, params: string[] }} Line
 */

/**
 * @param {string} text one line without its terminator
 * @returns {Line | null}
 */
export function parse(text) {
  let rest = text;
  /** @type {Record<string, string>} */
  const tags = {};
  if (rest.startsWith('@')) {
    const end = rest.indexOf(' ');
    if (end < 0) return null;
    for (const item of rest.slice(1, end).split(';')) {
      if (!item) continue;
      const eq = item.indexOf('=');
      if (eq < 0) tags[item] = '';
      else tags[item.slice(0, eq)] = unescapeTag(item.slice(eq + 1));
    }
    rest = rest.slice(end + 1).replace(/^ +/, '');
  }
  let source = '';
  if (rest.startsWith(':')) {
    const end = rest.indexOf(' ');
    if (end < 0) return null;
    source = rest.slice(1, end);
    rest = rest.slice(end + 1).replace(/^ +/, '');
  }
  /** @type {string[]} */
  const params = [];
  while (rest.length) {
    if (rest.startsWith(':')) {
      params.push(rest.slice(1));
      break;
    }
    const end = rest.indexOf(' ');
    if (end < 0) {
      params.push(rest);
      break;
    }
    params.push(rest.slice(0, end));
    rest = rest.slice(end + 1).replace(/^ +/, '');
  }
  const command = (params.shift() ?? '').toUpperCase();
  if (!command) return null;
  return { tags, source, command, params };
}

/**
 * @param {{ tags?: Record<string, string | undefined>, source?: string, command: string, params?: (string | number)[] }} line
 */
export function build({ tags = {}, source = '', command, params = [] }) {
  const out = [];
  const tagText = Object.entries(tags)
    .filter(([, v]) => v !== undefined)
    .map(([k, v]) => (v === '' ? k : `${k}=${escapeTag(String(v))}`))
    .join(';');
  if (tagText) out.push('@' + tagText);
  if (source) out.push(':' + source);
  out.push(command);
  params.forEach((p, i) => {
    const s = String(p);
    if (/[\r\n\0]/.test(s)) throw new Error('line break in parameter');
    const last = i === params.length - 1;
    out.push(last && (s === '' || s.includes(' ') || s.startsWith(':')) ? ':' + s : s);
  });
  return out.join(' ');
}

/** ASCII case folding, the casemapping this server announces. @param {string} s */
export const fold = (s) => s.toLowerCase();

/** @param {string} s */
export const isChannel = (s) => s.startsWith('#') && s.length > 1;

/** @param {string} s */
export const validNick = (s) => /^[A-Za-z\[\]\\`_^{|}][A-Za-z0-9\[\]\\`_^{|}-]{0,29}$/.test(s);

/** @param {string} s */
export const validChannel = (s) => /^#[^\s,:\x07\0]{1,63}$/.test(s);
