import { afterEach, describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { FakeSocket, fakeClient, welcome } from "./fake-transport.js";
import { recoverPassword } from "../../../assets/js/irc/client.js";
import { parseLine } from "../../../assets/js/irc/message.js";

/** @type {ReturnType<typeof fakeClient>} */
let t;
afterEach(() => t?.done());

const CAPS = "message-tags server-time echo-message labeled-response sasl standard-replies";

/**
 * A welcomed client signed in to the account "bob" (by 900 before the welcome); the lines sent so far are taken.
 * @param {Parameters<typeof fakeClient>[0]} [options]
 */
function signedIn(options = { auth: { mode: "login", account: "bob", password: "old-pw" } }) {
  t = fakeClient(options);
  t.client.connect();
  const socket = t.socket;
  socket.open();
  socket.receive(`:irc.test CAP * LS :${CAPS}`, `:irc.test CAP bob ACK :${CAPS}`, ":irc.test 900 bob bob!b@h bob :Logged in");
  welcome(t);
  socket.take();
  for (const name of ["recoveryChanged", "report"]) t.client.on(name, (detail) => t.events.push({ name, detail }));
  return socket;
}

/** @param {string[]} lines  sent lines, with the label tag taken off */
function bare(lines) {
  return lines.map((line) => line.replace(/^@label=n\d+ /, ""));
}

/**
 * Settles what the promise's reactions have queued, then tells how the promise stands.
 * @param {Promise<any>} promise
 * @returns {Promise<{ state: "pending" | "fulfilled" | "rejected", value?: any, error?: Error }>}
 */
async function peek(promise) {
  /** @type {{ state: "pending" | "fulfilled" | "rejected", value?: any, error?: Error }} */
  let outcome = { state: "pending" };
  promise.then(
    (value) => (outcome = { state: "fulfilled", value }),
    (error) => (outcome = { state: "rejected", error }),
  );
  await new Promise((resolve) => setImmediate(resolve));
  return outcome;
}

/** @param {string} text a NickServ notice to us */
function fromNickServ(text) {
  return parseLine(`:NickServ!NickServ@services.test NOTICE bob :${text}`);
}

describe("standard replies nobody waits for", () => {
  it("shows a FAIL as the notice server.fail with the server's description", () => {
    const socket = signedIn();
    socket.receive(":irc.test FAIL SESSION RATE_LIMITED :Slow down");
    assert.deepEqual(t.eventsNamed("notice"), [
      { level: "error", key: "server.fail", params: { command: "SESSION", code: "RATE_LIMITED" }, text: "Slow down" },
    ]);
  });

  it("shows neither a WARN nor a CHATHISTORY FAIL, and drops an unknown NOTE", () => {
    const socket = signedIn();
    socket.receive(
      ":irc.test WARN SESSION EXPIRING :Soon",
      ":irc.test FAIL CHATHISTORY INVALID_TARGET BEFORE #gone :No history",
      ":irc.test NOTE SESSION SOMETHING :Whatever",
    );
    assert.deepEqual(t.eventsNamed("notice"), []);
  });

  it("fails the pending message that carries the label instead of showing the reply", () => {
    const socket = signedIn();
    const buffer = t.client.ensureBuffer("#room", "channel");
    const message = { id: "local-1", msgid: null, time: "2024-05-01T09:30:00.000Z", type: "privmsg", text: "hi", self: true, status: "pending", label: "n7" };
    buffer.messages.push(/** @type {any} */ (message));
    t.client.pendingByLabel.set("n7", { key: buffer.key, message: /** @type {any} */ (message) });
    t.events.length = 0;
    socket.receive("@label=n7 :irc.test WARN PRIVMSG SPAM_SUSPECTED #room :Not delivered");
    assert.equal(message.status, "failed");
    assert.equal(message.reasonText, "Not delivered");
    assert.equal(t.client.pendingByLabel.size, 0);
    assert.deepEqual(t.events, [{ name: "change", detail: { key: "#room" } }]);
    assert.equal(t.client.failPending("n7", "again"), false);
  });

  it("ends an account creation refused before the welcome", () => {
    t = fakeClient({ auth: { mode: "register", account: "bob", password: "pw" } });
    t.client.connect();
    const socket = t.socket;
    socket.open();
    socket.receive(":irc.test CAP * LS :draft/account-registration", ":irc.test CAP bob ACK :draft/account-registration");
    socket.receive(":irc.test FAIL REGISTER ACCOUNT_EXISTS bob :Account already exists");
    assert.deepEqual(t.eventsNamed("fatal"), [{ key: "register.exists", text: "Account already exists" }]);
    assert.deepEqual(t.eventsNamed("notice"), []);
  });

  it("turns RECOVERY CHANGED and REPORT NEW into their events", () => {
    const socket = signedIn();
    socket.receive(
      ":irc.test NOTE RECOVERY CHANGED 2024-05-01T09:31:00.000Z :A recovery kit was created",
      ":irc.test NOTE REPORT NEW 17 harassment :New report from ann about eve",
    );
    assert.deepEqual(t.eventsNamed("recoveryChanged"), [{ time: "2024-05-01T09:31:00.000Z" }]);
    assert.deepEqual(t.eventsNamed("report"), [{ id: "17", text: "New report from ann about eve" }]);
  });
});

describe("waiting requests", () => {
  it("gives a reply to the oldest waiter that accepts it; the younger runs out", async () => {
    const socket = signedIn();
    const first = t.client.adminDo("SESSION", ["REVOKED"], () => {});
    const second = t.client.adminDo("SESSION", ["REVOKED"], () => {});
    socket.receive(":irc.test NOTE SESSION REVOKED 5 :Revoked");
    assert.deepEqual(await peek(first), { state: "fulfilled", value: ["SESSION", "REVOKED", "5", "Revoked"] });
    assert.equal((await peek(second)).state, "pending");
    mock.timers.tick(10000);
    await assert.rejects(second, { message: "timeout" });
    assert.equal(t.client.waiters.length, 0);
  });

  it("runs a waiter of its own match function out at the time limit it was given", async () => {
    const socket = signedIn();
    const seen = [];
    const waiting = t.client.expect((kind, params, waiter) => {
      seen.push([kind, params[1]]);
      waiter.consumed = true;
      return undefined;
    }, 500);
    socket.receive(":irc.test NOTE X ONE", ":irc.test FAIL X TWO :no", ":irc.test WARN X THREE :never offered");
    assert.deepEqual(seen, [
      ["NOTE", "ONE"],
      ["FAIL", "TWO"],
    ]);
    assert.deepEqual(t.eventsNamed("notice"), [], "a FAIL marked as taken is not shown");
    mock.timers.tick(500);
    await assert.rejects(waiting, { message: "timeout" });
    assert.equal(t.client.waiters.length, 0);
  });

  it("fails with the FAIL's code and leaves other commands' replies alone", async () => {
    const socket = signedIn();
    const request = t.client.adminDo("SESSION", ["CREATED"], () => {});
    socket.receive(":irc.test FAIL REPORT RATE_LIMITED :Slow down", ":irc.test NOTE SESSION OTHER :x");
    assert.equal((await peek(request)).state, "pending");
    assert.equal(t.eventsNamed("notice").length, 1, "the FAIL for another command is still shown");
    socket.receive(":irc.test FAIL SESSION LIMIT_REACHED :Too many sessions");
    await assert.rejects(request, { message: "LIMIT_REACHED" });
    assert.equal(t.eventsNamed("notice").length, 1);
  });

  it("reports a line taken as a list entry, and runs one collection to its end line", async () => {
    signedIn();
    const list = t.client.collect("SESSION", "ENTRY", "END", () => {});
    assert.equal(t.client.feedWaiters("NOTE", parseLine(":irc.test NOTE SESSION ENTRY a")), true);
    assert.equal(t.client.feedWaiters("NOTE", parseLine(":irc.test NOTE SESSION OTHER b")), false);
    assert.equal(t.client.feedWaiters("NOTE", parseLine(":irc.test NOTE SESSION ENTRY c")), true);
    assert.equal(t.client.feedWaiters("NOTE", parseLine(":irc.test NOTE SESSION END")), true);
    assert.deepEqual(await list, [
      ["SESSION", "ENTRY", "a"],
      ["SESSION", "ENTRY", "c"],
    ]);
  });

  it("lets two collections of one list both collect; the end line finishes the older only", async () => {
    const socket = signedIn();
    const older = t.client.listSessions();
    const younger = t.client.listSessions();
    socket.receive(
      ':irc.test NOTE SESSION ENTRY :{"id":"1","label":"laptop","current":true}',
      ":irc.test NOTE SESSION END :End of sessions",
    );
    assert.deepEqual(await older, [{ id: "1", label: "laptop", current: true }]);
    assert.equal((await peek(younger)).state, "pending");
    assert.equal(t.client.waiters[0].items.length, 1, "the younger one collected the entry too");
    mock.timers.tick(10000);
    await assert.rejects(younger, { message: "timeout" });
  });

  it("keeps waiting across a lost connection and runs out", async () => {
    const socket = signedIn();
    const pending = t.client.createSession("phone");
    socket.end();
    assert.equal(t.client.waiters.length, 1);
    mock.timers.tick(10000);
    await assert.rejects(pending, { message: "timeout" });
    assert.equal(t.client.waiters.length, 0);
  });
});

describe("changePassword", () => {
  it("sends PASSWD to NickServ as a silent service command", () => {
    const socket = signedIn();
    t.client.changePassword("old-pw", "new-pw");
    const [line] = socket.take();
    assert.match(line, /^@label=n\d+ PRIVMSG NickServ :PASSWD old-pw new-pw$/);
    assert.ok(t.client.silentLabels.has(parseLine(line).tags.label));
  });

  it("fails with PASSWORD_INCORRECT and keeps the password for reconnects", async () => {
    const socket = signedIn();
    const change = t.client.changePassword("wrong", "new-pw");
    socket.receive(":irc.test NOTE NICKSERV SOMETHING_ELSE :Ignored", ":irc.test FAIL NICKSERV PASSWORD_INCORRECT :Wrong password");
    await assert.rejects(change, { message: "PASSWORD_INCORRECT" });
    assert.equal(t.client.auth.password, "old-pw");
    assert.deepEqual(t.eventsNamed("notice"), []);
  });

  it("changes the password that later reconnects sign in with", async () => {
    const socket = signedIn();
    const change = t.client.changePassword("old-pw", "new-pw");
    socket.receive(":irc.test NOTE NICKSERV PASSWORD_CHANGED :Password changed");
    assert.equal(await change, true);
    assert.deepEqual(t.client.auth, { mode: "login", account: "bob", password: "new-pw" });
  });

  it("hides NickServ's human-readable copies only while a request waits", async () => {
    const socket = signedIn();
    const copy = fromNickServ("Password changed");
    assert.equal(t.client.servicesTakeNotice(copy, "Password changed"), false);
    const change = t.client.changePassword("old-pw", "new-pw");
    assert.equal(t.client.servicesTakeNotice(copy, "Password changed"), true);
    const fromChanServ = parseLine(":ChanServ!ChanServ@services.test NOTICE bob :Hello");
    assert.equal(t.client.servicesTakeNotice(fromChanServ, "Hello"), false);
    socket.receive(":NickServ!NickServ@services.test NOTICE bob :Password changed");
    const shown = [...t.client.state.buffers.values()].flatMap((buffer) => buffer.messages);
    assert.deepEqual(shown, []);
    socket.receive(":irc.test NOTE NICKSERV PASSWORD_CHANGED :Password changed");
    await change;
    assert.equal(t.client.servicesTakeNotice(copy, "Password changed"), false);
  });

  it("refuses a password with a space before sending anything", async () => {
    const socket = signedIn();
    await assert.rejects(t.client.changePassword("old-pw", "two words"), { message: "INVALID_PASSWORD" });
    assert.deepEqual(socket.take(), []);
    assert.equal(t.client.waiters.length, 0);
    assert.equal(t.client.auth.password, "old-pw");
  });
});

describe("report", () => {
  const cases = [
    {
      what: "a person, without message or note",
      details: { nick: "eve", category: "harassment" },
      line: "REPORT eve * * harassment :",
    },
    {
      what: "a message in a room, with a note",
      details: { nick: "eve", context: "#room", msgid: "abc", category: "spam", note: "buy now links" },
      line: "REPORT eve #room abc spam :buy now links",
    },
    {
      what: "empty context and msgid",
      details: { nick: "eve", context: "", msgid: "", category: "other", note: "x" },
      line: "REPORT eve * * other x",
    },
  ];
  for (const { what, details, line } of cases) {
    it(`sends ${what} as '${line}'`, () => {
      const socket = signedIn();
      t.client.report(details);
      assert.deepEqual(socket.take(), [line]);
    });
  }

  it("answers the report id, or fails with the FAIL's code", async () => {
    const socket = signedIn();
    const filed = t.client.report({ nick: "eve", category: "spam" });
    socket.receive(":irc.test NOTE REPORT NEW 41 :New report", ":irc.test NOTE REPORT RECEIVED 42 :Thank you");
    assert.equal(await filed, "42");
    assert.deepEqual(t.eventsNamed("report"), [{ id: "41", text: "New report" }], "a NEW note is not the answer");
    const refused = t.client.report({ nick: "eve", category: "spam" });
    socket.receive(":irc.test FAIL REPORT RATE_LIMITED :Too many reports");
    await assert.rejects(refused, { message: "RATE_LIMITED" });
  });
});

describe("channel registration and privacy", () => {
  it("registers a room with public history unless asked otherwise", () => {
    const socket = signedIn();
    t.client.registerChannel("#room");
    t.client.registerChannel("#quiet", { publicHistory: false });
    t.client.checkChannelRegistration("#room");
    assert.deepEqual(bare(socket.take()), [
      "PRIVMSG ChanServ :REGISTER #room",
      "PRIVMSG ChanServ :SET #room QUERY-CUTOFF none",
      "PRIVMSG ChanServ :REGISTER #quiet",
      "PRIVMSG ChanServ :INFO #room",
    ]);
  });

  it("sets the modes, and the history cut-off only for a registered room", () => {
    const socket = signedIn();
    t.client.ensureBuffer("#reg", "channel").registered = true;
    t.client.ensureBuffer("#plain", "channel").registered = false;
    t.client.setPrivate("#reg", true);
    t.client.setPrivate("#reg", false);
    t.client.setPrivate("#plain", true);
    t.client.setPrivate("#unknown", false);
    assert.deepEqual(bare(socket.take()), [
      "MODE #reg +is",
      "PRIVMSG ChanServ :SET #reg QUERY-CUTOFF join-time",
      "MODE #reg -is",
      "PRIVMSG ChanServ :SET #reg QUERY-CUTOFF none",
      "MODE #plain +is",
      "MODE #unknown -is",
    ]);
  });
});

describe("unregisterAccount", () => {
  const CONFIRM = "To confirm, type: /msg NickServ UNREGISTER bob 3f9a2c";

  /** Starts the deletion and answers with the confirmation code; the client's confirmation is checked. */
  function confirmed() {
    const socket = signedIn();
    const deletion = t.client.unregisterAccount();
    assert.deepEqual(bare(socket.take()), ["PRIVMSG NickServ :UNREGISTER bob"]);
    assert.equal(t.client.servicesTakeNotice(fromNickServ("Are you sure?"), "Are you sure?"), true, "stage 1 texts are hidden");
    assert.equal(t.client.servicesTakeNotice(fromNickServ(CONFIRM), CONFIRM), true);
    assert.deepEqual(bare(socket.take()), ["PRIVMSG NickServ :UNREGISTER bob 3f9a2c"]);
    return { socket, deletion };
  }

  it("fails at once when not signed in", async () => {
    t = fakeClient();
    welcome(t).take();
    await assert.rejects(t.client.unregisterAccount(), { message: "not logged in" });
    assert.deepEqual(t.socket.take(), []);
  });

  it("completes on NickServ's 'successfully unregistered' and forgets the account", async () => {
    const { deletion } = confirmed();
    const done = "Account bob has been SUCCESSFULLY UNREGISTERED.";
    assert.equal(t.client.servicesTakeNotice(fromNickServ(done), done), true);
    await deletion;
    assert.equal(t.client.state.account, null);
    assert.equal(t.client.auth, null);
    assert.equal(t.client.unregisterWaiter, null);
    assert.deepEqual(t.events.at(-1), { name: "change", detail: { key: null } });
  });

  it("completes on the server's ERROR in the second stage, and no reconnect follows", async () => {
    const { socket, deletion } = confirmed();
    socket.receive("ERROR :Closing Link: account deleted, ban evasion is pointless");
    socket.end();
    await deletion;
    assert.equal(t.client.state.account, null);
    assert.equal(t.client.auth, null);
    assert.equal(t.client.state.status, "disconnected");
    assert.deepEqual(t.eventsNamed("fatal"), [], "the ERROR text is not judged");
    mock.timers.tick(120000);
    assert.equal(FakeSocket.made.length, 1);
  });

  it("ends for good when the server closes the connection after NickServ's 'successfully unregistered'", async () => {
    const { socket, deletion } = confirmed();
    socket.receive(":NickServ!NickServ@services.test NOTICE bob :Account bob has been successfully unregistered.");
    await deletion;
    socket.receive("ERROR :Closing Link: account deleted");
    socket.end();
    assert.equal(t.client.state.status, "disconnected");
    assert.deepEqual(t.eventsNamed("fatal"), []);
    mock.timers.tick(120000);
    assert.equal(FakeSocket.made.length, 1, "no reconnect as a guest");
    // The next connection is an ordinary one again.
    t.client.connect();
    const next = welcome(t);
    next.receive("ERROR :Closing Link: Ping timeout");
    next.end();
    assert.equal(t.client.state.status, "reconnecting");
  });

  it("treats an ERROR in the first stage as an ordinary one", async () => {
    const socket = signedIn();
    const deletion = t.client.unregisterAccount();
    socket.receive("ERROR :Ping timeout");
    socket.end();
    assert.equal(t.client.state.account, "bob");
    assert.equal(t.client.state.status, "reconnecting");
    assert.deepEqual(t.client.state.lastError, { key: "server.error", text: "Ping timeout" });
    mock.timers.tick(15000);
    await assert.rejects(deletion, { message: "timeout" });
  });

  it("runs out after 15 seconds, not 10", async () => {
    const { deletion } = confirmed();
    mock.timers.tick(14999);
    assert.equal((await peek(deletion)).state, "pending");
    mock.timers.tick(1);
    await assert.rejects(deletion, { message: "timeout" });
    assert.equal(t.client.unregisterWaiter, null);
    assert.equal(t.client.state.account, "bob");
    const late = "Account bob has been successfully unregistered.";
    assert.equal(t.client.servicesTakeNotice(fromNickServ(late), late), false);
  });
});

describe("listChannels", () => {
  it("sends one LIST for callers that arrive together and answers them with the same list", async () => {
    const socket = signedIn();
    const first = t.client.listChannels();
    const second = t.client.listChannels();
    assert.deepEqual(socket.take(), ["LIST"]);
    socket.receive(
      ":irc.test 321 bob Channel :Users  Name",
      ":irc.test 322 bob #small 3 :[+nt] Welcome",
      ":irc.test 322 bob #big 40 :[+nt]",
      ":irc.test 322 bob #beta 3 :Plain topic",
      ":irc.test 322 bob #odd many :[not modes] text",
      ":irc.test 323 bob :End of /LIST",
    );
    const rooms = await first;
    assert.equal(await second, rooms);
    assert.deepEqual(rooms, [
      { name: "#big", users: 40, topic: "" },
      { name: "#beta", users: 3, topic: "Plain topic" },
      { name: "#small", users: 3, topic: "Welcome" },
      { name: "#odd", users: 0, topic: "[not modes] text" },
    ]);
    t.client.listChannels();
    assert.deepEqual(socket.take(), ["LIST"], "a later call starts a new collection");
  });

  it("keeps at most 1000 rooms", async () => {
    const socket = signedIn();
    const list = t.client.listChannels();
    const lines = [];
    for (let i = 0; i < 1200; i++) lines.push(`:irc.test 322 bob #r${i} ${i} :topic`);
    socket.receive(":irc.test 321 bob Channel :Users  Name", ...lines, ":irc.test 323 bob :End");
    const rooms = await list;
    assert.equal(rooms.length, 1000);
    assert.deepEqual(rooms[0], { name: "#r999", users: 999, topic: "topic" });
  });

  it("answers an empty list when LIST cannot be sent or the connection closes", async () => {
    t = fakeClient();
    assert.deepEqual(await t.client.listChannels(), []);
    const socket = welcome(t);
    const waiting = t.client.listChannels();
    socket.receive(":irc.test 322 bob #room 5 :topic");
    socket.end();
    assert.deepEqual(await waiting, []);
  });

  it("answers with what has arrived when the server never ends the list", async () => {
    const socket = signedIn();
    const list = t.client.listChannels();
    socket.receive(":irc.test 322 bob #a 1 :x", ":irc.test 263 bob LIST :Server load is too heavy, try again");
    mock.timers.tick(29999);
    assert.equal((await peek(list)).state, "pending");
    mock.timers.tick(1);
    assert.deepEqual(await list, [{ name: "#a", users: 1, topic: "x" }]);
    const next = t.client.listChannels();
    assert.deepEqual(socket.take(), ["LIST", "LIST"]);
    mock.timers.tick(20000);
    socket.receive(":irc.test 321 bob Channel :Users  Name", ":irc.test 323 bob :End");
    assert.deepEqual(await next, [], "the first collection's limit does not end the second");
  });
});

describe("sessions, recovery kits and invitation links", () => {
  const single = [
    {
      name: "createSession",
      call: () => t.client.createSession("Work laptop"),
      line: "SESSION CREATE :Work laptop",
      answer: ":irc.test NOTE SESSION CREATED tok123 s7 2024-06-01T00:00:00.000Z :Session created",
      result: { token: "tok123", id: "s7", expires: "2024-06-01T00:00:00.000Z" },
    },
    {
      name: "revokeSession",
      call: () => t.client.revokeSession("current"),
      line: "SESSION REVOKE current",
      answer: ":irc.test NOTE SESSION REVOKED current :Revoked",
      result: ["SESSION", "REVOKED", "current", "Revoked"],
    },
    {
      name: "revokeSession of a session already gone",
      call: () => t.client.revokeSession("s9"),
      line: "SESSION REVOKE s9",
      answer: ":irc.test NOTE SESSION NOT_FOUND s9 :No such session",
      result: ["SESSION", "NOT_FOUND", "s9", "No such session"],
    },
    {
      name: "createRecoveryKit without a password",
      call: () => t.client.createRecoveryKit(),
      line: "RECOVERY CREATE :",
      answer: ":irc.test NOTE RECOVERY CREATED bob ABCD-EFGH 2024-05-01T09:30:00.000Z :Kit created",
      result: { account: "bob", code: "ABCD-EFGH", created: "2024-05-01T09:30:00.000Z" },
    },
    {
      name: "createRecoveryKit with a password",
      call: () => t.client.createRecoveryKit("old-pw"),
      line: "RECOVERY CREATE old-pw",
      answer: ":irc.test NOTE RECOVERY CREATED bob WXYZ 2024-05-01T09:30:00.000Z :Kit created",
      result: { account: "bob", code: "WXYZ", created: "2024-05-01T09:30:00.000Z" },
    },
    {
      name: "recoveryStatus with a kit",
      call: () => t.client.recoveryStatus(),
      line: "RECOVERY STATUS",
      answer: ":irc.test NOTE RECOVERY STATUS set 2024-05-01T09:30:00.000Z :A kit exists",
      result: { set: true, created: "2024-05-01T09:30:00.000Z" },
    },
    {
      name: "recoveryStatus without a kit",
      call: () => t.client.recoveryStatus(),
      line: "RECOVERY STATUS",
      answer: ":irc.test NOTE RECOVERY STATUS none :No kit",
      result: { set: false, created: null },
    },
    {
      name: "createInviteLink",
      call: () => t.client.createInviteLink("#room", 24, 5),
      line: "INVITELINK CREATE #room 24 5",
      answer: ":irc.test NOTE INVITELINK CREATED #room tkn l3 2024-05-02T09:30:00.000Z 5 :Link created",
      result: { room: "#room", token: "tkn", id: "l3", expires: "2024-05-02T09:30:00.000Z", maxUses: 5 },
    },
    {
      name: "revokeInviteLink of a link already gone",
      call: () => t.client.revokeInviteLink("#room", "l3"),
      line: "INVITELINK REVOKE #room l3",
      answer: ":irc.test NOTE INVITELINK NOT_FOUND #room l3 :No such link",
      result: ["INVITELINK", "NOT_FOUND", "#room", "l3", "No such link"],
    },
  ];
  for (const { name, call, line, answer, result } of single) {
    it(`${name}: sends '${line}' and decodes the answer`, async () => {
      const socket = signedIn();
      const pending = call();
      assert.deepEqual(socket.take(), [line]);
      socket.receive(answer);
      assert.deepEqual(await pending, result);
      assert.equal(t.client.waiters.length, 0);
    });
  }

  it("decodes JSON list entries in order and leaves out a garbled one", async () => {
    const socket = signedIn();
    const links = t.client.listInviteLinks("#room");
    assert.deepEqual(socket.take(), ["INVITELINK LIST #room"]);
    socket.receive(
      ':irc.test NOTE INVITELINK ENTRY #room :{"id":"l1","expires":"2024-05-02T00:00:00.000Z","uses":1,"maxUses":0}',
      ":irc.test NOTE INVITELINK ENTRY #room :{not json",
      ':irc.test NOTE INVITELINK ENTRY #room :{"id":"l2","expires":"2024-05-03T00:00:00.000Z","uses":0,"maxUses":3}',
      ":irc.test NOTE INVITELINK END #room :End",
    );
    assert.deepEqual(await links, [
      { id: "l1", expires: "2024-05-02T00:00:00.000Z", uses: 1, maxUses: 0 },
      { id: "l2", expires: "2024-05-03T00:00:00.000Z", uses: 0, maxUses: 3 },
    ]);
  });

  it("fails a list with the FAIL's code", async () => {
    const socket = signedIn();
    const links = t.client.listInviteLinks("#room");
    socket.receive(":irc.test FAIL INVITELINK NOT_OPERATOR #room :You are not a room operator");
    await assert.rejects(links, { message: "NOT_OPERATOR" });
    assert.deepEqual(t.eventsNamed("notice"), []);
  });

  it("fails a recovery kit that already exists with ALREADY_SET", async () => {
    const socket = signedIn();
    const kit = t.client.createRecoveryKit("old-pw");
    socket.receive(":irc.test FAIL RECOVERY ALREADY_SET :You already have a recovery kit");
    await assert.rejects(kit, { message: "ALREADY_SET" });
  });

  it("still emits recoveryChanged while a status request waits", async () => {
    const socket = signedIn();
    const status = t.client.recoveryStatus();
    socket.receive(":irc.test NOTE RECOVERY CHANGED 2024-05-01T09:31:00.000Z :Changed elsewhere");
    assert.deepEqual(t.eventsNamed("recoveryChanged"), [{ time: "2024-05-01T09:31:00.000Z" }]);
    assert.equal((await peek(status)).state, "pending");
    socket.receive(":irc.test NOTE RECOVERY STATUS set 2024-05-01T09:31:00.000Z :A kit exists");
    assert.deepEqual(await status, { set: true, created: "2024-05-01T09:31:00.000Z" });
  });
});

describe("time limits", () => {
  /** @type {[string, () => Promise<any>][]} */
  const operations = [
    ["changePassword", () => t.client.changePassword("old-pw", "new-pw")],
    ["report", () => t.client.report({ nick: "eve", category: "spam" })],
    ["createSession", () => t.client.createSession("x")],
    ["listSessions", () => t.client.listSessions()],
    ["revokeSession", () => t.client.revokeSession("x")],
    ["createRecoveryKit", () => t.client.createRecoveryKit()],
    ["recoveryStatus", () => t.client.recoveryStatus()],
    ["createInviteLink", () => t.client.createInviteLink("#room", 1, 1)],
    ["listInviteLinks", () => t.client.listInviteLinks("#room")],
    ["revokeInviteLink", () => t.client.revokeInviteLink("#room", "x")],
  ];
  for (const [name, call] of operations) {
    it(`${name} fails with "timeout" after 10 seconds and leaves no waiter`, async () => {
      signedIn();
      const pending = call();
      mock.timers.tick(9999);
      assert.equal((await peek(pending)).state, "pending");
      mock.timers.tick(1);
      await assert.rejects(pending, { message: "timeout" });
      assert.equal(t.client.waiters.length, 0);
    });
  }
});

describe("recoverPassword", () => {
  /** @param {() => void} [prepare] */
  function start(prepare) {
    t = undefined;
    mock.timers.reset();
    mock.timers.enable({ apis: ["setTimeout"] });
    FakeSocket.made = [];
    FakeSocket.refuse = false;
    prepare?.();
    const reset = recoverPassword("wss://irc.test/webirc", "bob", "ABCD-EFGH", "fresh password", FakeSocket);
    return { reset, socket: FakeSocket.made[0] };
  }
  afterEach(() => {
    FakeSocket.refuse = false;
    mock.timers.reset();
  });

  it("sends exactly the three lines and succeeds on PASSWORD_RESET, closing its connection", async () => {
    const { reset, socket } = start();
    assert.deepEqual(socket.protocols, ["text.ircv3.net"]);
    socket.open();
    assert.deepEqual(socket.take(), ["CAP LS 302", "CAP REQ :standard-replies", "RECOVERY RESET bob ABCD-EFGH :fresh password"]);
    socket.receive(
      ":irc.test CAP * LS :standard-replies",
      ":irc.test FAIL SESSION WHATEVER :Not ours",
      ":irc.test NOTE RECOVERY PASSWORD_RESET bob :Password reset",
    );
    await reset;
    assert.equal(socket.readyState, 3);
    assert.deepEqual(socket.closeCalls, [undefined]);
  });

  const failures = [
    ["the FAIL's code", ":irc.test FAIL RECOVERY INVALID_CODE :Wrong code", "INVALID_CODE"],
    ["FAILED for a FAIL without code", ":irc.test FAIL RECOVERY", "FAILED"],
  ];
  for (const [what, line, code] of failures) {
    it(`fails with ${what}`, async () => {
      const { reset, socket } = start();
      socket.open();
      socket.receive(line);
      await assert.rejects(reset, { message: code });
      assert.equal(socket.readyState, 3);
    });
  }

  it("fails with timeout after 20 seconds against a silent server", async () => {
    const { reset, socket } = start();
    socket.open();
    mock.timers.tick(19999);
    assert.equal((await peek(reset)).state, "pending");
    mock.timers.tick(1);
    await assert.rejects(reset, { message: "timeout" });
    assert.equal(socket.readyState, 3);
  });

  it("fails with connect.failed when the connection closes first or cannot be made", async () => {
    const closed = start();
    closed.socket.open();
    closed.socket.end();
    await assert.rejects(closed.reset, { message: "connect.failed" });
    mock.timers.tick(20000);

    const refused = start(() => (FakeSocket.refuse = true));
    await assert.rejects(refused.reset, { message: "connect.failed" });
    assert.equal(refused.socket, undefined);
  });
});
