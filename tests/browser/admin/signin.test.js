// The console's way in, in Chromium against the built site with "/webirc" relayed to a scripted network: the
// account step and the operator step, the remembered session that skips the first and the refused one that is
// forgotten, a guest connection turned away, a wrong operator password, nothing of the operators' data asked for
// before the operator step, no operator password kept anywhere, the tab named by the address, and the operator
// status asked for again after the connection came back.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { Connection } from '../../servers/scripted/connection.js';
import {
  ADMIN, OPERATOR_LINE, eventually, openConsole, operStep, recordLines, signIn, startConsole, statusLine,
} from './support.js';
import { openChat, shellShown } from '../chat/support.js';

/** @type {Awaited<ReturnType<typeof startConsole>>} */
let net;
before(async () => {
  net = await startConsole();
});
after(() => net?.close());

/**
 * A page in a context of its own, closed with the test so that its connection does not outlive it.
 * @param {import('node:test').TestContext} t
 */
async function newPage(t) {
  const opened = await net.newPage();
  t.after(() => opened.context.close());
  return opened;
}
/** @param {import('playwright-core').Page} page */
const selectedTab = (page) => page.locator('[role="tab"][aria-selected="true"]').getAttribute('data-tab');
/** @param {import('playwright-core').Page} page */
const loginError = (page) => page.locator('#login-error').innerText();

test('account step, a wrong and a right operator password, nothing asked for before, no password kept', async (t) => {
  const lines = recordLines();
  try {
    const { page, errors } = await newPage(t);
    await openConsole(page, net.base + '/admin/#reports');
    // The account step checks before anything is sent.
    await page.click('#login-submit');
    assert.equal(await loginError(page), 'Please enter your account name.');
    await page.fill('#login-account', ADMIN.account);
    await page.click('#login-submit');
    assert.equal(await loginError(page), 'Please enter your password.');
    await page.fill('#login-password', ADMIN.password);
    await page.click('#login-submit');
    await page.locator('#oper-password').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#oper-text').innerText(), 'Signed in as boss. Now enter the admin password.');
    assert.equal(await page.inputValue('#login-password'), '');

    // A wrong operator password: the step stays, with its error, and the server still holds nothing back.
    await page.fill('#oper-password', 'not-the-password');
    await page.click('#oper-submit');
    await eventually(() => page.locator('#oper-error').innerText(), "That operator password isn't correct.");
    assert.equal(await page.locator('#console').isVisible(), false);
    // Before the operator step no panel asked the server for anything.
    assert.deepEqual(lines.from(ADMIN.account).filter((l) => OPERATOR_LINE.test(l)), []);
    assert.equal(await page.locator('#ov-cards > *').count(), 0);

    await operStep(page, net.operPassword);
    // The address named the Reports tab.
    assert.equal(await selectedTab(page), 'reports');
    await eventually(() => page.locator('#reports-state').innerText(), 'No reports. 🎉');
    assert.equal(await page.locator('#who').innerText(), 'Admin: boss');
    // The operator password is nowhere in the page's storage or document.
    const kept = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]) + document.documentElement.outerHTML
      + [...document.querySelectorAll('input, textarea')].map((i) => /** @type {HTMLInputElement} */ (i).value).join('\n'));
    assert.ok(!kept.includes(net.operPassword), 'the operator password was kept');
    assert.ok(!kept.includes(ADMIN.password), 'the account password was kept');
    assert.deepEqual(errors, []);
  } finally {
    lines.stop();
  }
});

test('an address naming no tab opens the overview; the tabs follow the address without new history entries', async (t) => {
  const { page } = await newPage(t);
  await openConsole(page, net.base + '/admin/#nonsense');
  await signIn(page, net.operPassword);
  assert.equal(await selectedTab(page), 'overview');
  assert.equal(await page.evaluate(() => location.hash), '#overview');
  const entries = await page.evaluate(() => history.length);
  await page.click('#tab-log');
  assert.equal(await page.evaluate(() => location.hash), '#log');
  assert.equal(await page.evaluate(() => history.length), entries);
});

