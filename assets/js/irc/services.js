// Account and room services of an IrcClient: password change, abuse reports, channel registration and privacy,
// account deletion (NickServ's two-step confirmation), the public room list, "stay signed in" sessions, recovery
// kits and invitation links. Most answers are standard replies under the network's own verbs, awaited with the
// request machinery of requests.js; ChanServ and the account deletion speak plain text.

import { adminDo, collect, failure, jsonEntry, request } from "./requests.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./message.js").IrcLine} IrcLine
 *
 * @typedef {{ name: string, users: number, topic: string }} RoomListEntry
 * @typedef {{ token: string, id: string, expires: string }} NewSession
 * @typedef {{ account: string, code: string, created: string }} RecoveryKit
 * @typedef {{ set: boolean, created: string | null }} RecoveryStatus
 * @typedef {{ room: string, token: string, id: string, expires: string, maxUses: number }} NewInviteLink
 *
 * @typedef {object} DeletionWaiter
 * @property {string} account
 * @property {1 | 2} stage  1: waiting for NickServ's confirmation code; 2: confirmed, waiting for the deletion
 * @property {Promise<void>} promise
 * @property {() => void} resolve
 * @property {(error: Error) => void} reject
 * @property {ReturnType<typeof setTimeout>} timer
 */

export const MAX_LIST_ROOMS = 1000;
const UNREGISTER_TIMEOUT_MS = 15000;
// A server may answer LIST with a refusal (263 "try again", an error numeric) and never end the list; the callers
// then get what has arrived instead of waiting for the rest of the connection.
const LIST_TIMEOUT_MS = 30000;

/**
 * One word of a text command to a service: a space would hand the service a different command.
 * @param {string} text
 * @param {string} code  the failure when the word is unusable
 */
export function serviceWord(text, code) {
  if (typeof text !== "string" || text === "" || /\s/.test(text)) throw failure(code);
  return text;
}

/**
 * @param {IrcClient} client
 * @param {string} current
 * @param {string} next
 * @returns {Promise<true>}
 */
export function changePassword(client, current, next) {
  return request(
    client,
    (kind, params) => {
      if (params[0] !== "NICKSERV") return undefined;
      if (kind === "FAIL") return { error: params[1] ?? "" };
      return params[1] === "PASSWORD_CHANGED" ? { value: true } : undefined;
    },
    () => {
      const words = [serviceWord(current, "PASSWORD_INCORRECT"), serviceWord(next, "INVALID_PASSWORD")];
      client.serviceCommand("NickServ", "PASSWD " + words.join(" "));
    },
  ).then((value) => {
    // Later reconnects sign in with the new password.
    if (client.auth) client.auth = { ...client.auth, password: next };
    return value;
  });
}

/**
 * @param {IrcClient} client
 * @param {{ nick: string, context?: string, msgid?: string, category: string, note?: string }} report
 * @returns {Promise<string>} the report id
 */
export function report(client, { nick, context = "*", msgid = "*", category, note = "" }) {
  return request(
    client,
    (kind, params) => {
      if (params[0] !== "REPORT") return undefined;
      if (kind === "FAIL") return { error: params[1] ?? "" };
      return params[1] === "RECEIVED" ? { value: params[2] ?? "" } : undefined;
    },
    () => client.send("REPORT", [nick, context || "*", msgid || "*", category, note]),
  );
}

/**
 * @param {IrcClient} client
 * @param {string} channel
 * @param {{ publicHistory?: boolean }} options
 */
export function registerChannel(client, channel, { publicHistory = true } = {}) {
  client.serviceCommand("ChanServ", "REGISTER " + channel);
  // The server's default cut-off lets members read only what was said after they joined; a public room opts out.
  if (publicHistory) client.serviceCommand("ChanServ", `SET ${channel} QUERY-CUTOFF none`);
}

/**
 * ChanServ's answer sets the buffer's `registered` and `official`.
 * @param {IrcClient} client
 * @param {string} channel
 */
export function checkChannelRegistration(client, channel) {
  client.serviceCommand("ChanServ", "INFO " + channel);
}

/**
 * Invite-only and secret; a registered channel also keeps its history from newcomers.
 * @param {IrcClient} client
 * @param {string} channel
 * @param {boolean} isPrivate
 */
export function setPrivate(client, channel, isPrivate) {
  client.send("MODE", [channel, isPrivate ? "+is" : "-is"]);
  if (client.getBuffer(channel)?.registered === true) {
    client.serviceCommand("ChanServ", `SET ${channel} QUERY-CUTOFF ${isPrivate ? "join-time" : "none"}`);
  }
}

