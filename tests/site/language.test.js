// The offer of the visitor's own language: never a redirect, a bar with a link to the same page in that language,
// and a dismissal that holds for the page language it was given on.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startSite } from './support.js';

/** @type {Awaited<ReturnType<typeof startSite>>} */
let site;
test.before(async () => {
  site = await startSite();
});
test.after(() => site.close());

/** @param {import('playwright-core').Page} page */
const offer = (page) => page.evaluate(() => {
  const bar = document.querySelector('.lang-offer');
  if (!bar) return null;
  const link = /** @type {HTMLAnchorElement} */ (bar.querySelector('a'));
  return {
    first: document.body.firstElementChild === bar,
    lang: bar.getAttribute('lang'),
    text: link.textContent,
    href: link.getAttribute('href'),
    hreflang: link.getAttribute('hreflang'),
    button: bar.querySelector('button')?.textContent,
  };
});
/** @param {import('playwright-core').Page} page @param {string} key */
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

test('a German browser on the English about page is offered German; "Nein, danke" holds on English pages only', async () => {
  const { page, context, errors } = await site.newPage({ languages: ['de-AT', 'en'], locale: 'de-AT' });
  await openPage(page, site.base + '/about/');
  assert.equal(page.url(), site.base + '/about/');
  assert.deepEqual(await offer(page), {
    first: true, lang: 'de', text: 'Diese Seite gibt es auch auf Deutsch.', href: '/de/about/', hreflang: 'de', button: 'Nein, danke',
  });
  await page.getByRole('button', { name: 'Nein, danke' }).click();
  assert.equal(await offer(page), null);
  assert.equal(await stored(page, 'wisp.langDismissed'), '"en"');

  for (const path of ['/about/', '/rules/', '/']) {
    await openPage(page, site.base + path);
    assert.equal(await offer(page), null, path);
  }
  await openPage(page, site.base + '/nl/about/');
  assert.equal((await offer(page))?.text, 'Diese Seite gibt es auch auf Deutsch.');
  assert.equal((await offer(page))?.href, '/de/about/');
  assert.deepEqual(errors, []);
  await context.close();
});

test('following the offer remembers the language, and the chosen language then wins over the browser', async () => {
  const { page, context } = await site.newPage({ languages: ['de-DE'] });
  await openPage(page, site.base + '/privacy/');
  await page.getByRole('link', { name: 'Diese Seite gibt es auch auf Deutsch.' }).click();
  await page.waitForURL(site.base + '/de/privacy/');
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  assert.equal(await stored(page, 'wisp.lang'), '"de"');
  assert.equal(await offer(page), null);
  // A choice made in the language switch replaces it, and is offered from then on.
  await page.locator('.lang-switch a[data-lang="fr"]').click();
  await page.waitForURL(site.base + '/fr/privacy/');
  assert.equal(await stored(page, 'wisp.lang'), '"fr"');
  await openPage(page, site.base + '/nl/terms/');
  assert.deepEqual(await offer(page), {
    first: true, lang: 'fr', text: 'Cette page est aussi disponible en français.', href: '/fr/terms/', hreflang: 'fr', button: 'Non merci',
  });
  await context.close();
});

test('no offer when the browser wants the page language, a language the site lacks, or nothing', async () => {
  const cases = [
    { languages: ['en-US', 'de'], path: '/support/', want: null },
    { languages: ['es-ES', 'pt'], path: '/support/', want: null },
    // Without a list, the browser's single language counts.
    { languages: [], locale: 'nl-NL', path: '/nl/support/', want: null },
    { languages: [], locale: 'de-CH', path: '/nl/support/', want: 'Diese Seite gibt es auch auf Deutsch.' },
    { languages: ['es', 'FR-ca'], path: '/support/', want: 'Cette page est aussi disponible en français.' },
    { languages: ['en-GB'], path: '/de/support/', want: 'This page is also available in English.' },
  ];
  for (const c of cases) {
    const { page, context } = await site.newPage({ languages: c.languages, locale: c.locale });
    await openPage(page, site.base + c.path);
    assert.equal((await offer(page))?.text ?? null, c.want, JSON.stringify(c));
    await context.close();
  }
});
