// Small DOM helpers. Everything given as a child string becomes a text node: text from outside never becomes markup.

/** @param {string} id @returns {HTMLElement} */
export function $(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

/**
 * @param {string} tag  a tag name, optionally followed by ".class.class"
 * @param {Record<string, any>} [props]  attributes; "on…" members become listeners, `dataset` and `hidden` too
 * @param {...(Node | string | null | undefined | false)} children
 * @returns {HTMLElement}
 */
export function el(tag, props = {}, ...children) {
  const [name, ...classes] = tag.split('.');
  const node = document.createElement(name);
  if (classes.length) node.className = classes.join(' ');
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'hidden') node.hidden = Boolean(value);
    // Through the style object, not the attribute: the host's policy refuses inline style attributes.
    else if (key === 'style') node.style.cssText = String(value);
    else if (key === 'className') node.className += (node.className ? ' ' : '') + value;
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === 'string' ? document.createTextNode(child) : child);
  }
  return node;
}

/** @param {HTMLElement} node @param {boolean} shown */
export function show(node, shown) {
  node.hidden = !shown;
}

/** @type {WeakMap<Element, Map<string, { node: HTMLElement, signature: string }>>} */
const keyedRows = new WeakMap();

/**
 * Puts `wanted` into `parent` in this order, moving only the nodes that are out of place. A moved node loses the
 * keyboard focus on the way, so a focus inside one is given back.
 * @param {Element} parent @param {Element[]} wanted
 */
export function placeChildren(parent, wanted) {
  const focused = document.activeElement;
  const hadFocus = focused instanceof HTMLElement && parent.contains(focused);
  wanted.forEach((node, i) => {
    const current = parent.children[i] ?? null;
    if (current !== node) parent.insertBefore(node, current);
  });
  while (parent.children.length > wanted.length) parent.lastElementChild?.remove();
  if (hadFocus && focused.isConnected && document.activeElement !== focused) focused.focus({ preventScroll: true });
}

/**
 * Draws a list of keyed rows into `container`. A row whose key and signature (the text of everything it shows)
 * are unchanged keeps its element; rows are moved only when out of place. A list redrawn whole for every incoming
 * message would take the keyboard focus away from the row it was on, and lose a click whose press and release
 * fall on either side of a redraw. When the focused row is drawn anew, the focus goes to the same control of its
 * successor.
 * @param {HTMLElement} container
 * @param {{ key: string, signature: string, draw: () => HTMLElement }[]} rows
 */
export function drawKeyed(container, rows) {
  const before = keyedRows.get(container) ?? new Map();
  const focused = document.activeElement;
  /** @type {{ key: string, index: number } | null} */
  let focus = null;
  for (const [key, { node }] of before) {
    if (focused instanceof HTMLElement && node.contains(focused)) {
      focus = { key, index: focused === node ? -1 : [...node.querySelectorAll('button, a, input, [tabindex]')].indexOf(focused) };
    }
  }
  /** @type {Map<string, { node: HTMLElement, signature: string }>} */
  const after = new Map();
  for (const row of rows) {
    // A key given twice still shows both rows.
    const key = after.has(row.key) ? `${row.key}\u0000${after.size}` : row.key;
    const kept = before.get(key);
    after.set(key, kept && kept.signature === row.signature ? kept : { node: row.draw(), signature: row.signature });
  }
  keyedRows.set(container, after);
  placeChildren(container, [...after.values()].map((r) => r.node));
  if (focus && !container.contains(document.activeElement)) {
    const node = after.get(focus.key)?.node;
    const target = node && (focus.index === -1 ? node : node.querySelectorAll('button, a, input, [tabindex]')[focus.index]);
    if (target instanceof HTMLElement) target.focus({ preventScroll: true });
  }
}
