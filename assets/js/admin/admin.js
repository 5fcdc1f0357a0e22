// Entry module of the administrators' console page. The page's frame is produced with the site's pages; this
// module brings the live site configuration into it and removes any service worker (the console never uses one).
import { liveConfig } from '../config.js';
import { registerServiceWorker } from '../pwa.js';

Promise.all([liveConfig(), registerServiceWorker()]).then(() => {
  document.documentElement.dataset.ready = 'true';
});
