import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

const MODULE = new URL('../../../assets/js/i18n.js', import.meta.url).href;
let instance = 0;

/**
 * A fresh copy of the module, evaluated under a root element whose lang attribute is `rootLang` and with a fetch
 * that answers from `files` (path -> body text, or a number for an error status, or an Error to throw).
 */
async function loadModule(rootLang, files = {}) {
  const requests = [];
  globalThis.document = /** @type {any} */ ({
    documentElement: { getAttribute: (name) => (name === 'lang' ? rootLang : null) },
  });
  globalThis.fetch = async (url, init) => {
    requests.push({ url: String(url), cache: init?.cache });
    const answer = files[String(url)];
    if (answer instanceof Error) throw answer;
    if (answer === undefined) return new Response('not found', { status: 404 });
    if (typeof answer === 'number') return new Response('', { status: answer });
    return new Response(answer, { status: 200 });
  };
  const mod = await import(`${MODULE}?copy=${++instance}`);
  return { mod, requests };
}

/** A local storage that behaves like the browser's, with switches for the failures that matter. */
class MemoryStorage {
  constructor() { this.items = new Map(); this.full = false; }
  getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  setItem(key, value) {
    if (this.full) throw new DOMException('quota', 'QuotaExceededError');
    this.items.set(key, String(value));
  }
  removeItem(key) { this.items.delete(key); }
}

const saved = {};
beforeEach(() => {
  for (const name of ['document', 'fetch', 'localStorage']) {
    saved[name] = Object.getOwnPropertyDescriptor(globalThis, name);
  }
});
afterEach(() => {
  for (const [name, desc] of Object.entries(saved)) {
    if (desc) Object.defineProperty(globalThis, name, desc);
    else delete globalThis[name];
  }
});

const nl = JSON.stringify({ 'chat.unread': '{count} ongelezen' });
const en = JSON.stringify({
  'chat.unread': '{count} unread',
  'event.join': '{nick} joined',
  'event.kickReason': '{nick} was removed by {by} ({text})',
  'links.entry': 'Expires {time} · used {uses} of {max}',
});

describe('page language', () => {
  const cases = [
    ['nl', 'nl'], ['fr', 'fr'], ['de', 'de'], ['en', 'en'],
    ['en-GB', 'en'], ['nl-BE', 'en'], ['NL', 'en'], ['es', 'en'], ['', 'en'], [null, 'en'],
  ];
  for (const [rootLang, expected] of cases) {
    test(`root lang ${JSON.stringify(rootLang)} gives ${expected} and loads /i18n/${expected}.json`, async () => {
      const { mod, requests } = await loadModule(rootLang, { [`/i18n/${expected}.json`]: en });
      assert.equal(mod.lang, expected);
      await mod.loadI18n();
      assert.equal(requests[0].url, `/i18n/${expected}.json`);
    });
  }

  test('the language is fixed when the module loads', async () => {
    const { mod } = await loadModule('fr');
    globalThis.document.documentElement.getAttribute = () => 'de';
    assert.equal(mod.lang, 'fr');
    assert.deepEqual(mod.LANGS, ['en', 'nl', 'fr', 'de']);
  });

  test('without a document (a worker or a test) the language is English', async () => {
    const { mod } = await loadModule('nl');
    delete globalThis.document;
    const bare = await import(`${MODULE}?copy=${++instance}`);
    assert.equal(bare.lang, 'en');
    assert.equal(mod.lang, 'nl');
  });
});

