// A visitor's first day on the maker's site, in order, against the built site on the development server with its
// gateway to the scripted network server: the home page leads to the web chat, where an account is made and its
// recovery kit downloaded and read back; the same account signs in from Firefox ESR; a guest in Firefox writes to
// the visitor, who is told while reading another room; an invitation link takes a third person, a guest in a
// browser of their own, into a private room; the visitor reports that person, an operator in the console bans them
// from the server and they are told why; the visitor signs out, and later resets the forgotten password with the
// kit. The steps build on each other; each saves a screenshot (see support.js).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import {
  createAccount, eventually, joinAsGuest, launchChromium, openChat, passwordSignIn, shellShown, startScriptedChat,
  tokenAccepted,
} from '../browser/chat/support.js';
import { ADMIN, signIn as consoleSignIn } from '../browser/admin/support.js';
import { dialogOpen, launchFirefox, screenshots, shellVisible, text } from './support.js';

const ACCOUNT = 'sunny';
const PASSWORD = 'sunny-first-day-1';
const NEW_PASSWORD = 'sunny-second-day-2';
const ROOM = '#garden';

/** @typedef {import('playwright-core').Page} Page */
/** @typedef {import('puppeteer-core').Page} FoxPage */

/** @type {Awaited<ReturnType<typeof startScriptedChat>>} */
let chat;
/** @type {Awaited<ReturnType<typeof launchChromium>>} */
let chromium;
/** @type {Awaited<ReturnType<typeof launchFirefox>>} */
let firefox;
const shot = screenshots('first-day');
/** Script errors of every page of the flow, by page. @type {Record<string, (Error | string)[]>} */
const errors = {};

/** The visitor's own browser. @type {Page} */
let visitor;
/** @type {FoxPage} */
let visitorFox;
/** A guest in Firefox. @type {FoxPage} */
let robin;
/** The third person, who comes by the invitation link. @type {Page} */
let drifter;
/** The recovery kit as downloaded. */
let kitFile = '';
let inviteLink = '';

before(async () => {
  chat = await startScriptedChat();
  await createAccount(chat.irc, ADMIN.account, ADMIN.password);
  chromium = await launchChromium();
  firefox = await launchFirefox();
});
after(async () => {
  await firefox?.close();
  await chromium?.close();
  await chat?.close();
});

/**
 * A Chromium page in a context of its own, whose script errors are kept under `name`; with `notes`, every
 * notification the page makes or asks of its service worker is recorded too (and still made).
 * @param {string} name @param {{ notes?: boolean }} [options]
 */
async function chromiumPage(name, { notes = false } = {}) {
  const context = await chromium.browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 900 } });
  if (notes) {
    await context.grantPermissions(['notifications'], { origin: chat.base });
    await context.addInitScript(() => {
      /** @type {{ title: string, body: string }[]} */
      const made = [];
      /** @type {any} */ (window).__notes = made;
      const Real = window.Notification;
      /** @type {any} */ (window).Notification = class extends Real {
        /** @param {string} title @param {NotificationOptions} [options] */
        constructor(title, options) {
          super(title, options);
          made.push({ title, body: options?.body ?? '' });
        }
      };
      const show = ServiceWorkerRegistration.prototype.showNotification;
      ServiceWorkerRegistration.prototype.showNotification = function (title, options) {
        made.push({ title, body: options?.body ?? '' });
        return show.call(this, title, options);
      };
    });
  }
  const { page, errors: seen } = await chromium.newPage({ context });
  errors[name] = seen;
  return page;
}

/** @param {string} name */
async function firefoxPage(name) {
  const { page, errors: seen } = await firefox.newPage();
  errors[name] = seen;
  return page;
}

/**
 * Records every toast a page shows from now on: one leaves after a few seconds, which a loaded machine may take to
 * read it.
 * @param {Page} page
 */
const recordToasts = (page) => page.evaluate(() => {
  /** @type {string[]} */
  const seen = [];
  /** @type {any} */ (window).toastsSeen = seen;
  new MutationObserver(() => {
    for (const node of document.querySelectorAll('#toasts .toast-text')) if (!seen.includes(String(node.textContent))) seen.push(String(node.textContent));
  }).observe(/** @type {HTMLElement} */ (document.getElementById('toasts')), { childList: true, subtree: true });
});
/** @param {Page} page @returns {Promise<string[]>} */
const toastsSeen = (page) => page.evaluate(() => /** @type {any} */ (window).toastsSeen ?? []);

/** @param {Page} page */
const storedSession = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('wisp.session') ?? 'null'));

/**
 * The sender and text of the last message shown.
 * @param {Page | FoxPage} page
 * @returns {Promise<{ nick: string, text: string } | null>}
 */
