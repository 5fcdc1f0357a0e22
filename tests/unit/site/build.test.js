// The site builder: which documents each folder holds, and what every page carries from the templates.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { collect, moduleGraph } from '../../../site/build.mjs';
import { documentPath, renderSite } from '../../../site/pages.mjs';

const ROOT = new URL('../../../', import.meta.url).pathname;
const PAGES = ['', 'about/', 'apps/', 'privacy/', 'rules/', 'support/', 'terms/', 'chat/', 'admin/', 'offline/'];

test('document paths', () => {
  assert.equal(documentPath('', '/'), 'index.html');
  assert.equal(documentPath('/nl', '/'), 'nl/index.html');
  assert.equal(documentPath('/fr', '/about/'), 'fr/about/index.html');
  assert.equal(documentPath('/de', '/404.html'), 'de/404.html');
});

test('both folders: every page in four languages; the program has its own start page, no service worker', () => {
  const { site, desktop } = collect(ROOT);
  for (const prefix of ['', 'nl/', 'fr/', 'de/']) {
    for (const page of PAGES) assert.ok(site.has(`${prefix}${page}index.html`), `${prefix}${page}`);
    assert.ok(site.has(`${prefix}manifest.webmanifest`));
    assert.ok(site.has(`${prefix}404.html`));
  }
  assert.ok(site.has('sw.js') && site.has('config.json'));
  assert.ok(!desktop.has('sw.js'));
  // The program's root document is the desktop interface, not the produced English home page, with every module
  // it starts with named for preloading.
  const index = /** @type {{ text: string }} */ (desktop.get('index.html')).text;
  assert.match(index, /src="\/app\.js"/);
  const preloaded = [...index.matchAll(/<link rel="modulepreload" href="\/([^"]+)">/g)].map((m) => m[1]);
  assert.deepEqual(new Set(preloaded), new Set([...moduleGraph(desktop, 'app.js'), 'assets/js/i18n.js', ...moduleGraph(desktop, 'assets/js/i18n.js')]));
  assert.ok(preloaded.includes('app/boot.js') && preloaded.includes('assets/js/irc/casefold.js'));
  for (const [path, src] of desktop) {
    if (typeof src === 'object' && path.endsWith('.html') && path !== 'index.html') assert.match(src.text, /<html lang="\w\w" data-sw="off">/, path);
  }
  for (const [path, src] of site) {
    if (typeof src === 'object' && path.endsWith('.html')) assert.match(src.text, /<html lang="\w\w" data-sw="on">/, path);
  }
});

test('pages carry their language, links to every language, bound values and no placeholder', () => {
  const pages = renderSite(ROOT, { sw: 'on' });
  const about = /** @type {string} */ (pages.get('nl/about/index.html'));
  assert.match(about, /<html lang="nl"/);
  assert.match(about, /<link rel="canonical" href="https:\/\/wisp\.example\/nl\/about\/">/);
  for (const [code, path] of [['en', '/about/'], ['nl', '/nl/about/'], ['fr', '/fr/about/'], ['de', '/de/about/'], ['x-default', '/about/']]) {
    assert.ok(about.includes(`<link rel="alternate" hreflang="${code}" href="https://wisp.example${path}">`), code);
  }
  assert.match(about, /<meta property="og:locale" content="nl_NL">/);
  assert.match(about, /<link rel="manifest" href="\/nl\/manifest\.webmanifest">/);
  assert.match(about, /<a href="\/de\/about\/" hreflang="de" lang="de" data-lang="de">DE<span class="sr-only"> – Deutsch<\/span><\/a>/);
  assert.match(about, /<a href="\/nl\/about\/" hreflang="nl" lang="nl" data-lang="nl" aria-current="true">/);
  const chat = /** @type {string} */ (pages.get('fr/chat/index.html'));
  assert.match(chat, /<body data-page="chat" data-lang-prefix="\/fr">/);
  assert.match(chat, /<span data-cfg="min_age">16<\/span>/);
  assert.match(chat, /href="\/fr\/rules\/" target="_blank" rel="noopener"/);
  const home = /** @type {string} */ (pages.get('de/index.html'));
  assert.match(home, /data-template="Wöchentliches Treffen: jeden \{day\} um \{time\} Uhr \(Ortszeit \{zone\}\) in \{room\}\."/);
  assert.match(home, /<script type="application\/ld\+json">\{"@context":"https:\/\/schema\.org"/);
  for (const [path, text] of pages) {
    if (!path.endsWith('.html')) continue;
    // Outside the run-time templates, no placeholder is left in a page.
    const stripped = text.replace(/data-(template|online-one|online-other|accounts-one|accounts-other)="[^"]*"/g, '');
    assert.doesNotMatch(stripped, /\{[a-z_A-Z0-9]+\}/, path);
  }
  const manifest = JSON.parse(/** @type {string} */ (pages.get('de/manifest.webmanifest')));
  assert.deepEqual({ id: manifest.id, start: manifest.start_url, scope: manifest.scope, lang: manifest.lang, name: manifest.name },
    { id: '/chat/', start: '/de/chat/', scope: '/', lang: 'de', name: 'Wisp' });
  assert.deepEqual(manifest.icons.map((/** @type {any} */ i) => `${i.src} ${i.sizes} ${i.purpose}`), [
    '/assets/img/icon-192.png 192x192 any', '/assets/img/icon-512.png 512x512 any', '/assets/img/icon-maskable-512.png 512x512 maskable']);
});

test('the module graph follows static imports of every form, resolved as the page resolves them', () => {
  const docs = new Map([
    ['app.js', { text: "import { a } from './app/a.js';\nimport './side.js';\nconst later = () => import('./lazy.js');\n" }],
    ['app/a.js', { text: "import {\n  b,\n  c,\n} from '../../../lib/b.js';\nexport { d } from \"./d.js\";\nimport { a } from './a.js';\n" }],
    ['lib/b.js', { text: "// import { nothing } from './commented.js' is not a statement at the start of a line\nexport const b = 1;\n" }],
    ['app/d.js', { text: "import { b } from '/lib/b.js';\n" }],
    ['side.js', { text: '' }],
  ]);
  assert.deepEqual(moduleGraph(docs, 'app.js'), ['app/a.js', 'lib/b.js', 'app/d.js', 'side.js']);
  docs.set('side.js', { text: "import './gone.js';" });
  assert.throws(() => moduleGraph(docs, 'app.js'), /gone\.js is imported but not among the documents/);
});
