// axe-core over the interface as a person meets it: a connected network, a room with messages and members, notices
// waiting in the corner, and in turn each panel, menu, pop-up, list and signal of the wide and the narrow window.
// A serious or critical finding fails.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { WIDE, startHarness, net, waitState, personOn } from './support.js';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const PHONE = { width: 390, height: 800 };
const ROOM = '#a11y-lounge';

/** @type {Awaited<ReturnType<typeof startHarness>>} */
let h;
/** @type {import('../../servers/raw-client.js').RawClient[]} */
let people = [];
test.before(async () => {
  h = await startHarness();
  // Company in the room: an operator and a voiced member; a public room the user is not in, and one closed to them.
  people = await Promise.all(['ada', 'grace'].map((nick) => personOn(h, nick)));
  for (const p of people) p.send(`JOIN ${ROOM}`, 'JOIN #a11y-quiet', 'JOIN #a11y-public');
  await people[1].next((l) => l.command === '366' && l.params[1] === '#a11y-public');
  people[0].send(`MODE ${ROOM} +o ada`, `MODE ${ROOM} +v grace`, 'JOIN #a11y-closed', 'MODE #a11y-closed +i');
  await people[0].next((l) => l.command === 'MODE' && l.params[0] === '#a11y-closed');
});
test.after(async () => {
  for (const p of people) p.close();
  await h.close();
});

/**
 * Opens the interface in the room, with messages of every kind, a topic, and unread badges in the other room; a
 * second network whose password the keychain cannot give, and a new version, wait as notices.
 * @param {{ width: number, height: number }} size
 */
async function openRoom(size) {
  const n = net({ id: 'a', name: 'Testnet', autojoin: [ROOM, '#a11y-quiet'] });
  const locked = net({ id: 'k', name: 'Kappa', account: 'kappa', passwordSaved: true });
  const opened = await h.open({
    storage: { 'wisp.app.networks': [n, locked], 'wisp.app.active': { net: 'a', key: ROOM }, 'wisp.app.updateCheck': 'maybe' },
    bridge: { secrets: { k: 'kept' }, fails: { secret_get: 'keychain unavailable: locked' }, update: '9.9.9' },
    size,
  });
  const { page } = opened;
  await shown(page, '#toasts .toast.warn');
  await shown(page, '#toasts .toast.update');
  await waitState(page, `S.clients.get('a')?.state.buffers.get('#a11y-quiet')?.joined
    && ['ada', 'grace'].every((nick) => S.clients.get('a').state.buffers.get('${ROOM}').members.has(nick))`);
  const [ada, grace] = people;
  ada.send(`TOPIC ${ROOM} :Be kind · notes at https://example.org/notes`);
  ada.send(`PRIVMSG ${ROOM} :morning all, see https://example.org/build/42`, `PRIVMSG ${ROOM} :\x01ACTION waves\x01`);
  grace.send(`PRIVMSG ${ROOM} :hello ${n.nick}, good to see you`, `NOTICE ${ROOM} :a notice`);
  grace.send('PRIVMSG #a11y-quiet :nobody here', `PRIVMSG #a11y-quiet :${n.nick}: are you there?`);
  await waitState(page, `S.clients.get('a').state.buffers.get('#a11y-quiet').mentions === 1
    && S.clients.get('a').state.buffers.get('${ROOM}').messages.filter((m) => !m.system).length === 4
    && S.clients.get('a').state.buffers.get('${ROOM}').topic`);
  await page.addScriptTag({ path: AXE });
  return { ...opened, n };
}

/**
 * The serious and critical findings of axe-core on the page as it is now.
 * @param {import('playwright-core').Page} page
 * @param {string} state  what is open, for the report
 * @returns {Promise<string[]>}
 */
