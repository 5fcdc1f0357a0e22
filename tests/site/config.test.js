// The site configuration edited live through the development server's configuration file: each page shows the
// file's valid values at its next load, refuses invalid ones with a console warning and keeps its built-in value.
import test from 'node:test';
import assert from 'node:assert/strict';
import { LANGS, PREFIX, openPage, startSite } from './support.js';

/** @type {Awaited<ReturnType<typeof startSite>>} */
let site;
/** @type {Awaited<ReturnType<typeof site.newPage>>} */
let tab;
test.before(async () => {
  site = await startSite();
  tab = await site.newPage();
});
test.after(() => site.close());

/**
 * Loads a page with the given configuration file, in the one tab of this file; its console and errors are those
 * of this load only.
 * @param {unknown} config
 * @param {string} path
 */
async function load(config, path) {
  site.writeConfig(config);
  tab.console.length = 0;
  tab.errors.length = 0;
  await openPage(tab.page, site.base + path);
  // The chat page starts without waiting for the file, and names the age in its sign-up box, on its own tab.
  await tab.page.waitForFunction(() => document.documentElement.dataset.config !== undefined);
  if (path.endsWith('/chat/')) await tab.page.click('#tab-register');
  return tab;
}

/** The visible texts of the elements bound to a value. @param {import('playwright-core').Page} page @param {string} name */
const boundTexts = (page, name) =>
  page.$$eval(`[data-cfg="${name}"]`, (els) => els.filter((e) => /** @type {HTMLElement} */ (e).offsetParent !== null).map((e) => e.textContent));

const MIN_AGE_PAGES = ['/privacy/', '/rules/', '/terms/', '/chat/'];

test('minAge: 12 is refused with a warning and every page keeps 16; 18 shows on every page that names the age', async () => {
  for (const lang of LANGS) {
    for (const path of MIN_AGE_PAGES) {
      const url = PREFIX[lang] + path;
      const refused = await load({ minAge: 12 }, url);
      assert.ok(refused.console.includes('warning: config.json: ignoring invalid minAge'), url);
      assert.equal(await refused.page.getAttribute('html', 'data-config'), 'applied');
      const before = await boundTexts(refused.page, 'min_age');
      assert.ok(before.length > 0 && before.every((t) => t === '16'), `${url}: ${before}`);

      const applied = await load({ minAge: 18 }, url);
      const after = await boundTexts(applied.page, 'min_age');
      assert.ok(after.length > 0 && after.every((t) => t === '18'), `${url}: ${after}`);
      assert.doesNotMatch(await applied.page.innerText('main'), /\b16\b/, url);
      assert.deepEqual(applied.errors, []);
    }
  }
  // The chat's sign-up box, as a person reads it.
  const { page } = await load({ minAge: 18 }, '/de/chat/');
  assert.match(await page.innerText('.accept'), /^Ich bin mindestens 18 Jahre alt/);
});

test('ircHost: empty hides the IRC-app lines and says connecting opens soon; a host with a space is refused', async () => {
  const cases = [
    { config: { ircHost: '' }, shown: false, host: null, warning: false },
    { config: { ircHost: 'irc example' }, shown: true, host: 'localhost', warning: true },
    { config: { ircHost: ' irc.example.org ', ircTlsPort: 7000 }, shown: true, host: 'irc.example.org', warning: false },
  ];
  for (const c of cases) {
    const { page, console } = await load(c.config, '/');
    const irc = page.locator('#irc');
    assert.equal(await irc.getByText('Connecting with IRC apps opens soon').isVisible(), !c.shown, JSON.stringify(c.config));
    assert.equal(await page.getByText('Already use an IRC app? Connect with it →').isVisible(), c.shown);
    if (c.host) {
      assert.equal(await irc.locator('[data-cfg="irc_host"]').innerText(), c.host);
      assert.equal(await irc.locator('[data-cfg="irc_tls_port"]').innerText(), String(c.config.ircTlsPort ?? 6697));
    }
    assert.equal(console.includes('warning: config.json: ignoring invalid ircHost'), c.warning);
  }
  // The about page hides its line for IRC apps too.
  const { page } = await load({ ircHost: '' }, '/about/');
  assert.equal(await page.getByText('Prefer your own IRC app?').isVisible(), false);
});

