// The web chat's account dialog and recovery kit in Chromium, against the built site with "/webirc" relayed to a
// scripted network server: the kit shown once (Escape cannot close it), its file byte for byte, a new kit with the
// password asked again, the reminder once per account and browser, the password change and the administrators'
// sign-in with their refusals, the signed-in devices with this device signed out, deleting the account, what a guest
// sees; each dialog walked with the keyboard alone and checked by axe-core.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { framesDrawn } from '../../support/wait.js';
import { createAccount, eventually, joinAsGuest, openChat, passwordSignIn, screenshot, shellShown, startChat, tokenAccepted } from './support.js';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/** @type {Awaited<ReturnType<typeof startChat>>} */
let chat;
before(async () => {
  chat = await startChat();
});
after(() => chat?.close());

/** @typedef {import('playwright-core').Page} Page */

/** @param {Page} page @param {string} account @param {string} password @param {'login' | 'register'} [mode] */
async function signIn(page, account, password, mode = 'login') {
  await openChat(page, chat.base + '/chat/');
  await page.click(`#tab-${mode}`);
  await page.fill('#account', account);
  await page.fill('#password', password);
  if (mode === 'register') await page.check('#accept');
  await page.click('#join-submit');
  await shellShown(page);
}

/** @param {Page} page @param {string} id */
const isOpen = (page, id) => page.evaluate((i) => /** @type {HTMLDialogElement} */ (document.getElementById(i)).open, id);
/** @param {Page} page */
const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');
/** @param {Page} page @param {string} selector */
const text = (page, selector) => page.locator(selector).innerText();
/** @param {Page} page */
const toasts = (page) => page.locator('#toasts .toast-text').allInnerTexts();
/** @param {Page} page */
const storedSession = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('wisp.session') ?? 'null'));

/**
 * Whether the network signs the account in with this password, asked over a connection of its own.
 * @param {string} account @param {string} password
 */
const passwordAccepted = async (account, password) => (await passwordSignIn(chat.irc, account, password)) === '903';

/**
 * Walks a dialog with Tab and Shift+Tab: the focus stays inside, reaches every control and comes round again.
 * @param {Page} page @param {string} id
 */
async function tabStaysInside(page, id) {
  const name = (/** @type {string} */ d) => {
    const at = document.activeElement;
    return at && document.getElementById(d)?.contains(at) ? at.id || (at.textContent ?? '').trim() : `outside: ${at?.tagName}`;
  };
  const controls = await page.evaluate((d) => [...document.getElementById(d).querySelectorAll('a[href], button:not([disabled]), input:not([disabled]), summary')]
    .filter((n) => !n.closest('[hidden]') && n.getClientRects().length > 0)
    // A folded section's contents are not reached until it is unfolded; its heading is.
    .filter((n) => n.tagName === 'SUMMARY' ? !n.parentElement?.parentElement?.closest('details:not([open])') : !n.closest('details:not([open])'))
    .map((n) => n.id || (n.textContent ?? '').trim()), id);
  assert.ok(controls.length > 0, id);
  /** @type {string[]} */
  const seen = [];
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < controls.length + 2; i++) {
      await page.keyboard.press(key);
      seen.push(await page.evaluate(name, id));
    }
  }
  assert.deepEqual(seen.filter((s) => s.startsWith('outside')), [], `${id}: ${seen.join(' | ')}`);
  assert.deepEqual([...new Set(seen)].sort(), [...controls].sort(), `${id}: ${seen.join(' | ')}`);
}

/** @param {Page} page @param {string} state @returns {Promise<string[]>} serious and critical findings */
async function audit(page, state) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    const result = await /** @type {any} */ (window).axe.run(document, { resultTypes: ['violations'] });
    return result.violations.filter((/** @type {any} */ v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((/** @type {any} */ v) => v.nodes.map((/** @type {any} */ n) => `${v.id} at ${n.target.join(' ')}: ${v.help}`));
  });
  return found.map((f) => `${state}: ${f}`);
}

