#!/usr/bin/env node
// Checks the translation catalogues i18n/<lang>.json against the key list in tools/i18n-keys.json.
//
//   node tools/check-i18n.mjs                  all four catalogues must exist and pass
//   node tools/check-i18n.mjs --allow-missing  catalogues not written yet are reported, not failed
//   node tools/check-i18n.mjs nl fr            only these languages (English is always read as the reference)
//
// Hard violations (exit status 1): a file that is not a flat JSON object of texts, duplicate, missing or unknown
// keys, empty texts, placeholder sets that differ from English, placeholder names nobody fills, markup outside the
// two welcome-form texts or links of another form, line breaks outside the recovery-kit file text.
// Warnings (printed, exit status unchanged): texts that look untranslated; a person decides.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import * as path from 'node:path';

export const LANGS = ['en', 'nl', 'fr', 'de'];

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * @typedef {{keys: string[], placeholders: Set<string>, markupKeys: Set<string>, linkTargets: string[],
 *   multilineKeys: Set<string>, sameWords: string[]}} KeyRules
 * @typedef {{errors: string[], warnings: string[]}} Findings
 */

/** @param {any} raw the parsed key-list file @returns {KeyRules} */
export function keyRulesFrom(raw) {
  return {
    keys: Object.values(raw.families).flat(),
    placeholders: new Set([...raw.placeholders.runtime, ...raw.placeholders.page]),
    markupKeys: new Set(raw.markupKeys),
    linkTargets: raw.linkTargets,
    multilineKeys: new Set(raw.multilineKeys),
    sameWords: raw.sameInEveryLanguage,
  };
}

/** @param {string} [file] @returns {KeyRules} */
export function loadKeyRules(file = path.join(ROOT, 'tools', 'i18n-keys.json')) {
  return keyRulesFrom(JSON.parse(readFileSync(file, 'utf8')));
}

/** Problems of the key list itself: duplicates and names that break the key grammar. */
export function checkKeyList(keys) {
  const errors = [];
  const seen = new Set();
  for (const key of keys) {
    if (seen.has(key)) errors.push(`key list: "${key}" is listed twice`);
    seen.add(key);
    if (!/^[a-z][a-zA-Z0-9]*(\.[a-zA-Z0-9_]+){1,3}$/.test(key)) errors.push(`key list: "${key}" is not a key name`);
  }
  return errors;
}

/**
 * Member names of the top-level object that occur more than once. JSON.parse keeps only the last one, so a
 * pasted duplicate would silently replace a text.
 * @param {string} text
 */
export function duplicateMembers(text) {
  const names = new Map();
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '{' || c === '[') depth++;
    else if (c === '}' || c === ']') depth--;
    else if (c === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      const literal = text.slice(i, j + 1);
      let k = j + 1;
      while (/\s/.test(text[k] ?? '')) k++;
      if (depth === 1 && text[k] === ':') {
        let name;
        try { name = JSON.parse(literal); } catch { name = literal; }
        names.set(name, (names.get(name) ?? 0) + 1);
      }
      i = j;
    }
  }
  return [...names].filter(([, n]) => n > 1).map(([name]) => name);
}

/** @param {string} text */
export function placeholdersOf(text) {
  return new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]));
}

const sameSet = (a, b) => a.size === b.size && [...a].every((x) => b.has(x));
const listed = (set) => (set.size ? [...set].sort().map((n) => `{${n}}`).join(' ') : 'none');

/**
 * Link elements of the one allowed form: a page of the site in the page language, opened in a new browsing
 * context. Anything else that looks like markup is refused by the caller.
 * @param {string} text @param {string[]} targets
 */
export function splitLinks(text, targets) {
  const form = new RegExp(
    `<a href="\\{lang_prefix\\}/(${targets.join('|')})/" target="_blank" rel="noopener">([^<>]+)</a>`, 'g');
  const found = [...text.matchAll(form)].map((m) => m[1]);
  return { targets: found, rest: text.replace(form, '') };
}

