// Hostile text from a network in the web chat: the markup corpus of the interfaces' tests said by a network in
// nicknames, room names, topics, messages, actions, notices, reasons and invitations. Nothing may run, and every
// payload shows as the text it is.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { collect, writeFolder } from '../../../site/build.mjs';
import { startDevServer } from '../../../tools/dev-server.mjs';
import { ARGS, CHROMIUM } from '../../support/browser.js';
import { CHANNELS, NICKS, TEXTS, hostileServer } from '../../support/xss-network.js';
import { createAccount, eventually, openChat, rawUser, shellShown, startScriptedChat } from './support.js';

/** @type {Awaited<ReturnType<typeof hostileServer>>} */
let evil;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('node:http').Server} */
let web;
let root = '';
before(async () => {
  evil = await hostileServer();
  root = mkdtempSync(join(tmpdir(), 'wisp-chat-xss-'));
  writeFolder(collect().site, root);
  web = await startDevServer({ root, irc: { host: evil.host, port: evil.tcpPort, tls: false } });
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
});
after(async () => {
  await browser?.close();
  await new Promise((done) => web.close(done));
  await evil?.close();
  rmSync(root, { recursive: true, force: true });
});

test('script and markup from the network never run and always show as text', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript(() => {
    const w = /** @type {any} */ (window);
    w.__hits = [];
    w.__xss = (/** @type {number} */ n) => w.__hits.push(n);
  });
  /** @type {string[]} */
  const dialogs = [];
  context.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  const page = await context.newPage();
  /** @type {Error[]} */
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const { port } = /** @type {import('node:net').AddressInfo} */ (web.address());
  await openChat(page, `http://127.0.0.1:${port}/chat/`);
  await page.fill('#nick', 'victim');
  await page.click('#join-submit');
  await shellShown(page);
  // The last thing the network says is a mode change in #plain.
  await eventually(() => page.evaluate(() => {
    const client = /** @type {any} */ (window).wispClient;
    return Boolean(client.state.buffers.get('#plain')?.messages.some((/** @type {any} */ m) => m.type === 'mode'));
  }), true, 'the whole corpus received');

  // Every conversation on screen in turn (the server's too), each with its header, members and lists.
  const keys = await page.evaluate(() => [.../** @type {any} */ (window).wispClient.state.buffers.keys()]);
  let shown = '';
  for (const key of keys) {
    await page.evaluate(async (k) => (await import('/assets/js/chat/nav.js')).activate(k), key);
    await eventually(() => page.evaluate((k) => /** @type {any} */ (window).wispClient.activeKey === k
      && document.getElementById('conv-title')?.textContent !== '', key), true);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    shown += await page.evaluate(() => ['#shell', '#toasts'].map((s) => /** @type {HTMLElement} */ (document.querySelector(s)).innerText).join('\n'));
  }

  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__hits), []);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors.map(String), []);
  const foreign = await page.evaluate(() => ({
    elements: ['#shell', '#toasts'].flatMap((root) => [.../** @type {HTMLElement} */ (document.querySelector(root))
      .querySelectorAll('img:not(.wordmark img), script, iframe, object, embed, style, details, b, i, svg')])
      .map((e) => e.outerHTML.slice(0, 80)),
    links: [...document.querySelectorAll('#shell a, #toasts a')].map((a) => a.getAttribute('href'))
      .filter((href) => !/^https?:\/\/[^\s<>"']+$/.test(href ?? '') && !/^\/(rules|terms|privacy|support)?\/?$/.test(href ?? '')),
    handlers: [...document.body.querySelectorAll('*')].flatMap((e) => e.getAttributeNames()).filter((n) => n.startsWith('on')),
  }));
  assert.deepEqual(foreign, { elements: [], links: [], handlers: [] });
  const missing = [...TEXTS, ...NICKS, ...CHANNELS].filter((p) => !shown.includes(p));
  assert.deepEqual(missing, []);

  // The dialogs show the same texts: the public rooms with their topics, each person, the room's settings and a
  // reported message.
  const dialogText = (/** @type {string} */ id) => page.evaluate((i) => /** @type {HTMLElement} */ (document.getElementById(i)).innerText, id);
  const closeOpen = () => page.evaluate(() => document.querySelector('dialog[open]')?.closest('dialog')?.close());
  await page.click('#browse-btn');
  await eventually(() => page.locator('#browse-list .browse-room').count(), CHANNELS.length);
  let inDialogs = await dialogText('browse-dialog');
  await closeOpen();
  const room = CHANNELS[0];
  await page.evaluate(async (k) => (await import('/assets/js/chat/nav.js')).activate(k), room);
  for (const nick of NICKS) {
    inDialogs += await page.evaluate(async ([r, n]) => {
      const client = /** @type {any} */ (window).wispClient;
      (await import('/assets/js/chat/members.js')).openMember(client.getBuffer(r), n);
      const text = /** @type {HTMLElement} */ (document.getElementById('member-dialog')).innerText;
      /** @type {HTMLDialogElement} */ (document.getElementById('member-dialog')).close();
      return text;
    }, [room, nick]);
  }
  for (const text of TEXTS) {
    inDialogs += await page.evaluate(async ([r, n, x]) => {
      (await import('/assets/js/chat/reports.js')).openReport({ nick: n, context: r, msgid: 'm1', excerpt: x });
      const shownText = /** @type {HTMLElement} */ (document.getElementById('report-dialog')).innerText;
      /** @type {HTMLDialogElement} */ (document.getElementById('report-dialog')).close();
      return shownText;
    }, [room, NICKS[0], text]);
  }
  await page.click('#settings-btn');
  assert.equal(await page.inputValue('#settings-topic'), TEXTS[6]);
  assert.equal(await page.inputValue('#share-link'), `http://127.0.0.1:${port}/chat/#${encodeURIComponent(room.slice(1))}`);
  inDialogs += await dialogText('settings-dialog');
  await closeOpen();
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__hits), []);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors.map(String), []);
  // The dialogs that show what the network said (the account dialog's own sections and links are the page's).
  assert.deepEqual(await page.evaluate(() => ['browse-dialog', 'member-dialog', 'report-dialog', 'settings-dialog']
    .flatMap((id) => [.../** @type {HTMLElement} */ (document.getElementById(id)).querySelectorAll('img, script, iframe, object, embed, style, details, b, i, svg, a')])
    .map((e) => e.outerHTML.slice(0, 80))), []);
  assert.deepEqual([...TEXTS, ...NICKS, ...CHANNELS].filter((p) => !inDialogs.includes(p)), []);
  await context.close();
});

