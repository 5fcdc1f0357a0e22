// The console by keyboard alone and under axe-core: both sign-in steps, the tabs with the arrow keys, and every
// form; no serious or critical finding on any tab; and screenshots of every tab at a desktop and a phone width, in
// build/screenshots/admin/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { framesDrawn } from '../../support/wait.js';
import { ADMIN, answers, eventually, openConsole, seedNetwork, startConsole, statusLine } from './support.js';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const SHOTS = fileURLToPath(new URL('../../../build/screenshots/admin/', import.meta.url));
const TABS = ['overview', 'users', 'rooms', 'reports', 'security', 'bans', 'accounts', 'data', 'log', 'announce'];

/** @type {Awaited<ReturnType<typeof startConsole>>} */
let net;
/** @type {Awaited<ReturnType<typeof seedNetwork>>} */
let people;
before(async () => {
  net = await startConsole();
  people = await seedNetwork(net);
});
after(async () => {
  for (const c of Object.values(people ?? {})) c.close();
  await net?.close();
});

/**
 * The serious and critical findings of axe-core on the page as it is now.
 * @param {import('playwright-core').Page} page @param {string} state
 */
async function audit(page, state) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    const result = await /** @type {any} */ (window).axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((/** @type {any} */ v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((/** @type {any} */ v) => v.nodes.map((/** @type {any} */ node) => `${v.id} (${v.impact}) at ${node.target.join(' ')}: ${v.help}`));
  });
  return found.map((f) => `${state}: ${f}`);
}

/** @param {import('playwright-core').Page} page */
const focused = (page) => page.evaluate(() => {
  const a = /** @type {HTMLElement} */ (document.activeElement);
  return a.dataset.tab || a.id || a.dataset.data || a.textContent?.trim() || a.tagName;
});

/**
 * Presses Tab until the focus is on the element that matches, as a person would.
 * @param {import('playwright-core').Page} page @param {string} selector
 */
