// Conversations of an IrcClient: joining channels, the delivery states of our own messages, service commands and
// the account's always-on setting.

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 */

/**
 * Joins a channel now when the transport is open; either way the channel is rejoined at the next welcome.
 * @param {IrcClient} client
 * @param {string} channel
 * @param {string} key
 * @returns {string} the buffer key
 */
export function join(client, channel, key) {
  const buffer = client.ensureBuffer(channel, "channel");
  buffer.wantJoined = true;
  buffer.error = null;
  client.send("JOIN", key ? [channel, key] : [channel]);
  client.emitChange(buffer.key);
  return buffer.key;
}

/**
 * A lost or closed connection leaves our pending messages in doubt: they may or may not have arrived.
 * @param {IrcClient} client
 */
export function markPendingUnknown(client) {
  for (const buffer of client.state.buffers.values()) {
    for (const message of buffer.messages) {
      if (message.status === "pending") message.status = "unknown";
    }
  }
  client.pendingByLabel.clear();
}

/**
 * Sends a command to a service; with labeled-response its echo is recognised by the label and not shown.
 * @param {IrcClient} client
 * @param {string} service
 * @param {string} text
 */
export function serviceCommand(client, service, text) {
  let tags = null;
  if (client.hasCap("labeled-response")) {
    const label = client.nextLabel();
    client.silentLabels.add(label);
    tags = { label };
  }
  client.send("PRIVMSG", [service, text], tags);
}

/**
 * Asks NickServ for the always-on setting; the answer is matched to the oldest queued request.
 * @param {IrcClient} client
 */
export function fetchAlwaysOn(client) {
  if (!client.state.account) return;
  client.settingWaiters.push({ kind: "get" });
  serviceCommand(client, "NickServ", "GET always-on");
}
