// The pop-up menus of the conversation pane: the conversation menu in the header and the composer's more-options
// menu.
import { S, networkById } from './state.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { t } from './text.js';
import { toggleMenu } from './overlays.js';
import { activePair, joinableNetworks } from './conversation.js';
import { insertText, leaveActive } from './composer.js';
import { openNetForm } from './netform.js';
import { openSearch, runSearch } from './search.js';
import { schedule } from './schedule.js';

/** @typedef {import('./overlays.js').MenuItem} MenuItem */

export function openConversationMenu() {
  const pair = activePair();
  const n = S.active ? networkById(S.active.net) : undefined;
  if (!pair || !n) {
    // Nothing is open, so there is no composer to type a command into: the menu offers the ways on instead.
    /** @type {MenuItem[]} */
    const ways = [];
    if (joinableNetworks()) ways.push({ label: t('app.plus.join'), action: findRoom });
    ways.push({ label: t('app.network.add'), action: () => openNetForm() });
    toggleMenu($('conv-menu'), ways);
    return;
  }
  /** @type {MenuItem[]} */
  const items = [];
  if (pair.b.kind === 'channel') {
    items.push({ label: t('app.menu.topic'), action: () => { S.topicOpen = !S.topicOpen; schedule(); } });
    items.push({ label: t('app.menu.leave'), action: () => leaveActive(), style: 'danger' });
  } else if (pair.b.kind === 'dm') {
    items.push({ label: t('app.menu.close'), action: () => leaveActive() });
  } else if (joinableNetworks()) {
    // The server's notices have no composer either.
    items.push({ label: t('app.plus.join'), action: findRoom });
  }
  items.push({ label: t('app.network.settings', { network: n.name }), action: () => openNetForm(n) });
  toggleMenu($('conv-menu'), items);
}

/** Lists the public rooms not yet joined, on every connected network. */
function findRoom() {
  openSearch();
  /** @type {HTMLInputElement} */ ($('search-input')).value = '#';
  runSearch();
}

export function openPlusMenu() {
  toggleMenu($('plus-menu'), [
    { label: t('app.plus.findRoom'), action: findRoom },
    { label: t('app.plus.join'), action: () => insertText('/join #') },
    { label: t('app.plus.msg'), action: () => insertText('/msg ') },
    { label: t('app.plus.me'), action: () => insertText('/me ') },
    { label: t('app.plus.nick'), action: () => insertText('/nick ') },
  ]);
}
