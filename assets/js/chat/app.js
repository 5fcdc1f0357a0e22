// Entry module of the chat page: starts the page in its fixed order and binds its controls to the concern modules
// (welcome card and sign-in in welcome.js, join.js and session.js; the shell in view.js, messages.js,
// composer.js and nav.js). The page's frame and static texts are produced with the site's pages.
import { liveConfig } from '../config.js';
import { loadI18n, rememberLanguageLinks, store, t } from '../i18n.js';
import { registerServiceWorker } from '../pwa.js';
import { $ } from '../ui/dom.js';
import { closeDialog } from '../ui/dialog.js';
import { current } from './state.js';
import { scheduleRender, setRenderer } from './schedule.js';
import { activate, nav } from './nav.js';
import { onListScroll, renderCount, scrollToBottom, isNearBottom } from './messages.js';
import { fitComposer, onComposerKey, onComposerSubmit } from './composer.js';
import { render } from './view.js';
import { NATIVE, pointLinksOutside } from './page.js';
import { parseLinkHash } from './links.js';
import { initPrefs } from './account.js';
import { onForgotSubmit, onJoinSubmit, openForgot, resume } from './join.js';
import { initNetworkChoice, setMode, writeTransportNote } from './welcome.js';
import { hooks as messageHooks } from './messages.js';
import { viewHooks } from './view.js';
import { bindDrawers } from './drawers.js';
import { afterNamesForCreate, bindRooms } from './rooms.js';
import { bindSettings, refreshSettings } from './settings.js';
import { bindInviteLinks } from './invites.js';
import { openMember } from './members.js';
import { bindReports, openReport } from './reports.js';

/** @typedef {import('./welcome.js').Mode} Mode */

const MODES = /** @type {Mode[]} */ (['guest', 'login', 'register']);

function bindWelcome() {
  for (const tab of document.querySelectorAll('[role="tab"]')) {
    const mode = /** @type {Mode} */ (/** @type {HTMLElement} */ (tab).dataset.mode);
    tab.addEventListener('click', () => setMode(mode));
    tab.addEventListener('keydown', (ev) => {
      const key = /** @type {KeyboardEvent} */ (ev).key;
      if (key !== 'ArrowRight' && key !== 'ArrowLeft') return;
      const next = MODES[(MODES.indexOf(mode) + (key === 'ArrowRight' ? 1 : MODES.length - 1)) % MODES.length];
      setMode(next);
      $(`tab-${next}`).focus();
    });
  }
  $('join-form').addEventListener('submit', onJoinSubmit);
  $('forgot-link').addEventListener('click', openForgot);
  $('forgot-form').addEventListener('submit', onForgotSubmit);
  // Any element marked data-close closes the dialog that holds it.
  document.addEventListener('click', (ev) => {
    const target = /** @type {Element | null} */ (ev.target instanceof Element ? ev.target : null);
    const closer = target?.closest('[data-close]');
    const dialog = closer?.closest('dialog');
    if (dialog) closeDialog(/** @type {HTMLDialogElement} */ (dialog));
  });
}

// The dialogs about rooms, members and reports, and the drawers of narrow screens.
function bindRoomDialogs() {
  bindDrawers();
  bindRooms();
  bindSettings();
  bindInviteLinks();
  bindReports();
  viewHooks.openMember = openMember;
  messageHooks.openMember = openMember;
  messageHooks.openReport = openReport;
  viewHooks.afterRender = () => {
    afterNamesForCreate();
    refreshSettings();
  };
}

function bindShell() {
  $('composer').addEventListener('submit', onComposerSubmit);
  $('composer-input').addEventListener('keydown', (ev) => onComposerKey(/** @type {KeyboardEvent} */ (ev)));
  $('composer-input').addEventListener('input', fitComposer);
  $('messages').addEventListener('scroll', onListScroll, { passive: true });
  $('jump-btn').addEventListener('click', () => scrollToBottom(true));
  $('status-action').addEventListener('click', () => {
    const client = current.client;
    if (!client) return;
    if ($('status-action').dataset.action === 'retry') client.reconnectNow();
    else client.connect();
  });
  $('room-retry').addEventListener('click', () => {
    const client = current.client;
    const b = client?.activeKey ? client.state.buffers.get(client.activeKey) : null;
    if (!client || !b || b.kind !== 'channel') return;
    nav.focusOnJoin = client.fold(b.name);
    client.join(b.name);
  });
  // An on-screen keyboard that opens keeps the latest message in view.
  let nearBottom = true;
  $('messages').addEventListener('scroll', () => { nearBottom = isNearBottom(); }, { passive: true });
  globalThis.visualViewport?.addEventListener('resize', () => {
    if (nearBottom) scrollToBottom(true);
  });
}

function onVisibility() {
  const client = current.client;
  if (client) client.viewing = document.visibilityState === 'visible';
  scheduleRender();
}

function bindPage() {
  addEventListener('online', () => current.client?.reconnectNow());
  addEventListener('offline', scheduleRender);
  document.addEventListener('visibilitychange', onVisibility);
  addEventListener('focus', onVisibility);
  navigator.serviceWorker?.addEventListener('message', (ev) => {
    const data = ev.data;
    if (data && data.type === 'wisp-open' && typeof data.key === 'string') activate(data.key);
  });
  addEventListener('pagehide', () => current.client?.disconnect('Page closed'));
}

async function boot() {
  setRenderer(render);
  await loadI18n();
  liveConfig();
  rememberLanguageLinks();
  pointLinksOutside(document);
  $('nick').setAttribute('value', '');
  const nick = store.get('wisp.nick', '');
  /** @type {HTMLInputElement} */ ($('nick')).value = typeof nick === 'string' ? nick : '';
  bindWelcome();
  bindShell();
  bindRoomDialogs();
  bindPage();
  initPrefs();
  const { room, token } = parseLinkHash(location.hash);
  if (room && token) {
    $('invite-banner').textContent = t('links.welcome', { room });
    $('invite-banner').hidden = false;
  }
  if (NATIVE) initNetworkChoice();
  else registerServiceWorker();
  writeTransportNote();
  resume();
  document.documentElement.dataset.ready = 'true';
}

// For the page's tests and benchmarks: frames that drew the message list.
/** @type {any} */ (window).wispRenders = renderCount;
boot();
