// The web chat in a second engine: Debian's Firefox ESR, driven by puppeteer-core over WebDriver BiDi, against the
// built site with "/webirc" relayed to a scripted network server. A guest joins and chats with someone in the
// room both ways, and an account signs in, is remembered and resumes after a reload; no page has a script error.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchFirefox } from '../../support/firefox.js';
import { createAccount, eventually, rawUser, startScriptedChat, tokenAccepted } from './support.js';

/** @type {Awaited<ReturnType<typeof startScriptedChat>>} */
let chat;
/** @type {Awaited<ReturnType<typeof launchFirefox>>} */
let firefox;
before(async () => {
  chat = await startScriptedChat();
  firefox = await launchFirefox();
});
after(async () => {
  await firefox?.close();
  await chat?.close();
});

/** A page in a browsing context of its own (its own storage), with its script errors recorded. */
const newPage = () => firefox.newPage();

/** @param {import('puppeteer-core').Page} page @param {string} path */
async function openChat(page, path) {
  await page.goto(chat.base + path);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
}

/**
 * What an element shows, or "" while there is none.
 * @param {import('puppeteer-core').Page} page @param {string} selector
 */
const text = (page, selector) => page.evaluate((s) => /** @type {HTMLElement | null} */ (document.querySelector(s))?.innerText ?? '', selector);

/**
 * The sender and text of the last message shown, or null while there is none.
 * @param {import('puppeteer-core').Page} page
 */
const lastMessage = (page) => page.evaluate(() => {
  const all = document.querySelectorAll('#messages .msg');
  const last = all[all.length - 1];
  return last ? { nick: last.querySelector('.nick')?.textContent ?? '', text: last.querySelector('.text')?.textContent ?? '' } : null;
});

/** @param {import('puppeteer-core').Page} page */
const shellShown = (page) => eventually(() => page.evaluate(() => {
  const shell = /** @type {HTMLElement | null} */ (document.getElementById('shell'));
  return Boolean(shell && !shell.hidden && shell.getClientRects().length);
}), true, 'the chat shell');

/** @param {import('puppeteer-core').Page} page */
const storedSession = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('wisp.session') ?? 'null'));

