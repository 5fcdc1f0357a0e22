// The web chat's browser notifications in Chromium, against the built site with "/webirc" relayed to a scripted
// network server: switched on from the account dialog with the permission granted or refused, shown as a page
// notification and through the site's service worker, one per conversation, with or without the text, never for
// the conversation being read, and a click that opens the conversation.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, guestWithOther, joinAsGuest, openChat, rawUser, startChat } from './support.js';

/** @type {Awaited<ReturnType<typeof startChat>>} */
let chat;
before(async () => {
  chat = await startChat();
});
after(() => chat?.close());

/** @param {import('playwright-core').Page} page */
const title = (page) => page.locator('#conv-title').innerText();

/**
 * Switches notifications on (and previews, if asked) in the account dialog, then closes it.
 * @param {import('playwright-core').Page} page @param {{ previews?: boolean, status?: string }} [options]
 */
async function switchOn(page, { previews = false, status = 'Notifications are on in this browser.' } = {}) {
  await page.click('#me');
  await page.check('#notify-toggle');
  await eventually(() => page.locator('#notify-status').innerText(), status);
  if (previews) await page.check('#notify-preview');
  await page.click('#account-dialog [data-close]');
}

/**
 * A context whose pages record every page notification made and every notification asked of the service worker
 * (the real ones are still made), and whose service workers are blocked or allowed.
 * @param {{ grant: boolean, worker: boolean }} options
 */
async function notifyingPage({ grant, worker }) {
  const context = await chat.browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 900 }, serviceWorkers: worker ? 'allow' : 'block' });
  if (grant) await context.grantPermissions(['notifications'], { origin: chat.base });
  await context.addInitScript(() => {
    const Real = window.Notification;
    /** @type {any[]} */
    const made = [];
    /** @type {any} */ (window).__notes = made;
    class Recorded extends Real {
      /** @param {string} title @param {NotificationOptions} [options] */
      constructor(title, options) {
        super(title, options);
        made.push(this);
      }
    }
    /** @type {any} */ (window).Notification = Recorded;
    // Each worker notification asked for, with whether the browser has answered yet.
    /** @type {{ settled: boolean }[]} */
    const asked = [];
    /** @type {any} */ (window).__asked = asked;
    const show = ServiceWorkerRegistration.prototype.showNotification;
    ServiceWorkerRegistration.prototype.showNotification = function (title, options) {
      const call = { settled: false };
      asked.push(call);
      const done = show.call(this, title, options);
      done.finally(() => { call.settled = true; }).catch(() => {});
      return done;
    };
  });
  const page = await context.newPage();
  /** @type {Error[]} */
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  return { context, page, errors };
}

/** @param {import('playwright-core').Page} page */
const pageNotes = (page) => page.evaluate(() => /** @type {any} */ (window).__notes.map((/** @type {Notification} */ n) => ({
  title: n.title, body: n.body, tag: n.tag, renotify: /** @type {any} */ (n).renotify, data: n.data, icon: n.icon.replace(location.origin, ''),
})));

test('page notifications: direct messages and mentions, the text on request and cut whole, none for the conversation being read, a click opens it', async () => {
  const { context, page, errors } = await notifyingPage({ grant: true, worker: false });
  const bob = await guestWithOther(page, chat, '#lobby', 'nina', 'bob');
  await switchOn(page);
  assert.equal(await page.evaluate(() => localStorage.getItem('wisp.notify')), 'true');

  // A mention in the room on screen while the page has the focus: the visitor is reading it. The direct message
  // after it arrives later on the same connection, so once it is shown the mention has been decided.
  bob.send('PRIVMSG #lobby :nina: are you there?');
  bob.send('PRIVMSG nina :psst');
  await eventually(() => pageNotes(page).then((n) => n.length), 1);
  assert.deepEqual(await pageNotes(page), [{
    title: 'Wisp', body: 'New direct message from bob', tag: 'wisp:bob', renotify: true,
    data: { key: 'bob', url: '/chat/' }, icon: '/assets/img/icon-192.png',
  }]);

  // The same mention in the room on screen while another window has the focus does notify.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
  const elsewhere = await context.newPage();
  await elsewhere.bringToFront();
  await eventually(() => page.evaluate(() => document.hasFocus()), false, 'the chat without the focus');
  bob.send('PRIVMSG #lobby :nina: still there?');
  const away = await eventually(() => pageNotes(page), (n) => n.length === 2);
  assert.deepEqual([away[1].tag, away[1].body], ['wisp:#lobby', 'bob mentioned you in #lobby']);
  await elsewhere.close();
  await page.bringToFront();
  await eventually(() => page.evaluate(() => document.hasFocus()), true, 'the chat with the focus again');

  // With previews: the text, whole up to 140 characters, else cut between whole characters before "…".
  await switchOn(page, { previews: true });
  const long = 'x'.repeat(200);
  const exact = 'y'.repeat(140);
  // A cut after 139 code units would fall inside the emoji's surrogate pair.
  const emoji = 'a'.repeat(138) + '😀' + 'b'.repeat(20);
  const cases = [
    { text: 'hello there', body: 'bob: hello there' },
    { text: long, body: `bob: ${'x'.repeat(139)}…` },
    { text: exact, body: `bob: ${exact}` },
    { text: emoji, body: `bob: ${'a'.repeat(138)}…` },
  ];
  for (const c of cases) {
    const before = (await pageNotes(page)).length;
    bob.send(`PRIVMSG nina :${c.text}`);
    const notes = await eventually(() => pageNotes(page), (n) => n.length === before + 1);
    assert.equal(notes.at(-1).body, c.body, c.text.slice(0, 20));
  }

  // A mention in a room that is not on screen names the room; a click on it opens the room.
  await page.locator('.conv-open', { hasText: 'bob' }).click();
  await eventually(() => title(page), 'bob');
  bob.send('PRIVMSG #lobby :nina: look at this');
  const notes = await eventually(() => pageNotes(page), (n) => n.at(-1)?.tag === 'wisp:#lobby');
  assert.deepEqual(notes.at(-1), {
    title: 'Wisp', body: '#lobby · bob: nina: look at this', tag: 'wisp:#lobby', renotify: true,
    data: { key: '#lobby', url: '/chat/#lobby' }, icon: '/assets/img/icon-192.png',
  });
  await page.evaluate(() => /** @type {any} */ (window).__notes.at(-1).dispatchEvent(new Event('click')));
  await eventually(() => title(page), '#lobby');

  // Ordinary room messages never notify; without previews a mention names who and where only.
  await page.click('#me');
  await page.uncheck('#notify-preview');
  await page.click('#account-dialog [data-close]');
  await page.locator('.conv-open', { hasText: 'bob' }).click();
  await eventually(() => title(page), 'bob');
  const before = (await pageNotes(page)).length;
  bob.send('PRIVMSG #lobby :just chatting');
  bob.send('PRIVMSG #lobby :hey nina');
  const last = await eventually(() => pageNotes(page), (n) => n.length > before);
  assert.deepEqual(last.slice(before).map((n) => n.body), ['bob mentioned you in #lobby']);
  bob.close();
  assert.deepEqual(errors, []);
  await context.close();
});

