// Injected into every document: the window drag region. Presses of the primary button on a region marked with
// `data-wisp-drag-region` move the window (single press) or toggle it maximised (double press). Walking up from the
// pressed element, the first marking decides: empty or "true" counts only presses on the marked element itself,
// "deep" counts presses anywhere inside it, "false" (or any other value) never drags. A clickable element met before
// any marking blocks the drag unless it carries the marking itself.
(() => {
  'use strict';
  const ATTRIBUTE = 'data-wisp-drag-region';
  const CLICKABLE = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'OPTION', 'SUMMARY']);

  /** @param {Element} el */
  function isClickable(el) {
    const tag = el.tagName.toUpperCase();
    if (tag === 'A') return el.hasAttribute('href');
    if (CLICKABLE.has(tag)) return true;
    const editable = el.getAttribute('contenteditable');
    return editable !== null && editable !== 'false';
  }

  /**
   * @param {EventTarget | null} target
   * @returns {boolean}
   */
  function startsDrag(target) {
    const pressed = /** @type {Element | null} */ (target);
    for (let el = pressed; el && el.nodeType === 1; el = el.parentElement) {
      const mark = el.getAttribute(ATTRIBUTE);
      if (mark !== null) {
        if (mark === '' || mark === 'true') return el === pressed;
        return mark === 'deep';
      }
      if (isClickable(el)) return false;
    }
    return false;
  }

  addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || !startsDrag(e.target)) return;
      // No text selection or focus change: the press belongs to the window, not the document.
      e.preventDefault();
      const win = /** @type {any} */ (globalThis).wispHost?.currentWindow();
      if (!win) return;
      (e.detail === 2 ? win.toggleMaximize() : e.detail === 1 ? win.startDragging() : Promise.resolve()).catch(() => {});
    },
    true,
  );
})();
