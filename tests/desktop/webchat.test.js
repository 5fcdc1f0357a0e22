// The web chat as the program serves it from its own documents, in the real program under Xvfb: its network choice
// pointed at the loopback InspIRCd network over plain TCP, a guest joining a room through the host's own
// connections, messages both ways with a raw client in the room, and the transport note of the connection used.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { RawClient, register } from '../servers/raw-client.js';
import { startTestnet } from '../servers/testnet.js';
import { BUILD, startReadyProgram } from '../support/desktop.js';

const SCREENSHOTS = join(BUILD, 'screenshots');
const SECURE = '🔒 Your connection is encrypted. Messages are readable by the server, not end-to-end encrypted.';
const INSECURE = "⚠ This is a local development connection and it isn't encrypted.";

/** @type {Awaited<ReturnType<typeof startReadyProgram>>} */
let ready;
/** @type {Awaited<ReturnType<typeof startReadyProgram>>['program']} */
let program;

before(async () => {
  ready = await startReadyProgram();
  program = ready.program;
});
after(async () => {
  await ready?.close();
});

/**
 * Opens the chat page of the program's documents, and records the script errors it meets from then on.
 * @param {string} hash
 */
async function openChat(hash) {
  await program.navigate(`wisp://app/chat/${hash}`);
  await program.waitFor(`return location.pathname === '/chat/' && document.documentElement.dataset.ready === 'true'`);
  await program.execute(`
    window.chatErrors = [];
    addEventListener('error', (e) => chatErrors.push(String(e.message)));
    addEventListener('unhandledrejection', (e) => chatErrors.push(String(e.reason)));`);
}

/**
 * Chooses the custom server on the welcome card, as a person changes each field.
 * @param {{ host: string, port: string, tls: boolean }} server
 */
function chooseServer({ host, port, tls }) {
  return program.execute(`
    const [host, port, tls] = arguments;
    const set = (id, apply) => {
      const field = document.getElementById(id);
      apply(field);
      field.dispatchEvent(new Event('change', { bubbles: true }));
    };
    set('net-preset', (f) => (f.value = 'custom'));
    set('net-host', (f) => (f.value = host));
    set('net-port', (f) => (f.value = port));
    set('net-tls', (f) => (f.checked = tls));`, [host, port, tls]);
}

/**
 * Types `text` with the keyboard into the emptied field `id`, and presses Enter when asked.
 * @param {string} id @param {string} text @param {{ enter?: boolean }} [options]
 */
async function type(id, text, { enter = false } = {}) {
  await program.execute(`const field = document.getElementById(arguments[0]); field.value = ''; field.focus()`, [id]);
  const keys = [...text, ...(enter ? ['\uE007'] : [])].flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
  ]);
  await program.actions([{ type: 'key', id: 'keyboard', actions: keys }]);
  await program.releaseActions();
}

test('the custom server is refused before any client is made when its port is out of range', async () => {
  await openChat('');
  assert.equal(await program.execute(`return document.getElementById('net-choice').hidden`), false);
  await chooseServer({ host: '127.0.0.1', port: '70000', tls: false });
  await type('nick', 'porter');
  await program.execute(`document.getElementById('join-submit').click()`);
  await program.waitFor(`return document.getElementById('join-error').textContent !== ''`);
  assert.deepEqual(
    await program.execute(`return {
      error: document.getElementById('join-error').textContent,
      focus: document.activeElement?.id,
      shell: !document.getElementById('shell').hidden,
      client: 'wispClient' in window,
      errors: chatErrors,
    }`),
    { error: 'The port must be between 1 and 65535.', focus: 'net-port', shell: false, client: false, errors: [] },
  );
});

test('a guest joins a room of a plain TCP server through the program, and talks with someone there', async (t) => {
  const net = await startTestnet();
  t.after(() => net.stop());
  const room = '#deskchat';
  const guest = `desk${process.pid % 10000}`;
  const mate = await RawClient.open({ tcp: { host: net.host, port: net.plainPort } });
  t.after(() => mate.close());
  await register(mate, { nick: `mate${process.pid % 10000}` });
  mate.send(`JOIN ${room}`);
  await mate.expect('366');

  await openChat(room);
  // Before joining, the note already speaks of the connection that would be made, not of how the page was loaded
  // (the program's own scheme counts as a secure origin).
  const note = () => program.execute(`return document.getElementById('transport-note').textContent`);
  await chooseServer({ host: '127.0.0.1', port: String(net.plainPort), tls: true });
  assert.equal(await note(), SECURE);
  await chooseServer({ host: '127.0.0.1', port: String(net.plainPort), tls: false });
  assert.equal(await note(), INSECURE);
  await type('nick', guest);
  await program.execute(`document.getElementById('join-submit').click()`);

  // The server has only a plain TCP port: the guest reaches it through the host's connection.
  await mate.next((l) => l.command === 'JOIN' && l.params[0] === room && l.source.startsWith(`${guest}!`));
  await program.waitFor(
    `return !document.getElementById('shell').hidden && document.getElementById('conv-title').textContent === ${JSON.stringify(room)}`,
  );
  await program.waitFor(`return document.getElementById('enc-label').textContent.startsWith('Not encrypted')`);

  await type('composer-input', 'hello from the program ✓', { enter: true });
  const said = await mate.next((l) => l.command === 'PRIVMSG' && l.source.startsWith(`${guest}!`));
  assert.deepEqual(said.params, [room, 'hello from the program ✓']);

  mate.send(`PRIVMSG ${room} :and hello back`);
  await program.waitFor(
    `return [...document.querySelectorAll('#messages .msg:not(.own) .text')].some((e) => e.textContent === 'and hello back')`,
  );
  assert.deepEqual(
    await program.execute(`return {
      url: wispClient.url,
      own: [...document.querySelectorAll('#messages .msg.own .text')].map((e) => e.textContent),
      stored: JSON.parse(localStorage.getItem('wisp.network')),
      errors: chatErrors,
    }`),
    {
      url: `irc://127.0.0.1:${net.plainPort}`,
      own: ['hello from the program ✓'],
      stored: { preset: 'custom', host: '127.0.0.1', port: net.plainPort, tls: false },
      errors: [],
    },
  );
  mkdirSync(SCREENSHOTS, { recursive: true });
  await program.screenshot(join(SCREENSHOTS, 'wisp-chat-in-program.png'));
});