test('Firefox: a guest joins the room and chats with someone in it, both ways', async () => {
  const { context, page, errors } = await newPage();
  try {
    await openChat(page, '/chat/');
    await page.locator('#nick').fill('foxguest');
    await page.locator('#join-submit').click();
    await shellShown(page);
    await eventually(() => text(page, '#conv-title'), '#lobby');
    assert.equal(await text(page, '#me-nick'), 'foxguest');
    assert.equal(await page.title(), '#lobby – Wisp');

    const bob = await rawUser(chat.irc, 'bob');
    try {
      bob.send('JOIN #lobby');
      await bob.expect('366');
      // The page is in the room: it sees the newcomer among its members.
      await eventually(() => text(page, '#member-count'), '2');
      await page.locator('#composer-input').fill('hello from Firefox');
      await page.focus('#composer-input');
      await page.keyboard.press('Enter');
      const seen = await bob.next((l) => l.command === 'PRIVMSG' && l.params[0] === '#lobby');
      assert.deepEqual(seen.params, ['#lobby', 'hello from Firefox']);
      assert.equal(seen.source.split('!')[0], 'foxguest');
      await eventually(() => lastMessage(page), { nick: 'foxguest', text: 'hello from Firefox' });
      assert.equal(await page.$eval('#composer-input', (e) => /** @type {HTMLTextAreaElement} */ (e).value), '');

      bob.send('PRIVMSG #lobby :hi foxguest, welcome');
      await eventually(() => lastMessage(page), { nick: 'bob', text: 'hi foxguest, welcome' });
    } finally {
      bob.close();
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('Firefox: an account signs in, is remembered by the network and resumes after a reload', async () => {
  await createAccount(chat.irc, 'foxacct', 'fox-password');
  const { context, page, errors } = await newPage();
  try {
    await openChat(page, '/chat/');
    await page.locator('#tab-login').click();
    await page.locator('#account').fill('foxacct');
    await page.locator('#password').fill('fox-password');
    await page.locator('#join-submit').click();
    await shellShown(page);
    await eventually(() => text(page, '#conv-title'), '#lobby');
    assert.equal(await text(page, '#me-nick'), 'foxacct');
    assert.equal(await text(page, '#me-kind'), 'signed in');
    const session = await eventually(() => storedSession(page), Boolean);
    assert.equal(session.account, 'foxacct');
    assert.equal(await tokenAccepted(chat.irc, 'foxacct', session.token), true);
    assert.ok(!JSON.stringify(await page.evaluate(() => [{ ...localStorage }, { ...sessionStorage }])).includes('fox-password'));

    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    await shellShown(page);
    await eventually(() => text(page, '#me-kind'), 'signed in');
    assert.equal(await text(page, '#me-nick'), 'foxacct');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('Firefox: a new account keeps its recovery kit, sees it in the account dialog and signs this device out', async () => {
  const { context, page, errors } = await newPage();
  /** @param {string} id */
  const open = (id) => page.evaluate((i) => /** @type {HTMLDialogElement} */ (document.getElementById(i)).open, id);
  try {
    await openChat(page, '/chat/');
    await page.locator('#tab-register').click();
    await page.locator('#account').fill('foxkit');
    await page.locator('#password').fill('fox-kit-password');
    await page.locator('#accept').click();
    await page.locator('#join-submit').click();
    await shellShown(page);
    await eventually(() => open('kit-dialog'), true, 'the kit dialog');
    assert.match(await text(page, '#kit-code'), /^[A-Z0-9]{5}(-[A-Z0-9]{5}){3}$/);
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Escape');
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.equal(await open('kit-dialog'), true, `Escape ${i + 1}`);
    }
    await page.locator('#kit-saved').click();
    await page.locator('#kit-done').click();
    await eventually(() => open('kit-dialog'), false, 'the kit dialog closed');
    await eventually(() => storedSession(page), Boolean, 'the remembered session');

    await page.locator('#me').click();
    await eventually(() => open('account-dialog'), true);
    assert.equal(await text(page, '#account-text'), 'Signed in as foxkit.');
    await eventually(() => text(page, '#recovery-status'), (s) => s.startsWith('Your recovery kit was created on'));
    await page.locator('#devices-section > summary').click();
    await eventually(() => text(page, '#device-list li.device[data-current="true"]'), (s) => s.includes(' · this device · '));
    await page.locator('#device-list li.device[data-current="true"] button').click();
    await eventually(() => text(page, '#device-list'), 'No devices are kept signed in.');
    assert.equal(await storedSession(page), null);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    assert.equal(await page.evaluate(() => !(/** @type {HTMLElement} */ (document.getElementById('welcome')).hidden)), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

/** @param {import('puppeteer-core').Page} page @param {string} id */
const dialogOpen = (page, id) => page.evaluate((i) => /** @type {HTMLDialogElement} */ (document.getElementById(i)).open, id);

test('Firefox: rooms browsed and joined, the member dialog, and a report of a message', async () => {
  const { context, page, errors } = await newPage();
  const den = await rawUser(chat.irc, 'denmother');
  try {
    den.send('JOIN #fox-den', 'TOPIC #fox-den :Cubs and burrows');
    await den.expect('TOPIC');
    await openChat(page, '/chat/');
    await page.locator('#nick').fill('foxbrowser');
    await page.locator('#join-submit').click();
    await shellShown(page);

    await page.locator('#browse-btn').click();
    await eventually(() => dialogOpen(page, 'browse-dialog'), true);
    await page.locator('#browse-filter').fill('burrows');
    await eventually(() => page.evaluate(() => [...document.querySelectorAll('#browse-list .browse-name strong')].map((n) => n.textContent)), ['#fox-den']);
    await page.locator('#browse-list button').click();
    await eventually(() => text(page, '#conv-title'), '#fox-den');
    assert.equal(await dialogOpen(page, 'browse-dialog'), false);

    den.send('PRIVMSG #fox-den :mind the cubs');
    await eventually(() => lastMessage(page), { nick: 'denmother', text: 'mind the cubs' });
    await page.locator('#member-list .member ::-p-text(denmother)').click();
    await eventually(() => dialogOpen(page, 'member-dialog'), true);
    assert.equal(await text(page, '#member-heading'), 'denmother');
    assert.equal(await text(page, '#member-info'), 'Guest: nickname not verified · operator');
    await page.keyboard.press('Escape');
    await eventually(() => dialogOpen(page, 'member-dialog'), false);

    await page.evaluate(() => /** @type {HTMLElement} */ (document.querySelector('#messages .msg:last-child button.report')).click());
    await eventually(() => dialogOpen(page, 'report-dialog'), true);
    assert.equal(await text(page, '#report-quote'), 'mind the cubs');
    await page.select('#report-category', 'other');
    // Every toast is recorded: one leaves after a few seconds, which a loaded machine may take to read it.
    await page.evaluate(() => {
      /** @type {string[]} */
      const seen = [];
      /** @type {any} */ (window).toastsSeen = seen;
      new MutationObserver(() => {
        for (const node of document.querySelectorAll('#toasts .toast-text')) if (!seen.includes(String(node.textContent))) seen.push(String(node.textContent));
      }).observe(/** @type {HTMLElement} */ (document.getElementById('toasts')), { childList: true, subtree: true });
    });
    await page.locator('#report-submit').click();
    await eventually(() => page.evaluate(() => /** @type {any} */ (window).toastsSeen),
      (seen) => seen.includes('Thank you. The server administrator will review your report.'));
    const report = /** @type {any} */ (chat.irc.network.reports.at(-1));
    assert.deepEqual([report.target, report.context, report.category, report.excerpt], ['denmother', '#fox-den', 'other', 'mind the cubs']);
    assert.deepEqual(errors, []);
  } finally {
    den.close();
    await context.close();
  }
});
