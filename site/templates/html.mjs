// Building HTML text safely: every value put into a template is escaped unless it is already markup made here.

/** Markup that is inserted as it stands. */
export class Raw {
  /** @param {string} text */
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

/** @param {string} text @returns {Raw} */
export const raw = (text) => new Raw(text);

/** @param {unknown} value @returns {string} the value as text with the five HTML-special characters escaped */
export function esc(value) {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/** @param {unknown} value */
function part(value) {
  if (value instanceof Raw) return value.text;
  if (Array.isArray(value)) return value.map(part).join('');
  if (value === false || value === null || value === undefined) return '';
  return esc(value);
}

/**
 * Tagged template: `html\`<p>${text}</p>\`` escapes text; Raw values and lists of them go in unchanged.
 * @param {TemplateStringsArray} strings
 * @param {...unknown} values
 * @returns {Raw}
 */
export function html(strings, ...values) {
  let out = strings[0];
  values.forEach((v, i) => {
    out += part(v) + strings[i + 1];
  });
  return new Raw(out);
}
