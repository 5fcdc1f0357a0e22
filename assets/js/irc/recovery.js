// Resetting a forgotten password with a recovery code: a short connection of its own that never registers. It
// asks only for standard replies and sends the reset; nothing else of the IRC session is needed.

import { buildLine, parseLine } from "./message.js";
import { WS_SUBPROTOCOL } from "./lifecycle.js";
import { failure } from "./requests.js";

/** @typedef {import("./client.js").TransportFactory} TransportFactory */

const RESET_TIMEOUT_MS = 20000;

/**
 * @param {string} url  the IRC WebSocket (or desktop) address
 * @param {string} account
 * @param {string} code  the recovery code
 * @param {string} password  the new password
 * @param {TransportFactory} [WebSocketImpl]
 * @returns {Promise<void>} fails with "timeout", "connect.failed", or the code of the server's FAIL
 */
export function recoverPassword(url, account, code, password, WebSocketImpl = globalThis.WebSocket) {
  return new Promise((resolve, reject) => {
    // Built first: arguments that cannot go into one line fail before any connection is made.
    const reset = buildLine("RECOVERY", ["RESET", account, code, password]);
    /** @type {import("./client.js").Transport | null} */
    let ws = null;
    let ended = false;
    /** @param {Error} [error] */
    const end = (error) => {
      if (ended) return;
      ended = true;
      clearTimeout(timer);
      if (ws) {
        try {
          ws.close();
        } catch {
          // The outcome is decided; a transport that fails to close changes nothing.
        }
      }
      if (error) reject(error);
      else resolve();
    };
    const timer = setTimeout(() => end(failure("timeout")), RESET_TIMEOUT_MS);
    try {
      ws = new WebSocketImpl(url, [WS_SUBPROTOCOL]);
    } catch {
      end(failure("connect.failed"));
      return;
    }
    ws.onopen = () => {
      if (ended) return;
      ws.send("CAP LS 302");
      ws.send("CAP REQ :standard-replies");
      ws.send(reset);
    };
    ws.onmessage = (event) => {
      if (ended || typeof event?.data !== "string") return;
      for (const raw of event.data.split(/\r?\n/)) {
        const line = parseLine(raw);
        if (!line || line.params[0] !== "RECOVERY") continue;
        if (line.command === "FAIL") end(failure(line.params[1] || "FAILED"));
        else if (line.command === "NOTE" && line.params[1] === "PASSWORD_RESET") end();
        if (ended) return;
      }
    };
    ws.onerror = () => end(failure("connect.failed"));
    ws.onclose = () => end(failure("connect.failed"));
  });
}
