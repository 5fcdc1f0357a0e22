// Requests that wait for the server's answer, and IRCv3 standard replies (FAIL, WARN, NOTE). A request adds a
// waiter whose match function looks at each FAIL and NOTE before anything else does; the first waiter that finishes
// on a line takes it. Waiters are not ended by a lost connection: each has a time limit and runs out.

import { onRegisterReply } from "./registration.js";
import { onHistoryReply } from "./history.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./message.js").IrcLine} IrcLine
 *
 * @typedef {{ value: any } | { error: string } | undefined} MatchResult  undefined: not finished by this line
 * @typedef {(kind: "FAIL" | "NOTE", params: string[], waiter: Waiter) => MatchResult} MatchFunction
 *
 * @typedef {object} Waiter
 * @property {MatchFunction} match
 * @property {any[]} items  entries collected so far (list requests)
 * @property {boolean} consumed  the waiter took the line currently offered as an entry
 * @property {ReturnType<typeof setTimeout> | null} timer
 * @property {(value: any) => void} resolve
 * @property {(error: Error) => void} reject
 */

export const REQUEST_TIMEOUT_MS = 10000;

/**
 * @param {string} code
 * @returns {Error} the failure of a deferred operation: its message is the code
 */
export function failure(code) {
  return new Error(code);
}

/**
 * @param {IrcClient} client
 * @param {MatchFunction} match
 * @param {number} timeoutMs
 * @returns {{ waiter: Waiter, promise: Promise<any> }}
 */
function addWaiter(client, match, timeoutMs) {
  /** @type {Waiter} */
  let waiter;
  const promise = new Promise((resolve, reject) => {
    waiter = { match, items: [], consumed: false, timer: null, resolve, reject };
  });
  waiter.timer = setTimeout(() => {
    waiter.timer = null;
    finish(client, waiter, failure("timeout"));
  }, timeoutMs);
  client.waiters.push(waiter);
  return { waiter, promise };
}

/**
 * Takes the waiter out of the list and settles it (once).
 * @param {IrcClient} client
 * @param {Waiter} waiter
 * @param {Error | { value: any }} outcome
 */
function finish(client, waiter, outcome) {
  const at = client.waiters.indexOf(waiter);
  if (at === -1) return;
  client.waiters.splice(at, 1);
  if (waiter.timer !== null) clearTimeout(waiter.timer);
  waiter.timer = null;
  if (outcome instanceof Error) waiter.reject(outcome);
  else waiter.resolve(outcome.value);
}

/**
 * @param {IrcClient} client
 * @param {MatchFunction} match
 * @param {number} [timeoutMs]
 * @returns {Promise<any>} the waiter's outcome
 */
export function expect(client, match, timeoutMs = REQUEST_TIMEOUT_MS) {
  return addWaiter(client, match, timeoutMs).promise;
}

/**
 * Waits as `expect`, then sends. A line that cannot be built (a parameter that would change the command) fails the
 * request at once instead of leaving it to run out.
 * @param {IrcClient} client
 * @param {MatchFunction} match
 * @param {() => unknown} send
 * @param {number} [timeoutMs]
 * @returns {Promise<any>}
 */
export function request(client, match, send, timeoutMs = REQUEST_TIMEOUT_MS) {
  const { waiter, promise } = addWaiter(client, match, timeoutMs);
  try {
    send();
  } catch (error) {
    finish(client, waiter, error instanceof Error ? error : failure(String(error)));
  }
  return promise;
}

/**
 * Offers a FAIL or NOTE to the waiters, oldest first.
 * @param {IrcClient} client
 * @param {"FAIL" | "NOTE"} kind
 * @param {IrcLine} line
 * @returns {boolean} whether a waiter took the line
 */
export function feedWaiters(client, kind, line) {
  const waiters = client.waiters;
  if (waiters.length === 0) return false;
  for (const waiter of waiters) waiter.consumed = false;
  let taken = false;
  for (const waiter of waiters) {
    const result = waiter.match(kind, line.params, waiter);
    if (waiter.consumed) taken = true;
    if (result === undefined) continue;
    for (const other of waiters) other.consumed = false;
    finish(client, waiter, "error" in result ? failure(result.error) : result);
    return true;
  }
  for (const waiter of waiters) waiter.consumed = false;
  return taken;
}

