// Registration of an IrcClient: everything between the transport's opening and the welcome (001). IRCv3 CAP 302
// negotiation, SASL PLAIN (RFC 4616) or the network's WISP-TOKEN mechanism, account creation with
// draft/account-registration, the nickname fallback of reconnects, and what the welcome sets going.

import { WANTED_CAPS } from "./constants.js";

/**
 * @typedef {import("./client.js").IrcClient} IrcClient
 * @typedef {import("./message.js").IrcLine} IrcLine
 */

/** SASL AUTHENTICATE payloads travel in lines of at most this many Base64 characters. */
const AUTHENTICATE_CHUNK = 400;

/** Translation key for each code of a FAIL REGISTER reply; any other code gives "register.failed". */
export const REGISTER_FAIL_KEYS = Object.freeze({
  ACCOUNT_EXISTS: "register.exists",
  ALREADY_REGISTERED: "register.exists",
  WEAK_PASSWORD: "register.weakPassword",
  UNACCEPTABLE_PASSWORD: "register.weakPassword",
  INVALID_PASSWORD: "register.passwordSpaces",
  BAD_ACCOUNT_NAME: "register.badName",
  ACCOUNT_NAME_MUST_BE_NICK: "register.badName",
  TEMPORARILY_UNAVAILABLE: "register.unavailable",
});

/**
 * The desired nickname with one underscore per variant tried since the last welcome.
 * @param {IrcClient} client
 */
export function currentNickCandidate(client) {
  return client.desiredNick + "_".repeat(client.nickAttempt);
}

/**
 * Ends the attempt for good: the fatal record takes effect when the transport's close is handled.
 * @param {IrcClient} client
 * @param {string} key
 * @param {string} [text]
 */
export function failAuth(client, key, text = "") {
  // Sign-in replies mean something only while signing in; one that comes later must not end the session for good.
  if (client.registered) return;
  client.fatal = { key, text };
  quitAndClose(client, "auth");
}

/**
 * @param {IrcClient} client
 * @param {string} reason
 */
function quitAndClose(client, reason) {
  client.send("QUIT", [reason]);
  // Unlike dropConnection, the transport stays current so that its close handling delivers the fatal end.
  client.ws?.close();
}

/**
 * Runs once per connection attempt, when capability negotiation is over: starts sign-in, account creation, or
 * ends negotiation for a guest.
 * @param {IrcClient} client
 */
export function afterCaps(client) {
  if (client.capsDone) return;
  client.capsDone = true;
  const auth = client.auth;
  if (!auth) {
    client.send("CAP", ["END"]);
  } else if (auth.mode === "token") {
    const mechanisms = (client.capValues.get("sasl") ?? "").split(",");
    if (!client.hasCap("sasl") || !mechanisms.includes("WISP-TOKEN")) failAuth(client, "session.expired");
    else client.send("AUTHENTICATE", ["WISP-TOKEN"]);
  } else if (auth.mode === "login") {
    // The mechanism list is not consulted: servers that omit it still take PLAIN.
    if (!client.hasCap("sasl")) failAuth(client, "login.unsupported");
    else client.send("AUTHENTICATE", ["PLAIN"]);
  } else if (auth.mode === "register") {
    if (!client.hasCap("draft/account-registration")) failAuth(client, "register.unsupported");
    else client.send("REGISTER", ["*", "*", auth.password ?? ""]);
  }
}

/**
 * @param {string} list  space-separated capability names
 * @returns {string[]}
 */
function capNames(list) {
  return list.split(" ").filter((name) => name !== "");
}

/**
 * @param {IrcClient} client
 * @param {IrcLine} line
 */
function onCapLs(client, line) {
  const continued = line.params[2] === "*";
  client.capLs.push(...capNames((continued ? line.params[3] : line.params[2]) ?? ""));
  if (continued || client.registered) return;
  client.capValues = new Map(
    client.capLs.map((token) => {
      const eq = token.indexOf("=");
      return eq === -1 ? [token, ""] : [token.slice(0, eq), token.slice(eq + 1)];
    }),
  );
  const offered = client.capValues;
  let request = WANTED_CAPS.filter((name) => offered.has(name));
  // The ratified chathistory supersedes the draft; asking for both would get every history reply twice.
  if (offered.has("chathistory") && offered.has("draft/chathistory")) {
    request = request.filter((name) => name !== "draft/chathistory");
  }
  if (request.length > 0) client.send("CAP", ["REQ", request.join(" ")]);
  else afterCaps(client);
}