test('a remembered session skips the account step; a refused one is forgotten', async (t) => {
  const { page, context } = await newPage(t);
  // Signed in with "stay signed in" on the chat page of the same site.
  await openChat(page, net.base + '/chat/');
  await page.click('#tab-login');
  await page.fill('#account', ADMIN.account);
  await page.fill('#password', ADMIN.password);
  await page.click('#join-submit');
  await shellShown(page);
  await eventually(() => page.evaluate(() => Boolean(localStorage.getItem('wisp.session'))), true, 'the session remembered');

  const consolePage = await context.newPage();
  await openConsole(consolePage, net.base + '/admin/');
  await consolePage.locator('#oper-password').waitFor({ state: 'visible' });
  assert.equal(await consolePage.locator('#step-login').isVisible(), false);
  assert.equal(await consolePage.locator('#oper-text').innerText(), 'Signed in as boss. Now enter the admin password.');
  await operStep(consolePage, net.operPassword);
  await consolePage.close();

  await page.evaluate(() => localStorage.setItem('wisp.session', JSON.stringify({ account: 'boss', token: 'no-such-token', id: 'x' })));
  const refused = await context.newPage();
  await openConsole(refused, net.base + '/admin/');
  await eventually(() => loginError(refused), 'Your saved sign-in has expired or was cancelled. Please sign in again.');
  assert.equal(await refused.evaluate(() => localStorage.getItem('wisp.session')), null);
});

test('a connection that is no account is turned away', async (t) => {
  // A network that accepts the sign-in but never names the account: the console sees a guest.
  const reply = Connection.prototype.reply;
  Connection.prototype.reply = function (/** @type {string} */ code, /** @type {string[]} */ ...params) {
    if (code === '900') return;
    return reply.call(this, code, ...params);
  };
  try {
    const { page } = await newPage(t);
    await openConsole(page, net.base + '/admin/');
    await page.fill('#login-account', ADMIN.account);
    await page.fill('#login-password', ADMIN.password);
    await page.click('#login-submit');
    await eventually(() => loginError(page), 'The admin dashboard needs a Wisp account. Sign in with yours.');
    assert.equal(await page.locator('#step-oper').isVisible(), false);
    await eventually(() => page.evaluate(() => /** @type {any} */ (window).wispAdmin()), null, 'the guest connection let go');
  } finally {
    Connection.prototype.reply = reply;
  }
});

test('after the connection comes back the operator password is asked for again, and actions work after it', async (t) => {
  const { page, errors } = await newPage(t);
  // The console's own connection: the operator connection that was not there before it signed in.
  const earlier = new Set(net.network.connections);
  await openConsole(page, net.base + '/admin/#announce');
  await signIn(page, net.operPassword);
  const operConnection = () => [...net.network.connections].find((c) => c.oper && !earlier.has(c));
  await eventually(() => Boolean(operConnection()), true, 'the console signed in as operator');
  /** @type {any} */ (operConnection()).close('Ping timeout');

  await page.locator('#oper-password').waitFor({ state: 'visible' });
  const again = 'The connection was lost and is back. Admin rights belong to one connection: enter the admin password again to go on.';
  assert.equal(await statusLine(page), again);
  assert.equal(await page.locator('#status').getAttribute('class'), 'status-line error');
  assert.equal(await page.locator('#console').evaluate((n) => /** @type {HTMLElement} */ (n).inert), true);
  await operStep(page, net.operPassword);
  assert.equal(await page.locator('#panel-announce').isVisible(), true);
  // An action goes through on the new connection.
  page.once('dialog', (d) => d.accept());
  await page.fill('#announce-text', 'back again');
  await page.click('#announce-send');
  await eventually(() => statusLine(page), (t) => /^Sent to \d+ people\.$/.test(t));
  assert.deepEqual(errors, []);
});