test('device labels from the network show as text in the account dialog', async () => {
  const site = await startScriptedChat();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    // Labels are the devices' own words, kept by the server to 64 characters.
    const labels = TEXTS.filter((p) => p.length <= 64);
    await createAccount(site.irc, 'labels', 'labels-password');
    const device = await rawUser(site.irc, 'labeldev', { account: 'labels', password: 'labels-password' });
    for (const label of labels) {
      device.send(`SESSION CREATE :${label}`);
      await device.expect('NOTE', 'SESSION', 'CREATED');
    }
    device.close();
    await context.addInitScript(() => {
      const w = /** @type {any} */ (window);
      w.__hits = [];
      w.__xss = (/** @type {number} */ n) => w.__hits.push(n);
    });
    const page = await context.newPage();
    /** @type {Error[]} */
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await openChat(page, site.base + '/chat/');
    await page.click('#tab-login');
    await page.fill('#account', 'labels');
    await page.fill('#password', 'labels-password');
    await page.uncheck('#stay');
    await page.click('#join-submit');
    await shellShown(page);
    await page.click('#me');
    await page.click('#devices-section > summary');
    const rows = await eventually(() => page.locator('#device-list .device-text').allInnerTexts(), (r) => r.length === labels.length);
    assert.deepEqual(rows.map((r) => r.split(' · ')[0]), labels);
    assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__hits), []);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#device-list *')]
      .filter((e) => !['LI', 'SPAN', 'BUTTON'].includes(e.tagName) || e.getAttributeNames().some((n) => n.startsWith('on')))
      .map((e) => e.outerHTML.slice(0, 80))), []);
    assert.deepEqual(errors.map(String), []);
  } finally {
    await context.close();
    await site.close();
  }
});
