// Operator operations of an IrcClient: the operator sign-in (OPER, answered by 381 or 491) and the network's
// operator verbs (REPORTS, UBAN, SECURITY, ADMIN), KILL, and operator commands to NickServ and HistServ. Lists are
// collected and single actions awaited with the request machinery of requests.js; list entries and the overview
// and lookup records arrive as JSON in the last parameter.

import { adminDo, collect, failure, jsonEntry, request, REQUEST_TIMEOUT_MS } from "./requests.js";
import { serviceWord } from "./services.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./message.js").IrcLine} IrcLine
 *
 * @typedef {object} OperWaiter
 * @property {(error?: Error) => void} settle  succeeds without an error
 * @property {ReturnType<typeof setTimeout>} timer
 */

const OPER_NAME = "admin";
const BAN_REASON = "Banned by an operator";
const NETWORK_BAN_REASON = "Abuse";
const KILL_REASON = "Disconnected by an operator";

/**
 * @param {IrcClient} client
 * @param {string} password
 * @returns {Promise<true>}
 */
export function oper(client, password) {
  return new Promise((resolve, reject) => {
    /** @param {Error} [error] */
    let settle = (error) => (error ? reject(error) : resolve(true));
    // A sign-in already waiting is answered by the same reply as this one.
    const earlier = client.operWaiter;
    if (earlier) {
      clearTimeout(earlier.timer);
      const own = settle;
      settle = (error) => {
        earlier.settle(error);
        own(error);
      };
    }
    /** @type {OperWaiter} */
    const waiter = {
      settle,
      timer: setTimeout(() => endOper(client, failure("timeout")), REQUEST_TIMEOUT_MS),
    };
    client.operWaiter = waiter;
    try {
      client.send("OPER", [OPER_NAME, password]);
    } catch (error) {
      endOper(client, error);
    }
  });
}

/**
 * @param {IrcClient} client
 * @param {Error} [error]
 */
function endOper(client, error) {
  const waiter = client.operWaiter;
  if (!waiter) return;
  client.operWaiter = null;
  clearTimeout(waiter.timer);
  waiter.settle(error);
}

/**
 * The parameters of a ban: the target, then DURATION and the duration when one is given, the reason last.
 * @param {string} verb
 * @param {string} target
 * @param {string} duration  empty for a permanent ban
 * @param {string} reason
 */
function banParams(verb, target, duration, reason) {
  return [verb, target, ...(duration ? ["DURATION", duration] : []), reason];
}

/**
 * @param {IrcClient} client
 * @param {string} verb  "NICKSERV" or "HISTSERV", the command word of the services' structured answers
 * @param {string} service
 * @param {string[]} codes
 * @param {string[]} words  each one word of the text command
 * @returns {Promise<string[]>}
 */
function serviceAction(client, verb, service, codes, words) {
  return adminDo(client, verb, codes, () =>
    client.serviceCommand(service, words.map((word) => serviceWord(word, "INVALID_PARAMS")).join(" ")),
  );
}

/**
 * @param {IrcClient} client
 * @param {string} [status]  "open" or "all"
 */
export function adminReports(client, status = "open") {
  return collect(client, "REPORTS", "ENTRY", "END", () => client.send("REPORTS", [status]), jsonEntry);
}

/**
 * A report that is already gone counts as resolved.
 * @param {IrcClient} client
 * @param {string | number} id
 */
export function resolveReport(client, id) {
  return adminDo(client, "REPORTS", ["RESOLVED", "NOT_FOUND"], () => client.send("REPORTS", ["RESOLVE", String(id)]));
}

/** @param {IrcClient} client */
export function adminBans(client) {
  return collect(client, "UBAN", "ENTRY", "END", () => client.send("UBAN", ["LIST"]), jsonEntry);
}

/**
 * @param {IrcClient} client
 * @param {string} nick
 * @param {string} [duration]
 * @param {string} [reason]
 */
export function banUser(client, nick, duration = "", reason = "") {
  const send = () => client.send("UBAN", banParams("ADDUSER", nick, duration, reason || BAN_REASON));
  return adminDo(client, "UBAN", ["ADDED"], send);
}

/**
 * @param {IrcClient} client
 * @param {string} target  an address, a CIDR range, a nick!user@host mask, or an account name (suspends it)
 * @param {string} [duration]
 * @param {string} [reason]
 */
export function addBan(client, target, duration = "", reason = "") {
  const send = () => client.send("UBAN", banParams("ADD", target, duration, reason || BAN_REASON));
  return adminDo(client, "UBAN", ["ADDED"], send);
}

/**
 * @param {IrcClient} client
 * @param {string} target  the ban record's `target`
 */
export function removeBan(client, target) {
  return adminDo(client, "UBAN", ["REMOVED"], () => client.send("UBAN", ["DEL", target]));
}

/** @param {IrcClient} client */
export function adminSecurity(client) {
  return collect(client, "SECURITY", "ENTRY", "END", () => client.send("SECURITY", ["LIST"]), jsonEntry);
}

/**
 * Bans a whole client network by its cloak; the server confirms under either verb.
 * @param {IrcClient} client
 * @param {string} cloak
 * @param {string} [duration]
 * @param {string} [reason]
 * @returns {Promise<string[]>}
 */