const lastMessage = (page) => /** @type {Page} */ (page).evaluate(() => {
  const all = document.querySelectorAll('#messages .msg');
  const last = all[all.length - 1];
  return last ? { nick: last.querySelector('.nick')?.textContent ?? '', text: last.querySelector('.text')?.textContent ?? '' } : null;
});

/**
 * Types a line into the composer and sends it with Enter, in either engine.
 * @param {Page | FoxPage} page @param {string} line
 */
async function say(page, line) {
  await /** @type {Page} */ (page).evaluate(() => /** @type {HTMLElement} */ (document.getElementById('composer-input')).focus());
  await /** @type {Page} */ (page).keyboard.type(line);
  await /** @type {Page} */ (page).keyboard.press('Enter');
}

/**
 * Clicks the button whose text is `label` inside `selector`, in either engine.
 * @param {Page | FoxPage} page @param {string} selector @param {string} label
 */
const clickButton = (page, selector, label) => /** @type {Page} */ (page).evaluate(([s, l]) => {
  const button = [...document.querySelectorAll(`${s} button`)].find((b) => b.textContent?.trim() === l);
  if (!button) throw new Error(`no button "${l}" in ${s}`);
  /** @type {HTMLElement} */ (button).click();
}, [selector, label]);

/** @param {Page | FoxPage} page @param {string} nick */
const memberNicks = (page) => /** @type {Page} */ (page).evaluate(() => [...document.querySelectorAll('#member-list .member-nick')].map((n) => n.textContent));

