// Shared set-ups for the conversation, event and history tests: a welcomed client over the scripted transport.

import { afterEach } from "node:test";
import { fakeClient, welcome } from "./fake-transport.js";

/** Everything a modern server offers that these tests need. */
export const MODERN_CAPS =
  "message-tags server-time echo-message labeled-response batch chathistory draft/read-marker extended-join multi-prefix userhost-in-names account-tag";

/**
 * A welcomed guest "bob"; the lines sent so far are taken away.
 * @param {string} [caps]
 * @param {Parameters<typeof fakeClient>[0]} [options]
 */
export function connectedClient(caps = "", options) {
  const t = fakeClient(options);
  const socket = welcome(t, { caps });
  socket.take();
  return { t, socket, client: t.client };
}

/**
 * A welcomed "bob" signed in to the account "bob" (the account is set by 900 before the welcome).
 * @param {string} [caps]
 */
export function signedInClient(caps = MODERN_CAPS) {
  const t = fakeClient();
  t.client.connect();
  const socket = t.socket;
  socket.open();
  socket.receive(
    `:irc.test CAP * LS :${caps}`,
    `:irc.test CAP bob ACK :${caps}`,
    ":irc.test 900 bob bob!b@h bob :You are now logged in as bob",
    ":irc.test 001 bob :Welcome",
  );
  socket.take();
  return { t, socket, client: t.client };
}

/**
 * The server confirms our JOIN; the lines the client sends in answer are taken away.
 * @param {import("./fake-transport.js").FakeSocket} socket
 * @param {import("../../../assets/js/irc/client.js").IrcClient} client
 * @param {string} [channel]
 */
export function joined(socket, client, channel = "#room") {
  socket.receive(`:${client.state.nick}!b@h JOIN ${channel}`);
  socket.take();
  return client.getBuffer(channel);
}

/**
 * @param {string} time  seconds into 2024-05-01 09:00, as two digits
 * @returns {string}
 */
export function at(time) {
  return `2024-05-01T09:00:${time}.000Z`;
}

/**
 * Closes, after each case of the file, the client the case made through the returned `use`; `onUse` hears of each
 * one, so that the file can keep the current one at hand.
 * @param {(t: any) => void} onUse
 */
export function closeAfterEach(onUse) {
  /** @type {{ done(): void } | undefined} */
  let current;
  afterEach(() => {
    current?.done();
    current = undefined;
    onUse(undefined);
  });
  /**
   * @template {{ t: { done(): void } }} S
   * @param {S} set
   * @returns {S}
   */
  return (set) => {
    current = set.t;
    onUse(set.t);
    return set;
  };
}
