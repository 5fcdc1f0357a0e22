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
    // Lists are replaced, never changed in place, so that `emit` can walk the list it started with without
    // copying it for every event.
    const list = this.#listeners.get(name);
    this.#listeners.set(name, list ? [...list, listener] : [listener]);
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
    if (at === -1) return;
    if (list.length === 1) this.#listeners.delete(name);
    else this.#listeners.set(name, [...list.slice(0, at), ...list.slice(at + 1)]);
  }

  /**
   * Whether anyone listens to `name`: a caller may then spare making a detail record nobody would read.
   * @param {string} name
   */
  listens(name) {
    return this.#listeners.has(name);
  }

  /**
   * Calls the listeners of `name` with `detail`. A listener that throws must not leave the emitter's own
   * handling half done, so its error is rethrown on its own task, where the page reports it.
   * @param {string} name
   * @param {any} detail
   */
  emit(name, detail) {
    const list = this.#listeners.get(name);
    if (!list) return;
    for (let i = 0; i < list.length; i++) {
      const listener = list[i];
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
