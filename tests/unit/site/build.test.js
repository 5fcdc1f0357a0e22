// The site builder: which documents each folder holds, and what every page carries from the templates.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { collect } from '../../../site/build.mjs';
import { documentPath, renderSite } from '../../../site/pages.mjs';
import { moduleImports, withModulePreloads } from '../../../site/modules.mjs';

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
  // The program's root document is the desktop interface (a file), not the produced English home page.
  assert.equal(typeof desktop.get('index.html'), 'string');
  assert.match(readFileSync(/** @type {string} */ (desktop.get('index.html')), 'utf8'), /src="\/app\.js"/);
  for (const [path, src] of desktop) {
    if (typeof src === 'object' && path.endsWith('.html')) assert.match(src.text, /<html lang="\w\w" data-sw="off">/, path);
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

test('site pages name every module their entry imports for preloading, once each, and only static imports', () => {
  const files = new Map(Object.entries({
    '/app.js': "import { a } from './lib/a.js';\nimport {\n  b,\n} from \"/lib/b.js\";\nimport './side.js';\nconst later = () => import('./lazy.js');\n",
    '/lib/a.js': "export * from './b.js';\nexport const name = 'from ./nowhere.js';\n",
    '/lib/b.js': "import { a } from './a.js';\n// import { gone } from './gone.js' is only a comment at the start of this line\n",
    '/side.js': '',
  }));
  const read = (/** @type {string} */ path) => {
    const text = files.get(path);
    if (text === undefined) throw new Error(`read ${path}`);
    return text;
  };
  assert.deepEqual(moduleImports('/app.js', read), ['/lib/a.js', '/lib/b.js', '/side.js']);
  const page = withModulePreloads('<head>\n<script type="module" src="/app.js"></script>\n</head>', read);
  assert.equal(page, '<head>\n<link rel="modulepreload" href="/lib/a.js">\n<link rel="modulepreload" href="/lib/b.js">\n' +
    '<link rel="modulepreload" href="/side.js">\n<script type="module" src="/app.js"></script>\n</head>');
  assert.throws(() => moduleImports('/app.js', (p) => (p === '/app.js' ? "import './missing.js';" : read(p))), /read \/missing\.js/);

  // The built chat page names each module the browser loads for it; the program's copy names none.
  const { site, desktop } = collect(ROOT);
  const chat = /** @type {{ text: string }} */ (site.get('chat/index.html')).text;
  const named = [...chat.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  assert.ok(named.includes('/assets/js/irc/client.js') && named.includes('/assets/js/i18n.js'), named.join(' '));
  assert.equal(new Set(named).size, named.length);
  assert.ok(chat.indexOf('modulepreload') < chat.indexOf('<script type="module" src="/assets/js/chat/app.js">'));
  assert.doesNotMatch(/** @type {{ text: string }} */ (desktop.get('chat/index.html')).text, /modulepreload/);
});
