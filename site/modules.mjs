// The modules each page's entry module imports, named in the page for preloading, so that the browser asks for all
// of them as soon as the document has arrived instead of finding them one level of imports at a time: on a mobile
// connection each level costs a round trip, and the chat's imports go seventeen levels deep.

/** A static import or re-export at the start of a line; `import(…)` loads later and is left out on purpose. */
const STATIC_IMPORT = /^\s*(?:import|export)\s+(?:[^'";]*?\sfrom\s+)?['"]([^'"]+)['"]/gm;
/** The entry module of a page: the one module script in its head. */
const ENTRY = /<script type="module" src="([^"]+)"><\/script>/;

/**
 * Every module that `entry` imports, directly or not, in the order of a breadth-first walk (the nearest first),
 * without `entry` itself. A module that is not among the documents fails the build: the page would fail too.
 * @param {string} entry the entry module's path on the site, e.g. "/assets/js/chat/app.js"
 * @param {(path: string) => string} read a document's text by its path on the site
 * @returns {string[]}
 */
export function moduleImports(entry, read) {
  const seen = new Set([entry]);
  /** @type {string[]} */
  const order = [];
  for (let i = 0, queue = [entry]; i < queue.length; i++) {
    for (const [, specifier] of read(queue[i]).matchAll(STATIC_IMPORT)) {
      const path = new URL(specifier, 'https://site.invalid' + queue[i]).pathname;
      if (seen.has(path)) continue;
      seen.add(path);
      order.push(path);
      queue.push(path);
    }
  }
  return order;
}

/**
 * The page with a `<link rel="modulepreload">` for every module its entry module imports, placed before the entry.
 * A page without a module script is returned as it is.
 * @param {string} page
 * @param {(path: string) => string} read
 * @returns {string}
 */
export function withModulePreloads(page, read) {
  const entry = ENTRY.exec(page);
  if (!entry) return page;
  const links = moduleImports(entry[1], read).map((path) => `<link rel="modulepreload" href="${path}">\n`).join('');
  return page.replace(entry[0], links + entry[0]);
}
