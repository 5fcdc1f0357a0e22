// Debian's Firefox ESR driven by puppeteer-core over WebDriver BiDi: the second engine of the web pages' tests.
import puppeteer from 'puppeteer-core';

export const FIREFOX = process.env.FIREFOX_PATH ?? '/usr/bin/firefox-esr';

/**
 * Firefox ESR, with pages in browsing contexts of their own (their own storage) that record their script errors.
 */
export async function launchFirefox() {
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: FIREFOX, headless: true, protocol: 'webDriverBiDi' });
  return {
    browser,
    async newPage() {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width: 1280, height: 900 });
      /** @type {string[]} */
      const errors = [];
      page.on('pageerror', (e) => errors.push(e instanceof Error ? e.message : String(e)));
      return { context, page, errors };
    },
    close: () => browser.close(),
  };
}