/** Both widths of a dialog's screenshot. @param {Page} page @param {string} name */
async function shoot(page, name) {
  await screenshot(page, `dialog-${name}-1280`);
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, `dialog-${name}-390`);
  await page.setViewportSize({ width: 1280, height: 900 });
}

test('a new account: the kit shown once, Escape never closes it, its file byte for byte, then the account dialog', async () => {
  const context = await chat.browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: chat.base });
  const page = await context.newPage();
  /** @type {Error[]} */
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await signIn(page, 'alex', 'alex-password-1', 'register');
  await eventually(() => isOpen(page, 'kit-dialog'), true, 'the kit dialog');
  const code = await text(page, '#kit-code');
  assert.match(code, /^[A-Z0-9]{5}(-[A-Z0-9]{5}){3}$/);
  assert.equal(await text(page, '#kit-account'), 'For the account alex');
  assert.equal(await page.locator('#kit-done').isDisabled(), true);

  // Escape, again and again: Chromium makes the cancel event cancellable only so often without a click between,
  // and then closes outright. Also with the focus on the page's body, after a click on the dialog's plain text.
  const closes = await page.evaluateHandle(() => {
    const counted = { n: 0 };
    document.getElementById('kit-dialog').addEventListener('close', () => counted.n++);
    return counted;
  });
  for (let i = 0; i < 4; i++) {
    if (i === 3) await page.click('#kit-heading');
    await page.keyboard.press('Escape');
    await framesDrawn(page);
    assert.equal(await isOpen(page, 'kit-dialog'), true, `Escape ${i + 1}`);
  }
  assert.equal(await closes.evaluate((c) => c.n), 0);
  assert.equal(await text(page, '#kit-code'), code);
  await tabStaysInside(page, 'kit-dialog');
  assert.deepEqual(await audit(page, 'kit dialog'), []);

  // The file: named for the account, the page's language, CR LF throughout, the day of creation in UTC.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#kit-download')]);
  assert.equal(download.suggestedFilename(), 'wisp-recovery-alex.txt');
  const created = chat.irc.network.account('alex').recovery.created;
  const expected = Buffer.from([
    'Wisp recovery kit',
    '',
    'Account: alex',
    `Recovery code: ${code}`,
    `Created: ${created.slice(0, 10)}`,
    '',
    `Forgot your password? Go to ${chat.base}/chat/, choose "Sign in", then "Forgot your password?", and enter this code with a new password.`,
    '',
    'The code works once. Keep this file private: anyone with it can take over your account.',
    '',
  ].join('\r\n'), 'utf8');
  assert.deepEqual(await readFile(await download.path()), expected);
  assert.equal(created.slice(0, 10), new Date().toISOString().slice(0, 10));

  await page.click('#kit-copy');
  await eventually(() => toasts(page), (t) => t.includes('Link copied.'));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code);
  await shoot(page, 'kit');

  // Ticked by the keyboard, "Done" closes it for good; the focus is back where it was.
  await page.focus('#kit-saved');
  await page.keyboard.press('Space');
  assert.equal(await page.locator('#kit-done').isDisabled(), false);
  await page.focus('#kit-done');
  await page.keyboard.press('Enter');
  await eventually(() => isOpen(page, 'kit-dialog'), false, 'the kit dialog closed');
  assert.equal(await focusedId(page), 'composer-input');
  assert.equal(await text(page, '#kit-code'), '');

  // The account dialog, by the keyboard: the kit is there and cannot be replaced, so no button offers one.
  await page.focus('#me');
  await page.keyboard.press('Enter');
  await eventually(() => isOpen(page, 'account-dialog'), true);
  assert.equal(await text(page, '#account-text'), 'Signed in as alex.');
  await eventually(() => text(page, '#recovery-status'), (s) => s.startsWith('Your recovery kit was created on'));
  assert.equal(await page.locator('#recovery-create').isVisible(), false);
  assert.equal(await page.locator('#nick-btn').isVisible(), false);
  assert.equal(await text(page, '#leave-btn'), 'Sign out');
  await tabStaysInside(page, 'account-dialog');
  await page.keyboard.press('Escape');
  await eventually(() => isOpen(page, 'account-dialog'), false);
  assert.equal(await focusedId(page), 'me');
  assert.deepEqual(errors, []);
  await context.close();
});