async function tabTo(page, selector) {
  for (let i = 0; i < 40; i++) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${selector}; the focus is on ${await focused(page)}`);
}

/** @param {import('playwright-core').Page} page @param {string} name */
const selected = (page, name) => eventually(() => page.locator('[role="tab"][aria-selected="true"]').getAttribute('data-tab'), name);

test('keyboard only: sign-in, the tabs by arrow keys, and every form; axe finds nothing serious', async () => {
  const { page, errors } = await net.newPage();
  const asked = answers(page);
  await openConsole(page, net.base + '/admin/');
  /** @type {string[]} */
  const findings = [...await audit(page, 'account step')];
  // The account field has the focus from the start.
  assert.equal(await focused(page), 'login-account');
  await page.keyboard.type(ADMIN.account);
  await page.keyboard.press('Tab');
  await page.keyboard.type(ADMIN.password);
  await page.keyboard.press('Enter');
  await eventually(() => focused(page), 'oper-password');
  findings.push(...await audit(page, 'operator step'));
  await page.keyboard.type(net.operPassword);
  await page.keyboard.press('Enter');
  await eventually(() => focused(page), 'overview');
  await selected(page, 'overview');

  // Arrow keys, Home and End move along the tabs and load each one.
  for (const name of TABS.slice(1)) {
    await page.keyboard.press('ArrowRight');
    await selected(page, name);
    assert.equal(await focused(page), name);
  }
  await page.keyboard.press('ArrowRight');
  await selected(page, 'overview');
  await page.keyboard.press('End');
  await selected(page, 'announce');
  await page.keyboard.press('Home');
  await selected(page, 'overview');
  // Every tab as loaded, under axe.
  for (const name of TABS) {
    await page.click(`#tab-${name}`);
    await eventually(() => page.locator(`#panel-${name} .list-state`).evaluateAll((n) => n.every((s) => s.textContent !== 'Loading…')), true, `${name} loaded`);
    findings.push(...await audit(page, `tab ${name}`));
  }

  /** Goes to a tab by keyboard: its button, then Enter. @param {string} name */
  const goTo = async (name) => {
    await page.focus('#tab-overview');
    await page.keyboard.press('Home');
    while (await focused(page) !== name) await page.keyboard.press('ArrowRight');
    await selected(page, name);
  };

  // People: look-up and filter.
  await goTo('users');
  await tabTo(page, '#lookup-query');
  await page.keyboard.type('victim');
  await page.keyboard.press('Enter');
  await eventually(() => page.locator('#lookup-result h3').innerText().catch(() => ''), 'victim');
  findings.push(...await audit(page, 'look-up'));
  await tabTo(page, '#users-filter');
  await page.keyboard.type('ab');
  await eventually(() => page.locator('#users-body tr').count(), 2);

  // Reports: the check box by Space.
  await goTo('reports');
  await tabTo(page, '#show-resolved');
  await page.keyboard.press('Space');
  await eventually(() => page.locator('#reports-list li').count(), 2);

  // Server bans: target, duration by arrow key, reason, Enter.
  await goTo('bans');
  await tabTo(page, '#ban-target');
  await page.keyboard.type('198.51.100.7');
  await page.keyboard.press('Tab');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Tab');
  await page.keyboard.type('keyboard ban');
  await page.keyboard.press('Enter');
  await eventually(() => statusLine(page), 'Done.');
  const ban = net.network.activeBans().find((b) => b.value === '198.51.100.7');
  assert.equal(ban?.reason, 'keyboard ban');
  assert.ok(ban?.expires && Date.parse(ban.expires) - Date.now() > 2 * 86400000, 'seven days chosen');

  // Accounts: the reset form.
  await goTo('accounts');
  await tabTo(page, '#reset-account');
  await page.keyboard.type('xABx');
  await page.keyboard.press('Tab');
  await page.keyboard.type('keyboard-pass-1');
  await page.keyboard.press('Enter');
  await eventually(() => statusLine(page), 'The password for xABx has been reset.');

  // Data requests: the field and a button by Enter.
  await goTo('data');
  await tabTo(page, '#data-account');
  await page.keyboard.type('xABx');
  await tabTo(page, '[data-data="export"]');
  await page.keyboard.press('Enter');
  await eventually(() => statusLine(page), /** @param {string} t */ (t) => t.startsWith('Exported 0 messages'));

  // Announcement: the text, then the button.
  await goTo('announce');
  await tabTo(page, '#announce-text');
  await page.keyboard.type('Typed without a mouse');
  await page.keyboard.press('Tab');
  asked.next(true);
  await page.keyboard.press('Enter');
  await eventually(() => statusLine(page), /** @param {string} t */ (t) => t.startsWith('Sent to'));

  assert.deepEqual(findings, []);
  assert.deepEqual(errors, []);
});

test('screenshots of every tab at 1280 and 390 pixels', async () => {
  mkdirSync(SHOTS, { recursive: true });
  for (const width of [1280, 390]) {
    const { page, context } = await net.newPage({ viewport: { width, height: width > 600 ? 860 : 844 } });
    await openConsole(page, net.base + '/admin/');
    await framesDrawn(page);
    if (width === 1280) await page.screenshot({ path: `${SHOTS}signin-${width}.png` });
    await page.fill('#login-account', ADMIN.account);
    await page.fill('#login-password', ADMIN.password);
    await page.click('#login-submit');
    await page.locator('#oper-password').waitFor({ state: 'visible' });
    await page.fill('#oper-password', net.operPassword);
    await page.click('#oper-submit');
    await page.locator('#console').waitFor({ state: 'visible' });
    for (const name of TABS) {
      await page.click(`#tab-${name}`);
      await eventually(() => page.locator(`#panel-${name} .list-state`).evaluateAll((n) => n.every((s) => s.textContent !== 'Loading…')), true, `${name} loaded`);
      if (name === 'users') {
        await page.fill('#lookup-query', 'victim');
        await page.press('#lookup-query', 'Enter');
        await page.locator('#lookup-result dl').waitFor();
        await page.evaluate(() => scrollTo(0, 0));
      }
      await framesDrawn(page);
      await page.screenshot({ path: `${SHOTS}${name}-${width}.png`, fullPage: true });
    }
    await context.close();
  }
});
