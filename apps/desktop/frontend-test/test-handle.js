// Test document sets only: publishes the desktop interface's state record as `window.wispApp`, so that tests can
// read and drive what the interface holds. The site builder puts this module into the test document set alone (the
// browser tests and the test build of the program load it); the shipped program neither holds nor imports it, so no
// script in its page reaches the interface's state, passwords included, through a global.
import { S } from './app/state.js';

// Published once start-up has loaded the networks (it marks the document ready), as tests expect to find them:
// a test that waits for a state reads no half-started interface.
const root = document.documentElement;
const publish = () => {
  if (root.dataset.ready !== 'true') return false;
  /** @type {any} */ (globalThis).wispApp = S;
  return true;
};
if (!publish()) {
  const watch = new MutationObserver(() => {
    if (publish()) watch.disconnect();
  });
  watch.observe(root, { attributes: true, attributeFilter: ['data-ready'] });
}
