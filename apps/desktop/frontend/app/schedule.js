// The one render per animation frame. A leaf: modules that change state ask for a render here without knowing the
// renderer, which registers itself at start-up and is the only module that knows every view.
import { S } from './state.js';

/** @type {(() => void) | null} */
let renderer = null;
let queued = false;

/** @param {() => void} render  draws the whole window from the state */
export function setRenderer(render) {
  renderer = render;
}

/** @param {boolean} [scrollDown]  also scroll the message list to its end */
export function schedule(scrollDown = false) {
  if (scrollDown) S.scrollDown = true;
  if (queued) return;
  queued = true;
  requestAnimationFrame(() => {
    queued = false;
    renderer?.();
  });
}
