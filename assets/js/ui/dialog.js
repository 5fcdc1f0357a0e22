// Modal dialogs of the web pages. A dialog opens modal, keeps Tab and Shift+Tab inside itself (the browser's own
// wrapping would leave for its address bar), and gives the focus back to whatever opened it when it closes.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** @param {HTMLElement} root @returns {HTMLElement[]} */
function focusables(root) {
  return /** @type {HTMLElement[]} */ ([...root.querySelectorAll(FOCUSABLE)]).filter(
    (node) => !node.closest('[hidden]') && node.getClientRects().length > 0,
  );
}

/** @param {KeyboardEvent} event */
function keepTabInside(event) {
  if (event.key !== 'Tab') return;
  const dialog = /** @type {HTMLDialogElement} */ (event.currentTarget);
  const nodes = focusables(dialog);
  if (!nodes.length) {
    event.preventDefault();
    return;
  }
  const first = nodes[0];
  const last = nodes[nodes.length - 1];
  const at = /** @type {HTMLElement | null} */ (document.activeElement);
  if (event.shiftKey && (at === first || !dialog.contains(at))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === last || !dialog.contains(at))) {
    event.preventDefault();
    first.focus();
  }
}

/** @type {WeakMap<HTMLDialogElement, () => void>} */
const closers = new WeakMap();

/**
 * Opens a dialog modally.
 * @param {HTMLDialogElement} dialog
 * @param {{ opener?: Element | null, sticky?: boolean, focus?: HTMLElement | null }} [options]
 *   opener: gets the focus back on close (the element focused now when not given);
 *   sticky: Escape does not close it (a text shown once must not vanish unseen);
 *   focus: the element to focus first (else the browser's choice: the first focusable or [autofocus]).
 */
export function openDialog(dialog, options = {}) {
  const opener = /** @type {HTMLElement | null} */ (options.opener ?? document.activeElement);
  closers.get(dialog)?.();
  const onCancel = (/** @type {Event} */ event) => {
    if (options.sticky) event.preventDefault();
  };
  // Chromium grants a cancellable cancel event only so often without a user activation in between; a later Escape
  // closes the dialog outright. Escape held back at the key is no close request at all.
  const onKey = (/** @type {KeyboardEvent} */ event) => {
    if (event.key === 'Escape' && dialog.open) event.preventDefault();
  };
  // A close request that still gets through (a platform's back gesture, say) may come without a cancellable cancel
  // event; a sticky dialog then reopens at once rather than losing what it shows.
  const onClose = () => {
    if (options.sticky && dialog.dataset.closing !== 'true') {
      if (typeof dialog.showModal === 'function') dialog.showModal();
      else dialog.setAttribute('open', '');
      return;
    }
    delete dialog.dataset.closing;
    detach();
    if (opener && opener.isConnected && typeof opener.focus === 'function') opener.focus();
  };
  const detach = () => {
    dialog.removeEventListener('keydown', keepTabInside);
    dialog.removeEventListener('cancel', onCancel);
    dialog.removeEventListener('close', onClose);
    document.removeEventListener('keydown', onKey, true);
    closers.delete(dialog);
  };
  dialog.addEventListener('keydown', keepTabInside);
  dialog.addEventListener('cancel', onCancel);
  dialog.addEventListener('close', onClose);
  // On the document: with the focus on the page's body (a click on plain text), Escape does not pass the dialog.
  if (options.sticky) document.addEventListener('keydown', onKey, true);
  closers.set(dialog, detach);
  if (!dialog.open) {
    if (typeof dialog.showModal === 'function') dialog.showModal();
    else dialog.setAttribute('open', '');
  }
  options.focus?.focus();
}

/**
 * Closes a dialog on purpose (a sticky dialog closes only this way).
 * @param {HTMLDialogElement} dialog
 * @param {string} [value]
 */
export function closeDialog(dialog, value) {
  if (!dialog.open) return;
  dialog.dataset.closing = 'true';
  dialog.close(value);
}
