// Test document sets only: publishes the desktop interface's state record as `window.wispApp`, so that tests can
// read and drive what the interface holds. The site builder puts this module into the test document set alone (the
// browser tests and the test build of the program load it); the shipped program neither holds nor imports it, so no
// script in its page reaches the interface's state, passwords included, through a global.
import { S } from './app/state.js';

/** @type {any} */ (globalThis).wispApp = S;
