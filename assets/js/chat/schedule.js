// One render per animation frame, however many changes arrive in it. A leaf below every view: the views ask for a
// render here, and the entry module registers the renderer once at start-up, so no view imports the renderer.

/** @type {() => void} */
let renderer = () => {};
let queued = false;

/** @param {() => void} render */
export function setRenderer(render) {
  renderer = render;
}

export function scheduleRender() {
  if (queued) return;
  queued = true;
  requestAnimationFrame(() => {
    queued = false;
    renderer();
  });
}