describe('a visitor\'s first day', () => {
  test('the English home page leads to the web chat by "Start chatting"', async () => {
    visitor = await chromiumPage('visitor', { notes: true });
    await openChat(visitor, chat.base + '/');
    assert.equal(await visitor.getAttribute('html', 'lang'), 'en');
    await shot.page(visitor, 'home');
    await visitor.getByRole('link', { name: 'Start chatting' }).first().click();
    await visitor.waitForURL(chat.base + '/chat/');
    await visitor.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    assert.equal(await visitor.locator('#welcome').isVisible(), true);
    await shot.page(visitor, 'welcome');
  });

  test('an account is made, its recovery kit downloaded and read back, and a room joined', async () => {
    await visitor.click('#tab-register');
    await visitor.fill('#account', ACCOUNT);
    await visitor.fill('#password', PASSWORD);
    await visitor.check('#accept');
    await visitor.click('#join-submit');
    await shellShown(visitor);
    await eventually(() => dialogOpen(visitor, 'kit-dialog'), true, 'the kit dialog');
    const code = await text(visitor, '#kit-code');
    await shot.page(visitor, 'recovery-kit');
    const [download] = await Promise.all([visitor.waitForEvent('download'), visitor.click('#kit-download')]);
    assert.equal(download.suggestedFilename(), `wisp-recovery-${ACCOUNT}.txt`);
    kitFile = await readFile(await download.path(), 'utf8');
    assert.match(kitFile, new RegExp(`^Wisp recovery kit\r\n\r\nAccount: ${ACCOUNT}\r\nRecovery code: ${code}\r\n`));
    await visitor.check('#kit-saved');
    await visitor.click('#kit-done');
    await eventually(() => dialogOpen(visitor, 'kit-dialog'), false, 'the kit dialog closed');
    await eventually(() => storedSession(visitor), Boolean, 'the remembered session');

    // Told of direct messages from here on.
    await visitor.click('#me');
    await visitor.check('#notify-toggle');
    await eventually(() => text(visitor, '#notify-status'), 'Notifications are on in this browser.');
    await visitor.click('#account-dialog [data-close]');

    await say(visitor, `/join ${ROOM}`);
    await eventually(() => text(visitor, '#conv-title'), ROOM);
    await eventually(() => memberNicks(visitor), [ACCOUNT]);
    await shot.page(visitor, 'room-joined');
  });

  test('the same account signs in from Firefox ESR and finds its recovery kit there', async () => {
    visitorFox = await firefoxPage('visitor in Firefox');
    await openChat(/** @type {any} */ (visitorFox), chat.base + '/chat/');
    await visitorFox.locator('#tab-login').click();
    await visitorFox.locator('#account').fill(ACCOUNT);
    await visitorFox.locator('#password').fill(PASSWORD);
    await visitorFox.locator('#join-submit').click();
    await eventually(() => shellVisible(visitorFox), true, 'the chat shell in Firefox');
    assert.equal(await text(visitorFox, '#me-nick'), ACCOUNT);
    assert.equal(await text(visitorFox, '#me-kind'), 'signed in');
    await visitorFox.locator('#me').click();
    await eventually(() => dialogOpen(visitorFox, 'account-dialog'), true);
    await eventually(() => text(visitorFox, '#recovery-status'), (s) => s.startsWith('Your recovery kit was created on'));
    await shot.page(visitorFox, 'firefox-signed-in');
    await visitorFox.keyboard.press('Escape');
    await eventually(() => dialogOpen(visitorFox, 'account-dialog'), false);
  });

  test('a guest in Firefox writes to the visitor, who is told while reading the room, and answers', async () => {
    robin = await firefoxPage('robin');
    await openChat(/** @type {any} */ (robin), `${chat.base}/chat/${ROOM}`);
    await robin.locator('#nick').fill('robin');
    await robin.locator('#join-submit').click();
    await eventually(() => shellVisible(robin), true, 'the chat shell of robin');
    await eventually(() => text(robin, '#conv-title'), ROOM);
    await eventually(() => memberNicks(robin), (n) => n.includes(ACCOUNT));
    await robin.evaluate((nick) => {
      const row = [...document.querySelectorAll('#member-list .member')].find((m) => m.querySelector('.member-nick')?.textContent === nick);
      /** @type {HTMLElement} */ (row).click();
    }, ACCOUNT);
    await eventually(() => dialogOpen(robin, 'member-dialog'), true);
    await clickButton(robin, '#member-actions', 'Send message');
    await eventually(() => text(robin, '#conv-title'), ACCOUNT);
    await say(robin, 'hello sunny, robin here');
    await eventually(() => lastMessage(robin), { nick: 'robin', text: 'hello sunny, robin here' });

    // The visitor reads the room, not this conversation: told by a notification and by the list of conversations.
    assert.equal(await text(visitor, '#conv-title'), ROOM);
    await eventually(() => visitor.evaluate(() => /** @type {any} */ (window).__notes),
      (n) => n.some((/** @type {{ title: string, body: string }} */ x) => x.body === 'New direct message from robin'), 'the notification');
    await eventually(() => text(visitor, '#dm-list'), (t) => t.includes('robin'));
    await shot.page(visitor, 'direct-message-notified');
    // The visitor's other device, signed in with the same account, has the conversation too.
    await eventually(() => text(visitorFox, '#dm-list'), (t) => t.includes('robin'), 'the conversation in Firefox');
    await visitor.locator('#dm-list').getByText('robin').click();
    await eventually(() => text(visitor, '#conv-title'), 'robin');
    await eventually(() => lastMessage(visitor), { nick: 'robin', text: 'hello sunny, robin here' });
    await say(visitor, 'hi robin, welcome!');
    await eventually(() => lastMessage(robin), { nick: ACCOUNT, text: 'hi robin, welcome!' });
    await shot.page(robin, 'direct-message-answered');
  });

  test('an invitation link takes a third person, a guest, into a private room', async () => {
    await visitor.click('#newroom-btn');
    await visitor.fill('#newroom-name', 'hideaway');
    await visitor.check('#newroom-private');
    await visitor.click('#newroom-form button[type="submit"]');
    await eventually(() => text(visitor, '#conv-title'), '#hideaway');
    await eventually(() => chat.irc.network.channel('#hideaway')?.modes.has('i'), true, 'the room invite-only');
    await visitor.click('#settings-btn');
    await eventually(() => text(visitor, '#link-list'), 'No active invitation links.');
    await visitor.selectOption('#link-uses', '1');
    await visitor.click('#link-create');
    inviteLink = await eventually(() => visitor.inputValue('#new-link'), (v) => v !== '', 'the new link');
    assert.match(inviteLink, new RegExp(`^${chat.base}/chat/#join=hideaway&invite=[^&]+$`));
    await shot.page(visitor, 'invitation-link');
    await visitor.keyboard.press('Escape');
    await eventually(() => dialogOpen(visitor, 'settings-dialog'), false);

    drifter = await chromiumPage('drifter');
    await openChat(drifter, inviteLink);
    assert.equal(await text(drifter, '#invite-banner'), "You've been invited to #hideaway. Choose how to join below.");
    await joinAsGuest(drifter, 'drifter');
    await eventually(() => text(drifter, '#conv-title'), '#hideaway');
    await eventually(() => memberNicks(visitor), (n) => n.includes('drifter'));
    await shot.page(drifter, 'invited-guest-in-private-room');
  });

  test('the visitor reports what the guest wrote', async () => {
    await say(drifter, 'get lost, all of you');
    const message = visitor.locator('#messages .msg', { hasText: 'get lost, all of you' });
    await eventually(() => message.count(), 1, 'the message in the visitor\'s room');
    await recordToasts(visitor);
    await message.hover();
    await message.locator('button.report').click();
    await eventually(() => dialogOpen(visitor, 'report-dialog'), true);
    assert.equal(await text(visitor, '#report-quote'), 'get lost, all of you');
    await visitor.selectOption('#report-category', 'harassment');
    await shot.page(visitor, 'report');
    await visitor.click('#report-submit');
    await eventually(() => toastsSeen(visitor), (t) => t.includes('Thank you. The server administrator will review your report.'));
    const report = /** @type {any} */ (chat.irc.network.reports.at(-1));
    assert.deepEqual([report.reporter, report.target, report.context, report.category], [ACCOUNT, 'drifter', '#hideaway', 'harassment']);
  });

  test('an operator in the console sees the report and bans the person from the server, who is told why', async () => {
    const operator = await chromiumPage('operator');
    await openChat(operator, chat.base + '/admin/');
    await consoleSignIn(operator, chat.irc.operPassword);
    await eventually(() => text(operator, '#reports-badge'), '1');
    await operator.click('#tab-reports');
    const card = operator.locator('#reports-list li', { hasText: `${ACCOUNT} reported drifter in #hideaway` });
    await eventually(() => card.count(), 1, 'the report in the console');
    assert.ok((await card.innerText()).includes('get lost, all of you'));
    await shot.page(operator, 'console-report');
    /** @type {string[]} */
    const asked = [];
    operator.once('dialog', (d) => {
      asked.push(d.message());
      d.accept('1h');
    });
    await card.getByRole('button', { name: 'Ban from server', exact: true }).click();
    await eventually(() => text(operator, '#status'), 'drifter has been banned from the server.');
    assert.deepEqual(asked, ["Ban drifter's network for how long? (e.g. 1h, 1d, 7d; leave empty for permanent)"]);
    assert.equal(chat.irc.network.activeBans().at(-1)?.reason, 'Report #1');

    await eventually(() => drifter.locator('#welcome').isVisible(), true, 'the banned guest back on the welcome card');
    assert.equal(await text(drifter, '#join-error'), "You've been banned from this server.");
    await shot.page(drifter, 'banned');
    // The banned connection is not retried by itself.
    assert.equal(await drifter.evaluate(() => /** @type {any} */ (window).wispClient?.state.status), 'disconnected');
    // The others chat on.
    await eventually(() => memberNicks(visitor), [ACCOUNT]);
    await operator.context().close();
  });

  test('the visitor signs out, and the remembered sign-in is refused by the network afterwards', async () => {
    const session = await storedSession(visitor);
    assert.equal(await tokenAccepted(chat.irc, ACCOUNT, session.token), true);
    await visitor.click('#me');
    await eventually(() => text(visitor, '#leave-btn'), 'Sign out');
    await visitor.click('#leave-btn');
    await eventually(() => visitor.locator('#welcome').isVisible(), true, 'the welcome card');
    assert.equal(await storedSession(visitor), null);
    assert.equal(await tokenAccepted(chat.irc, ACCOUNT, session.token), false);
    await shot.page(visitor, 'signed-out');
  });

  test('the forgotten password is reset with the code of the downloaded kit', async () => {
    const code = /^Recovery code: (\S+)\r$/m.exec(kitFile)?.[1];
    assert.ok(code);
    await visitor.click('#tab-login');
    await visitor.fill('#account', ACCOUNT);
    await visitor.click('#forgot-link');
    await eventually(() => dialogOpen(visitor, 'forgot-dialog'), true);
    await visitor.fill('#forgot-code', code);
    await visitor.fill('#forgot-password', NEW_PASSWORD);
    await shot.page(visitor, 'password-reset');
    await visitor.click('#forgot-submit');
    await shellShown(visitor);
    await eventually(() => dialogOpen(visitor, 'kit-dialog'), true, 'the new recovery kit');
    assert.notEqual(await text(visitor, '#kit-code'), code);
    assert.equal(await text(visitor, '#me-nick'), ACCOUNT);
    await shot.page(visitor, 'new-recovery-kit');
    assert.equal(await passwordSignIn(chat.irc, ACCOUNT, NEW_PASSWORD), '903');
    assert.notEqual(await passwordSignIn(chat.irc, ACCOUNT, PASSWORD), '903');

    // The new kit kept, this browser is remembered again: the next visit is signed in without a password.
    await visitor.check('#kit-saved');
    await visitor.click('#kit-done');
    await eventually(() => dialogOpen(visitor, 'kit-dialog'), false, 'the new kit dialog closed');
    const session = await eventually(() => storedSession(visitor), Boolean, 'the remembered session');
    assert.equal(await tokenAccepted(chat.irc, ACCOUNT, session.token), true);
    await visitor.reload();
    await visitor.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    await shellShown(visitor);
    await eventually(() => text(visitor, '#me-kind'), 'signed in');
    assert.equal(await text(visitor, '#me-nick'), ACCOUNT);
  });

  test('no page of the day had a script error', () => {
    assert.deepEqual(Object.fromEntries(Object.entries(errors).map(([name, list]) => [name, list.map(String)])),
      Object.fromEntries(Object.keys(errors).map((name) => [name, []])));
  });
});