describe('loading the catalogue', () => {
  test('the page language is requested with cache mode "no-cache", once', async () => {
    const { mod, requests } = await loadModule('nl', { '/i18n/nl.json': nl });
    await Promise.all([mod.loadI18n(), mod.loadI18n()]);
    await mod.loadI18n();
    assert.deepEqual(requests, [{ url: '/i18n/nl.json', cache: 'no-cache' }]);
    assert.equal(mod.t('chat.unread', { count: 5 }), '5 ongelezen');
  });

  const unusable = [
    ['missing (404)', 404],
    ['a server error', 500],
    ['a network error', new TypeError('Failed to fetch')],
    ['not JSON', '{"chat.unread": '],
    ['an empty body', ''],
    ['an empty object', '{}'],
    ['a list instead of an object', '["a"]'],
    ['JSON null', 'null'],
  ];
  for (const [what, answer] of unusable) {
    test(`a French file that is ${what} falls back to English`, async () => {
      const { mod, requests } = await loadModule('fr', { '/i18n/fr.json': answer, '/i18n/en.json': en });
      await mod.loadI18n();
      assert.deepEqual(requests.map((r) => r.url), ['/i18n/fr.json', '/i18n/en.json']);
      assert.notEqual(requests[1].cache, 'no-cache');
      assert.equal(mod.t('chat.unread', { count: 2 }), '2 unread');
    });
  }

  test('no per-key fallback: a key missing from a loaded French file shows as the key', async () => {
    const { mod, requests } = await loadModule('fr', {
      '/i18n/fr.json': JSON.stringify({ 'chat.unread': '{count} non lus' }),
      '/i18n/en.json': en,
    });
    await mod.loadI18n();
    assert.equal(requests.length, 1);
    assert.equal(mod.t('event.join', { nick: 'ana' }), 'event.join');
    assert.equal(mod.has('event.join'), false);
  });

  test('with both files missing every text shows as its key, and nothing is raised', async () => {
    const { mod } = await loadModule('fr');
    await mod.loadI18n();
    assert.equal(mod.t('chat.welcome.heading'), 'chat.welcome.heading');
  });

  test('English itself is not requested twice when it is missing', async () => {
    const { mod, requests } = await loadModule('en', { '/i18n/en.json': 503 });
    await mod.loadI18n();
    assert.equal(requests.length, 1);
    assert.equal(mod.t('chat.unread'), 'chat.unread');
  });

  test('before loading has finished, t answers the key', async () => {
    const { mod } = await loadModule('en', { '/i18n/en.json': en });
    const pending = mod.loadI18n();
    assert.equal(mod.t('chat.unread', { count: 1 }), 'chat.unread');
    await pending;
    assert.equal(mod.t('chat.unread', { count: 1 }), '1 unread');
  });

  test('members that are not texts are left out', async () => {
    const { mod } = await loadModule('en', {
      '/i18n/en.json': JSON.stringify({ 'a.text': 'ok', 'a.number': 5, 'a.list': ['x'], 'a.none': null }),
    });
    await mod.loadI18n();
    assert.equal(mod.t('a.text'), 'ok');
    for (const key of ['a.number', 'a.list', 'a.none']) {
      assert.equal(mod.t(key), key);
      assert.equal(mod.has(key), false);
    }
  });
});

describe('t and has', async () => {
  const { mod } = await loadModule('en', { '/i18n/en.json': en });
  await mod.loadI18n();
  const { t, has } = mod;

  const cases = [
    ['a number is written as plain digits', 'chat.unread', { count: 5 }, '5 unread'],
    ['large numbers get no grouping', 'chat.unread', { count: 1234567 }, '1234567 unread'],
    ['no parameters leave the placeholder', 'chat.unread', undefined, '{count} unread'],
    ['null parameters leave the placeholder', 'chat.unread', null, '{count} unread'],
    ['an unsupplied placeholder stays visible', 'event.kickReason', { nick: 'a', by: 'b' }, 'a was removed by b ({text})'],
    ['null or undefined values count as unsupplied', 'event.kickReason', { nick: 'a', by: null, text: undefined },
      'a was removed by {by} ({text})'],
    ['an empty value is substituted', 'event.kickReason', { nick: 'a', by: '', text: 'x' }, 'a was removed by  (x)'],
    ['a value holding a placeholder is not substituted again', 'event.join', { nick: '{nick}' }, '{nick} joined'],
    ['values are not rescanned for other names', 'event.kickReason', { nick: '{by}', by: '{text}', text: 'z' },
      '{by} was removed by {text} (z)'],
    ['several placeholders in one text', 'links.entry', { time: 'today', uses: 0, max: 10 }, 'Expires today · used 0 of 10'],
    ['a key without a text is shown as the key', 'no.such.key', { count: 5 }, 'no.such.key'],
    ['inherited object properties are not parameters', 'event.join', {}, '{nick} joined'],
  ];
  for (const [what, key, params, expected] of cases) {
    test(what, () => assert.equal(t(key, params), expected));
  }

  test('a parameter named like an object property is an ordinary parameter', () => {
    assert.equal(t('event.join', { nick: 'constructor' }), 'constructor joined');
    assert.equal(has('constructor'), false);
    assert.equal(t('constructor'), 'constructor');
    assert.equal(t('__proto__'), '__proto__');
  });

  test('has answers whether the catalogue holds the key', () => {
    assert.equal(has('chat.unread'), true);
    assert.equal(has('no.such.key'), false);
  });
});

