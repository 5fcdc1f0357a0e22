// Start-up: the language, the saved networks and their connections, the last conversation and the window buttons,
// then the once-per-start new-version notice (update-notice.js).
import { loadNetworks, loadSession } from '../networks.js';
import { S, host } from './state.js';
import { readJson } from './storage.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { t, useCatalogue } from './text.js';
import { connectNetwork } from './connections.js';
import { ACTIVE_KEY, activate } from './navigation.js';
import { openNetForm } from './netform.js';
import { profileNetworks } from './profile.js';
import { schedule, setRenderer } from './schedule.js';
import { render } from './render.js';
import { bind } from './bind.js';
import { checkForUpdate } from './update-notice.js';
import { failureText, setToastCloseLabel, toast } from '../../../../assets/js/ui/toasts.js';

export const LANGS = Object.freeze(['en', 'nl', 'fr', 'de']);
export const LANG_KEY = 'wisp.lang';
const REOPEN_EVERY_MS = 300;
const REOPEN_FOR_MS = 15000;

/** @returns {string} the stored language, else the first preferred language Wisp speaks, else English */
export function pickLang() {
  const stored = readJson(LANG_KEY, null);
  if (LANGS.includes(stored)) return stored;
  const nav = globalThis.navigator;
  const preferred = nav?.languages?.length ? nav.languages : [nav?.language ?? 'en'];
  for (const tag of preferred) {
    const code = String(tag).slice(0, 2).toLowerCase();
    if (LANGS.includes(code)) return code;
  }
  return 'en';
}

/** The window buttons, when the program's window is there and wide. */
export function initWindow() {
  const bridge = host();
  if (!bridge?.currentWindow || S.narrow) return;
  const win = bridge.currentWindow();
  $('window-buttons').hidden = false;
  /** @param {() => unknown} command */
  const button = (command) => () => {
    Promise.resolve()
      .then(command)
      .catch((error) => toast(t('app.window.failed', { text: failureText(error) }), 'warn'));
  };
  $('win-min').addEventListener('click', button(() => win.minimize()));
  $('win-max').addEventListener('click', button(() => win.toggleMaximize()));
  $('win-close').addEventListener('click', button(() => win.close()));
}

/** Activates the remembered conversation as soon as its client holds it, for at most 15 s. */
function reopenLast() {
  const started = Date.now();
  const timer = setInterval(() => {
    const want = S.wantActive;
    if (!want || Date.now() - started >= REOPEN_FOR_MS) {
      clearInterval(timer);
      return;
    }
    if (S.clients.get(want.net)?.state.buffers.has(want.key)) {
      S.wantActive = null;
      clearInterval(timer);
      if (!S.narrow) activate(want.net, want.key);
    }
  }, REOPEN_EVERY_MS);
}

export async function boot() {
  const code = pickLang();
  document.documentElement.lang = code;
  // The translation module reads the page language when it is evaluated: only now may it load.
  const i18n = await import('../../../../assets/js/i18n.js');
  await i18n.loadI18n();
  useCatalogue(code, i18n);
  setToastCloseLabel(t('app.toast.close'));
  setRenderer(render);
  bind();
  initWindow();
  const bridge = host();
  if (bridge?.appVersion) {
    Promise.resolve()
      .then(() => bridge.appVersion?.())
      .then((version) => {
        if (version) $('app-version').textContent = t('app.settings.version', { version });
      })
      .catch(() => {
        // Nothing to tell: the settings screen then shows no version line, and no action of the person's failed.
      });
  }

  S.networks = profileNetworks() ?? loadNetworks();
  const want = readJson(ACTIVE_KEY, null);
  if (want && typeof want === 'object' && typeof want.net === 'string' && want.net && typeof want.key === 'string') {
    S.wantActive = { net: want.net, key: want.key };
  }
  const needsNick = S.networks.filter((n) => !n.nick && !loadSession(n) && !n.account);
  for (const n of S.networks) if (n.autoconnect && !needsNick.includes(n)) connectNetwork(n);
  if (needsNick.length) openNetForm(needsNick[0]);
  reopenLast();
  // The host keeps a connection open until the page closes it, also across a reload of the document (a change of
  // language): the old connections would stay signed in, holding the nicknames the new ones ask for.
  addEventListener('pagehide', () => {
    for (const c of S.clients.values()) c.disconnect();
  });

  document.documentElement.dataset.ready = 'true';
  schedule();
  checkForUpdate();
}
