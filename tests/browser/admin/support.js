// What the console's browser tests share: the chat tests' site, scripted network and Chromium, a network seeded
// with what an operator looks after, the two sign-in steps, answers to the page's questions, and a record of the
// lines the network received from the console.
import { fold } from '../../servers/scripted/line.js';
import { Connection } from '../../servers/scripted/connection.js';
import { createAccount, eventually, launchChromium, openChat, passwordSignIn, rawUser, startScriptedChat } from '../chat/support.js';

export { eventually, passwordSignIn, rawUser };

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

/** @param {number} back days before today @returns {string} that day's noon, UTC */
export const dayBack = (back) => new Date(Date.parse(new Date().toISOString().slice(0, 10)) - back * 86400000 + 43200000).toISOString();

/**
 * Fills the network with what operators look after: people online (guests and accounts), rooms of each kind with
 * topics, an open and a handled report, client networks with sign-in trouble, a server ban, a log entry of a kind
 * the console does not know, and accounts made over the last fortnight.
 * @param {Awaited<ReturnType<typeof startConsole>>} net
 */
export async function seedNetwork(net) {
  const network = net.network;
  const abby = await rawUser(net.irc, 'Abby');
  const xabx = await rawUser(net.irc, 'xabxnick', { account: 'xABx', password: PASSWORD });
  const victim = await rawUser(net.irc, 'victim', { account: 'victim', password: PASSWORD });
  const bob = await rawUser(net.irc, 'bob');
  abby.send('JOIN #lobby', 'TOPIC #lobby :\x02Welcome\x02 to the \x0304lobby\x03', 'JOIN #help');
  await abby.expect('TOPIC', '#lobby');
  await abby.expect('366', 'Abby', '#help');
  victim.send('JOIN #den');
  await victim.expect('366', 'victim', '#den');
  bob.send('JOIN #chatter');
  await bob.expect('366', 'bob', '#chatter');
  const den = /** @type {any} */ (network.channel('#den'));
  Object.assign(den, { registered: true, founder: 'victim' });
  Object.assign(/** @type {any} */ (network.channel('#help')), { registered: true, founder: 'boss', official: true });
  /** @type {any} */ (network.account('victim')).recovery = { code: { salt: Buffer.alloc(16), hash: Buffer.alloc(32) }, created: dayBack(1) };

  network.reports.push(
    { id: 1, time: dayBack(0), category: 'harassment', status: 'open', reporter: 'Abby', target: 'victim', targetAccount: 'victim', context: '#den', excerpt: '\x02you\x02 are all idiots', note: 'keeps going' },
    { id: 2, time: dayBack(2), category: 'spam', status: 'resolved', reporter: 'bob', target: 'spammer', targetAccount: null, context: null, excerpt: null, note: '' },
  );
  network.reportSeq = 2;
  const entry = (/** @type {string} */ id, /** @type {number} */ failed, /** @type {number} */ blocked, /** @type {number} */ registered) =>
    network.security.set(id, { id, last: dayBack(0), banned: false, failed, blocked, registered, accounts: new Set(registered ? ['fresh1', 'fresh2'] : []) });
  entry('cloak-nine.wisp', 9, 0, 2);
  entry('cloak-ten.wisp', 10, 0, 0);
  entry('cloak-blocked.wisp', 0, 1, 0);
  network.bans.push({ display: '*!*@spam.example', kind: 'mask', value: '*!*@spam.example', reason: 'Spam bots', expires: null });
  network.audit('oldboss', 'ZAP_UNHEARD_OF', 'somewhere', 'a code of a newer server');
  // Two accounts three days ago, one yesterday, one a fortnight ago (outside the chart) and the rest long ago.
  const created = { boss: 3, xabx: 3, victim: 1, quiet1: 20 };
  for (const [name, back] of Object.entries(created)) /** @type {any} */ (network.account(name)).created = dayBack(back);
  return { abby, xabx, victim, bob };
}