describe('time formatting', () => {
  test('formatTime gives two-digit hour and minute in the page language, formatFull date and time', async () => {
    const { mod } = await loadModule('de');
    const iso = '2024-03-05T07:04:00.000Z';
    const date = new Date(iso);
    assert.equal(mod.formatTime(iso),
      new Intl.DateTimeFormat('de', { hour: '2-digit', minute: '2-digit' }).format(date));
    assert.match(mod.formatTime(iso), /^\d\d:\d\d$/);
    assert.equal(mod.formatFull(iso),
      new Intl.DateTimeFormat('de', { dateStyle: 'medium', timeStyle: 'short' }).format(date));
  });

  test('a text that is not a time gives an empty text instead of an exception', async () => {
    const { mod } = await loadModule('en');
    for (const bad of ['', 'yesterday', '2024-13-45T99:00:00Z']) {
      assert.equal(mod.formatTime(bad), '');
      assert.equal(mod.formatFull(bad), '');
    }
  });
});

describe('store', () => {
  test('values go in and out as JSON text', async () => {
    const { mod } = await loadModule('en');
    const storage = new MemoryStorage();
    globalThis.localStorage = /** @type {any} */ (storage);
    mod.store.set('wisp.lang', 'nl');
    mod.store.set('wisp.notify', false);
    mod.store.set('wisp.rooms', ['#lobby', '#help']);
    mod.store.set('wisp.network', { preset: 'custom', port: 6697, tls: true });
    assert.equal(storage.getItem('wisp.lang'), '"nl"');
    assert.equal(storage.getItem('wisp.notify'), 'false');
    assert.deepEqual(mod.store.get('wisp.rooms', []), ['#lobby', '#help']);
    assert.deepEqual(mod.store.get('wisp.network'), { preset: 'custom', port: 6697, tls: true });
    assert.equal(mod.store.get('wisp.notify', true), false, 'a stored false is not replaced by the fallback');
    mod.store.remove('wisp.lang');
    assert.equal(mod.store.get('wisp.lang'), null);
    assert.equal(mod.store.get('wisp.lang', 'en'), 'en');
  });

  test('an item that is not JSON gives the fallback and stays until it is next written', async () => {
    const { mod } = await loadModule('en');
    const storage = new MemoryStorage();
    globalThis.localStorage = /** @type {any} */ (storage);
    storage.setItem('wisp.rooms', '#lobby,#help');
    assert.deepEqual(mod.store.get('wisp.rooms', []), []);
    assert.equal(storage.getItem('wisp.rooms'), '#lobby,#help');
    mod.store.set('wisp.rooms', ['#lobby']);
    assert.deepEqual(mod.store.get('wisp.rooms', []), ['#lobby']);
  });

  test('blocked storage (reading localStorage throws): fallbacks, and writes do nothing', async () => {
    const { mod } = await loadModule('en');
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() { throw new DOMException('blocked', 'SecurityError'); },
    });
    assert.deepEqual(mod.store.get('wisp.rooms', []), []);
    assert.equal(mod.store.get('wisp.lang'), null);
    assert.doesNotThrow(() => mod.store.set('wisp.rooms', ['#lobby']));
    assert.doesNotThrow(() => mod.store.remove('wisp.rooms'));
  });

  test('storage without localStorage at all behaves like blocked storage', async () => {
    const { mod } = await loadModule('en');
    delete globalThis.localStorage;
    assert.equal(mod.store.get('wisp.nick', 'ana'), 'ana');
    assert.doesNotThrow(() => mod.store.set('wisp.nick', 'bo'));
  });

  test('full storage drops the write silently and keeps the old value', async () => {
    const { mod } = await loadModule('en');
    const storage = new MemoryStorage();
    globalThis.localStorage = /** @type {any} */ (storage);
    mod.store.set('wisp.nick', 'ana');
    storage.full = true;
    assert.doesNotThrow(() => mod.store.set('wisp.nick', 'bo'));
    assert.equal(mod.store.get('wisp.nick'), 'ana');
  });

  test('methods that throw on every call are contained too', async () => {
    const { mod } = await loadModule('en');
    const fail = () => { throw new Error('storage broken'); };
    globalThis.localStorage = /** @type {any} */ ({ getItem: fail, setItem: fail, removeItem: fail });
    assert.equal(mod.store.get('wisp.notify', true), true);
    assert.doesNotThrow(() => mod.store.set('wisp.notify', false));
    assert.doesNotThrow(() => mod.store.remove('wisp.notify'));
  });
});

