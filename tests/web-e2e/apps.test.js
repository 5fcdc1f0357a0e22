// Inside the apps: the real program under Xvfb opens a page of the site it stores among its own documents (its
// own interface takes the English home page's place, so in English the about page), follows "Start chatting" to its
// stored web chat, and a guest there joins a room of the loopback InspIRCd network through the program's own
// connections and talks with someone in it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RawClient, register } from '../servers/raw-client.js';
import { startTestnet } from '../servers/testnet.js';
import { startReadyProgram } from '../support/desktop.js';
import { catalogue, screenshots } from './support.js';

/** @type {Awaited<ReturnType<typeof startReadyProgram>>} */
let ready;
/** @type {Awaited<ReturnType<typeof startReadyProgram>>['program']} */
let program;
/** @type {Awaited<ReturnType<typeof startTestnet>>} */
let net;
const shot = screenshots('apps');

before(async () => {
  net = await startTestnet();
  ready = await startReadyProgram();
  program = ready.program;
});
after(async () => {
  await ready?.close();
  await net?.stop();
});

/**
 * Types `text` with the keyboard into the emptied field `id`, and presses Enter when asked.
 * @param {string} id @param {string} text @param {{ enter?: boolean }} [options]
 */
async function type(id, text, { enter = false } = {}) {
  await program.execute(`const field = document.getElementById(arguments[0]); field.value = ''; field.focus()`, [id]);
  const keys = [...text, ...(enter ? ['\uE007'] : [])].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  await program.actions([{ type: 'key', id: 'keyboard', actions: keys }]);
  await program.releaseActions();
}

const CASES = [
  { lang: 'en', prefix: '', page: '/about/', room: '#apps-flow', guest: 'appguest' },
  { lang: 'nl', prefix: '/nl', page: '/nl/', room: '#apps-stroom', guest: 'appgast' },
];

for (const c of CASES) {
  test(`the stored page ${c.page} leads to the stored web chat, which chats on the loopback InspIRCd`, async (t) => {
    const mate = await RawClient.open({ tcp: { host: net.host, port: net.plainPort } });
    t.after(() => mate.close());
    await register(mate, { nick: `mate${c.lang}${process.pid % 1000}` });
    mate.send(`JOIN ${c.room}`);
    await mate.expect('366');

    await program.navigate(`wisp://app${c.page}`);
    await program.waitFor(`return location.pathname === ${JSON.stringify(c.page)} && document.documentElement.dataset.ready === 'true'`);
    await shot.program(program, `${c.lang}-page`);
    const start = catalogue(c.lang)['cta.start'];
    await program.execute(`[...document.querySelectorAll('a')].find((a) => a.textContent.trim() === arguments[0]).click()`, [start]);
    await program.waitFor(`return location.pathname === ${JSON.stringify(`${c.prefix}/chat/`)} && document.documentElement.dataset.ready === 'true'`);
    await program.execute(`
      window.chatErrors = [];
      addEventListener('error', (e) => chatErrors.push(String(e.message)));
      addEventListener('unhandledrejection', (e) => chatErrors.push(String(e.reason)));`);
    // The loopback network, chosen on the welcome card as a person changes each field.
    await program.execute(`
      const set = (id, apply) => {
        const field = document.getElementById(id);
        apply(field);
        field.dispatchEvent(new Event('change', { bubbles: true }));
      };
      set('net-preset', (f) => (f.value = 'custom'));
      set('net-host', (f) => (f.value = arguments[0]));
      set('net-port', (f) => (f.value = arguments[1]));
      set('net-tls', (f) => (f.checked = false));`, [net.host, String(net.plainPort)]);
    await type('nick', c.guest);
    await shot.program(program, `${c.lang}-welcome`);
    await program.execute(`document.getElementById('join-submit').click()`);

    await program.waitFor(`return !document.getElementById('shell').hidden`);
    await type('composer-input', `/join ${c.room}`, { enter: true });
    await mate.next((l) => l.command === 'JOIN' && l.params[0] === c.room && l.source.startsWith(`${c.guest}!`));
    await program.waitFor(`return document.getElementById('conv-title').textContent === ${JSON.stringify(c.room)}`);
    await type('composer-input', `hello from the ${c.lang} app`, { enter: true });
    const said = await mate.next((l) => l.command === 'PRIVMSG' && l.source.startsWith(`${c.guest}!`));
    assert.deepEqual(said.params, [c.room, `hello from the ${c.lang} app`]);
    mate.send(`PRIVMSG ${c.room} :welcome, ${c.guest}`);
    await program.waitFor(`return [...document.querySelectorAll('#messages .msg:not(.own) .text')].some((e) => e.textContent === ${JSON.stringify(`welcome, ${c.guest}`)})`);
    await shot.program(program, `${c.lang}-chatting`);
    assert.deepEqual(await program.execute(`return { lang: document.documentElement.lang, errors: chatErrors }`), { lang: c.lang, errors: [] });
    // Leaving ends the guest's visit, so the next page starts at the welcome card again.
    await program.execute(`document.getElementById('me').click()`);
    await program.execute(`document.getElementById('leave-btn').click()`);
    await mate.next((l) => l.command === 'QUIT' && l.source.startsWith(`${c.guest}!`));
    await program.waitFor(`return !document.getElementById('welcome').hidden`);
  });
}
