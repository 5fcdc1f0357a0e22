import { afterEach, describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { FakeSocket, START_TIME, fakeClient, welcome } from "./fake-transport.js";
import { WANTED_CAPS } from "../../../assets/js/irc/client.js";
import { onRegisterReply } from "../../../assets/js/irc/registration.js";
import { parseLine } from "../../../assets/js/irc/message.js";

/** @type {ReturnType<typeof fakeClient>} */
let t;
afterEach(() => t?.done());

/**
 * Connects and opens; the opening lines are taken away.
 * @param {Parameters<typeof fakeClient>[0]} [options]
 */
function opened(options) {
  t = fakeClient(options);
  t.client.connect();
  t.socket.open();
  t.socket.take();
  return t.socket;
}

/** @param {string[]} lines AUTHENTICATE lines */
function decodePayload(lines) {
  return Buffer.from(lines.map((line) => line.split(" ")[1]).join(""), "base64").toString("utf8");
}

/**
 * Asserts that the attempt ended for good with the given fatal record, the client's last lines being `lines`.
 * @param {FakeSocket} socket
 * @param {string | string[]} lines
 * @param {object} fatal
 */
function assertFatal(socket, lines, fatal) {
  assert.deepEqual(socket.take(), typeof lines === "string" ? [lines] : lines);
  assert.equal(socket.readyState, 3);
  assert.equal(t.client.state.status, "disconnected");
  assert.deepEqual(t.eventsNamed("fatal"), [fatal]);
  mock.timers.tick(120000);
  assert.equal(FakeSocket.made.length, 1, "no retry after a fatal end");
}

describe("capability negotiation", () => {
  it("requests every wanted capability offered, in its own order, as one trailing parameter", () => {
    const socket = opened();
    socket.receive(":irc.test CAP * LS :sasl=PLAIN,EXTERNAL unknown-cap server-time chathistory message-tags batch");
    assert.deepEqual(socket.take(), ["CAP REQ :message-tags server-time batch chathistory sasl"]);
  });

  it("asks for ratified chathistory only when both forms are offered", () => {
    const socket = opened();
    socket.receive(":irc.test CAP * LS :draft/chathistory chathistory echo-message");
    assert.deepEqual(socket.take(), ["CAP REQ :echo-message chathistory"]);
  });

  it("asks for everything wanted when everything is offered", () => {
    const socket = opened();
    socket.receive(`:irc.test CAP * LS :${[...WANTED_CAPS].reverse().join(" ")}`);
    const expected = WANTED_CAPS.filter((name) => name !== "draft/chathistory");
    assert.deepEqual(socket.take(), [`CAP REQ :${expected.join(" ")}`]);
  });

  it("sends a single name bare", () => {
    const socket = opened();
    socket.receive(":irc.test CAP * LS :sasl");
    assert.deepEqual(socket.take(), ["CAP REQ sasl"]);
  });

  it("waits for the last line of a CAP LS spread over several", () => {
    const socket = opened();
    socket.receive(":irc.test CAP * LS * :message-tags server-time");
    assert.deepEqual(socket.take(), []);
    socket.receive(":irc.test CAP * LS :sasl=PLAIN batch");
    assert.deepEqual(socket.take(), ["CAP REQ :message-tags server-time batch sasl"]);
    assert.equal(t.client.capValues.get("sasl"), "PLAIN");
    assert.equal(t.client.capValues.get("batch"), "");
  });

  it("ends negotiation at once for a guest when nothing wanted is offered", () => {
    const socket = opened();
    socket.receive(":irc.test CAP * LS :foo bar=baz");
    assert.deepEqual(socket.take(), ["CAP END"]);
  });

  it("lets a guest register without capabilities after a NAK", () => {
    const socket = opened();
    socket.receive(":irc.test CAP * LS :message-tags sasl", ":irc.test CAP * NAK :message-tags sasl");
    assert.deepEqual(socket.take(), ["CAP REQ :message-tags sasl", "CAP END"]);
    assert.equal(t.client.state.caps.size, 0);
    socket.receive(":irc.test 001 bob :Welcome");
    assert.equal(t.client.state.status, "connected");
  });

  it("enables acknowledged names and removes '-' names", () => {
    const socket = opened();
    t.client.state.caps.add("away-notify");
    socket.receive(":irc.test CAP * LS :message-tags batch", ":irc.test CAP bob ACK :message-tags batch -away-notify");
    assert.deepEqual([...t.client.state.caps].sort(), ["batch", "message-tags"]);
  });

  it("runs the after-caps step once per attempt, and again on the next attempt", () => {
    const socket = opened();
    socket.receive(":irc.test CAP * LS :message-tags batch", ":irc.test CAP bob ACK :message-tags", ":irc.test CAP bob ACK :batch");
    assert.deepEqual(socket.take(), ["CAP REQ :message-tags batch", "CAP END"]);
    socket.end();
    mock.timers.tick(t.client.state.reconnectAt - Date.now());
    t.socket.open();
    t.socket.take();
    t.socket.receive(":irc.test CAP * LS :batch", ":irc.test CAP bob ACK :batch");
    assert.deepEqual(t.socket.take(), ["CAP REQ batch", "CAP END"]);
  });

  it("takes NEW and DEL after the welcome; ignores NEW before it", () => {
    const socket = opened();
    socket.receive(":irc.test CAP bob NEW :away-notify");
    assert.deepEqual(socket.take(), []);
    welcome(t, { caps: "message-tags" });
    socket.take();
    socket.receive(":irc.test CAP bob NEW :message-tags sasl=PLAIN unknown draft/chathistory chathistory");
    assert.deepEqual(socket.take(), ["CAP REQ :message-tags sasl draft/chathistory chathistory"]);
    socket.receive(":irc.test CAP bob DEL :message-tags");
    assert.equal(t.client.hasCap("message-tags"), false);
  });

  it("ignores a CAP LS after the welcome but keeps the after-caps step from running", () => {
    t = fakeClient();
    const socket = welcome(t, { caps: "batch" });
    socket.take();
    socket.receive(":irc.test CAP bob LS :echo-message");
    socket.receive(":irc.test CAP bob ACK :echo-message");
    assert.deepEqual(socket.take(), []);
    assert.equal(t.client.hasCap("echo-message"), true);
  });
});

describe("SASL PLAIN", () => {
  const auth = { mode: "login", account: "bob", password: "secret pw" };

  it("signs in and ends negotiation after 903", () => {
    const socket = opened({ auth });
    socket.receive(":irc.test CAP * LS :sasl=PLAIN", ":irc.test CAP bob ACK :sasl");
    assert.deepEqual(socket.take(), ["CAP REQ sasl", "AUTHENTICATE PLAIN"]);
    socket.receive("AUTHENTICATE +");
    const payload = socket.take();
    assert.equal(decodePayload(payload), "bob\0bob\0secret pw");
    assert.deepEqual(payload, ["AUTHENTICATE " + Buffer.from("bob\0bob\0secret pw").toString("base64")]);
    socket.receive(":irc.test 900 bob bob!b@h bob :You are now logged in as bob");
    assert.equal(t.client.state.account, "bob");
    socket.receive(":irc.test 903 bob :SASL authentication successful");
    assert.deepEqual(socket.take(), ["CAP END"]);
  });

  const sizes = [
    [300, [400, "+"]],
    [301, [400, 4]],
    [600, [400, 400, "+"]],
    [20, [28]],
  ];
  for (const [bytes, shape] of sizes) {
    it(`sends a ${bytes}-byte payload as ${shape.join(", ")}`, () => {
      // "bob\0bob\0" is 8 bytes; a two-byte letter checks that bytes, not characters, are counted.
      const password = "é" + "p".repeat(bytes - 10);
      const socket = opened({ auth: { mode: "login", account: "bob", password } });
      socket.receive(":irc.test CAP * LS :sasl", ":irc.test CAP bob ACK :sasl");
      socket.take();
      socket.receive("AUTHENTICATE +");
      const lines = socket.take();
      assert.deepEqual(
        lines.map((line) => (line === "AUTHENTICATE +" ? "+" : line.length - "AUTHENTICATE ".length)),
        shape,
      );
      assert.equal(decodePayload(lines.filter((line) => line !== "AUTHENTICATE +")), `bob\0bob\0${password}`);
    });
  }

  it("ignores AUTHENTICATE other than '+' and for guests", () => {
    let socket = opened({ auth });
    socket.receive("AUTHENTICATE :something");
    assert.deepEqual(socket.take(), []);
    t.done();
    socket = opened();
    socket.receive("AUTHENTICATE +");
    assert.deepEqual(socket.take(), []);
  });

  it("fails with login.unsupported when the server has no SASL", () => {
    const socket = opened({ auth });
    socket.receive(":irc.test CAP * LS :message-tags", ":irc.test CAP bob ACK :message-tags");
    assertFatal(socket, ["CAP REQ message-tags", "QUIT auth"], { key: "login.unsupported", text: "" });
  });

  it("fails with login.unsupported at once when nothing wanted is offered", () => {
    const socket = opened({ auth });
    socket.receive(":irc.test CAP * LS :foo");
    assertFatal(socket, "QUIT auth", { key: "login.unsupported", text: "" });
  });

  const failures = [
    [":irc.test 904 bob :SASL authentication failed", "login.failed"],
    [":irc.test 904 bob :Too Many Attempts, try later", "login.throttled"],
    [":irc.test 905 bob :SASL message too long", "login.failed"],
    [":irc.test 902 bob :You must use a nick assigned to you", "login.locked"],
    [":irc.test 433 * bob :Nickname is already in use", "login.nickInUse"],
  ];
  for (const [line, key] of failures) {
    it(`ends with ${key} on ${line.split(" ").slice(1, 2)}`, () => {
      const socket = opened({ auth });
      socket.receive(line);
      assertFatal(socket, "QUIT auth", { key, text: "" });
    });
  }
});

describe("token sign-in", () => {
  const auth = { mode: "token", account: "bob", token: "tok-123" };

  it("uses WISP-TOKEN with the account and the token", () => {
    const socket = opened({ auth });
    socket.receive(":irc.test CAP * LS :sasl=PLAIN,WISP-TOKEN", ":irc.test CAP bob ACK :sasl");
    assert.deepEqual(socket.take(), ["CAP REQ sasl", "AUTHENTICATE WISP-TOKEN"]);
    socket.receive("AUTHENTICATE +");
    assert.equal(decodePayload(socket.take()), "bob\0tok-123");
  });

  for (const [name, ls] of [
    ["without SASL", "message-tags"],
    ["without the WISP-TOKEN mechanism", "sasl=PLAIN,EXTERNAL"],
    ["with SASL but no mechanism list", "sasl"],
  ]) {
    it(`fails with session.expired ${name}`, () => {
      const socket = opened({ auth });
      const offered = ls.split("=")[0];
      socket.receive(`:irc.test CAP * LS :${ls}`, `:irc.test CAP bob ACK :${offered}`);
      assertFatal(socket, [`CAP REQ ${offered}`, "QUIT auth"], { key: "session.expired", text: "" });
    });
  }

  it("maps a failed 904 to session.expired", () => {
    const socket = opened({ auth });
    socket.receive(":irc.test 904 bob :SASL authentication failed");
    assertFatal(socket, "QUIT auth", { key: "session.expired", text: "" });
  });
});

describe("account creation", () => {
  const auth = { mode: "register", account: "newbie", password: "long password" };

  it("sends REGISTER, then signs in with SASL PLAIN on every later reconnect", () => {
    const socket = opened({ nick: "newbie", auth });
    socket.receive(":irc.test CAP * LS :draft/account-registration sasl", ":irc.test CAP newbie ACK :sasl draft/account-registration");
    assert.deepEqual(socket.take(), ["CAP REQ :sasl draft/account-registration", "REGISTER * * :long password"]);
    t.events.length = 0;
    socket.receive(":irc.test REGISTER SUCCESS newbie :Account created");
    assert.deepEqual(socket.take(), ["CAP END"]);
    assert.equal(t.client.state.account, "newbie");
    assert.deepEqual(t.client.auth, { mode: "login", account: "newbie", password: "long password" });
    assert.deepEqual(t.events, [{ name: "notice", detail: { level: "success", key: "register.success", params: { account: "newbie" }, text: "" } }]);

    socket.receive(":irc.test 001 newbie :Welcome");
    socket.end();
    mock.timers.tick(t.client.state.reconnectAt - Date.now());
    const next = t.socket;
    next.open();
    assert.deepEqual(next.take(), ["CAP LS 302", "NICK newbie", "USER wisp 0 * :Wisp web user"]);
    next.receive(":irc.test CAP * LS :draft/account-registration sasl", ":irc.test CAP newbie ACK :sasl draft/account-registration");
    assert.deepEqual(next.take(), ["CAP REQ :sasl draft/account-registration", "AUTHENTICATE PLAIN"]);
    next.receive("AUTHENTICATE +");
    assert.equal(decodePayload(next.take()), "newbie\0newbie\0long password");
  });

  it("fails with register.unsupported without draft/account-registration", () => {
    const socket = opened({ auth });
    socket.receive(":irc.test CAP * LS :sasl", ":irc.test CAP bob ACK :sasl");
    assertFatal(socket, ["CAP REQ sasl", "QUIT auth"], { key: "register.unsupported", text: "" });
  });

  it("fails with register.verification when the server wants a verification", () => {
    const socket = opened({ auth });
    socket.receive(":irc.test REGISTER VERIFICATION_REQUIRED newbie :Check your mail");
    assertFatal(socket, "QUIT auth", { key: "register.verification", text: "" });
  });

  const codes = [
    ["ACCOUNT_EXISTS", "register.exists"],
    ["ALREADY_REGISTERED", "register.exists"],
    ["WEAK_PASSWORD", "register.weakPassword"],
    ["UNACCEPTABLE_PASSWORD", "register.weakPassword"],
    ["INVALID_PASSWORD", "register.passwordSpaces"],
    ["BAD_ACCOUNT_NAME", "register.badName"],
    ["ACCOUNT_NAME_MUST_BE_NICK", "register.badName"],
    ["TEMPORARILY_UNAVAILABLE", "register.unavailable"],
    ["SOMETHING_NEW", "register.failed"],
  ];
  for (const [code, key] of codes) {
    it(`maps FAIL REGISTER ${code} to ${key} with the server's words`, () => {
      const socket = opened({ auth });
      assert.equal(onRegisterReply(t.client, parseLine(`FAIL REGISTER ${code} newbie :The server says no`)), true);
      assertFatal(socket, "QUIT auth", { key, text: "The server says no" });
    });
  }

  it("leaves REGISTER replies after the welcome and other commands alone", () => {
    t = fakeClient();
    assert.equal(onRegisterReply(t.client, parseLine("FAIL NICKSERV WEAK_PASSWORD :x")), false);
    welcome(t);
    assert.equal(onRegisterReply(t.client, parseLine("FAIL REGISTER WEAK_PASSWORD * :x")), false);
    assert.equal(t.client.fatal, null);
  });
});

describe("nickname fallback", () => {
  for (const [text, key] of [
    ["Nickname is already in use", "nick.inUse"],
    ["Nickname is reserved by a different account", "nick.reserved"],
    ["This nick belongs to an ACCOUNT", "nick.reserved"],
  ]) {
    it(`ends a guest's first connection with ${key} for ${JSON.stringify(text)}`, () => {
      const socket = opened();
      socket.receive(`:irc.test 433 * bob :${text}`);
      assertFatal(socket, "QUIT nick", { key, params: { nick: "bob" } });
    });
  }

  it("ends a guest's first connection with nick.invalid on 432", () => {
    const socket = opened();
    socket.receive(":irc.test 432 * b@b :Erroneous nickname");
    assertFatal(socket, "QUIT nick", { key: "nick.invalid", params: { nick: "b@b" } });
  });

  it("takes the next variant on a reconnect and warns about the nickname it got", () => {
    t = fakeClient();
    welcome(t);
    t.socket.end();
    mock.timers.tick(t.client.state.reconnectAt - Date.now());
    const socket = t.socket;
    socket.open();
    assert.equal(socket.take()[1], "NICK bob");
    socket.receive(":irc.test 433 * bob :Nickname is already in use");
    assert.deepEqual(socket.take(), ["NICK bob_"]);
    socket.receive(":irc.test 433 * bob_ :Nickname is already in use");
    assert.deepEqual(socket.take(), ["NICK bob__"]);
    socket.receive(":irc.test 432 * bob__ :Erroneous nickname");
    assert.deepEqual(t.eventsNamed("notice").at(-1), { level: "error", key: "nick.invalid", params: { nick: "bob__" }, text: "" });
    t.events.length = 0;
    socket.receive(":irc.test 001 bob_ :Welcome back");
    assert.equal(t.client.state.nick, "bob_");
    assert.equal(t.client.nickAttempt, 0);
    assert.deepEqual(t.eventsNamed("notice"), [{ level: "warning", key: "nick.changedOnReconnect", params: { nick: "bob_" }, text: "" }]);
    assert.equal(t.client.fatal, null);
  });

  it("reports failed nickname changes after the welcome as notices", () => {
    t = fakeClient();
    const socket = welcome(t);
    socket.receive(":irc.test 433 bob alice :Nickname is already in use", ":irc.test 432 bob 9x :Erroneous nickname");
    assert.deepEqual(t.eventsNamed("notice"), [
      { level: "error", key: "nick.inUseChange", params: { nick: "alice" }, text: "" },
      { level: "error", key: "nick.invalid", params: { nick: "9x" }, text: "" },
    ]);
    assert.equal(t.client.ws, socket);
  });

  it("does not warn a signed-in user about a nickname other than the desired one", () => {
    t = fakeClient({ nick: "Bob", auth: { mode: "login", account: "robert", password: "pw" } });
    t.client.connect();
    t.socket.open();
    t.socket.receive(":irc.test 001 robert :Welcome");
    assert.deepEqual(t.eventsNamed("notice"), []);
  });
});

describe("welcome", () => {
  it("sets the connection state and joins the autojoin list with keys on the first welcome", () => {
    t = fakeClient({ autojoin: ["#Lobby", "#secret"] });
    t.client.autojoinKeys = new Map([["#secret", "invite-token"]]);
    t.client.state.oper = true;
    t.client.connect();
    const socket = t.socket;
    socket.open();
    socket.take();
    t.events.length = 0;
    socket.receive(":irc.test 001 bob :Welcome");
    const { state } = t.client;
    assert.equal(state.status, "connected");
    assert.equal(state.serverName, "irc.test");
    assert.equal(state.oper, false);
    assert.equal(t.client.registered, true);
    assert.equal(t.client.everConnected, true);
    assert.deepEqual(socket.take(), ["JOIN #Lobby", "JOIN #secret invite-token"]);
    assert.equal(t.client.getBuffer("#lobby").wantJoined, true);
    assert.equal(t.client.getBuffer("#lobby").usedInvite, undefined);
    assert.equal(t.client.getBuffer("#secret").usedInvite, true);
    assert.equal(t.events.at(-1).name, "change");
    assert.deepEqual(t.events.at(-1).detail, { key: null });
  });

  it("joins on the first welcome a room asked for while the connection was registering", () => {
    t = fakeClient({ autojoin: ["#lobby"] });
    t.client.connect();
    const socket = t.socket;
    socket.open();
    socket.take();
    t.client.join("#early");
    // The server refuses a JOIN before the welcome.
    socket.receive(":irc.test 451 * JOIN :You have not registered");
    socket.take();
    socket.receive(":irc.test 001 bob :Welcome");
    assert.deepEqual(socket.take(), ["JOIN #lobby", "JOIN #early"]);
  });

  it("rejoins wanted channels without keys on later welcomes, in buffer order", () => {
    t = fakeClient({ autojoin: ["#a"] });
    t.client.autojoinKeys = new Map([["#a", "k"]]);
    welcome(t);
    for (const name of ["#b", "#c"]) t.client.ensureBuffer(name, "channel");
    t.client.getBuffer("#a").joined = true;
    t.client.getBuffer("#c").joined = true;
    t.socket.end();
    mock.timers.tick(t.client.state.reconnectAt - Date.now());
    const socket = welcome(t);
    assert.deepEqual(socket.take().slice(3), ["JOIN #a", "JOIN #c"]);
  });

  it("refreshes direct-message history and asks for partners and settings when signed in", () => {
    t = fakeClient({ auth: { mode: "login", account: "bob", password: "pw" } });
    t.client.connect();
    const socket = t.socket;
    socket.open();
    socket.receive(
      ":irc.test CAP * LS :sasl labeled-response chathistory",
      ":irc.test CAP bob ACK :labeled-response chathistory sasl",
      "AUTHENTICATE +",
      ":irc.test 900 bob bob!b@h bob :Logged in",
      ":irc.test 903 bob :OK",
    );
    const ann = t.client.ensureBuffer("ann", "dm", "Ann");
    ann.historyRequested = true;
    ann.messages.push(
      { id: "m1", msgid: "m1", time: "2024-04-30T10:00:00.000Z", type: "privmsg", text: "a" },
      { id: "l2", msgid: null, time: "2024-04-30T11:00:00.000Z", type: "privmsg", text: "b", self: true, status: "unknown" },
    );
    const eve = t.client.ensureBuffer("eve", "dm", "eve");
    eve.historyRequested = true;
    t.client.ensureBuffer("zed", "dm", "zed");
    socket.take();
    socket.receive(":irc.test 001 bob :Welcome");
    const eightDaysAgo = new Date(START_TIME - 8 * 86400000).toISOString();
    assert.deepEqual(socket.take(), [
      "@label=n1 CHATHISTORY LATEST Ann timestamp=2024-04-30T10:00:00.000Z 100",
      "@label=n2 CHATHISTORY LATEST eve * 100",
      `CHATHISTORY TARGETS timestamp=${new Date(START_TIME).toISOString()} timestamp=${eightDaysAgo} 50`,
      "@label=n3 PRIVMSG NickServ :GET always-on",
    ]);
    assert.deepEqual([...t.client.historyRequests], [
      ["n1", { key: "ann", kind: "since" }],
      ["n2", { key: "eve", kind: "latest" }],
    ]);
    assert.deepEqual(t.client.settingWaiters, [{ kind: "get" }]);
    assert.ok(t.client.silentLabels.has("n3"));
  });

  it("asks guests for nothing beyond their channels", () => {
    t = fakeClient();
    t.client.connect();
    const socket = t.socket;
    socket.open();
    socket.receive(":irc.test CAP * LS :chathistory", ":irc.test CAP bob ACK :chathistory");
    socket.take();
    socket.receive(":irc.test 001 bob :Welcome");
    assert.deepEqual(socket.take(), []);
  });
});
