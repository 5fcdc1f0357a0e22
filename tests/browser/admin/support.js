// What the console's browser tests share: the chat tests' site, scripted network and Chromium, a network seeded
// with what an operator looks after, the two sign-in steps, answers to the page's questions, and a record of the
// lines the network received from the console.
import { fold } from '../../servers/scripted/line.js';
import { Connection } from '../../servers/scripted/connection.js';
import { createAccount, eventually, launchChromium, openChat, rawUser, startScriptedChat } from '../chat/support.js';

export { eventually, rawUser };

export const ADMIN = { account: 'boss', password: 'boss-password-1' };
export const ACCOUNTS = ['xABx', 'victim', 'quiet1'];
export const PASSWORD = 'people-password-1';

/** The scripted network with the built site in front of it, the console's operator account made, and Chromium. */
export async function startConsole() {
  const site = await startScriptedChat();
  await createAccount(site.irc, ADMIN.account, ADMIN.password);
  for (const name of ACCOUNTS) await createAccount(site.irc, name, PASSWORD);
  const chromium = await launchChromium();
  return {
    ...site,
    network: site.irc.network,
    operPassword: site.irc.operPassword,
    newPage: chromium.newPage,
    async close() {
      await chromium.close();
      await site.close();
    },
  };
}

/**
 * Opens the console and waits until its start-up has finished.
 * @param {import('playwright-core').Page} page @param {string} url
 */
export const openConsole = (page, url) => openChat(page, url);

/** @param {import('playwright-core').Page} page */
export const statusLine = (page) => page.locator('#status').innerText();

/**
 * Both sign-in steps; resolves once the console's shell shows.
 * @param {import('playwright-core').Page} page
 * @param {string} operPassword
 */
export async function signIn(page, operPassword) {
  await page.fill('#login-account', ADMIN.account);
  await page.fill('#login-password', ADMIN.password);
  await page.click('#login-submit');
  await operStep(page, operPassword);
}

/** @param {import('playwright-core').Page} page @param {string} operPassword */
export async function operStep(page, operPassword) {
  await page.locator('#oper-password').waitFor({ state: 'visible' });
  await page.fill('#oper-password', operPassword);
  await page.click('#oper-submit');
  await page.locator('#console').waitFor({ state: 'visible' });
  await eventually(() => page.locator('#console').evaluate((n) => /** @type {HTMLElement} */ (n).inert), false, 'the console usable');
}

/**
 * Answers the page's confirm and prompt questions from a queue, and keeps what was asked.
 * @param {import('playwright-core').Page} page
 */
export function answers(page) {
  /** @type {(string | boolean | null)[]} */
  const queue = [];
  /** @type {{ type: string, message: string, value: string }[]} */
  const asked = [];
  page.on('dialog', (d) => {
    asked.push({ type: d.type(), message: d.message(), value: d.defaultValue() });
    const answer = queue.length ? queue.shift() : false;
    if (answer === false || answer === null) d.dismiss().catch(() => {});
    else d.accept(answer === true ? undefined : answer).catch(() => {});
  });
  return {
    asked,
    /** @param {...(string | boolean | null)} a  true accepts, false or null cancels, a text is typed */
    next: (...a) => queue.push(...a),
    last: () => asked.at(-1),
  };
}

/** @typedef {{ account: string | null, nick: string, text: string }} Heard */

/**
 * Records every line the network receives from now on, with who sent it, until `stop` is called.
 */
export function recordLines() {
  /** @type {Heard[]} */
  const heard = [];
  const receive = Connection.prototype.receive;
  Connection.prototype.receive = function (/** @type {string} */ text) {
    heard.push({ account: this.account ?? null, nick: this.user?.nick ?? this.nick ?? '', text });
    return receive.call(this, text);
  };
  return {
    heard,
    /** @param {string} account */
    from: (account) => heard.filter((h) => h.account && fold(h.account) === fold(account)).map((h) => h.text),
    stop() {
      Connection.prototype.receive = receive;
    },
  };
}

/** The network's operator verbs, and the services' operator commands, as the console sends them. */
export const OPERATOR_LINE = /^(?:@\S+ )?(?:REPORTS|UBAN|SECURITY|ADMIN|KILL|PRIVMSG (?:NickServ|HistServ) :(?:SUSPEND|SAPASSWD|ERASE|FORGET|EXPORT))\b/i;
