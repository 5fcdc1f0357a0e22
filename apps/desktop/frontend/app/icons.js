// The interface's fixed icon set: 24 × 24 drawings in the current text colour, round ends and joins, no fill.
// These constant drawings are the only markup the interface ever inserts.

/** @type {Readonly<Record<string, string>>} */
export const ICONS = Object.freeze({
  search: '<circle cx="11" cy="11" r="6.5"/><path d="M16 16l4.5 4.5"/>',
  minimize: '<path d="M5.5 12h13"/>',
  maximize: '<rect x="5.5" y="5.5" width="13" height="13" rx="2.5"/>',
  close: '<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  back: '<path d="M19 12H5.5M11 6l-6 6 6 6"/>',
  people: '<circle cx="9" cy="8.5" r="3.2"/><path d="M3.5 19.5c0-3.3 2.5-5.6 5.5-5.6s5.5 2.3 5.5 5.6"/>' +
    '<circle cx="16.5" cy="9.5" r="2.5"/><path d="M16.8 14c2.3.3 3.9 2.3 3.9 5"/>',
  pin: '<path d="M9 3.5h6M10 3.5l-.6 6.2L6.5 13h11l-2.9-3.3L14 3.5M12 13v7.5"/>',
  dots: '<circle cx="5.5" cy="12" r="1.4" fill="currentColor"/><circle cx="12" cy="12" r="1.4" fill="currentColor"/>' +
    '<circle cx="18.5" cy="12" r="1.4" fill="currentColor"/>',
  chevron: '<path d="M9.5 6l6 6-6 6"/>',
  down: '<path d="M6 9.5l6 6 6-6"/>',
  smile: '<circle cx="12" cy="12" r="8.5"/><path d="M8.5 14c.9 1.4 2.1 2.1 3.5 2.1s2.6-.7 3.5-2.1M9.2 9.6h.01M14.8 9.6h.01"/>',
  send: '<path d="M20.5 3.5L10.4 13.6M20.5 3.5l-6.2 17-3.9-6.9-6.9-3.9z"/>',
  chat: '<path d="M5.5 4.5h13a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-7.5l-4.5 3.5v-3.5h-1a2 2 0 0 1-2-2v-9a2 2 0 0 1 2-2z"/>',
  network: '<circle cx="12" cy="5.5" r="2.5"/><circle cx="5.5" cy="17.5" r="2.5"/><circle cx="18.5" cy="17.5" r="2.5"/>' +
    '<path d="M10.8 7.7l-4.1 7.6M13.2 7.7l4.1 7.6M8 17.5h8"/>',
  gear: '<circle cx="12" cy="12" r="3.6"/><path d="M12 3v2.8M12 18.2V21M3 12h2.8M18.2 12H21M5.6 5.6l2 2M16.4 16.4l2 2' +
    'M5.6 18.4l2-2M16.4 7.6l2-2"/>',
  lock: '<rect x="5" y="10.5" width="14" height="10" rx="2.5"/><path d="M8.2 10.5V8a3.8 3.8 0 0 1 7.6 0v2.5"/>',
  hash: '<path d="M5 9h15M4 15h15M10.5 4L8.5 20M15.5 4l-2 16"/>',
  globe: '<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17M12 3.5c2.4 2.4 3.6 5.2 3.6 8.5s-1.2 6.1-3.6 8.5' +
    'c-2.4-2.4-3.6-5.2-3.6-8.5s1.2-6.1 3.6-8.5z"/>',
  server: '<rect x="4" y="4" width="16" height="7" rx="2"/><rect x="4" y="13" width="16" height="7" rx="2"/>' +
    '<path d="M8 7.5h.01M8 16.5h.01M12 7.5h4M12 16.5h4"/>',
});

/**
 * Puts the named drawing into the element and hides it from assistive technology; an unknown name gives an
 * empty icon.
 * @param {Element} node
 * @param {string} name
 */
export function setIcon(node, name) {
  const drawing = Object.hasOwn(ICONS, name) ? ICONS[name] : '';
  node.innerHTML = '<svg viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" ' +
    'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" focusable="false">' + drawing + '</svg>';
  node.classList.add('icon');
  node.setAttribute('aria-hidden', 'true');
}

/** @param {string} name @returns {HTMLElement} a new icon element */
export function icon(name) {
  const span = document.createElement('span');
  setIcon(span, name);
  return span;
}

/** Every element under root marked with `data-icon` gets its drawing. @param {ParentNode} root */
export function applyIcons(root) {
  for (const node of root.querySelectorAll('[data-icon]')) setIcon(node, node.getAttribute('data-icon') ?? '');
}
