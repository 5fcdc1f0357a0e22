#!/usr/bin/env node
// The home page's picture of the chat (assets/img/chat-preview.jpg): a real screenshot of the desktop interface in
// Chromium, chatting on the scripted network server with a few other people. Run after the interface changes:
//   node tools/shoot-chat-preview.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHAT_PREVIEW } from '../site/images.mjs';
import { toJpeg } from './render-images.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ROOM = '#lobby';

const LINES = [
  ['maya', 'morning all ☀️ anyone up for the quiz tonight?'],
  ['tomasz', 'count me in! last week was brutal 😅'],
  ['maya', 'I promise easier questions. mostly.'],
  ['ines', 'hi everyone, first time here 👋'],
  ['tomasz', 'welcome ines! grab a seat, the tea is virtual but warm'],
  ['ines', 'haha thanks. how does the quiz work?'],
  ['maya', "questions go up at 20:00 in #quiz, first right answer gets a point"],
];

async function main() {
  // The browser harness of the interface's own tests: the same document set, bridge stand-in and scripted server.
  const { net, personOn, startHarness, waitState } =
    await import(new URL('../tests/browser/desktop/support.js', import.meta.url).href);
  const harness = await startHarness();
  try {
    // Two thirds of the picture's size at one and a half times the pixel density: the wide window, sharp.
    const context = await harness.browser.newContext({
      viewport: { width: (CHAT_PREVIEW.width * 2) / 3, height: (CHAT_PREVIEW.height * 2) / 3 }, deviceScaleFactor: 1.5,
      locale: 'en-GB',
    });
    const n = net({ id: 'w', name: 'Wisp', nick: 'sam', autojoin: [ROOM, '#quiz', '#music'] });
    const { page } = await harness.openIn(context, { storage: { 'wisp.app.networks': [n] } });
    await waitState(page, `S.clients.get('w')?.state.buffers.get('#music')?.joined === true`, 15000);
    const people = new Map();
    for (const nick of ['maya', 'tomasz', 'ines', 'ravi', 'lena']) {
      const p = await personOn(harness, nick);
      p.send(`JOIN ${ROOM}`);
      people.set(nick, p);
    }
    await waitState(page, `S.clients.get('w').state.buffers.get('${ROOM}').members.size === 6`, 15000);
    await page.evaluate((room) => {
      const S = /** @type {any} */ (window).wispApp;
      S.clients.get('w').send('TOPIC', [room, 'Say hi 👋 · quiz night on Fridays · be kind']);
    }, ROOM);
    await page.evaluate(`import('/app/navigation.js').then((m) => m.activate('w', ${JSON.stringify(ROOM)}))`);
    // One line at a time: lines of different connections may otherwise arrive in another order.
    for (const [nick, text] of LINES) {
      people.get(nick).send(`PRIVMSG ${ROOM} :${text}`);
      await page.locator('#messages li', { hasText: text }).waitFor();
    }
    await waitState(page, `String(S.clients.get('w').state.buffers.get('${ROOM}').topic ?? '').includes('quiz night')`);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const tmp = mkdtempSync(join(tmpdir(), 'wisp-preview-'));
    try {
      const png = join(tmp, 'preview.png');
      await page.screenshot({ path: png });
      toJpeg(png, join(ROOT, 'assets/img', CHAT_PREVIEW.file), 82);
    } finally {
      rmSync(tmp, { recursive: true, force: true });
    }
    for (const p of people.values()) p.close?.();
    await context.close();
  } finally {
    await harness.close();
  }
  console.log(`wrote assets/img/${CHAT_PREVIEW.file}`);
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
