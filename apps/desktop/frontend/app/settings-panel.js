// Opening the settings panel as a dialog: the keyboard goes into it, and back to where it was when it closes.
import { S } from './state.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { setView } from './navigation.js';
import { returnFocus } from './focus.js';

/** @param {Element | null} node @returns {HTMLElement | null} the node when it is on screen */
const shown = (node) => (node instanceof HTMLElement && node.getClientRects().length ? node : null);

const focus = returnFocus(() => $('settings-view'),
  () => shown($('status-settings')) ?? shown(document.querySelector('#bottom-nav [data-view="settings"]')));

export function openSettings() {
  focus.remember();
  setView('settings');
  // The panel is drawn in the next frame, and only then can it take the keyboard; unless the person has moved on.
  requestAnimationFrame(() => {
    if (S.view !== 'settings' || $('settings-view').contains(document.activeElement)) return;
    $('lang-select').focus();
  });
}
