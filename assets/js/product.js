// Product names and addresses for the scripts. These mirror product.json at the repository root (the one settings
// file the host build and the site builder read); tests/unit/product.test.js keeps the two in step.

export const PRODUCT_NAME = 'Wisp';
export const VERSION = '0.1.0';
/** The maker's web site host (site configuration, download page). */
export const WEB_HOST = 'wisp.example';
/** The maker's IRC server. */
export const IRC_HOST = 'irc.wisp.example';
export const SITE_URL = 'https://wisp.example/';
/** Vendor tag of network announcements: this domain followed by "/announcement". */
export const ANNOUNCE_TAG_DOMAIN = 'wisp.example';

/** Servers of the network presets, in the order they are offered. */
export const PRESET_SERVERS = Object.freeze({
  wisp: Object.freeze({ name: 'Wisp', host: 'irc.wisp.example', port: 6697, tls: true }),
  libera: Object.freeze({ name: 'Libera.Chat', host: 'irc.libera.chat', port: 6697, tls: true }),
  oftc: Object.freeze({ name: 'OFTC', host: 'irc.oftc.net', port: 6697, tls: true }),
});