/**
 * A list request: ENTRY lines (any number) and then an END line under one command word.
 * @param {IrcClient} client
 * @param {string} command
 * @param {string} entryCode
 * @param {string} endCode
 * @param {() => unknown} send
 * @param {(params: string[]) => any} [parse]  an entry that parses to undefined is left out
 * @returns {Promise<any[]>} the entries in order of arrival
 */
export function collect(client, command, entryCode, endCode, send, parse = (params) => params) {
  return request(
    client,
    (kind, params, waiter) => {
      if (params[0] !== command) return undefined;
      if (kind === "FAIL") return { error: params[1] ?? "" };
      const code = params[1];
      if (code === entryCode) {
        const entry = parse(params);
        if (entry !== undefined) waiter.items.push(entry);
        waiter.consumed = true;
        return undefined;
      }
      if (code === endCode) return { value: waiter.items };
      return undefined;
    },
    send,
  );
}

/**
 * A single action answered by one of the success codes under the command word.
 * @param {IrcClient} client
 * @param {string} command
 * @param {string[]} codes
 * @param {() => unknown} send
 * @returns {Promise<string[]>} the parameters of the success reply
 */
export function adminDo(client, command, codes, send) {
  return request(
    client,
    (kind, params) => {
      if (params[0] !== command) return undefined;
      if (kind === "FAIL") return { error: params[1] ?? "" };
      return codes.includes(params[1]) ? { value: params } : undefined;
    },
    send,
  );
}

/**
 * The decoded JSON text of an entry's last parameter; an entry the server garbled is left out of the list.
 * @param {string[]} params
 * @returns {Record<string, any> | undefined}
 */
export function jsonEntry(params) {
  try {
    const value = JSON.parse(params[params.length - 1] ?? "");
    return value !== null && typeof value === "object" ? value : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The labelled message is refused by the server.
 * @param {IrcClient} client
 * @param {string} label
 * @param {string} reasonText  the server's words
 * @returns {boolean} whether a pending message carried the label
 */
export function failPending(client, label, reasonText) {
  const entry = client.pendingByLabel.get(label);
  if (!entry) return false;
  client.pendingByLabel.delete(label);
  entry.message.status = "failed";
  entry.message.reasonText = reasonText;
  client.emitChange(entry.key);
  return true;
}

/**
 * A FAIL or WARN that no request took.
 * @param {IrcClient} client
 * @param {IrcLine} line
 * @param {"error" | "warning"} level
 */
export function onStandardReply(client, line, level) {
  const params = line.params;
  const command = params[0] ?? "";
  const code = params[1] ?? "";
  const description = params.length > 2 ? params[params.length - 1] : "";
  if (onRegisterReply(client, line)) return;
  // History replies end the history request they answer and are never shown; the history concern takes them.
  if (onHistoryReply(client, line)) return;
  const label = line.tags.label;
  if (label !== undefined && failPending(client, label, description)) return;
  if (level === "error") client.notice("error", "server.fail", { command, code }, description);
}

export const handlers = {
  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_FAIL(client, line) {
    if (feedWaiters(client, "FAIL", line)) return;
    onStandardReply(client, line, "error");
  },

  /**
   * Warnings never finish a request.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_WARN(client, line) {
    onStandardReply(client, line, "warning");
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_NOTE(client, line) {
    if (feedWaiters(client, "NOTE", line)) return;
    const [command, code] = line.params;
    if (command === "RECOVERY" && code === "CHANGED") {
      // A recovery kit was made for our account on another connection.
      client.emit("recoveryChanged", { time: line.params[2] ?? "" });
    } else if (command === "REPORT" && code === "NEW") {
      // Sent to operators only.
      client.emit("report", { id: line.params[2] ?? "", text: line.params[line.params.length - 1] ?? "" });
    }
  },
};