test('changing the password, keeping the place while away and signing in as server admin, with every refusal in its place', async () => {
  await createAccount(chat.irc, 'pat', 'pat-password-1');
  const { page, errors, context } = await chat.newPage();
  await signIn(page, 'pat', 'pat-password-1');
  await page.click('#me');
  await page.click('#password-section > summary');
  const cases = [
    { current: 'pat-password-1', next: 'new-password-1', again: 'new-password-2', status: "The new passwords don't match." },
    { current: 'pat-password-1', next: 'short', again: 'short', status: 'Please choose a password of at least 8 characters.' },
    { current: 'pat-password-1', next: 'has space 1', again: 'has space 1', status: "Passwords can't contain spaces." },
    { current: 'wrong-password', next: 'new-password-1', again: 'new-password-1', status: 'Your current password is incorrect.' },
    { current: 'pat-password-1', next: 'new-password-1', again: 'new-password-1', status: 'Your password has been changed.' },
  ];
  for (const c of cases) {
    await page.fill('#password-current', c.current);
    await page.fill('#password-new', c.next);
    await page.fill('#password-confirm', c.again);
    await page.click('#password-submit');
    await eventually(() => text(page, '#password-status'), c.status, c.status);
  }
  assert.deepEqual(await Promise.all(['#password-current', '#password-new', '#password-confirm'].map((s) => page.inputValue(s))), ['', '', '']);
  assert.equal(await passwordAccepted('pat', 'new-password-1'), true);
  assert.equal(await passwordAccepted('pat', 'pat-password-1'), false);

  // Keeping the place while away: asked of the server, and the read-position note follows.
  await page.check('#away-toggle');
  await eventually(() => text(page, '#read-sync'), "Read position: synced between your devices and kept while you're away.");
  assert.equal(await page.locator('#away-toggle').isChecked(), true);
  assert.equal(chat.irc.network.account('pat').alwaysOn, true);
  await eventually(() => text(page, '#read-note'), "Read position: synced between your devices and kept while you're away.");

  await page.click('#admin-section > summary');
  // Never filled with the account's saved password: the browser offers none for a new one.
  assert.equal(await page.getAttribute('#admin-password', 'autocomplete'), 'new-password');
  await page.fill('#admin-password', 'not-the-password');
  await page.click('#admin-btn');
  await eventually(() => text(page, '#admin-status'), "That operator password isn't correct.");
  await page.fill('#admin-password', chat.irc.operPassword);
  await page.press('#admin-password', 'Enter');
  await eventually(() => page.locator('#admin-ready').isVisible(), true, 'the signed-in block');
  assert.equal(await page.locator('#admin-form').isVisible(), false);
  assert.equal(await page.getAttribute('#admin-link', 'href'), '/admin/');
  assert.equal(await page.getAttribute('#admin-link', 'target'), '_blank');
  assert.deepEqual(errors, []);
  await context.close();
});