/**
 * @param {IrcClient} client
 * @returns {string}
 */
function saslPayload(client) {
  const auth = client.auth;
  const account = auth.account || client.desiredNick;
  const text = auth.mode === "token" ? `${account}\0${auth.token ?? ""}` : `${account}\0${account}\0${auth.password ?? ""}`;
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/**
 * The handling of a FAIL or WARN reply about REGISTER before the welcome (the standard-reply handling routes it
 * here): account creation was refused.
 * @param {IrcClient} client
 * @param {IrcLine} line  the FAIL or WARN line
 * @returns {boolean} whether the reply was taken
 */
export function onRegisterReply(client, line) {
  if (client.registered || (line.params[0] ?? "").toUpperCase() !== "REGISTER") return false;
  const code = line.params[1] ?? "";
  const key = Object.hasOwn(REGISTER_FAIL_KEYS, code) ? REGISTER_FAIL_KEYS[code] : "register.failed";
  failAuth(client, key, line.params.length > 2 ? line.params[line.params.length - 1] : "");
  return true;
}

/**
 * 433 and 432 at the very first connection of a guest: the nickname cannot be had, so the client stops.
 * @param {IrcClient} client
 * @param {string} key
 * @param {string} nick
 */
function failNick(client, key, nick) {
  client.fatal = { key, params: { nick } };
  quitAndClose(client, "nick");
}

/**
 * @param {IrcClient} client
 * @param {IrcLine} line
 */
function onWelcome(client, line) {
  const state = client.state;
  client.registered = true;
  client.capsDone = false;
  state.oper = false;
  state.nick = line.params[0] ?? state.nick;
  state.serverName = line.source;
  state.status = "connected";
  state.attempt = 0;
  state.lastError = null;
  const first = !client.everConnected;
  client.everConnected = true;
  client.nickAttempt = 0;

  if (client.desiredNick && !client.isMe(client.desiredNick) && !client.auth) {
    client.notice("warning", "nick.changedOnReconnect", { nick: state.nick });
  }

  /** @type {Set<string>} */
  const autojoined = new Set();
  if (first) {
    for (const channel of client.autojoin) {
      const key = client.autojoinKeys?.get(client.fold(channel)) ?? "";
      const bufferKey = client.join(channel, key);
      autojoined.add(bufferKey);
      if (key) state.buffers.get(bufferKey).usedInvite = true;
    }
  }
  // Every other wanted room: after a reconnection all of them; on the first welcome a room asked for while the
  // connection was still registering, whose JOIN the server refused then.
  const rejoin = [...state.buffers.values()].filter(
    (buffer) => buffer.kind === "channel" && buffer.wantJoined && !autojoined.has(buffer.key),
  );
  for (const buffer of rejoin) client.join(buffer.name);

  for (const buffer of [...state.buffers.values()]) {
    if (buffer.kind === "dm" && buffer.historyRequested) {
      client.requestHistory(buffer, { after: client.lastConfirmedTime(buffer) });
    }
  }
  if (first) client.requestDmTargets();
  if (state.account) client.fetchAlwaysOn();
  client.emitChange();
}

export const handlers = {
  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_CAP(client, line) {
    const sub = (line.params[1] ?? "").toUpperCase();
    const names = capNames(line.params[2] ?? "");
    const caps = client.state.caps;
    switch (sub) {
      case "LS":
        onCapLs(client, line);
        break;
      case "ACK":
        for (const name of names) {
          if (name.startsWith("-")) caps.delete(name.slice(1));
          else caps.add(name);
        }
        if (!client.registered) afterCaps(client);
        break;
      case "NAK":
        if (!client.registered) afterCaps(client);
        break;
      case "NEW": {
        if (!client.registered) break;
        const wanted = names.map((token) => token.split("=")[0]).filter((name) => WANTED_CAPS.includes(name));
        if (wanted.length > 0) client.send("CAP", ["REQ", wanted.join(" ")]);
        break;
      }
      case "DEL":
        for (const name of names) caps.delete(name);
        if (names.includes("echo-message") && client.pendingMessages.size > 0) {
          // No echo will come for what waits for one: it was handed over like any message sent without echo.
          for (const message of client.pendingMessages.keys()) message.status = "sent";
          client.pendingMessages.clear();
          client.pendingByLabel.clear();
          client.emitChange();
        }
        break;
    }
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_AUTHENTICATE(client, line) {
    if (line.params[0] !== "+" || !client.auth) return;
    const payload = saslPayload(client);
    for (let at = 0; at < payload.length; at += AUTHENTICATE_CHUNK) {
      client.send("AUTHENTICATE", [payload.slice(at, at + AUTHENTICATE_CHUNK)]);
    }
    // An exact multiple of the chunk size (an empty payload too) needs "+" to mark the end.
    if (payload.length % AUTHENTICATE_CHUNK === 0) client.send("AUTHENTICATE", ["+"]);
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_REGISTER(client, line) {
    const sub = (line.params[0] ?? "").toUpperCase();
    if (sub === "SUCCESS") {
      const account = line.params[1] ?? "";
      client.state.account = account;
      // Every later reconnect signs in with the new account instead of creating it again.
      client.auth = { mode: "login", account, password: client.auth?.password };
      client.send("CAP", ["END"]);
      client.notice("success", "register.success", { account });
    } else if (sub === "VERIFICATION_REQUIRED") {
      failAuth(client, "register.verification");
    }
  },

  /**
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_001(client, line) {
    onWelcome(client, line);
  },

  /**
   * Nickname in use.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_433(client, line) {
    const nick = line.params[1] ?? "";
    if (client.registered) {
      client.notice("error", "nick.inUseChange", { nick });
    } else if (client.auth) {
      failAuth(client, "login.nickInUse");
    } else if (!client.everConnected) {
      const text = line.params[2] ?? "";
      failNick(client, /reserved|account/i.test(text) ? "nick.reserved" : "nick.inUse", nick);
    } else {
      // A reconnect: the old connection may still hold the nickname, so take the next variant.
      client.nickAttempt += 1;
      client.state.nick = currentNickCandidate(client);
      client.send("NICK", [client.state.nick]);
    }
  },

  /**
   * Erroneous nickname.
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_432(client, line) {
    const nick = line.params[1] ?? "";
    if (!client.registered && !client.everConnected) failNick(client, "nick.invalid", nick);
    else client.notice("error", "nick.invalid", { nick });
  },

  /**
   * Signed in (RPL_LOGGEDIN).
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_900(client, line) {
    client.state.account = line.params[2] ?? null;
    client.emitChange();
  },

  /**
   * Signed out (RPL_LOGGEDOUT).
   * @param {IrcClient} client
   */
  on_901(client) {
    client.state.account = null;
    client.emitChange();
  },

  /**
   * Nickname locked (ERR_NICKLOCKED).
   * @param {IrcClient} client
   */
  on_902(client) {
    failAuth(client, "login.locked");
  },

  /**
   * SASL succeeded (RPL_SASLSUCCESS).
   * @param {IrcClient} client
   */
  on_903(client) {
    client.send("CAP", ["END"]);
  },

  /**
   * SASL failed (ERR_SASLFAIL).
   * @param {IrcClient} client
   * @param {IrcLine} line
   */
  on_904(client, line) {
    const text = line.params[line.params.length - 1] ?? "";
    if (/too many attempts/i.test(text)) failAuth(client, "login.throttled");
    else failAuth(client, client.auth?.mode === "token" ? "session.expired" : "login.failed");
  },

  /**
   * SASL message too long (ERR_SASLTOOLONG).
   * @param {IrcClient} client
   */
  on_905(client) {
    failAuth(client, "login.failed");
  },
};