export function banNetwork(client, cloak, duration = "", reason = "") {
  return request(
    client,
    (kind, params) => {
      if (params[0] !== "UBAN" && params[0] !== "SECURITY") return undefined;
      if (kind === "FAIL") return { error: params[1] ?? "" };
      return params[1] === "ADDED" ? { value: params } : undefined;
    },
    () => client.send("SECURITY", banParams("BAN", cloak, duration, reason || NETWORK_BAN_REASON)),
  );
}

/**
 * @param {IrcClient} client
 * @returns {Promise<string[]>} the suspended account names
 */
export function adminSuspended(client) {
  const send = () => client.serviceCommand("NickServ", "SUSPEND LIST");
  return collect(client, "NICKSERV", "SUSPENDED", "SUSPENDED_END", send, (params) => params[2]);
}

/**
 * @param {IrcClient} client
 * @param {string} account
 * @param {boolean} on
 */
export function setSuspended(client, account, on) {
  return serviceAction(client, "NICKSERV", "NickServ", ["SUSPEND_CHANGED"], ["SUSPEND", on ? "ADD" : "DEL", account]);
}

/**
 * @param {IrcClient} client
 * @param {string} account
 * @param {string} password
 */
export function resetPassword(client, account, password) {
  return serviceAction(client, "NICKSERV", "NickServ", ["PASSWORD_RESET"], ["SAPASSWD", account, password]);
}

/**
 * @param {IrcClient} client
 * @param {string} account
 */
export function eraseAccount(client, account) {
  return serviceAction(client, "NICKSERV", "NickServ", ["ERASED"], ["ERASE", account]);
}

/**
 * @param {IrcClient} client
 * @param {string} account
 * @returns {Promise<string[]>} the fourth parameter is the number of messages deleted
 */
export function forgetMessages(client, account) {
  return serviceAction(client, "HISTSERV", "HistServ", ["FORGOTTEN"], ["FORGET", account]);
}

/**
 * @param {IrcClient} client
 * @param {string} account
 * @returns {Promise<string[]>} the fourth parameter is the number of messages, the fifth where they were written
 */
export function exportMessages(client, account) {
  return serviceAction(client, "HISTSERV", "HistServ", ["EXPORTED"], ["EXPORT", account]);
}

/**
 * An ADMIN action whose answer carries one JSON record.
 * @param {IrcClient} client
 * @param {string} code
 * @param {string[]} params
 * @returns {Promise<Record<string, any>>}
 */
function adminRecord(client, code, params) {
  return adminDo(client, "ADMIN", [code], () => client.send("ADMIN", params)).then((answer) => {
    const record = jsonEntry(answer);
    if (!record) throw failure("FAILED");
    return record;
  });
}

/** @param {IrcClient} client */
export function adminOverview(client) {
  return adminRecord(client, "OVERVIEW", ["OVERVIEW"]);
}

/** @param {IrcClient} client */
export function adminUsers(client) {
  return collect(client, "ADMIN", "USER", "USERS_END", () => client.send("ADMIN", ["USERS"]), jsonEntry);
}

/** @param {IrcClient} client */
export function adminRooms(client) {
  return collect(client, "ADMIN", "ROOM", "ROOMS_END", () => client.send("ADMIN", ["ROOMS"]), jsonEntry);
}

/**
 * @param {IrcClient} client
 * @param {string} query  a nickname or an account name
 */
export function adminLookup(client, query) {
  return adminRecord(client, "LOOKUP", ["LOOKUP", query]);
}

/**
 * @param {IrcClient} client
 * @param {string} room
 * @param {string} action  TOPIC (an empty argument clears the topic), FOUNDER (an account) or CLOSE (a reason)
 * @param {string} [argument]
 */
export function adminRoom(client, room, action, argument) {
  const params = argument === undefined || argument === null ? ["ROOM", room, action] : ["ROOM", room, action, argument];
  return adminDo(client, "ADMIN", ["ROOM_DONE"], () => client.send("ADMIN", params));
}

/**
 * @param {IrcClient} client
 * @param {string} account
 */
export function adminKitClear(client, account) {
  return adminDo(client, "ADMIN", ["KIT_CLEARED"], () => client.send("ADMIN", ["KITCLEAR", account]));
}

/**
 * @param {IrcClient} client
 * @param {number} [limit]
 */
export function adminLog(client, limit = 200) {
  return collect(client, "ADMIN", "LOGENTRY", "LOG_END", () => client.send("ADMIN", ["LOG", String(limit)]), jsonEntry);
}

/**
 * @param {IrcClient} client
 * @param {string} text
 * @returns {Promise<number>} how many people received it
 */
export function announce(client, text) {
  return adminDo(client, "ADMIN", ["ANNOUNCED"], () => client.send("ADMIN", ["ANNOUNCE", text])).then(
    (params) => Number(params[2]) || 0,
  );
}

/**
 * No answer is awaited: the console looks the person up again to see the effect.
 * @param {IrcClient} client
 * @param {string} nick
 * @param {string} [reason]
 */
export function disconnectUser(client, nick, reason = "") {
  client.send("KILL", [nick, reason || KILL_REASON]);
}

export const handlers = {
  /**
   * You are now an operator (RPL_YOUREOPER). Without a waiting sign-in it still counts.
   * @param {IrcClient} client
   */
  on_381(client) {
    client.state.oper = true;
    endOper(client);
    client.emitChange();
  },

  /**
   * No operator block for this host or name (ERR_NOOPERHOST).
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_491(client, line) {
    if (client.operWaiter) endOper(client, failure("OPER_FAILED"));
    else client.handleErrorNumeric(line);
  },
};
