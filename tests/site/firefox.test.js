// The same pages in a second engine: Debian's Firefox ESR, driven by puppeteer-core over WebDriver BiDi. Every page
// in every language loads, runs its script to the end without an error, and applies the live configuration.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launchFirefox } from '../support/firefox.js';
import { LANGS, PAGES, PREFIX, startSite } from './support.js';

test('every page loads in Firefox ESR without a script error and applies the configuration', async () => {
  const site = await startSite({ stats: true });
  site.writeConfig({ minAge: 18, hangoutDay: 'monday', statsMinOnline: 0 });
  site.setStats(async () => ({ online: 3, accounts: 4 }));
  const { browser } = await launchFirefox();
  try {
    const page = await browser.newPage();
    /** @type {string[]} */
    const errors = [];
    page.on('pageerror', (e) => errors.push(`${page.url()}: ${e.message}`));
    for (const lang of LANGS) {
      for (const path of PAGES) {
        const url = site.base + PREFIX[lang] + path;
        await page.goto(url);
        await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
        // The chat and the console are ready before their configuration has come: they do not wait for it.
        await page.waitForFunction(() => document.documentElement.dataset.config !== undefined);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.config), 'applied', url);
        if (path === '/') {
          const seen = await page.evaluate(() => ({
            stats: document.querySelector('.stats-online')?.textContent,
            hangout: /** @type {HTMLElement} */ (document.getElementById('hangout')).hidden,
          }));
          assert.match(String(seen.stats), /^3 /, url);
          assert.equal(seen.hangout, false, url);
        }
      }
    }
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await site.close();
  }
});
