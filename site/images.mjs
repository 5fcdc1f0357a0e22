// The site's pictures: the vector sources under site/images/ and the raster files made from them in assets/img/.
// The renderer (tools/render-images.mjs) and the page templates both read this table, so the sizes written into
// the pages are the sizes of the files.

/**
 * Illustrations offered in two widths (WebP). Height = width × h / w of the aspect.
 * @type {Record<string, { aspect: [number, number], widths: [number, number] }>}
 */
export const ILLUSTRATIONS = {
  'hero-hands': { aspect: [6, 5], widths: [720, 1200] },
  welcome: { aspect: [8, 5], widths: [600, 960] },
  'game-night': { aspect: [8, 5], widths: [600, 960] },
  envelope: { aspect: [8, 5], widths: [600, 960] },
  'sleepy-cat': { aspect: [8, 5], widths: [600, 960] },
  crts: { aspect: [2, 1], widths: [720, 1200] },
};

/** The word mark: one file, drawn at twice its largest size on a page (200×51). */
export const WORDMARK = { file: 'wisp-wordmark.webp', width: 400, height: 102 };

/** Square icons made from the icon source: file → size in pixels. */
export const ICONS = {
  'favicon-64.png': 64,
  'apple-touch-icon.png': 180,
  'icon-192.png': 192,
  'icon-512.png': 512,
};
/** The maskable icon keeps its drawing inside the central safe circle (80 % of the side). */
export const MASKABLE = { file: 'icon-maskable-512.png', size: 512 };
/** The picture shown when a page is shared. */
export const OG_IMAGE = { file: 'og-image.jpg', width: 1200, height: 630 };
/** The screenshot of the chat on the home page. */
export const CHAT_PREVIEW = { file: 'chat-preview.jpg', width: 1770, height: 990 };
/** Icon sizes of the desktop program (packaging/icons/wisp-SIZE.png). */
export const PROGRAM_ICON_SIZES = [32, 128, 256];

/**
 * @param {string} name an illustration
 * @param {number} width
 */
export function illustrationHeight(name, width) {
  const [w, h] = ILLUSTRATIONS[name].aspect;
  return Math.round((width * h) / w);
}
