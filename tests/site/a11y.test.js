// Every page in every language as a visitor gets it, with the built-in values and with a configuration that
// shows every optional part: no catalogue key or placeholder is visible, no script error, and axe-core finds
// nothing serious or critical.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { LANGS, PAGES, PREFIX, openPage, startSite } from './support.js';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const KEYS = Object.keys(JSON.parse(readFileSync(new URL('../../i18n/en.json', import.meta.url), 'utf8')));

const FULL = {
  operatorName: 'Ada Lovelace', operatorUrl: 'https://ada.example/', operatorAddress: '1 Analytical Street, London',
  operatorNumber: 'BE 0123.456.789', contactEmail: 'hello@ada.example', donationUrl: 'https://donate.example/',
  ircHost: 'irc.wisp.example', ircTlsPort: 6697, historyDays: 30, backupDays: 60, minAge: 18, statsMinOnline: 0,
  hangoutDay: 'friday', appsVersion: '1.2.3',
};

/** @type {Awaited<ReturnType<typeof startSite>>} */
let site;
test.before(async () => {
  site = await startSite({ stats: true });
  site.setStats(async () => ({ online: 12, accounts: 345, updatedAt: new Date().toISOString() }));
});
test.after(() => site.close());

/**
 * Everything a visitor can read on the page: its text, title, and the visible elements' names and descriptions.
 * @param {import('playwright-core').Page} page
 */
const readable = (page) => page.evaluate(() => {
  const parts = [document.title, document.querySelector('meta[name="description"]')?.getAttribute('content') ?? '',
    document.body.innerText];
  for (const el of document.querySelectorAll('[alt], [title], [aria-label], [placeholder]')) {
    if (/** @type {HTMLElement} */ (el).offsetParent === null) continue;
    for (const a of ['alt', 'title', 'aria-label', 'placeholder']) parts.push(el.getAttribute(a) ?? '');
  }
  return parts.join('\n');
});

for (const [name, config] of [['built-in values', {}], ['every optional part configured', FULL]]) {
  test(`every page with ${name}: no key, no placeholder, no script error, no serious axe finding`, async () => {
    site.writeConfig(config);
    const { page, errors, context } = await site.newPage();
    /** @type {string[]} */
    const problems = [];
    for (const lang of LANGS) {
      for (const path of PAGES) {
        const url = PREFIX[lang] + path;
        errors.length = 0;
        await openPage(page, site.base + url);
        const text = await readable(page);
        const placeholders = text.match(/\{[A-Za-z0-9_]+\}/g);
        if (placeholders) problems.push(`${url}: placeholder ${placeholders.join(' ')}`);
        const keys = KEYS.filter((k) => text.includes(k));
        if (keys.length) problems.push(`${url}: keys ${keys.join(' ')}`);
        for (const e of errors) problems.push(`${url}: script error ${e.message}`);
        await page.addScriptTag({ path: AXE });
        const violations = await page.evaluate(async () => {
          const result = await /** @type {any} */ (window).axe.run(document, { resultTypes: ['violations'] });
          return result.violations
            .filter((/** @type {any} */ v) => v.impact === 'serious' || v.impact === 'critical')
            .map((/** @type {any} */ v) => `${v.id} (${v.impact}): ${v.nodes.map((/** @type {any} */ n) => n.target.join(' ')).join(', ')}`);
        });
        for (const v of violations) problems.push(`${url}: ${v}`);
      }
    }
    await context.close();
    assert.deepEqual(problems, []);
  });
}