const MARKUP = /[<>]|&(#\d+|#x[0-9a-f]+|[a-z]+);/i;

/**
 * Checks one catalogue.
 * @param {string} lang
 * @param {string} text the file's content
 * @param {KeyRules} rules
 * @param {Record<string, string>|null} english the English catalogue as reference (null when checking English)
 * @returns {Findings & {data: Record<string, string>|null}}
 */
export function checkCatalogue(lang, text, rules, english) {
  const errors = [];
  const warnings = [];
  const where = `${lang}.json`;
  let data;
  try {
    data = JSON.parse(text);
  } catch (err) {
    return { errors: [`${where}: not valid JSON (${err.message})`], warnings, data: null };
  }
  if (data === null || typeof data !== 'object' || Array.isArray(data)) {
    return { errors: [`${where}: must be one JSON object of key: text`], warnings, data: null };
  }
  for (const name of duplicateMembers(text)) errors.push(`${where}: "${name}" appears more than once`);

  const wanted = new Set(rules.keys);
  for (const key of rules.keys) if (!Object.hasOwn(data, key)) errors.push(`${where}: missing key "${key}"`);
  for (const key of Object.keys(data)) if (!wanted.has(key)) errors.push(`${where}: unknown key "${key}"`);

  for (const [key, value] of Object.entries(data)) {
    if (typeof value !== 'string') {
      errors.push(`${where}: "${key}" must be a text, not ${Array.isArray(value) ? 'a list' : typeof value}`);
      continue;
    }
    if (!value.trim()) { errors.push(`${where}: "${key}" is empty`); continue; }

    const names = placeholdersOf(value);
    for (const name of names) {
      if (!rules.placeholders.has(name)) errors.push(`${where}: "${key}" uses the unknown placeholder {${name}}`);
    }
    const ref = english && typeof english[key] === 'string' ? english[key] : null;
    if (ref !== null) {
      const refNames = placeholdersOf(ref);
      if (!sameSet(names, refNames)) {
        errors.push(`${where}: "${key}" has placeholders ${listed(names)}, English has ${listed(refNames)}`);
      }
    }

    const { targets, rest } = splitLinks(value, rules.linkTargets);
    if (rules.markupKeys.has(key)) {
      if (MARKUP.test(rest)) errors.push(`${where}: "${key}" holds markup other than the allowed links`);
      if (ref !== null) {
        const refTargets = splitLinks(ref, rules.linkTargets).targets;
        if (targets.join() !== refTargets.join()) {
          errors.push(`${where}: "${key}" links to ${targets.join(', ') || 'nothing'}, ` +
            `English to ${refTargets.join(', ') || 'nothing'}`);
        }
      }
    } else if (MARKUP.test(value)) {
      errors.push(`${where}: "${key}" holds markup; only ${[...rules.markupKeys].join(' and ')} may`);
    }

    if (/[\r\n]/.test(value)) {
      if (!rules.multilineKeys.has(key)) errors.push(`${where}: "${key}" holds a line break`);
      else if (value.includes('\r')) errors.push(`${where}: "${key}" must break lines with \\n only`);
      else if (ref !== null && value.split('\n').length !== ref.split('\n').length) {
        errors.push(`${where}: "${key}" has ${value.split('\n').length - 1} line breaks, ` +
          `English has ${ref.split('\n').length - 1}`);
      }
    }
    // Other control characters are invisible in review and break the recovery file and the pages.
    if (/[\u0000-\u0009\u000b\u000c\u000e-\u001f\u007f]/.test(value)) {
      errors.push(`${where}: "${key}" holds a control character`);
    }

    if (ref !== null && lang !== 'en') {
      const why = untranslatedReason(value, ref, rules.sameWords);
      if (why) warnings.push(`${where}: "${key}" may be untranslated (${why}): ${JSON.stringify(value)}`);
    }
  }
  return { errors, warnings, data };
}

// Short English words that are not words of Dutch, French or German, so finding them in a translation is a
// sign of English left behind ("of", "will", "was", "on" and the like are words there and are left out).
const ENGLISH_MARKERS = ['the', 'and', 'you', 'your', 'with', 'this', 'that', 'are', 'please', 'from', 'have',
  'they', 'there', 'what', 'which', 'when', "can't", "don't", "isn't", "won't", "you're", "it's", "couldn't",
  "doesn't", "didn't", "wasn't", 'here', 'been', 'about', 'their', 'would', 'should', 'could', 'only', 'into',
  'than', 'yet', 'right', 'now', 'again', 'something', 'anyone', 'nobody', 'everyone', 'sign', 'signed',
  'room', 'rooms', 'password', 'who', 'how', 'why'];
const MARKER_RE = new RegExp(`(?<![\\p{L}'’])(${ENGLISH_MARKERS.join('|')})(?![\\p{L}'’])`, 'giu');

/**
 * Why a translated text looks like English, or '' when it does not. A text equal to the English one is suspect
 * unless nothing but placeholders, names, codes, numbers and punctuation is left once the words that are the same
 * in every language are removed.
 * @param {string} value @param {string} english @param {string[]} sameWords
 */
export function untranslatedReason(value, english, sameWords) {
  const stripped = value.replace(PLACEHOLDER, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\b[a-z]+:\/\/\S+/gi, ' ')
    .replace(/\b[\w-]+(\.[\w-]+)+\b/g, ' '); // host names and file names
  if (value === english) {
    let words = stripped;
    for (const w of sameWords) words = words.split(w).join(' ');
    // Words of two letters or fewer, or written entirely in capitals, are codes and units (TLS, 1h, #lobby).
    const left = words.match(/(?<![#\p{L}])\p{L}[\p{L}'’-]*/gu)?.filter((w) => w.length > 2 && w !== w.toUpperCase());
    return left?.length ? 'same as English' : '';
  }
  const markers = new Set([...stripped.matchAll(MARKER_RE)].map((m) => m[1].toLowerCase()));
  return markers.size >= 2 ? `English words: ${[...markers].join(', ')}` : '';
}

/**
 * Checks the catalogues of the given languages in a folder.
 * @param {{dir?: string, langs?: string[], allowMissing?: boolean, rules?: KeyRules,
 *   read?: (file: string) => string|null}} [options]
 * @returns {Findings & {missing: string[]}}
 */
export function checkAll(options = {}) {
  const dir = options.dir ?? path.join(ROOT, 'i18n');
  const langs = options.langs ?? LANGS;
  const rules = options.rules ?? loadKeyRules();
  const read = options.read ?? ((file) => {
    try { return readFileSync(file, 'utf8'); } catch (err) { if (err.code === 'ENOENT') return null; throw err; }
  });
  const errors = checkKeyList(rules.keys);
  const warnings = [];
  const missing = [];

  const enText = read(path.join(dir, 'en.json'));
  let english = null;
  if (enText === null) {
    errors.push('en.json: missing (it is the reference for every other language)');
  } else {
    const en = checkCatalogue('en', enText, rules, null);
    errors.push(...en.errors);
    english = en.data;
  }
  for (const lang of langs) {
    if (lang === 'en') continue;
    const text = read(path.join(dir, `${lang}.json`));
    if (text === null) {
      missing.push(lang);
      if (!options.allowMissing) errors.push(`${lang}.json: missing`);
      continue;
    }
    const found = checkCatalogue(lang, text, rules, english);
    errors.push(...found.errors);
    warnings.push(...found.warnings);
  }
  return { errors, warnings, missing };
}

function main(argv) {
  const allowMissing = argv.includes('--allow-missing');
  const langs = argv.filter((a) => !a.startsWith('--'));
  const unknown = langs.filter((l) => !LANGS.includes(l));
  if (unknown.length) {
    console.error(`unknown language: ${unknown.join(', ')} (use ${LANGS.join(', ')})`);
    return 2;
  }
  const { errors, warnings, missing } = checkAll({ langs: langs.length ? langs : LANGS, allowMissing });
  for (const w of warnings) console.warn(`warning: ${w}`);
  for (const e of errors) console.error(`error: ${e}`);
  if (allowMissing && missing.length) console.log(`not written yet: ${missing.map((l) => `${l}.json`).join(', ')}`);
  console.log(`${errors.length} error(s), ${warnings.length} warning(s) to review`);
  return errors.length ? 1 : 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
