// A person's first day with the real program: `wisp-e2e` under Xvfb on a private session bus with gnome-keyring and
// the notification service, driven through WebKitWebDriver against the loopback InspIRCd + Anope network over TLS,
// and later against the scripted network server standing in for the maker's network. The steps build on each other
// and run in order; each saves one screenshot under build/screenshots/e2e/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { isRunning } from '../support/desktop.js';
import { RawClient } from '../servers/raw-client.js';
import { startScriptedServer } from '../servers/scripted-server.js';
import { PUBLISHED_VERSION, driver, keyringPassword, startWorld, writeIndex } from './support/world.js';
import { eventually, until } from '../support/wait.js';

const NICK = 'wispuser';
const PASSWORD = 'e2e-Secret-pass-77';
const NAME = 'Loopback';
const LOBBY = '#e2e-lobby';
const ROOM = '#e2e-room';
const SHOTS = /** @type {string[]} */ ([]);

/** @type {Awaited<ReturnType<typeof startWorld>>} */
let world;
/** @type {Awaited<ReturnType<Awaited<ReturnType<typeof startWorld>>['launch']>>} */
let program;
/** @type {ReturnType<typeof driver>} */
let ui;
/** The id the program gave the added network. */
let netId = '';
/** @type {RawClient} */
let bob;
/** @type {import('../servers/scripted-server.js').ScriptedServer} */
let maker;
const MAKER_ACCOUNT = 'wispfan';
const MAKER_PASSWORD = 'maker-Network-pass-42';

/** @param {string} name */
async function shot(name) {
  SHOTS.push(name);
  await ui.shot(name);
}

/** @param {string} body a function body over the page's state `S` */
const state = (body) => `const S = window.wispApp; if (!S) return null; ${body}`;

/** Everything under `dir` that holds `needle`, as paths. @param {string} dir @param {string} needle */
function filesHolding(dir, needle) {
  /** @type {string[]} */
  const found = [];
  for (const entry of readdirSync(dir, { recursive: true })) {
    const path = join(dir, String(entry));
    try {
      if (statSync(path).isFile() && readFileSync(path).includes(needle)) found.push(path);
    } catch {
      // a socket or a file that went away
    }
  }
  return found;
}

/** Registers the account the person signs in with, through NickServ, as they would have done before. */
async function registerAccount() {
  const raw = await world.person(NICK);
  raw.send(`PRIVMSG NickServ :REGISTER ${PASSWORD} ${NICK}@example.org`);
  await raw.next((l) => l.command === 'NOTICE' && /registered/i.test(l.params[1] ?? ''));
  raw.send('QUIT');
  await raw.waitClosed();
}

/** Creates an account on the scripted server, the way the web chat's sign-up does, and leaves. */
async function makerAccount() {
  const raw = await RawClient.open({ tcp: { host: maker.host, port: maker.tcpPort } });
  raw.send('CAP LS 302', `NICK ${MAKER_ACCOUNT}`, 'USER u 0 * :U', 'CAP REQ :draft/account-registration');
  await raw.next((l) => l.command === 'CAP' && l.params[1] === 'ACK');
  raw.send(`REGISTER * * ${MAKER_PASSWORD}`);
  await raw.expect('REGISTER', 'SUCCESS', MAKER_ACCOUNT);
  raw.send('CAP END', 'QUIT');
  await raw.waitClosed();
}

/** How each live connection of the account signed in on the scripted server. */
const makerSignIns = () =>
  [...maker.network.connections].filter((c) => c.account === MAKER_ACCOUNT).map((c) => c.signedInBy);

before(async () => {
  world = await startWorld();
  maker = await startScriptedServer();
  await registerAccount();
  await makerAccount();
});
after(async () => {
  if (SHOTS.length) writeIndex(SHOTS);
  await maker?.close();
  await world?.close();
});

