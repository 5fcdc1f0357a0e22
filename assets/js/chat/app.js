// Entry module of the chat page. The page's frame is produced with the site's pages; this module brings the
// live site configuration into it (the minimum age of the sign-up box) and looks after the service worker,
// which is allowed on the web site only (the page's `data-sw`).
import { liveConfig } from '../config.js';
import { rememberLanguageLinks } from '../i18n.js';
import { registerServiceWorker } from '../pwa.js';

rememberLanguageLinks();
Promise.all([liveConfig(), registerServiceWorker()]).then(() => {
  document.documentElement.dataset.ready = 'true';
});
