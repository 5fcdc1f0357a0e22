// The pop-up menus of the conversation pane: the conversation menu in the header and the composer's more-options
// menu.
import { S, networkById } from './state.js';
import { $, el } from '../../../../assets/js/ui/dom.js';
import { t } from './text.js';
import { closeMenus, closeOverlays, showPopup } from './overlays.js';
import { activePair } from './conversation.js';
import { insertText, leaveActive } from './composer.js';
import { openNetForm } from './netform.js';
import { openSearch, runSearch } from './search.js';
import { schedule } from './schedule.js';

/** @typedef {{ label: string, action: () => void, style?: string }} MenuItem */

/** Opens a menu with the given entries, or closes it when it is open. @param {HTMLElement} menu @param {MenuItem[]} items */
export function toggleMenu(menu, items) {
  const wasOpen = !menu.hidden;
  closeOverlays();
  if (wasOpen) return;
  menu.replaceChildren(...items.map(({ label, action, style }) => el('button', {
    type: 'button',
    role: 'menuitem',
    className: style,
    onclick: () => {
      // Hidden first, with the keyboard back on the button that opened it, so the action may move it on.
      closeMenus();
      action();
    },
  }, label)));
  showPopup(menu.id);
}

export function openConversationMenu() {
  const pair = activePair();
  const n = S.active ? networkById(S.active.net) : undefined;
  if (!pair || !n) return;
  /** @type {MenuItem[]} */
  const items = [];
  if (pair.b.kind === 'channel') {
    items.push({ label: t('app.menu.topic'), action: () => { S.topicOpen = !S.topicOpen; schedule(); } });
    items.push({ label: t('app.menu.leave'), action: () => leaveActive(), style: 'danger' });
  } else if (pair.b.kind === 'dm') {
    items.push({ label: t('app.menu.close'), action: () => leaveActive() });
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