describe('a first day with Wisp', () => {
  test('first start opens the editor for the Wisp network', async () => {
    program = await world.launch();
    ui = driver(program);
    await ui.until('return document.documentElement.dataset.ready === "true"');
    const form = await ui.until(state(`return S.view === 'netform' && S.form && {
      editing: S.form.editing, preset: S.form.preset, title: document.getElementById('netform-title').textContent,
      checked: document.querySelector('#presets [aria-checked="true"]')?.dataset.preset }`));
    assert.deepEqual(form, { editing: 'wisp', preset: 'wisp', title: form.title, checked: 'wisp' });
    assert.ok(form.title, 'the editor has a title');
    // Nothing is stored before the person saves.
    assert.equal(await program.execute('return localStorage.getItem("wisp.app.networks")'), null);
    await shot('01-first-start-editor');
  });

  test('the update notice from the loopback site: Download opens the apps page and removes it', async () => {
    const text = await ui.until('return document.querySelector("#toasts .toast.update .update-text")?.textContent');
    assert.equal(text, `Wisp ${PUBLISHED_VERSION} is available.`);
    assert.deepEqual(
      world.updates.requests.map((r) => [r.method, r.url, r.httpVersion, r.headers['user-agent'], r.headers.host]),
      [['GET', '/config.json', '1.0', 'Wisp-app', '127.0.0.1']],
    );
    await ui.click('#netform-back');
    await ui.until(state('return S.view === "desktop"'));
    await ui.facilities();
    await shot('02-update-notice');
    await ui.click('#toasts .toast.update button.primary');
    await ui.facilitiesUsed(['opener.openUrl https://wisp.example/apps/']);
    await eventually(() => program.execute('return document.querySelector("#toasts .toast.update")'), null);
  });

  test('the window buttons and the drag region', async () => {
    await eventually(() => program.execute('return document.getElementById("window-buttons").hidden'), false);
    await ui.click('#win-max');
    await ui.click('#win-min');
    await ui.facilitiesUsed(['window.toggleMaximize', 'window.minimize']);
    // Dragging the title bar or the brand moves the window; a double press maximises; its buttons never drag. The
    // two presses are far apart, so that the system does not count them as one run of clicks.
    await ui.click('#titlebar', 1, -400);
    await ui.facilitiesUsed(['window.startDragging']);
    await ui.click('#titlebar .brand', 2);
    await ui.facilitiesUsed(['window.startDragging', 'window.toggleMaximize']);
    await ui.click('#search-open');
    await ui.escape();
    await ui.facilitiesUsed([]);
    await shot('03-window-buttons');
  });

  test('adding the loopback network over TLS with a nickname and a password signs in', async () => {
    await ui.click('#add-network');
    await ui.until(state('return S.view === "netform" && !S.form.editing'));
    await ui.click('#presets [data-preset="custom"]');
    await ui.click('#nf-host');
    await ui.type('127.0.0.1');
    await ui.click('#nf-nick');
    await ui.type(NICK);
    await ui.click('#nf-password');
    await ui.type(PASSWORD);
    await eventually(() => program.execute('return document.getElementById("nf-tls").checked'), true);
    await ui.click('#nf-advanced summary');
    await ui.click('#nf-name');
    await ui.type(NAME);
    await program.execute(`document.getElementById('nf-port').value = ''`);
    await ui.click('#nf-port');
    await ui.type(String(world.net.tlsPort));
    await ui.click('#nf-channels');
    await ui.type(LOBBY);
    await shot('04-add-network-form');
    await ui.click('#nf-submit');
    netId = await ui.until(state(`const n = S.networks.find((x) => x.name === ${JSON.stringify(NAME)});
      const c = n && S.clients.get(n.id);
      return c && c.state.status === 'connected' && c.state.account === ${JSON.stringify(NICK)} && n.id`));
    // The room from the editor is joined and opened.
    await ui.until(state(`return S.active?.net === ${JSON.stringify(netId)} && S.active.key === '${LOBBY}'`));
    await ui.until(`return document.getElementById('status-text').textContent === 'Connection encrypted • ${NAME}'`);
    await shot('05-signed-in');
  });

  test('the password is in the Secret Service and nowhere in local storage or the program files', async () => {
    assert.equal(await keyringPassword(program.bus(), netId), PASSWORD);
    const stored = await program.execute(`const all = {};
      for (let i = 0; i < localStorage.length; i++) all[localStorage.key(i)] = localStorage.getItem(localStorage.key(i));
      return all;`);
    assert.ok(stored['wisp.app.networks'], 'the networks are stored');
    const record = JSON.parse(stored['wisp.app.networks']).find((/** @type {any} */ n) => n.id === netId);
    assert.equal(record.passwordSaved, true);
    assert.equal(record.account, NICK);
    for (const [key, value] of Object.entries(stored)) assert.ok(!value.includes(PASSWORD), key);
    // The web view's storage on disk and everything else the program wrote under the home folder (the keyring
    // file is encrypted).
    assert.deepEqual(filesHolding(world.desktop.home, PASSWORD), []);
  });

  test('joining a room from the composer', async () => {
    bob = await world.person('bob');
    bob.send(`JOIN ${ROOM}`, `JOIN ${LOBBY}`);
    await bob.expect('366', 'bob', ROOM);
    await bob.expect('366', 'bob', LOBBY);
    await ui.click('#input');
    await ui.type(`/join ${ROOM}`);
    await ui.enter();
    // The room is listed; the person stays where they are until they open it.
    await ui.click(`#network-list button.conv[data-key="${ROOM}"]`);
    await ui.until(state(`return S.active?.key === '${ROOM}' &&
      S.clients.get(S.active.net).state.buffers.get('${ROOM}')?.members.size === 2 &&
      document.getElementById('input').placeholder === 'Message ${ROOM}'`));
    await eventually(() => program.execute('return document.getElementById("input").value'), '');
    await shot('06-joined-room');
  });

  test('a message shows pending, then confirmed by the server', async () => {
    const text = 'hello from the desktop';
    // Every delivery state the message passes through, as the client reports it.
    await program.execute(`const c = window.wispApp.clients.get(${JSON.stringify(netId)});
      window.e2eStates = [];
      c.on('change', () => {
        const m = c.state.buffers.get('${ROOM}')?.messages.find((x) => x.self && x.text === ${JSON.stringify(text)});
        if (m && window.e2eStates.at(-1) !== m.status) window.e2eStates.push(m.status);
      });`);
    await ui.click('#input');
    await ui.type(text);
    await ui.enter();
    const row = await ui.until(`const row = [...document.querySelectorAll('#messages li.msg')].find((li) =>
      li.querySelector('.text')?.textContent === ${JSON.stringify(text)}); return row?.classList.contains('confirmed') && row.className`);
    assert.equal(row, 'msg confirmed');
    await eventually(() => program.execute('return window.e2eStates'), ['pending', 'confirmed']);
    const got = await bob.next((l) => l.command === 'PRIVMSG' && l.params[0] === ROOM);
    assert.equal(got.params[1], text);
    assert.match(got.source, new RegExp(`^${NICK}!`));
    await shot('07-message-confirmed');
  });

  test("a second person's mention arrives with an unread badge and a desktop notification", async () => {
    await ui.click('#status-settings');
    await ui.until(state('return S.view === "settings"'));
    await ui.click('#notify-on');
    await ui.until('return document.getElementById("notify-on").checked && !document.getElementById("notify-preview").disabled');
    await eventually(() => program.execute('return localStorage.getItem("wisp.app.notify")'), '{"on":true,"preview":false}');
    await ui.escape();
    await ui.until(state('return S.view === "desktop"'));
    bob.send(`PRIVMSG ${LOBBY} :${NICK}: are you there?`);
    const badge = await ui.until(`const b = document.querySelector('#network-list button.conv[data-key="${LOBBY}"] .badge');
      return b && [b.className, b.firstElementChild.textContent, b.lastElementChild.textContent]`);
    // The number shown, and the words a screen reader hears instead of a bare number and a colour.
    assert.deepEqual(badge, ['badge mention', '@1', '1 unread message, including messages for you']);
    const log = await until(() => /bob mentioned you in #e2e-lobby/.test(program.notifications()) && program.notifications(), 'the notification');
    assert.match(log, new RegExp(`string "Wisp · ${NAME}"\\s+string "bob mentioned you in ${LOBBY}"`));
    await shot('08-mention-badge-notification');
  });

  test('a direct message: notified, listed, answered', async () => {
    bob.send(`PRIVMSG ${NICK} :psst, a secret`);
    // A direct message counts as a mention.
    await ui.until(`return document.querySelector('#network-list button.conv[data-key="bob"] .badge > [aria-hidden="true"]')?.textContent === '@1'`);
    await until(() => /string "New direct message from bob"/.test(program.notifications()), 'the notification');
    await ui.click('#network-list button.conv[data-key="bob"]');
    await ui.until(`return document.getElementById('conv-name').textContent === 'bob' &&
      [...document.querySelectorAll('#messages li.msg .text')].some((t) => t.textContent === 'psst, a secret')`);
    await ui.click('#input');
    await ui.type('got it');
    await ui.enter();
    const reply = await bob.next((l) => l.command === 'PRIVMSG' && l.params[0] === 'bob');
    assert.equal(reply.params[1], 'got it');
    await ui.until(`return document.querySelector('#messages li.msg.confirmed .text')?.textContent === 'got it'`);
    await shot('09-direct-message');
  });

  test('Ctrl+K search finds the room and opens it', async () => {
    await ui.click('#input');
    await ui.ctrl('k');
    await ui.until('return !document.getElementById("search-overlay").hidden && document.activeElement?.id === "search-input"');
    await eventually(() => program.execute('return document.getElementById("input").value'), '', 'the composer, with no letter typed');
    await ui.type('e2e-ro');
    const titles = await ui.until(`const t = [...document.querySelectorAll('#search-results .result:not(.hint) .result-title')]
      .map((x) => x.textContent); return t.length && t`);
    assert.equal(titles[0], ROOM);
    await shot('10-search');
    await ui.enter();
    await ui.until(state(`return document.getElementById('search-overlay').hidden && S.active?.key === '${ROOM}'`));
  });

  test('a killed connection shows "Connecting…", then reconnects and rejoins', async () => {
    // Every text the status line shows from now on.
    await program.execute(`window.e2eStatus = [];
      new MutationObserver(() => window.e2eStatus.push(document.getElementById('status-text').textContent))
        .observe(document.getElementById('status-text'), { childList: true, characterData: true, subtree: true });`);
    const oper = await world.person('oper');
    oper.send(`OPER ${world.net.operName} ${world.net.operPassword}`);
    await oper.expect('381');
    oper.send(`KILL ${NICK} :end-to-end test`);
    await ui.until(`return document.getElementById('status-text').textContent === 'Connecting… • ${NAME}'`);
    await shot('11-connecting');
    await ui.until(state(`const c = S.clients.get(${JSON.stringify(netId)});
      return c.state.status === 'connected' && c.state.buffers.get('${ROOM}')?.joined &&
        c.state.buffers.get('${LOBBY}')?.joined && c.state.account === ${JSON.stringify(NICK)}`));
    await ui.until(`return document.getElementById('status-text').textContent === 'Connection encrypted • ${NAME}'`);
    const seen = await program.execute('return window.e2eStatus');
    assert.ok(seen.indexOf(`Connecting… • ${NAME}`) < seen.lastIndexOf(`Connection encrypted • ${NAME}`), seen.join(' | '));
    await bob.next((l) => l.command === 'JOIN' && l.params[0] === ROOM && l.source.startsWith(`${NICK}!`));
    await shot('12-reconnected');
  });

  test('folding the network, then closing the window ends the program', async () => {
    await ui.click(`#network-list section.net[data-net="${netId}"] .net-name`);
    await ui.until(`return document.querySelector('#network-list section.net[data-net="${netId}"]').classList.contains('collapsed')`);
    await shot('13-folded');
    const pids = program.programPids();
    assert.ok(pids.length > 0);
    // The window goes with the press, so the driver may not hear back from it.
    await ui.click('#win-close').catch(() => {});
    await until(() => pids.every((pid) => !isRunning(pid)), 'the program to end');
    await program.close();
  });

  test('after a restart: the networks, the folded state and the last conversation, signed in from the keyring', async () => {
    program = await world.launch();
    ui = driver(program);
    await ui.until('return document.documentElement.dataset.ready === "true"');
    const networks = await ui.until(state('return S.networks.length === 2 && S.networks.map((n) => [n.name, n.collapsed])'));
    assert.deepEqual(networks, [['Wisp', false], [NAME, true]]);
    // The Wisp network still has no nickname, so its editor opens again; the person closes it, and puts the new
    // version's notice (asked for again at this start) off until later.
    await ui.until(state('return S.view === "netform" && S.form.editing === "wisp"'));
    await ui.escape();
    await ui.click('#toasts .toast.update button.quiet');
    await ui.until(state(`const c = S.clients.get(${JSON.stringify(netId)});
      return S.view === 'desktop' && c?.state.status === 'connected' && c.state.account === ${JSON.stringify(NICK)} &&
        S.active?.net === ${JSON.stringify(netId)} && S.active.key === '${ROOM}' &&
        document.getElementById('input').placeholder === 'Message ${ROOM}' && !document.querySelector('#toasts .toast.update')`));
    assert.ok(
      await program.execute(`return document.querySelector('#network-list section.net[data-net="${netId}"]').classList.contains('collapsed')`),
    );
    await shot('14-after-restart');
  });

  test('the Wisp network (its name resolving to the scripted server) signs in once, then keeps a session', async () => {
    // The maker's server name points at the loopback scripted server (behind TLS with the test CA), as a hosts
    // entry would make it.
    const port = await world.tlsFront(maker.tcpPort);
    await program.execute(`const list = JSON.parse(localStorage.getItem('wisp.app.networks'));
      Object.assign(list.find((n) => n.id === 'wisp'), { host: '127.0.0.1', port: ${port} });
      localStorage.setItem('wisp.app.networks', JSON.stringify(list));`);
    await program.navigate('wisp://app/index.html');
    await ui.until(state('return document.documentElement.dataset.ready === "true" && S.view === "netform" && S.form.editing === "wisp"'));
    // The reload ended the old page's connections: the loopback network signs in again under its own nickname.
    await ui.until(state(`const c = S.clients.get(${JSON.stringify(netId)});
      return c?.state.status === 'connected' && c.state.nick === '${NICK}' && c.state.account === '${NICK}'`));
    await ui.click('#toasts .toast.update button.quiet');
    await ui.click('#nf-nick');
    await ui.type(MAKER_ACCOUNT);
    await ui.click('#nf-password');
    await ui.type(MAKER_PASSWORD);
    await ui.click('#nf-submit');
    const session = await ui.until(state(`const c = S.clients.get('wisp');
      const s = localStorage.getItem('wisp.app.session.wisp');
      return c?.state.status === 'connected' && c.state.account === '${MAKER_ACCOUNT}' && s && JSON.parse(s)`));
    assert.equal(session.account, MAKER_ACCOUNT);
    assert.ok(session.token.length >= 16);
    assert.equal(session.url, `ircs://127.0.0.1:${port}`);
    assert.deepEqual(Object.keys(session), ['account', 'token', 'id', 'url']);
    assert.deepEqual(makerSignIns(), ['plain']);
    // The #lobby room of the preset is joined and listed.
    await ui.until(`return document.querySelector('#network-list section.net[data-net="wisp"] button.conv[data-key="#lobby"]')`);
    // A Wisp password is used once: never in the keyring, in local storage or in any file.
    assert.equal(await keyringPassword(program.bus(), 'wisp'), null);
    const stored = await program.execute('return JSON.stringify({ ...localStorage })');
    assert.ok(!stored.includes(MAKER_PASSWORD));
    assert.deepEqual(filesHolding(world.desktop.home, MAKER_PASSWORD), []);
    await shot('15-wisp-network-signed-in');
  });

  test('the next start signs in to the Wisp network with the session, not the password', async () => {
    await program.navigate('wisp://app/index.html');
    await ui.until(state(`const c = S.clients.get('wisp');
      return c?.state.status === 'connected' && c.state.account === '${MAKER_ACCOUNT}' && c.state.buffers.get('#lobby')?.joined`));
    assert.equal(await program.execute(state("return S.passwords.has('wisp')")), false);
    assert.deepEqual(await until(() => makerSignIns().length === 1 && makerSignIns(), 'one live connection'), ['token']);
    await shot('16-wisp-network-session');
  });
});
