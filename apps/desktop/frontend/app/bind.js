// Attaching every control, key and setting of the document.
import { S } from './state.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { applyIcons } from './icons.js';
import { t } from './text.js';
import { writeJson, writeText } from './storage.js';
import { applyVisibility, applyWidth, setView } from './navigation.js';
import { autoGrow, closeMenus, closeOverlays } from './overlays.js';
import { notifySettings, setNotify, showNotifySwitches } from './notifications.js';
import { askRemoveNetwork, closeNetForm, keepNetwork, openNetForm, removeNetwork, submitNetForm } from './netform.js';
import { sendInput } from './composer.js';
import { openConversationMenu } from './menus.js';
import { openExternal } from './links.js';
import { updateCheckOn } from './update-notice.js';
import { openSettings } from './settings-panel.js';
import { findRoom, keepFieldFocus, openSearch, searchInput, searchKeys } from './search.js';
import { renderMembers } from './conversation.js';
import { bindPane } from './pane-bind.js';
import { schedule } from './schedule.js';

const NARROW_QUERY = '(max-width: 899px)';

/** @param {string} id */
const input = (id) => /** @type {HTMLInputElement} */ ($(id));

/** Fills every element marked with a translation key. */
function translate() {
  for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.getAttribute('data-t') ?? '');
  for (const node of document.querySelectorAll('[data-t-label]')) {
    const text = t(node.getAttribute('data-t-label') ?? '');
    node.setAttribute('aria-label', text);
    node.setAttribute('title', text);
  }
  for (const node of document.querySelectorAll('[data-t-placeholder]')) {
    node.setAttribute('placeholder', t(node.getAttribute('data-t-placeholder') ?? ''));
  }
}

/** Views that close on Escape, and where they return to. */
function leavePanel() {
  setView(S.narrow ? 'chats' : 'desktop');
}

/** @param {string} id @param {string} type @param {(event: any) => void} handler */
function on(id, type, handler) {
  $(id).addEventListener(type, handler);
}

function bindControls() {
  on('composer', 'submit', sendInput);
  on('input', 'keydown', (/** @type {KeyboardEvent} */ e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) sendInput(e);
  });
  on('input', 'input', autoGrow);
  on('add-network', 'click', () => openNetForm());
  on('m-add-network', 'click', () => openNetForm());
  on('netform', 'submit', submitNetForm);
  on('netform-back', 'click', closeNetForm);
  on('nf-remove', 'click', askRemoveNetwork);
  on('nf-remove-no', 'click', keepNetwork);
  on('nf-remove-yes', 'click', removeNetwork);
  on('panel-backdrop', 'click', () => setView('desktop'));
  on('settings-close', 'click', () => setView('desktop'));
  on('back', 'click', () => setView('chats'));
  for (const button of $('bottom-nav').querySelectorAll('button')) {
    const view = /** @type {HTMLElement} */ (button).dataset.view ?? 'chats';
    button.addEventListener('click', () => (view === 'settings' ? openSettings() : setView(view)));
  }
  on('status-settings', 'click', openSettings);
  // The network menu is placed against the window: it would stay behind while its button scrolls away.
  on('sidebar', 'scroll', closeMenus);
  on('members-toggle', 'click', () => document.body.classList.toggle('members-hidden'));
  on('member-search', 'input', renderMembers);
  for (const id of ['pin', 'topic-row']) {
    on(id, 'click', () => {
      S.topicOpen = !S.topicOpen;
      schedule();
    });
  }
  on('conv-menu-btn', 'click', openConversationMenu);
  on('chat-list', 'click', (/** @type {MouseEvent} */ e) => {
    if (/** @type {Element} */ (e.target).closest?.('.list-action')) findRoom();
  });
  on('empty-action', 'click', () => {
    if ($('empty-action').dataset.action === 'add') openNetForm();
    else findRoom();
  });
  bindPane();
  for (const id of ['search-open', 'conv-search', 'chats-search']) on(id, 'click', openSearch);
  on('search-input', 'input', searchInput);
  on('search-input', 'keydown', searchKeys);
  on('search-results', 'mousedown', keepFieldFocus);
  on('search-overlay', 'click', (/** @type {MouseEvent} */ e) => {
    if (e.target === $('search-overlay')) closeOverlays();
  });
  on('messages', 'click', (/** @type {MouseEvent} */ e) => {
    const link = /** @type {Element} */ (e.target).closest?.('a[href]');
    if (!link) return;
    e.preventDefault();
    openExternal(/** @type {HTMLAnchorElement} */ (link).href);
  });
  const notify = () => setNotify(input('notify-on').checked, input('notify-preview').checked);
  on('notify-on', 'change', notify);
  on('notify-preview', 'change', notify);
  on('update-check', 'change', () => writeText('wisp.app.updateCheck', input('update-check').checked ? 'on' : 'off'));
  on('lang-select', 'change', () => {
    writeJson('wisp.lang', input('lang-select').value);
    location.reload();
  });
}

function bindDocument() {
  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
      e.preventDefault();
      openSearch();
    } else if (e.key === 'Escape') {
      closeOverlays();
      if (S.view === 'netform' || S.view === 'settings') leavePanel();
    }
  });
  document.addEventListener('click', (e) => {
    const target = /** @type {Element} */ (e.target);
    if (!target.closest?.('.menu, #plus, #conv-menu-btn, .net-menu-btn, #emoji-picker, #emoji-btn')) closeMenus();
  });
  document.addEventListener('visibilitychange', applyVisibility);
}

export function bind() {
  applyIcons(document);
  translate();
  bindControls();
  bindDocument();
  const notify = notifySettings();
  showNotifySwitches(notify.on, notify.preview);
  input('update-check').checked = updateCheckOn();
  input('lang-select').value = document.documentElement.lang;

  const query = matchMedia(NARROW_QUERY);
  query.addEventListener('change', () => applyWidth(query.matches));
  S.narrow = query.matches;
  S.view = S.narrow ? 'chats' : 'desktop';
}
