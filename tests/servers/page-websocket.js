// The `ws` client as a page's WebSocket: it names the page's origin in its handshake, as a browser does, which the
// development server's "/webirc" gateway requires.
import WebSocket from 'ws';

/**
 * A WebSocket class for `IrcClient` (construction with an address and a subprotocol list) that sends `origin`.
 * @param {string} origin e.g. "http://127.0.0.1:8080"
 */
export function pageWebSocket(origin) {
  return class PageWebSocket extends WebSocket {
    /**
     * @param {string} url
     * @param {string[]} protocols
     */
    constructor(url, protocols) {
      super(url, protocols, { origin });
    }
  };
}
