// The same visitor in Dutch, French and German, against the built site with its gateway to the scripted network
// server: a browser that asks for the language is offered it on the English home page, follows the offer, starts
// chatting from the home page in that language and signs in. On every screen on the way (the home page, the
// welcome card's three tabs and the password reset, the chat on a phone and wide, the dialogs for rooms and the
// account) no text of the English catalogue is left where the language's own
// catalogue has another.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createAccount, eventually, launchChromium, openChat, shellShown, startScriptedChat } from '../browser/chat/support.js';
import { catalogue, dialogOpen, screenshots, textsOnScreen } from './support.js';

const ACCOUNT = 'sunny';
const PASSWORD = 'sunny-first-day-1';
const ENGLISH = catalogue('en');

/** @type {Awaited<ReturnType<typeof startScriptedChat>>} */
let chat;
/** @type {Awaited<ReturnType<typeof launchChromium>>} */
let chromium;
const shot = screenshots('languages');

before(async () => {
  chat = await startScriptedChat();
  await createAccount(chat.irc, ACCOUNT, PASSWORD);
  chromium = await launchChromium();
});
after(async () => {
  await chromium?.close();
  await chat?.close();
});

/**
 * The English texts that must not show on a page in `lang`: those its catalogue says differently (a text that the
 * language writes the same way somewhere, such as a name, may stay).
 * @param {string} lang
 */
function englishLeftovers(lang) {
  const local = catalogue(lang);
  const own = new Set(Object.values(local));
  return new Set(Object.entries(ENGLISH)
    .filter(([key, english]) => key in local && local[key] !== english && !own.has(english))
    .map(([, english]) => english.trim()));
}

const CASES = [
  { lang: 'nl', browser: ['nl-NL'], offer: 'Deze pagina is ook beschikbaar in het Nederlands.' },
  { lang: 'fr', browser: ['fr-FR'], offer: 'Cette page est aussi disponible en français.' },
  { lang: 'de', browser: ['de-DE'], offer: 'Diese Seite gibt es auch auf Deutsch.' },
];

for (const c of CASES) {
  test(`the visitor in ${c.lang}: the offer, the chat in that language, no English text of the catalogue left`, async () => {
    const local = catalogue(c.lang);
    const leftovers = englishLeftovers(c.lang);
    const context = await chromium.browser.newContext({ locale: c.browser[0], viewport: { width: 1280, height: 900 } });
    await context.addInitScript((langs) => Object.defineProperty(navigator, 'languages', { get: () => langs }), c.browser);
    const { page, errors } = await chromium.newPage({ context });
    const own = new Set(Object.values(local).map((t) => t.trim()));
    // The English texts of the catalogue on screen, and whether the screen shows the language's own at all.
    /** @param {string} where */
    const english = async (where) => {
      const texts = await textsOnScreen(page);
      return { where, texts: texts.filter((t) => leftovers.has(t)), translated: texts.some((t) => own.has(t)) };
    };

    await openChat(page, chat.base + '/');
    const offer = page.locator('.lang-offer a');
    assert.equal(await offer.innerText(), c.offer);
    assert.equal(await offer.getAttribute('hreflang'), c.lang);
    await shot.page(page, `${c.lang}-offer`);
    await offer.click();
    await page.waitForURL(`${chat.base}/${c.lang}/`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    assert.equal(await page.getAttribute('html', 'lang'), c.lang);
    assert.deepEqual(await english('home page'), { where: 'home page', texts: [], translated: true });

    await page.getByRole('link', { name: local['cta.start'] }).first().click();
    await page.waitForURL(`${chat.base}/${c.lang}/chat/`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    for (const tab of ['guest', 'register', 'login']) {
      await page.click(`#tab-${tab}`);
      assert.deepEqual(await english(`welcome card, ${tab}`), { where: `welcome card, ${tab}`, texts: [], translated: true });
    }
    await page.click('#forgot-link');
    await eventually(() => dialogOpen(page, 'forgot-dialog'), true);
    assert.deepEqual(await english('password reset'), { where: 'password reset', texts: [], translated: true });
    await page.keyboard.press('Escape');
    await eventually(() => dialogOpen(page, 'forgot-dialog'), false);
    await shot.page(page, `${c.lang}-welcome`);

    await page.fill('#account', ACCOUNT);
    await page.fill('#password', PASSWORD);
    // Signed in on a phone first, where the room for a toast's text is scarcest.
    await page.setViewportSize({ width: 390, height: 844 });
    await page.click('#join-submit');
    await shellShown(page);
    await eventually(() => page.locator('#conv-title').innerText(), '#lobby');
    // The reminder of the missing recovery kit comes once the account's state is known, in the language too, and
    // its text, beside a button whose label is long in this language, stays readable: it spans most of the toast
    // rather than a column of broken words. (Read as soon as it shows: it leaves after a while.)
    const nudge = local['recovery.nudge'];
    const reminder = () => page.evaluate(() => {
      const text = /** @type {HTMLElement | null} */ (document.querySelector('#toasts .toast-text'));
      if (!text) return null;
      return { text: text.innerText, share: text.getBoundingClientRect().width / /** @type {HTMLElement} */ (text.parentElement).getBoundingClientRect().width };
    });
    const seen = await eventually(reminder, (r) => r !== null && r.text === nudge, 'the kit reminder');
    assert.ok(seen && seen.share > 0.6, `the reminder's text spans ${seen?.share} of the toast`);
    assert.deepEqual(await english('chat on a phone'), { where: 'chat on a phone', texts: [], translated: true });
    await shot.page(page, `${c.lang}-chat-phone`);

    await page.setViewportSize({ width: 1280, height: 900 });
    await eventually(() => page.locator('#sidebar').isVisible(), true, 'the side bar beside the conversation');
    assert.deepEqual(await english('chat'), { where: 'chat', texts: [], translated: true });
    await shot.page(page, `${c.lang}-chat`);

    for (const [button, dialog] of [['#browse-btn', 'browse-dialog'], ['#newroom-btn', 'newroom-dialog'], ['#settings-btn', 'settings-dialog']]) {
      await page.click(button);
      await eventually(() => dialogOpen(page, dialog), true);
      if (dialog === 'browse-dialog') await eventually(() => page.locator('#browse-list li').count(), (n) => n > 0, 'the rooms listed');
      assert.deepEqual(await english(dialog), { where: dialog, texts: [], translated: true });
      await page.keyboard.press('Escape');
      await eventually(() => dialogOpen(page, dialog), false);
    }

    await page.click('#me');
    await eventually(() => dialogOpen(page, 'account-dialog'), true);
    await eventually(() => page.locator('#recovery-status').innerText(), (s) => s.startsWith(local['recovery.statusNone'].slice(0, 20)));
    assert.deepEqual(await english('account dialog'), { where: 'account dialog', texts: [], translated: true });
    await shot.page(page, `${c.lang}-account`);
    assert.deepEqual(errors.map(String), []);
    await context.close();
  });
}