test('an account without a kit: reminded once per browser, a kit made with the password asked again, refused when one exists', async () => {
  await createAccount(chat.irc, 'bea', 'bea-password-1');
  const { page, errors, context } = await chat.newPage();
  await signIn(page, 'bea', 'bea-password-1');
  // A second device of the same account, with the dialog open before the kit exists.
  const other = await chat.newPage();
  await signIn(other.page, 'bea', 'bea-password-1');
  await other.page.click('#me');
  await eventually(() => text(other.page, '#recovery-status'), (s) => s.startsWith("You don't have a recovery kit yet."));
  await other.page.click('#recovery-create');

  const nudge = page.locator('.toast', { hasText: 'Your account has no recovery kit yet.' });
  await nudge.locator('button', { hasText: 'Create your recovery kit' }).click();
  await eventually(() => isOpen(page, 'account-dialog'), true);
  assert.equal(await focusedId(page), 'recovery-password');
  const steps = [
    { password: '', error: 'Please enter your password.' },
    { password: 'wrong-password', error: 'Your current password is incorrect.' },
  ];
  for (const s of steps) {
    await page.fill('#recovery-password', s.password);
    await page.press('#recovery-password', 'Enter');
    await eventually(() => text(page, '#recovery-error'), s.error);
  }
  await page.fill('#recovery-password', 'bea-password-1');
  await page.click('#recovery-confirm-btn');
  await eventually(() => isOpen(page, 'kit-dialog'), true, 'the kit dialog');
  assert.equal(await isOpen(page, 'account-dialog'), false);
  assert.equal(await text(page, '#kit-account'), 'For the account bea');
  await page.check('#kit-saved');
  await page.click('#kit-done');
  await eventually(() => isOpen(page, 'kit-dialog'), false);

  // The other device is told, and its late request is refused: a kit cannot be replaced.
  await eventually(() => toasts(other.page), (t) => t.some((x) => x.startsWith('A new recovery kit was just created for your account on another device.')));
  await other.page.fill('#recovery-password', 'bea-password-1');
  await other.page.click('#recovery-confirm-btn');
  await eventually(() => text(other.page, '#recovery-error'), "Your account already has a recovery kit. It can't be replaced.");
  await other.context.close();

  // Another account without a kit in this browser is reminded once: after a reload (signed in again by the
  // remembered session) the dialog's own status request, answered after the reminder's would be, finds no reminder.
  await page.click('#me');
  await page.click('#leave-btn');
  await eventually(() => page.locator('#welcome').isVisible(), true);
  await createAccount(chat.irc, 'cy', 'cy-password-1');
  await signIn(page, 'cy', 'cy-password-1');
  await eventually(() => toasts(page), (t) => t.some((x) => x.startsWith('Your account has no recovery kit yet.')));
  await eventually(() => storedSession(page), Boolean, 'the remembered session');
  assert.equal(await page.evaluate(() => localStorage.getItem('wisp.kitNudged.cy')), 'true');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  await shellShown(page);
  await page.click('#me');
  await eventually(() => text(page, '#recovery-status'), (s) => s.startsWith("You don't have a recovery kit yet."));
  assert.deepEqual((await toasts(page)).filter((x) => x.startsWith('Your account has no recovery kit yet.')), []);
  assert.equal(await page.locator('#recovery-create').isVisible(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('signed-in devices: this device is known by its remembered session, signing it out keeps the connection and ends the next sign-in', async () => {
  await createAccount(chat.irc, 'dee', 'dee-password-1');
  const laptop = await chat.newPage();
  const phone = await chat.newPage();
  for (const device of [laptop, phone]) {
    await signIn(device.page, 'dee', 'dee-password-1');
    await eventually(() => storedSession(device.page), Boolean, 'the remembered session');
  }
  const page = laptop.page;
  const mine = await storedSession(page);
  const theirs = await storedSession(phone.page);
  await page.click('#me');
  await page.click('#devices-section > summary');
  const rows = page.locator('#device-list li.device');
  await eventually(() => rows.count(), 2, 'two devices');
  const here = page.locator('#device-list li.device[data-current="true"]');
  assert.equal(await here.count(), 1);
  assert.match(await here.innerText(), / · this device · last used /);
  assert.deepEqual(await audit(page, 'account dialog, devices open'), []);

  await here.locator('button', { hasText: 'Sign out' }).click();
  await eventually(() => rows.count(), 1, 'one device left');
  assert.equal(await page.locator('#device-list li.device[data-current="true"]').count(), 0);
  assert.equal(await storedSession(page), null);
  assert.equal(await page.locator('#shell').isVisible(), true);
  assert.equal(await tokenAccepted(chat.irc, 'dee', mine.token), false);
  assert.equal(await tokenAccepted(chat.irc, 'dee', theirs.token), true);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  assert.equal(await page.locator('#welcome').isVisible(), true);
  assert.equal(await page.locator('#shell').isVisible(), false);
  assert.deepEqual([...laptop.errors, ...phone.errors], []);
  await laptop.context.close();
  await phone.context.close();
});

test('deleting the account: confirmed, then the welcome card, and the account cannot sign in again', async () => {
  await createAccount(chat.irc, 'eve', 'eve-password-1');
  const { page, errors, context } = await chat.newPage();
  await signIn(page, 'eve', 'eve-password-1');
  await eventually(() => storedSession(page), Boolean, 'the remembered session');
  await page.click('#me');
  await page.click('#delete-section > summary');
  /** @type {string[]} */
  const asked = [];
  page.once('dialog', (d) => {
    asked.push(d.message());
    d.accept();
  });
  await page.click('#delete-btn');
  await eventually(() => page.locator('#welcome').isVisible(), true, 'the welcome card');
  assert.deepEqual(asked, ["Really delete the account eve? This can't be undone."]);
  await eventually(() => toasts(page), (t) => t.includes('Your account has been deleted.'));
  assert.equal(await isOpen(page, 'account-dialog'), false);
  assert.equal(await storedSession(page), null);
  assert.equal(await passwordAccepted('eve', 'eve-password-1'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a guest sees only what a guest has, changes nickname from the dialog, and leaves', async () => {
  const { page, errors, context } = await chat.newPage();
  await openChat(page, chat.base + '/chat/');
  await joinAsGuest(page, 'gus');
  await page.click('#me');
  await eventually(() => isOpen(page, 'account-dialog'), true);
  assert.equal(await text(page, '#account-text'), "Chatting as guest gus. Your name is only yours while you're connected.");
  const visible = await page.evaluate(() => ['nick-btn', 'leave-btn', 'notify-toggle', 'read-sync', 'install-status', 'admin-section',
    'away-group', 'password-section', 'recovery-section', 'devices-section', 'delete-section']
    .map((id) => [id, /** @type {HTMLElement} */ (document.getElementById(id)).getClientRects().length > 0]));
  assert.deepEqual(Object.fromEntries(visible), {
    'nick-btn': true, 'leave-btn': true, 'notify-toggle': true, 'read-sync': true, 'install-status': true, 'admin-section': true,
    'away-group': false, 'password-section': false, 'recovery-section': false, 'devices-section': false, 'delete-section': false,
  });
  assert.equal(await text(page, '#leave-btn'), 'Leave chat');
  assert.equal(await text(page, '#read-sync'), await text(page, '#read-note'));
  assert.deepEqual(await audit(page, 'account dialog, guest'), []);

  page.once('dialog', (d) => d.accept('9lives'));
  await page.click('#nick-btn');
  await eventually(() => toasts(page), (t) => t.includes("Nicknames can't start with a number or a dash."));
  assert.equal(await isOpen(page, 'account-dialog'), true);
  page.once('dialog', (d) => d.accept(' gusto '));
  await page.click('#nick-btn');
  await eventually(() => text(page, '#me-nick'), 'gusto');
  assert.equal(await isOpen(page, 'account-dialog'), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('wisp.nick')), '"gusto"');

  await page.click('#me');
  await page.click('#leave-btn');
  await eventually(() => page.locator('#welcome').isVisible(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the account dialog of an account, every section open, for the screenshots and axe-core', async () => {
  await createAccount(chat.irc, 'shot', 'shot-password-1');
  const { page, errors, context } = await chat.newPage();
  await signIn(page, 'shot', 'shot-password-1');
  await page.click('#me');
  await eventually(() => text(page, '#recovery-status'), (s) => s.startsWith("You don't have a recovery kit yet."));
  for (const id of ['password-section', 'devices-section', 'admin-section', 'delete-section']) await page.click(`#${id} > summary`);
  await eventually(() => page.locator('#device-list li.device').count(), 1);
  await page.click('#recovery-create');
  assert.deepEqual(await audit(page, 'account dialog, every section open'), []);
  await page.evaluate(() => { /** @type {HTMLElement} */ (document.querySelector('#account-dialog')).scrollTop = 0; });
  await shoot(page, 'account');
  assert.deepEqual(errors, []);
  await context.close();
});