/**
 * Deletes the signed-in account. NickServ answers the first UNREGISTER with a confirmation code, which the client
 * sends back at once; the deletion completes on NickServ's "successfully unregistered" or on the server's ERROR.
 * @param {IrcClient} client
 * @returns {Promise<void>}
 */
export function unregisterAccount(client) {
  const account = client.state.account;
  if (!account) return Promise.reject(failure("not logged in"));
  // A second call while the deletion runs follows the same deletion.
  if (client.unregisterWaiter) return client.unregisterWaiter.promise;
  /** @type {DeletionWaiter} */
  const waiter = { account, stage: 1, promise: null, resolve: null, reject: null, timer: null };
  waiter.promise = new Promise((resolve, reject) => {
    waiter.resolve = resolve;
    waiter.reject = reject;
  });
  waiter.timer = setTimeout(() => {
    if (client.unregisterWaiter === waiter) client.unregisterWaiter = null;
    waiter.reject(failure("timeout"));
  }, UNREGISTER_TIMEOUT_MS);
  client.unregisterWaiter = waiter;
  try {
    client.serviceCommand("NickServ", "UNREGISTER " + account);
  } catch (error) {
    clearTimeout(waiter.timer);
    client.unregisterWaiter = null;
    waiter.reject(error);
  }
  return waiter.promise;
}

/**
 * @param {IrcClient} client
 */
function completeDeletion(client) {
  const waiter = client.unregisterWaiter;
  client.unregisterWaiter = null;
  clearTimeout(waiter.timer);
  client.accountDeleted = true;
  client.state.account = null;
  client.auth = null;
  client.emitChange();
  waiter.resolve();
}

/**
 * The server's ERROR: right after deleting the account, the server ends the connection. In the second stage of a
 * deletion that completes it, and no reconnect may follow (the account is gone). The server may have said
 * "successfully unregistered" first, which completed the deletion already: its ERROR on the same connection ends
 * that connection for good as well.
 * @param {IrcClient} client
 * @returns {boolean} whether the ERROR was taken
 */
export function onDeletionError(client) {
  const secondStage = client.unregisterWaiter?.stage === 2;
  if (!secondStage && !client.accountDeleted) return false;
  client.userClosed = true;
  if (secondStage) completeDeletion(client);
  return true;
}

/**
 * @param {string} text
 */
function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * Service texts that belong to a waiting request: NickServ's side of an account deletion, and the human-readable
 * copies (from NickServ or HistServ) of the structured answers a request waits for.
 * @param {IrcClient} client
 * @param {IrcLine} line  a notice from a service or the server
 * @param {string} text  its last parameter
 * @returns {boolean} whether the text was taken (and is not to be shown)
 */
export function takeServiceNotice(client, line, text) {
  const sender = client.fold(line.nick);
  const deletion = client.unregisterWaiter;
  if (deletion && sender === "nickserv") {
    if (/successfully unregistered/i.test(text)) {
      completeDeletion(client);
      return true;
    }
    if (deletion.stage === 1) {
      const confirm = new RegExp(`UNREGISTER ${escapeRegExp(deletion.account)} (\\S+)`, "i").exec(text);
      if (confirm) {
        deletion.stage = 2;
        client.serviceCommand("NickServ", `UNREGISTER ${deletion.account} ${confirm[1]}`);
      }
      return true;
    }
  }
  return client.waiters.length > 0 && (sender === "nickserv" || sender === "histserv");
}

/**
 * The public rooms. Callers that arrive while a list is being collected share its answer.
 * @param {IrcClient} client
 * @returns {Promise<RoomListEntry[]>}
 */
export function listChannels(client) {
  return new Promise((resolve) => {
    client.listWaiters.push(resolve);
    if (client.listWaiters.length > 1) return;
    const waiters = client.listWaiters;
    client.listResults = [];
    if (!client.send("LIST")) {
      endRoomList(client, []);
      return;
    }
    setTimeout(() => {
      // Every end of a collection replaces the waiter list, so this one has ended unless the list is still it.
      if (client.listWaiters === waiters) endRoomList(client, client.listResults ?? []);
    }, LIST_TIMEOUT_MS);
  });
}

const roomOrder = new Intl.Collator();

/**
 * Answers every waiting caller with the same list: most users first, equal counts by name.
 * @param {IrcClient} client
 * @param {RoomListEntry[]} rooms
 */
