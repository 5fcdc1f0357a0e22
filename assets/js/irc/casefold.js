// Case folding of nicknames and channel names, below both the line codec and the shared table of names.

/**
 * Case folding by the server's CASEMAPPING; unknown mappings fold like "ascii" (full Unicode lower-casing).
 * @param {unknown} name
 * @param {string} [mapping]
 * @returns {string}
 */
export function casefold(name, mapping = "ascii") {
  let folded = String(name).toLowerCase();
  if (mapping === "rfc1459" || mapping === "strict-rfc1459") {
    folded = folded.replace(/[[\]\\]/g, (c) => (c === "[" ? "{" : c === "]" ? "}" : "|"));
    if (mapping === "rfc1459") folded = folded.replace(/~/g, "^");
  }
  return folded;
}
