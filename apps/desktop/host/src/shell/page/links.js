// Injected into every document: a primary click on a link to an http, https, mailto or tel address that asks for a
// new window (a target other than the current window, or Ctrl or Shift held) opens the address in the system's default handler instead of
// the view. Clicks with Meta or Alt, other buttons, and clicks the page has already handled are left alone.
(() => {
  'use strict';
  const EXTERNAL = /^(https?|mailto|tel):/i;
  const SAME_WINDOW = new Set(['', '_self', '_parent', '_top']);

  addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const start = /** @type {Element | null} */ (e.target instanceof Element ? e.target : null);
    const link = /** @type {HTMLAnchorElement | HTMLAreaElement | null} */ (start?.closest('a[href], area[href]') ?? null);
    if (!link) return;
    const url = link.href;
    if (!EXTERNAL.test(url)) return;
    const newWindow = !SAME_WINDOW.has(link.target.toLowerCase()) || e.ctrlKey || e.shiftKey;
    if (!newWindow) return;
    e.preventDefault();
    /** @type {any} */ (globalThis).wispHost?.openUrl(url).catch(() => {});
  });
})();
