// Installable-app support: the service worker and the browser's install offer.

/** @typedef {Event & { prompt: () => Promise<void>, userChoice: Promise<{ outcome: string }> }} InstallOffer */

/** @type {InstallOffer|null} */
let offer = null;
/** @type {Set<() => void>} */
const listeners = new Set();

function changed() {
  for (const fn of listeners) fn();
}

if (typeof window !== 'undefined') {
  // The browser's own install banner is held back; the page offers installation where it fits.
  window.addEventListener('beforeinstallprompt', (event) => {
    event.preventDefault();
    offer = /** @type {InstallOffer} */ (event);
    changed();
  });
  window.addEventListener('appinstalled', () => {
    offer = null;
    changed();
  });
}

/**
 * Registers "/sw.js" when the page allows a service worker (root `data-sw` "on"); otherwise removes every
 * registration of the site, so that edited documents are never answered from an old worker's cache. Errors are
 * ignored either way.
 * @returns {Promise<void>}
 */
export async function registerServiceWorker() {
  const workers = navigator.serviceWorker;
  if (!workers) return;
  try {
    if (document.documentElement.dataset.sw !== 'on') {
      const registrations = await workers.getRegistrations();
      await Promise.all(registrations.map((r) => r.unregister()));
      return;
    }
    await workers.register('/sw.js', { scope: '/' });
  } catch {
    // Blocked, insecure origin or an unreachable script: the site works without a worker.
  }
}

/** @returns {boolean} running as an installed app */
export function isStandalone() {
  return globalThis.matchMedia?.('(display-mode: standalone)').matches === true ||
    /** @type {any} */ (navigator).standalone === true;
}

/** @returns {boolean} an Apple phone or tablet, including tablets that present themselves as desktops */
export function isIos() {
  return /iphone|ipad|ipod/i.test(navigator.userAgent) ||
    (navigator.platform === 'MacIntel' && navigator.maxTouchPoints > 1);
}

/** @returns {'installed'|'prompt'|'ios'|'manual'} */
export function installState() {
  if (isStandalone()) return 'installed';
  if (offer) return 'prompt';
  if (isIos()) return 'ios';
  return 'manual';
}

/**
 * Shows the browser's install prompt once per offer.
 * @returns {Promise<boolean>} whether the visitor accepted
 */
export async function promptInstall() {
  const held = offer;
  if (!held) return false;
  offer = null;
  let outcome = '';
  try {
    await held.prompt();
    outcome = (await held.userChoice).outcome;
  } catch {
    // A prompt that fails counts as no choice.
  }
  changed();
  return outcome === 'accepted';
}

/**
 * @param {() => void} fn called whenever the install state may have changed
 * @returns {() => void} removes the listener
 */
export function onInstallChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}
