// Giving the keyboard focus back when a dialog closes, whichever code closed it (Escape, a click outside, another
// overlay opening, a change of view).

/**
 * Watches a region; when it is hidden while the focus was inside it (or nowhere), the focus goes back to the
 * element that had it when the region opened, if that is still on screen, else to the fallback.
 * @param {() => HTMLElement} region  looked up lazily: the document may not be parsed when this module loads
 * @param {() => HTMLElement | null} fallback
 * @returns {{ remember: () => void }}  call `remember` just before opening the region
 */
export function returnFocus(region, fallback) {
  /** @type {Element | null} */
  let opener = null;
  /** @type {MutationObserver | null} */
  let observer = null;

  let shown = false;
  const restore = () => {
    const node = region();
    // Renders set the attribute again and again: only the change from shown to hidden counts.
    const closing = shown && node.hidden;
    shown = !node.hidden;
    if (!closing) return;
    const back = opener;
    opener = null;
    const active = document.activeElement;
    if (active && active !== document.body && !node.contains(active)) return;
    const target = back instanceof HTMLElement && back.isConnected && back.getClientRects().length ? back : fallback();
    target?.focus();
  };

  return {
    remember() {
      const active = document.activeElement;
      const node = region();
      if (!node.contains(active)) opener = active;
      if (!observer) {
        observer = new MutationObserver(restore);
        observer.observe(node, { attributes: true, attributeFilter: ['hidden'] });
      }
    },
  };
}