test('operator and contact: an http address and an e-mail address without a point are refused', async () => {
  const refused = await load({
    operatorName: 'Ada Lovelace', operatorUrl: 'http://ada.example', contactEmail: 'ada@localhost',
  }, '/about/');
  assert.deepEqual(refused.console.filter((m) => m.includes('ignoring invalid')), [
    'warning: config.json: ignoring invalid operatorUrl', 'warning: config.json: ignoring invalid contactEmail']);
  assert.equal(await refused.page.innerText('#who p:not([hidden])'), 'Wisp is run by Ada Lovelace.');
  assert.equal(await refused.page.locator('#who a[data-cfg-href]').getAttribute('href'), null);

  const good = { operatorName: 'Ada Lovelace', operatorUrl: 'https://ada.example/', contactEmail: 'hello@ada.example',
    operatorAddress: '1 Analytical Street, London', operatorNumber: 'BE 0123.456.789' };
  const about = await load(good, '/about/');
  assert.equal(await about.page.locator('#who a[data-cfg-href]').getAttribute('href'), 'https://ada.example/');
  const terms = await load(good, '/terms/');
  assert.equal(await terms.page.getByText('Draft: these terms').isVisible(), false);
  assert.equal(await terms.page.innerText('#provider .legal'), 'Address\n1 Analytical Street, London\nEnterprise number\nBE 0123.456.789');
  const mail = terms.page.locator('#contact a[data-cfg-mailto]');
  assert.equal(await mail.getAttribute('href'), 'mailto:hello@ada.example');
  assert.equal(await mail.innerText(), 'hello@ada.example');
  // Without an operator the terms are a draft.
  const draft = await load({}, '/terms/');
  assert.equal(await draft.page.getByText('Draft: these terms').isVisible(), true);
});

test('hangout: "Friday" alone gives the line with the default time, zone and room, linking to the room', async () => {
  const cases = [
    { lang: 'en', config: { hangoutDay: 'Friday' }, text: 'Weekly hangout: every Friday at 20:00 (Brussels time) in #lobby.', hash: '#lobby' },
    { lang: 'de', config: { hangoutDay: 'SUNDAY', hangoutTime: '09:30', hangoutTimezone: 'America/New_York', hangoutRoom: '#café' },
      text: 'Wöchentliches Treffen: jeden Sonntag um 09:30 Uhr (Ortszeit New York) in #café.', hash: '#caf%C3%A9' },
    { lang: 'nl', config: { hangoutDay: 'someday' }, text: null },
    { lang: 'en', config: {}, text: null },
  ];
  for (const c of cases) {
    const { page } = await load(c.config, PREFIX[c.lang] + '/');
    const line = page.locator('#hangout');
    assert.equal(await line.isVisible(), c.text !== null, JSON.stringify(c.config));
    if (c.text) {
      assert.equal(await line.locator('.hangout-text').innerText(), c.text);
      assert.equal(await line.locator('a').getAttribute('href'), `${PREFIX[c.lang]}/chat/${c.hash}`);
    }
  }
});

test('appsVersion: "1.2" is refused and the apps are coming soon; "1.2.3" shows the downloads', async () => {
  const refused = await load({ appsVersion: '1.2' }, '/apps/');
  assert.ok(refused.console.includes('warning: config.json: ignoring invalid appsVersion'));
  assert.equal(await refused.page.getByText('The apps are coming soon.').isVisible(), true);
  assert.equal(await refused.page.getByRole('link', { name: 'Download for Windows' }).isVisible(), false);

  const shown = await load({ appsVersion: ' 1.2.3 ' }, '/apps/');
  assert.equal(await shown.page.innerText('.version'), 'Current version: 1.2.3');
  assert.equal(await shown.page.getByRole('link', { name: 'Download for Windows' }).getAttribute('href'), '/downloads/Wisp_x64-setup.exe');
  assert.equal(await shown.page.getByText('The apps are coming soon.').isVisible(), false);
});

test('donations: an https page gives the donate link, none gives the disabled button and the note', async () => {
  const open = await load({ donationUrl: 'https://donate.example/wisp' }, '/support/');
  assert.equal(await open.page.getByRole('link', { name: 'Donate' }).getAttribute('href'), 'https://donate.example/wisp');
  const closed = await load({ donationUrl: '' }, '/support/');
  assert.equal(await closed.page.getByRole('button', { name: 'Donate' }).isDisabled(), true);
  assert.equal(await closed.page.getByText("Donations aren't open yet.").isVisible(), true);
});

test('a missing or broken file leaves the built-in values and says so in the console', async () => {
  for (const [body, reason] of [['{ not json', /SyntaxError/], ['[1, 2]', /not a JSON object/]]) {
    const { page, console } = await load(body, '/privacy/');
    assert.equal(await page.getAttribute('html', 'data-config'), 'built-in');
    assert.ok(console.some((m) => m.startsWith('warning: config.json not loaded; showing built-in settings') && reason.test(m)), console.join('\n'));
    const ages = await boundTexts(page, 'min_age');
    assert.ok(ages.length > 0 && ages.every((t) => t === '16'), String(ages));
  }
});
