// Injected into every document: the page's standard `Notification` is replaced by one that shows its title and body
// through the host's desktop notifications, so pages written for browsers notify the same way inside the program.
(() => {
  'use strict';
  const host = /** @type {any} */ (globalThis).wispHost;
  if (!host) return;
  /** @type {NotificationPermission} */
  let permission = 'default';
  host.notifications.isPermissionGranted().then(
    (/** @type {boolean} */ granted) => {
      if (granted) permission = 'granted';
    },
    () => {},
  );

  class HostNotification extends EventTarget {
    static get permission() {
      return permission;
    }

    /** @param {NotificationPermissionCallback} [callback] */
    static async requestPermission(callback) {
      let state = 'denied';
      try {
        state = await host.notifications.requestPermission();
      } catch {
        // A host that cannot ask counts as a refusal.
      }
      permission = state === 'granted' ? 'granted' : 'denied';
      if (typeof callback === 'function') callback(permission);
      return permission;
    }

    /**
     * @param {string} title
     * @param {NotificationOptions} [options]
     */
    constructor(title, options = {}) {
      super();
      this.title = String(title);
      this.body = String(options.body ?? '');
      this.tag = String(options.tag ?? '');
      this.data = options.data ?? null;
      /** @type {((e: Event) => void) | null} */ this.onshow = null;
      /** @type {((e: Event) => void) | null} */ this.onerror = null;
      /** @type {((e: Event) => void) | null} */ this.onclick = null;
      /** @type {((e: Event) => void) | null} */ this.onclose = null;
      host.notifications.show({ title: this.title, body: this.body }).then(
        () => this.#fire('show'),
        () => this.#fire('error'),
      );
    }

    close() {
      this.#fire('close');
    }

    /** @param {'show' | 'error' | 'close'} type */
    #fire(type) {
      const event = new Event(type);
      const handler = this[`on${type}`];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
  }

  Object.defineProperty(globalThis, 'Notification', { value: HostNotification, writable: true, configurable: true });
})();