test('through the service worker: one notification per conversation that alerts again, and a click opens the conversation', async () => {
  const { context, page, errors } = await notifyingPage({ grant: true, worker: true });
  await openChat(page, chat.base + '/chat/#lobby');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await joinAsGuest(page, 'wanda');
  await eventually(() => title(page), '#lobby');
  await switchOn(page, { previews: true });
  const carl = await rawUser(chat.irc, 'carl');
  const shown = () => page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    return (await registration.getNotifications()).map((n) => ({ title: n.title, body: n.body, tag: n.tag, renotify: /** @type {any} */ (n).renotify, data: n.data }));
  });
  // Chromium drops from getNotifications() for good a notification that it has stored but not yet displayed when
  // asked, so the list is read only once the browser has answered the page's request.
  const answered = (count) => eventually(
    () => page.evaluate(() => /** @type {any} */ (window).__asked.map((/** @type {any} */ c) => c.settled)),
    (calls) => calls.length === count && calls.every(Boolean), `${count} worker notifications answered`);
  carl.send('PRIVMSG wanda :first');
  await answered(1);
  await eventually(() => shown(), (n) => n.length === 1 && n[0].body === 'carl: first');
  carl.send('PRIVMSG wanda :second');
  await answered(2);
  assert.deepEqual(await eventually(() => shown(), (n) => n[0]?.body === 'carl: second'), [
    { title: 'Wisp', body: 'carl: second', tag: 'wisp:carl', renotify: true, data: { key: 'carl', url: '/chat/' } },
  ]);
  // Not made by the page: the worker showed them.
  assert.deepEqual(await pageNotes(page), []);

  // The browser's click, as the worker receives it: the chat is told which conversation to show.
  const [worker] = context.serviceWorkers().length ? context.serviceWorkers() : [await context.waitForEvent('serviceworker')];
  await worker.evaluate(async () => {
    const sw = /** @type {any} */ (self);
    const [note] = await sw.registration.getNotifications();
    sw.dispatchEvent(new sw.NotificationEvent('notificationclick', { notification: note }));
  });
  await eventually(() => title(page), 'carl');
  await eventually(() => shown(), [], 'the clicked notification closed');
  carl.close();
  assert.deepEqual(errors, []);
  await context.close();
});

test('refused by the browser: nothing is stored as on, the switch is disabled and says notifications are blocked', async () => {
  const { context, page, errors } = await notifyingPage({ grant: false, worker: false });
  await openChat(page, chat.base + '/chat/');
  await joinAsGuest(page, 'dora');
  await page.click('#me');
  assert.equal(await page.locator('#notify-status').innerText(), 'Notifications are off.');
  await page.click('#notify-toggle');
  await eventually(() => page.locator('#notify-status').innerText(), 'Notifications are blocked for this site in your browser settings.');
  assert.equal(await page.locator('#notify-toggle').isDisabled(), true);
  assert.equal(await page.locator('#notify-toggle').isChecked(), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('wisp.notify')), 'false');
  // A direct message shows nothing; the one page notification made would be recorded by now (same connection).
  const dan = await rawUser(chat.irc, 'dan');
  dan.send('PRIVMSG dora :hello');
  await eventually(() => page.locator('.conv-open', { hasText: 'dan' }).count(), 1);
  assert.deepEqual(await pageNotes(page), []);
  dan.close();
  assert.deepEqual(errors, []);
  await context.close();
});
