// History of an IrcClient (IRCv3 chathistory, ratified or draft): the requests sent to the server.

import { HISTORY_PAGE, SERVER_BUFFER } from "./constants.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./client.js").Buffer} Buffer
 */

const PARTNER_DAYS = 8;
const PARTNER_LIMIT = 50;

/**
 * Asks for the newest page of a conversation, or for what came after a time.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @param {{ after?: string | null }} options
 */
export function requestHistory(client, buffer, { after = null } = {}) {
  if (!client.historyCap() || buffer.key === SERVER_BUFFER) return;
  buffer.historyRequested = true;
  const reference = after ? "timestamp=" + after : "*";
  sendHistoryRequest(client, buffer, after ? "since" : "latest", ["LATEST", buffer.name, reference, String(HISTORY_PAGE)]);
}

/**
 * Replies are matched to their request by label, so one is taken whenever labeled-response allows.
 * @param {IrcClient} client
 * @param {Buffer} buffer
 * @param {"latest" | "since" | "before"} kind
 * @param {string[]} params
 * @returns {boolean} whether the request was sent
 */
export function sendHistoryRequest(client, buffer, kind, params) {
  let tags = null;
  if (client.hasCap("labeled-response")) {
    const label = client.nextLabel();
    client.historyRequests.set(label, { key: buffer.key, kind });
    tags = { label };
  }
  return client.send("CHATHISTORY", params, tags);
}

/**
 * Asks for the direct-message partners of the last days (signed-in users only).
 * @param {IrcClient} client
 */
export function requestDmTargets(client) {
  if (!client.historyCap() || !client.state.account) return;
  const now = Date.now();
  const then = now - PARTNER_DAYS * 24 * 60 * 60 * 1000;
  client.send("CHATHISTORY", [
    "TARGETS",
    "timestamp=" + new Date(now).toISOString(),
    "timestamp=" + new Date(then).toISOString(),
    String(PARTNER_LIMIT),
  ]);
}

/**
 * @param {Buffer} buffer
 * @returns {string | null} the time of the last message the server has confirmed
 */
export function lastConfirmedTime(buffer) {
  for (let i = buffer.messages.length - 1; i >= 0; i--) {
    const message = buffer.messages[i];
    if (message.msgid && message.status !== "pending") return message.time;
  }
  return null;
}
