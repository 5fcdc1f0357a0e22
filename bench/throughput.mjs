#!/usr/bin/env node
// Lines per second from a loopback IRC server into the IRC client of a page, three ways:
//   - desktop: the real program (`wisp`, under Xvfb), its host reading the TCP connection and handing lines to the
//     page's listeners (NativeSocket → IrcClient);
//   - browser: the same IrcClient in Chromium, over the development server's /webirc WebSocket gateway;
//   - web chat: the built site's chat page in Chromium, joined as a guest with the room in its address, over the
//     same gateway; its client keeps the room's last messages and the page draws them once per frame meanwhile.
// The server (bench/support/irc-blast-server.mjs, a process of its own) sends N PRIVMSG lines to a room and then a
// PING; the client's PONG comes back only after every line before it went through the client, so the time from the
// first line sent to that PONG is the time the client took for all of them.
// Usage: node bench/throughput.mjs [--lines N] [--runs R]   (after a build)
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { WISP, BUILD, startDesktop, startProgram } from '../tests/support/desktop.js';
import { launchBrowser } from '../tests/support/browser.js';
import { startDevServer } from '../tools/dev-server.mjs';

const arg = (/** @type {string} */ name, /** @type {number} */ fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const LINES = arg('--lines', 20000);
const RUNS = arg('--runs', 5);

/** The page-side function: a client on `url` that joins #bench; `native` picks the host's connections. */
const CONNECT = `async function connect(url, nick, native) {
  const { IrcClient } = await import('/assets/js/irc/client.js');
  const options = { url, nick, autojoin: ['#bench'] };
  if (native) options.WebSocketImpl = (await import('/assets/js/irc/native-socket.js')).NativeSocket;
  window.benchClient?.disconnect('next run');
  window.benchClient = new IrcClient(options);
  window.benchClient.connect();
  return true;
}`;

/** @param {number[]} xs */
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const server = spawn(process.execPath, ['bench/support/irc-blast-server.mjs', '--lines', String(LINES)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  /** @type {((record: any) => void)[]} */
  const waiting = [];
  createInterface({ input: /** @type {import('node:stream').Readable} */ (server.stdout) }).on('line', (line) => {
    const record = JSON.parse(line);
    waiting.shift()?.(record);
  });
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const listening = /** @type {{ listening: number[] }} */ (await next()).listening;
  const ircPort = listening[0];

  const desktop = await startDesktop();
  const web = await startDevServer({ root: join(BUILD, 'site'), irc: { host: '127.0.0.1', port: ircPort, tls: false } });
  const webPort = /** @type {import('node:net').AddressInfo} */ (web.address()).port;
  const browser = await launchBrowser();
  /** @type {Awaited<ReturnType<typeof startProgram>> | null} */
  let program = null;
  try {
    program = await startProgram(desktop, { binary: WISP, args: ['--automation'] });
    await program.waitFor('return document.documentElement.dataset.ready === "true"');
    const page = await browser.browser.newPage();
    await page.goto(`http://127.0.0.1:${webPort}/`);

    /** @type {{ desktop: number[], browser: number[], chat: number[] }} */
    const rates = { desktop: [], browser: [], chat: [] };
    // One warm-up run each, then interleaved runs, so the machine's load touches both alike.
    for (let run = 0; run <= RUNS; run++) {
      const done = next();
      await program.execute(`return (${CONNECT})(...arguments);`, [`irc://127.0.0.1:${ircPort}`, `desk${run}`, true]);
      const d = (await done).done;
      const doneBrowser = next();
      const args = [`ws://127.0.0.1:${webPort}/webirc`, `web${run}`, false];
      await page.evaluate(`(${CONNECT})(...${JSON.stringify(args)})`);
      const b = (await doneBrowser).done;
      const doneChat = next();
      // A page of its own each time: the guest's connection ends with it.
      const chat = await browser.browser.newPage();
      await chat.goto(`http://127.0.0.1:${webPort}/chat/#bench`);
      await chat.waitForFunction(() => document.documentElement.dataset.ready === 'true');
      await chat.fill('#nick', `chat${run}`);
      await chat.click('#join-submit');
      const w = (await doneChat).done;
      await chat.close();
      if (run === 0) continue;
      rates.desktop.push((d.lines / d.ms) * 1000);
      rates.browser.push((b.lines / b.ms) * 1000);
      rates.chat.push((w.lines / w.ms) * 1000);
    }
    const fmt = (/** @type {number[]} */ xs) =>
      `${Math.round(median(xs)).toLocaleString('en')} lines/s (min ${Math.round(Math.min(...xs)).toLocaleString('en')}, max ${Math.round(Math.max(...xs)).toLocaleString('en')})`;
    console.log(`lines from a loopback server through the page's IRC client (${LINES} lines, ${RUNS} runs, median):`);
    console.log(`  desktop program (host TCP → page listeners):  ${fmt(rates.desktop)}`);
    console.log(`  Chromium (WebSocket gateway):                  ${fmt(rates.browser)}`);
    console.log(`  web chat page in Chromium (/chat/, gateway):   ${fmt(rates.chat)}`);
    const ratio = (/** @type {number[]} */ a, /** @type {number[]} */ b) => (median(a) / median(b)).toFixed(2);
    console.log(`  ratio desktop / Chromium (median):             ${ratio(rates.desktop, rates.browser)}`);
    console.log(`  ratio desktop / web chat page (median):        ${ratio(rates.desktop, rates.chat)}`);
    console.log(`  ratio Chromium client / web chat page:         ${ratio(rates.browser, rates.chat)}`);
  } finally {
    await program?.close();
    await browser.close();
    await new Promise((resolve) => web.close(resolve));
    server.kill();
    await desktop.close();
  }
}

await main();
