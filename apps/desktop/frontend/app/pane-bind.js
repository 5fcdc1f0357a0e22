// The pane's own controls beyond those bound with the rest of the window: the composer's pop-ups, the menus' keys,
// and clicks on nicknames and members.
import { $ } from '../../../../assets/js/ui/dom.js';
import { popupKeys } from './overlays.js';
import { insertText } from './composer.js';
import { openPlusMenu } from './menus.js';
import { buildEmojiPicker, toggleEmoji } from './emoji.js';
import { activePair } from './conversation.js';
import { memberClick, openDmWith } from './members.js';
import { schedule } from './schedule.js';

/** @param {MouseEvent} event */
function nickClick(event) {
  const button = /** @type {HTMLElement | null} */ (/** @type {Element} */ (event.target).closest?.('button.nick'));
  const pair = activePair();
  if (button && pair) openDmWith(pair.c, button.dataset.nick ?? '');
}

export function bindPane() {
  buildEmojiPicker(insertText);
  $('plus').addEventListener('click', openPlusMenu);
  $('emoji-btn').addEventListener('click', toggleEmoji);
  for (const id of ['plus-menu', 'conv-menu', 'net-menu']) $(id).addEventListener('keydown', (e) => popupKeys(e));
  $('messages').addEventListener('click', nickClick);
  $('member-groups').addEventListener('click', memberClick);
  // The switch's pressed state is drawn with the header.
  $('members-toggle').addEventListener('click', () => schedule());
}