async function audit(page, state) {
  const found = await page.evaluate(async () => {
    const result = await /** @type {any} */ (window).axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((/** @type {any} */ v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((/** @type {any} */ v) => v.nodes.map((/** @type {any} */ node) =>
        `${v.id} (${v.impact}) at ${node.target.join(' ')}: ${v.help}; ${String(node.failureSummary).replace(/\s+/g, ' ')}`));
  });
  return found.map((f) => `${state}: ${f}`);
}

/**
 * Opens each state in turn, audits it and closes it again.
 * @param {import('playwright-core').Page} page
 * @param {[string, () => Promise<unknown>, (() => Promise<unknown>)?][]} states  name, opening, closing (Escape)
 */
async function auditEach(page, states) {
  /** @type {string[]} */
  const findings = [];
  for (const [state, open, close] of states) {
    await open();
    findings.push(...await audit(page, state));
    if (close) await close();
    else await page.keyboard.press('Escape');
  }
  return findings;
}

/** Puts the notices away (they stand over the lower part of the window). @param {import('playwright-core').Page} page */
async function dismissNotices(page) {
  await page.locator('#toasts .toast.update button').last().click();
  await page.click('#toasts .toast.warn .toast-close');
  await gone(page, '#toasts .toast');
}

/** @param {import('playwright-core').Page} page @param {string} selector */
const shown = (page, selector) => page.waitForSelector(selector, { state: 'visible' });
/** @param {import('playwright-core').Page} page @param {string} selector */
const gone = (page, selector) => page.waitForSelector(selector, { state: 'hidden' });

/**
 * The states both windows have: the pop-ups of the conversation pane, the search and the network editor.
 * @param {import('playwright-core').Page} page
 * @param {string} width
 * @param {string} searchButton
 * @returns {[string, () => Promise<unknown>, (() => Promise<unknown>)?][]}
 */
const paneStates = (page, width, searchButton) => [
  [`${width}, conversation menu`, async () => { await page.click('#conv-menu-btn'); await shown(page, '#conv-menu [role="menuitem"]'); },
    async () => { await page.keyboard.press('Escape'); await gone(page, '#conv-menu'); }],
  [`${width}, composer menu`, async () => { await page.click('#plus'); await shown(page, '#plus-menu [role="menuitem"]'); },
    async () => { await page.keyboard.press('Escape'); await gone(page, '#plus-menu'); }],
  [`${width}, emoji picker`, async () => { await page.click('#emoji-btn'); await shown(page, '#emoji-picker button'); },
    async () => { await page.keyboard.press('Escape'); await gone(page, '#emoji-picker'); }],
  [`${width}, search for rooms`, async () => {
    await page.click(searchButton);
    await page.fill('#search-input', '#a11y');
    // Joined rooms, the public room not joined (from the server's list) and the offer of a new one.
    await shown(page, '#search-results .result[data-kind="room"]');
    await shown(page, '#search-results .result[data-kind="offer"]');
  }, async () => { await page.keyboard.press('Escape'); await gone(page, '#search-overlay'); }],
  [`${width}, search for messages`, async () => {
    await page.click(searchButton);
    await page.fill('#search-input', 'morning');
    await shown(page, '#search-results .result[data-kind="message"]');
  }, async () => { await page.keyboard.press('Escape'); await gone(page, '#search-overlay'); }],
  [`${width}, search without results`, async () => {
    await page.click(searchButton);
    // A blank inside: no room can be offered by that name.
    await page.fill('#search-input', 'zz zq');
    await shown(page, '#search-results .result.hint');
  }, async () => { await page.keyboard.press('Escape'); await gone(page, '#search-overlay'); }],
];

test('the wide window: plain view, members column, menus, pop-ups, search, settings and the network editor', async () => {
  const { page, context } = await openRoom(WIDE);
  await shown(page, '#members .member[data-nick="ada"]');
  await shown(page, '#network-list .conv[data-key="#a11y-quiet"] .badge.mention');
  await shown(page, '#network-list .net[data-net="k"] .net-retry');
  const netMenu = '#network-list .net[data-net="a"] .net-menu-btn';
  const findings = await auditEach(page, [
    ['wide, plain view with the topic open and notices', async () => { await page.click('#pin'); await shown(page, '#topic-full'); },
      async () => { await page.click('#pin'); await gone(page, '#topic-full'); await dismissNotices(page); }],
    ...paneStates(page, 'wide', '#search-open'),
    ['wide, network menu', async () => { await page.click(netMenu); await shown(page, '#net-menu [role="menuitem"]'); },
      async () => { await page.keyboard.press('Escape'); await gone(page, '#net-menu'); }],
    ['wide, members filtered to nobody', async () => {
      await page.fill('#member-search', 'zzzq');
      await gone(page, '#member-groups .member');
    }, async () => { await page.fill('#member-search', ''); await shown(page, '#member-groups .member'); }],
    ['wide, settings panel', async () => { await page.click('#status-settings'); await shown(page, '#settings-view'); },
      async () => { await page.keyboard.press('Escape'); await gone(page, '#settings-view'); }],
    ['wide, new network', async () => {
      await page.click('#add-network');
      await shown(page, '#netform-view');
      await page.click('#nf-advanced summary');
      await shown(page, '#nf-channels');
    }, async () => { await page.keyboard.press('Escape'); await gone(page, '#netform-view'); }],
    ['wide, new network with mistakes', async () => {
      await page.click('#add-network');
      await page.click('#presets [data-preset="custom"]');
      await page.fill('#nf-nick', '');
      await page.click('#nf-submit');
      await shown(page, '#netform [aria-invalid="true"]');
    }, async () => { await page.keyboard.press('Escape'); await gone(page, '#netform-view'); }],
    ['wide, network settings, asking before removing', async () => {
      await page.click('#network-list .net[data-net="a"] .net-gear');
      await shown(page, '#nf-remove');
      await page.click('#nf-remove');
      await shown(page, '#nf-remove-confirm');
    }, async () => { await page.keyboard.press('Escape'); await gone(page, '#netform-view'); }],
    ['wide, everyone away', async () => {
      // As a network with away-notify reports them.
      await page.evaluate(async () => {
        for (const m of /** @type {any} */ (window).wispApp.clients.get('a').state.buffers.get('#a11y-lounge').members.values()) m.away = true;
        (await import('/app/schedule.js')).schedule();
      });
      await shown(page, '#members .member.away .member-you');
    }, async () => {}],
    ['wide, a room that turned the user away', async () => {
      await page.fill('#input', '/join #a11y-closed');
      await page.press('#input', 'Enter');
      await page.click('#network-list .conv[data-key="#a11y-closed"]');
      await shown(page, '#conv-error');
    }, async () => {}],
    ['wide, a direct conversation', async () => {
      await page.click(`#network-list .conv[data-key="${ROOM}"]`);
      await page.click('#members .member[data-nick="grace"]');
      await shown(page, '#empty');
    }, async () => {}],
    ['wide, the network disconnected', async () => {
      await page.click(netMenu);
      await page.click('#net-menu [role="menuitem"]:first-child');
      await shown(page, '#conv-conn');
    }, async () => {}],
  ]);
  await context.close();
  assert.deepEqual(findings, []);
});

test('the narrow window: chats, networks, settings, the conversation with its pop-ups, search and the network editor', async () => {
  const { page, context } = await openRoom(PHONE);
  await waitState(page, "S.view === 'chats'");
  const nav = (/** @type {string} */ view) => page.click(`#bottom-nav [data-view="${view}"]`);
  const findings = await auditEach(page, [
    ['narrow, chats with notices', () => shown(page, `#chat-list .chat-row[data-key="${ROOM}"]`), () => dismissNotices(page)],
    ['narrow, chats of one network', async () => { await page.click('#chips .chip:last-child'); await shown(page, '#chips .chip.active:last-child'); },
      async () => { await page.click('#chips .chip:first-child'); await shown(page, '#chips .chip.active:first-child'); }],
    ['narrow, networks', async () => { await nav('networks'); await shown(page, '#net-list .net-row'); }, async () => {}],
    ['narrow, new network', async () => {
      await page.click('#m-add-network');
      await shown(page, '#netform-view');
      await page.click('#nf-advanced summary');
      await shown(page, '#nf-channels');
    }, async () => { await page.click('#netform-back'); await gone(page, '#netform-view'); }],
    ['narrow, network settings', async () => {
      await nav('networks');
      await page.click('#net-list .net-row .icon-btn');
      await shown(page, '#nf-remove');
    }, async () => { await page.click('#netform-back'); await gone(page, '#netform-view'); }],
    ['narrow, settings', async () => { await nav('settings'); await shown(page, '#settings-view'); },
      async () => { await nav('chats'); await shown(page, '#chat-list'); }],
    ['narrow, conversation with the topic open', async () => {
      await page.click(`#chat-list .chat-row[data-key="${ROOM}"]`);
      await shown(page, '#composer');
      await page.click('#topic-row');
      await shown(page, '#topic-full');
    }, async () => {}],
    ...paneStates(page, 'narrow', '#conv-search'),
  ]);
  await context.close();
  assert.deepEqual(findings, []);
});
