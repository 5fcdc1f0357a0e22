// The page's one IRC client. Every handler reads the current client here, so the events of a client that was
// replaced or dropped are never acted on (see `isCurrent`).

/** @typedef {import('../irc/client.js').IrcClient} IrcClient */

/** @type {{ client: IrcClient | null }} */
export const current = { client: null };

/** @param {IrcClient} client @returns {boolean} whether it is still the page's client */
export function isCurrent(client) {
  return current.client === client;
}
