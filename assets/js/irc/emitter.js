// A minimal synchronous event source: listeners run in subscription order, inside the emitter's own handling,
// so that an interface sees every state change at the moment it happens.

/** @typedef {(detail: any) => void} Listener */

export class Emitter {
  /** @type {Map<string, Listener[]>} */
  #listeners = new Map();

  /**
   * @param {string} name
   * @param {Listener} listener
   * @returns {() => void} a function that removes the listener again
   */
  on(name, listener) {
    const list = this.#listeners.get(name);
    if (list) list.push(listener);
    else this.#listeners.set(name, [listener]);
    return () => this.off(name, listener);
  }

  /**
   * @param {string} name
   * @param {Listener} listener
   */
  off(name, listener) {
    const list = this.#listeners.get(name);
    if (!list) return;
    const at = list.indexOf(listener);
    if (at !== -1) list.splice(at, 1);
  }

  /**
   * Calls the listeners of `name` with `detail`. A listener that throws must not leave the emitter's own
   * handling half done, so its error is rethrown on its own task, where the page reports it.
   * @param {string} name
   * @param {any} detail
   */
  emit(name, detail) {
    const list = this.#listeners.get(name);
    if (!list || list.length === 0) return;
    for (const listener of [...list]) {
      try {
        listener(detail);
      } catch (error) {
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  }
}
