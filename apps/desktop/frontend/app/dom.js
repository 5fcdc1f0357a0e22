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