describe('rememberLanguageLinks', () => {
  /** Elements just real enough for a click: attributes and the platform's own EventTarget. */
  class Element extends EventTarget {
    constructor(tag, attrs = {}, children = []) {
      super();
      this.tag = tag; this.attrs = attrs; this.children = children;
      this.navigated = false;
    }
    getAttribute(name) { return Object.hasOwn(this.attrs, name) ? this.attrs[name] : null; }
    *all() { for (const c of this.children) { yield c; yield* c.all(); } }
    querySelectorAll(selector) {
      assert.equal(selector, 'a[data-lang]', 'language links are links carrying data-lang');
      return [...this.all()].filter((e) => e.tag === 'a' && 'data-lang' in e.attrs);
    }
    click() {
      const ev = new Event('click', { cancelable: true });
      this.dispatchEvent(ev);
      this.navigated = !ev.defaultPrevented;
    }
  }

  function page() {
    const links = Object.fromEntries(LANG_CODES.map((c) => [c, new Element('a', { href: `/${c}/`, 'data-lang': c })]));
    const other = new Element('a', { href: '/rules/' });
    const header = new Element('nav', {}, [...Object.values(links)]);
    const card = new Element('div', {}, [new Element('a', { href: '/de/chat/', 'data-lang': 'de' })]);
    const root = new Element('html', {}, [header, other, card]);
    return { root, header, card, links, other };
  }
  const LANG_CODES = ['en', 'nl', 'fr', 'de'];

  test('clicking a language link stores its language under "wisp.lang" and lets the navigation happen', async () => {
    const { mod } = await loadModule('en');
    const storage = new MemoryStorage();
    globalThis.localStorage = /** @type {any} */ (storage);
    const { root, links, other } = page();
    globalThis.document = /** @type {any} */ (root);
    mod.rememberLanguageLinks();
    links.nl.click();
    assert.equal(storage.getItem('wisp.lang'), '"nl"');
    assert.equal(links.nl.navigated, true);
    links.fr.click();
    assert.equal(mod.store.get('wisp.lang'), 'fr');
    storage.items.clear();
    other.click();
    assert.equal(storage.getItem('wisp.lang'), null, 'ordinary links record nothing');
  });

  test('only links under the given root are bound', async () => {
    const { mod } = await loadModule('en');
    const storage = new MemoryStorage();
    globalThis.localStorage = /** @type {any} */ (storage);
    const { card, links } = page();
    mod.rememberLanguageLinks(/** @type {any} */ (card));
    links.nl.click();
    assert.equal(storage.getItem('wisp.lang'), null);
    card.children[0].click();
    assert.equal(storage.getItem('wisp.lang'), '"de"');
  });

  test('with storage blocked the click still navigates', async () => {
    const { mod } = await loadModule('en');
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() { throw new DOMException('blocked', 'SecurityError'); },
    });
    const { root, links } = page();
    mod.rememberLanguageLinks(/** @type {any} */ (root));
    assert.doesNotThrow(() => links.de.click());
    assert.equal(links.de.navigated, true);
  });
});