function endRoomList(client, rooms) {
  rooms.sort((a, b) => b.users - a.users || roomOrder.compare(a.name, b.name));
  const waiters = client.listWaiters;
  client.listWaiters = [];
  client.listResults = null;
  for (const answer of waiters) answer(rooms);
}

/**
 * @param {IrcClient} client
 * @param {string} label
 * @returns {Promise<NewSession>}
 */
export function createSession(client, label) {
  return adminDo(client, "SESSION", ["CREATED"], () => client.send("SESSION", ["CREATE", label])).then((params) => ({
    token: params[2] ?? "",
    id: params[3] ?? "",
    expires: params[4] ?? "",
  }));
}

/**
 * @param {IrcClient} client
 * @returns {Promise<Record<string, any>[]>} session entries (`id`, `label`, `current`, `lastUsed`)
 */
export function listSessions(client) {
  return collect(client, "SESSION", "ENTRY", "END", () => client.send("SESSION", ["LIST"]), jsonEntry);
}

/**
 * A session that is already gone counts as revoked.
 * @param {IrcClient} client
 * @param {string} id  "current" names the session this connection signed in with
 * @returns {Promise<string[]>}
 */
export function revokeSession(client, id) {
  return adminDo(client, "SESSION", ["REVOKED", "NOT_FOUND"], () => client.send("SESSION", ["REVOKE", id]));
}

/**
 * @param {IrcClient} client
 * @param {string} password  empty when none is given
 * @returns {Promise<RecoveryKit>}
 */
export function createRecoveryKit(client, password = "") {
  return adminDo(client, "RECOVERY", ["CREATED"], () => client.send("RECOVERY", ["CREATE", password])).then(
    (params) => ({ account: params[2] ?? "", code: params[3] ?? "", created: params[4] ?? "" }),
  );
}

/**
 * @param {IrcClient} client
 * @returns {Promise<RecoveryStatus>}
 */
export function recoveryStatus(client) {
  return adminDo(client, "RECOVERY", ["STATUS"], () => client.send("RECOVERY", ["STATUS"])).then((params) =>
    params[2] === "set" ? { set: true, created: params[3] ?? null } : { set: false, created: null },
  );
}

/**
 * @param {IrcClient} client
 * @param {string} room
 * @param {number} hours
 * @param {number} uses
 * @returns {Promise<NewInviteLink>}
 */
export function createInviteLink(client, room, hours, uses) {
  const send = () => client.send("INVITELINK", ["CREATE", room, String(hours), String(uses)]);
  return adminDo(client, "INVITELINK", ["CREATED"], send).then((params) => ({
    room: params[2] ?? "",
    token: params[3] ?? "",
    id: params[4] ?? "",
    expires: params[5] ?? "",
    maxUses: Number(params[6]) || 0,
  }));
}

/**
 * @param {IrcClient} client
 * @param {string} room
 * @returns {Promise<Record<string, any>[]>} link entries (`id`, `expires`, `uses`, `maxUses`)
 */
export function listInviteLinks(client, room) {
  return collect(client, "INVITELINK", "ENTRY", "END", () => client.send("INVITELINK", ["LIST", room]), jsonEntry);
}

/**
 * @param {IrcClient} client
 * @param {string} room
 * @param {string} id
 * @returns {Promise<string[]>}
 */
export function revokeInviteLink(client, room, id) {
  const send = () => client.send("INVITELINK", ["REVOKE", room, id]);
  return adminDo(client, "INVITELINK", ["REVOKED", "NOT_FOUND"], send);
}

/**
 * @param {string} text
 * @returns {number}
 */
function userCount(text) {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

export const handlers = {
  /**
   * Start of a room list (RPL_LISTSTART).
   * @param {IrcClient} client
   */
  on_321(client) {
    client.listResults = [];
  },

  /**
   * One room (RPL_LIST); the topic loses a leading mode block such as "[+nt] ".
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_322(client, line) {
    const rooms = (client.listResults ??= []);
    if (rooms.length >= MAX_LIST_ROOMS) return;
    const topic = (line.params[3] ?? "").replace(/^\[\+[^\]]*\] ?/, "");
    rooms.push({ name: line.params[1] ?? "", users: userCount(line.params[2] ?? ""), topic });
  },

  /**
   * End of the room list (RPL_LISTEND).
   * @param {IrcClient} client
   */
  on_323(client) {
    endRoomList(client, client.listResults ?? []);
  },
};
