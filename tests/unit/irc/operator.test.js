import { afterEach, describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { FakeSocket, fakeClient, welcome } from "./fake-transport.js";

/** @type {ReturnType<typeof fakeClient>} */
let t;
afterEach(() => t?.done());

const CAPS = "message-tags echo-message labeled-response standard-replies";

/** A welcomed client with the capabilities of the maker's network; the lines sent so far are taken. */
function connected() {
  t = fakeClient();
  const socket = welcome(t, { caps: CAPS });
  socket.take();
  return socket;
}

/** @param {string[]} lines  sent lines, with the label tag of service commands taken off */
function bare(lines) {
  return lines.map((line) => line.replace(/^@label=n\d+ /, ""));
}

/** @param {Promise<any>} promise */
async function isPending(promise) {
  let pending = true;
  promise.then(
    () => (pending = false),
    () => (pending = false),
  );
  await new Promise((resolve) => setImmediate(resolve));
  return pending;
}

const REPORT = {
  id: 7,
  time: "2024-05-01T09:30:00.000Z",
  category: "spam",
  status: "open",
  reporter: "ann",
  target: "eve",
  targetAccount: null,
  context: "#room",
  excerpt: "buy now",
  note: "",
};
const BAN = { display: "eve (account)", reason: "Spam", expires: null, target: "account:eve" };
const SECURITY = { id: "abc.cloak", last: "2024-05-01T09:30:00.000Z", banned: false, failed: 3, blocked: 0, registered: 2, accounts: ["x", "y"] };
const OVERVIEW = { online: 12, accountsOnline: 9, newAccounts: [{ day: "2024-05-01", count: 2 }], admins: ["root"], version: "1.2" };
const USER = { nick: "eve", oper: false, account: null, connected: true, devices: 1, away: false, rooms: 2, since: "2024-05-01T09:00:00.000Z", cloak: "abc.cloak" };
const ROOM = { name: "#room", members: 4, founder: "ann", official: false, registered: true, private: false, topic: "Hi" };
const LOOKUP = { account: { name: "eve", roomsOwned: ["#eve"] }, online: null };
const LOG = { at: "2024-05-01T09:30:00.000Z", actor: "root", action: "ban", target: "eve", detail: "1d" };

/** @param {object} record */
const json = (record) => JSON.stringify(record);

describe("operator verbs: lines sent and answers", () => {
  const cases = [
    {
      name: "adminReports",
      call: () => t.client.adminReports(),
      line: "REPORTS open",
      answer: [`:irc.test NOTE REPORTS ENTRY :${json(REPORT)}`, ":irc.test NOTE REPORTS END :End of reports"],
      result: [REPORT],
    },
    {
      name: "adminReports of every status",
      call: () => t.client.adminReports("all"),
      line: "REPORTS all",
      answer: [":irc.test NOTE REPORTS END :End of reports"],
      result: [],
    },
    {
      name: "resolveReport",
      call: () => t.client.resolveReport(7),
      line: "REPORTS RESOLVE 7",
      answer: [":irc.test NOTE REPORTS RESOLVED 7 :Resolved"],
      result: ["REPORTS", "RESOLVED", "7", "Resolved"],
    },
    {
      name: "resolveReport of a report already gone",
      call: () => t.client.resolveReport(8),
      line: "REPORTS RESOLVE 8",
      answer: [":irc.test NOTE REPORTS NOT_FOUND 8 :No such report"],
      result: ["REPORTS", "NOT_FOUND", "8", "No such report"],
    },
    {
      name: "adminBans",
      call: () => t.client.adminBans(),
      line: "UBAN LIST",
      answer: [`:irc.test NOTE UBAN ENTRY :${json(BAN)}`, ":irc.test NOTE UBAN END :End"],
      result: [BAN],
    },
    {
      name: "banUser without duration or reason",
      call: () => t.client.banUser("spam"),
      line: "UBAN ADDUSER spam :Banned by an operator",
      answer: [":irc.test NOTE UBAN ADDED spam :Ban added"],
      result: ["UBAN", "ADDED", "spam", "Ban added"],
    },
    {
      name: "banUser for a day",
      call: () => t.client.banUser("spam", "1d"),
      line: "UBAN ADDUSER spam DURATION 1d :Banned by an operator",
      answer: [":irc.test NOTE UBAN ADDED spam :Ban added"],
      result: ["UBAN", "ADDED", "spam", "Ban added"],
    },
    {
      name: "banUser with a one-word reason",
      call: () => t.client.banUser("spam", "7d", "flooding"),
      line: "UBAN ADDUSER spam DURATION 7d flooding",
      answer: [":irc.test NOTE UBAN ADDED spam :Ban added"],
      result: ["UBAN", "ADDED", "spam", "Ban added"],
    },
    {
      name: "addBan of a range, permanent",
      call: () => t.client.addBan("192.0.2.0/24", "", "Open proxy"),
      line: "UBAN ADD 192.0.2.0/24 :Open proxy",
      answer: [":irc.test NOTE UBAN ADDED 192.0.2.0/24 :Ban added"],
      result: ["UBAN", "ADDED", "192.0.2.0/24", "Ban added"],
    },
    {
      name: "addBan of an account for 30 days",
      call: () => t.client.addBan("eve", "30d"),
      line: "UBAN ADD eve DURATION 30d :Banned by an operator",
      answer: [":irc.test NOTE UBAN ADDED eve :Account suspended"],
      result: ["UBAN", "ADDED", "eve", "Account suspended"],
    },
    {
      name: "removeBan",
      call: () => t.client.removeBan("*!*@bad.host"),
      line: "UBAN DEL *!*@bad.host",
      answer: [":irc.test NOTE UBAN REMOVED *!*@bad.host :Ban removed"],
      result: ["UBAN", "REMOVED", "*!*@bad.host", "Ban removed"],
    },
    {
      name: "adminSecurity",
      call: () => t.client.adminSecurity(),
      line: "SECURITY LIST",
      answer: [`:irc.test NOTE SECURITY ENTRY :${json(SECURITY)}`, ":irc.test NOTE SECURITY END :End"],
      result: [SECURITY],
    },
    {
      name: "banNetwork confirmed under SECURITY",
      call: () => t.client.banNetwork("abc.cloak"),
      line: "SECURITY BAN abc.cloak Abuse",
      answer: [":irc.test NOTE SECURITY ADDED abc.cloak :Network banned"],
      result: ["SECURITY", "ADDED", "abc.cloak", "Network banned"],
    },
    {
      name: "banNetwork confirmed under UBAN",
      call: () => t.client.banNetwork("abc.cloak", "1h", "Spam wave"),
      line: "SECURITY BAN abc.cloak DURATION 1h :Spam wave",
      answer: [":irc.test NOTE UBAN ADDED abc.cloak :Ban added"],
      result: ["UBAN", "ADDED", "abc.cloak", "Ban added"],
    },
    {
      name: "adminSuspended",
      call: () => t.client.adminSuspended(),
      line: "PRIVMSG NickServ :SUSPEND LIST",
      answer: [
        ":irc.test NOTE NICKSERV SUSPENDED mallory :mallory is suspended",
        ":irc.test NOTE NICKSERV SUSPENDED trudy :trudy is suspended",
        ":irc.test NOTE NICKSERV SUSPENDED_END :End",
      ],
      result: ["mallory", "trudy"],
    },
    {
      name: "setSuspended on",
      call: () => t.client.setSuspended("mallory", true),
      line: "PRIVMSG NickServ :SUSPEND ADD mallory",
      answer: [":irc.test NOTE NICKSERV SUSPEND_CHANGED mallory :Suspended"],
      result: ["NICKSERV", "SUSPEND_CHANGED", "mallory", "Suspended"],
    },
    {
      name: "setSuspended off",
      call: () => t.client.setSuspended("mallory", false),
      line: "PRIVMSG NickServ :SUSPEND DEL mallory",
      answer: [":irc.test NOTE NICKSERV SUSPEND_CHANGED mallory :Unsuspended"],
      result: ["NICKSERV", "SUSPEND_CHANGED", "mallory", "Unsuspended"],
    },
    {
      name: "resetPassword",
      call: () => t.client.resetPassword("mallory", "n3w-Pass"),
      line: "PRIVMSG NickServ :SAPASSWD mallory n3w-Pass",
      answer: [":irc.test NOTE NICKSERV PASSWORD_RESET mallory :Password reset"],
      result: ["NICKSERV", "PASSWORD_RESET", "mallory", "Password reset"],
    },
    {
      name: "eraseAccount",
      call: () => t.client.eraseAccount("mallory"),
      line: "PRIVMSG NickServ :ERASE mallory",
      answer: [":irc.test NOTE NICKSERV ERASED mallory :Erased"],
      result: ["NICKSERV", "ERASED", "mallory", "Erased"],
    },
    {
      name: "forgetMessages",
      call: () => t.client.forgetMessages("mallory"),
      line: "PRIVMSG HistServ :FORGET mallory",
      answer: [":irc.test NOTE HISTSERV FORGOTTEN mallory 12 :12 messages deleted"],
      result: ["HISTSERV", "FORGOTTEN", "mallory", "12", "12 messages deleted"],
    },
    {
      name: "exportMessages",
      call: () => t.client.exportMessages("mallory"),
      line: "PRIVMSG HistServ :EXPORT mallory",
      answer: [":irc.test NOTE HISTSERV EXPORTED mallory 12 /srv/export/mallory.json :Exported"],
      result: ["HISTSERV", "EXPORTED", "mallory", "12", "/srv/export/mallory.json", "Exported"],
    },
    {
      name: "adminOverview",
      call: () => t.client.adminOverview(),
      line: "ADMIN OVERVIEW",
      answer: [`:irc.test NOTE ADMIN OVERVIEW :${json(OVERVIEW)}`],
      result: OVERVIEW,
    },
    {
      name: "adminUsers",
      call: () => t.client.adminUsers(),
      line: "ADMIN USERS",
      answer: [`:irc.test NOTE ADMIN USER :${json(USER)}`, ":irc.test NOTE ADMIN USERS_END :End"],
      result: [USER],
    },
    {
      name: "adminRooms",
      call: () => t.client.adminRooms(),
      line: "ADMIN ROOMS",
      answer: [`:irc.test NOTE ADMIN ROOM :${json(ROOM)}`, ":irc.test NOTE ADMIN ROOMS_END :End"],
      result: [ROOM],
    },
    {
      name: "adminLookup",
      call: () => t.client.adminLookup("eve"),
      line: "ADMIN LOOKUP eve",
      answer: [`:irc.test NOTE ADMIN LOOKUP :${json(LOOKUP)}`],
      result: LOOKUP,
    },
    {
      name: "adminRoom clearing the topic",
      call: () => t.client.adminRoom("#room", "TOPIC", ""),
      line: "ADMIN ROOM #room TOPIC :",
      answer: [":irc.test NOTE ADMIN ROOM_DONE #room :Done"],
      result: ["ADMIN", "ROOM_DONE", "#room", "Done"],
    },
    {
      name: "adminRoom giving the room away",
      call: () => t.client.adminRoom("#room", "FOUNDER", "ann"),
      line: "ADMIN ROOM #room FOUNDER ann",
      answer: [":irc.test NOTE ADMIN ROOM_DONE #room :Done"],
      result: ["ADMIN", "ROOM_DONE", "#room", "Done"],
    },
    {
      name: "adminRoom closing the room",
      call: () => t.client.adminRoom("#room", "CLOSE", "Spam room"),
      line: "ADMIN ROOM #room CLOSE :Spam room",
      answer: [":irc.test NOTE ADMIN ROOM_DONE #room :Done"],
      result: ["ADMIN", "ROOM_DONE", "#room", "Done"],
    },
    {
      name: "adminKitClear",
      call: () => t.client.adminKitClear("bob"),
      line: "ADMIN KITCLEAR bob",
      answer: [":irc.test NOTE ADMIN KIT_CLEARED bob :Cleared"],
      result: ["ADMIN", "KIT_CLEARED", "bob", "Cleared"],
    },
    {
      name: "adminLog",
      call: () => t.client.adminLog(),
      line: "ADMIN LOG 200",
      answer: [`:irc.test NOTE ADMIN LOGENTRY :${json(LOG)}`, ":irc.test NOTE ADMIN LOG_END :End"],
      result: [LOG],
    },
    {
      name: "adminLog of the console",
      call: () => t.client.adminLog(300),
      line: "ADMIN LOG 300",
      answer: [":irc.test NOTE ADMIN LOG_END :End"],
      result: [],
    },
    {
      name: "announce",
      call: () => t.client.announce("Maintenance at noon"),
      line: "ADMIN ANNOUNCE :Maintenance at noon",
      answer: [":irc.test NOTE ADMIN ANNOUNCED 42 :Announcement sent"],
      result: 42,
    },
  ];
  for (const { name, call, line, answer, result } of cases) {
    it(`${name}: '${line}'`, async () => {
      const socket = connected();
      const pending = call();
      assert.deepEqual(bare(socket.take()), [line]);
      socket.receive(...answer);
      assert.deepEqual(await pending, result);
      assert.equal(t.client.waiters.length, 0);
      assert.deepEqual(t.eventsNamed("notice"), []);
    });
  }

  it("disconnectUser sends KILL and waits for nothing", () => {
    const socket = connected();
    assert.equal(t.client.disconnectUser("eve"), undefined);
    t.client.disconnectUser("spammer", "flood");
    assert.deepEqual(socket.take(), ["KILL eve :Disconnected by an operator", "KILL spammer flood"]);
    assert.equal(t.client.waiters.length, 0);
  });
});

describe("operator verbs refused", () => {
  const cases = [
    ["adminLookup", () => t.client.adminLookup("nobody"), ":irc.test FAIL ADMIN NOT_FOUND nobody :No such user or account", "NOT_FOUND"],
    ["adminRoom", () => t.client.adminRoom("#gone", "CLOSE", "x"), ":irc.test FAIL ADMIN NOT_FOUND #gone :No such room", "NOT_FOUND"],
    ["banUser", () => t.client.banUser("ghost"), ":irc.test FAIL UBAN NO_SUCH_USER ghost :Not connected", "NO_SUCH_USER"],
    ["addBan", () => t.client.addBan("whatever"), ":irc.test FAIL UBAN NO_SUCH_ACCOUNT whatever :Not a target", "NO_SUCH_ACCOUNT"],
    ["banNetwork under UBAN", () => t.client.banNetwork("c"), ":irc.test FAIL UBAN INVALID_DURATION :Bad duration", "INVALID_DURATION"],
    ["banNetwork under SECURITY", () => t.client.banNetwork("c"), ":irc.test FAIL SECURITY NOT_FOUND c :Unknown cloak", "NOT_FOUND"],
    ["adminReports without rights", () => t.client.adminReports(), ":irc.test FAIL REPORTS NO_PRIVILEGES :Operators only", "NO_PRIVILEGES"],
    ["eraseAccount", () => t.client.eraseAccount("ghost"), ":irc.test FAIL NICKSERV NOT_FOUND ghost :No such account", "NOT_FOUND"],
    ["forgetMessages", () => t.client.forgetMessages("ghost"), ":irc.test FAIL HISTSERV NOT_FOUND ghost :No such account", "NOT_FOUND"],
  ];
  for (const [name, call, answer, code] of cases) {
    it(`${name} fails with ${code}`, async () => {
      const socket = connected();
      const pending = call();
      socket.receive(answer);
      await assert.rejects(pending, { message: code });
      assert.equal(t.client.waiters.length, 0);
      assert.deepEqual(t.eventsNamed("notice"), [], "the refusal is the request's, not a notice");
    });
  }

  it("fails an overview the server garbled with FAILED", async () => {
    const socket = connected();
    const overview = t.client.adminOverview();
    socket.receive(":irc.test NOTE ADMIN OVERVIEW :{truncated");
    await assert.rejects(overview, { message: "FAILED" });
  });

  it("refuses an account name with a space before asking a service", async () => {
    const socket = connected();
    await assert.rejects(t.client.eraseAccount("eve bob"), { message: "INVALID_PARAMS" });
    await assert.rejects(t.client.resetPassword("eve", ""), { message: "INVALID_PARAMS" });
    assert.deepEqual(socket.take(), []);
    assert.equal(t.client.waiters.length, 0);
  });

  it("fails a ban whose duration would change the line, before sending it", async () => {
    const socket = connected();
    await assert.rejects(t.client.banUser("eve", "1 d"));
    assert.deepEqual(socket.take(), []);
    assert.equal(t.client.waiters.length, 0);
  });
});

describe("oper", () => {
  it("signs in as the operator admin and succeeds on 381", async () => {
    const socket = connected();
    const signIn = t.client.oper("s3cret");
    assert.deepEqual(socket.take(), ["OPER admin s3cret"]);
    assert.notEqual(t.client.state.oper, true);
    t.events.length = 0;
    socket.receive(":irc.test 381 bob :You are now an IRC operator");
    assert.equal(await signIn, true);
    assert.equal(t.client.state.oper, true);
    assert.deepEqual(t.events, [{ name: "change", detail: { key: null } }]);
    assert.equal(t.client.operWaiter, null);
  });

  it("fails with OPER_FAILED on 491 while a sign-in waits", async () => {
    const socket = connected();
    const errors = [];
    t.client.handleErrorNumeric = (line) => errors.push(line.command);
    const signIn = t.client.oper("wrong");
    socket.receive(":irc.test 491 bob :No O-lines for your host");
    await assert.rejects(signIn, { message: "OPER_FAILED" });
    assert.notEqual(t.client.state.oper, true);
    assert.deepEqual(errors, [], "the refusal is the request's");
    socket.receive(":irc.test 491 bob :No O-lines for your host");
    assert.deepEqual(errors, ["491"], "without a waiting sign-in 491 is an ordinary error");
  });

  it("counts a 381 without a request", () => {
    const socket = connected();
    socket.receive(":irc.test 381 bob :You are now an IRC operator");
    assert.equal(t.client.state.oper, true);
  });

  it("answers two sign-ins waiting together with the one reply", async () => {
    const socket = connected();
    const first = t.client.oper("a");
    const second = t.client.oper("b");
    socket.receive(":irc.test 491 bob :No O-lines for your host");
    await assert.rejects(first, { message: "OPER_FAILED" });
    await assert.rejects(second, { message: "OPER_FAILED" });
    mock.timers.tick(10000);
    assert.equal(t.client.operWaiter, null);
  });

  it("runs out after 10 seconds when another refusal comes instead", async () => {
    const socket = connected();
    const signIn = t.client.oper("wrong");
    socket.receive(":irc.test 464 bob :Password incorrect");
    mock.timers.tick(9999);
    assert.equal(await isPending(signIn), true);
    mock.timers.tick(1);
    await assert.rejects(signIn, { message: "timeout" });
    assert.equal(t.client.operWaiter, null);
    socket.receive(":irc.test 381 bob :You are now an IRC operator");
    assert.equal(t.client.state.oper, true, "a late 381 still counts");
  });

  it("is lost at the next welcome", async () => {
    const socket = connected();
    const signIn = t.client.oper("s3cret");
    socket.receive(":irc.test 381 bob :You are now an IRC operator");
    await signIn;
    socket.end();
    mock.timers.tick(2000);
    assert.equal(FakeSocket.made.length, 2);
    welcome(t);
    assert.equal(t.client.state.status, "connected");
    assert.equal(t.client.state.oper, false);
  });
});

describe("operator time limits", () => {
  /** @type {[string, () => Promise<any>][]} */
  const operations = [
    ["oper", () => t.client.oper("x")],
    ["adminReports", () => t.client.adminReports()],
    ["resolveReport", () => t.client.resolveReport(1)],
    ["adminBans", () => t.client.adminBans()],
    ["banUser", () => t.client.banUser("eve")],
    ["addBan", () => t.client.addBan("eve")],
    ["removeBan", () => t.client.removeBan("eve")],
    ["adminSecurity", () => t.client.adminSecurity()],
    ["banNetwork", () => t.client.banNetwork("c")],
    ["adminSuspended", () => t.client.adminSuspended()],
    ["setSuspended", () => t.client.setSuspended("eve", true)],
    ["resetPassword", () => t.client.resetPassword("eve", "pw")],
    ["eraseAccount", () => t.client.eraseAccount("eve")],
    ["forgetMessages", () => t.client.forgetMessages("eve")],
    ["exportMessages", () => t.client.exportMessages("eve")],
    ["adminOverview", () => t.client.adminOverview()],
    ["adminUsers", () => t.client.adminUsers()],
    ["adminRooms", () => t.client.adminRooms()],
    ["adminLookup", () => t.client.adminLookup("eve")],
    ["adminRoom", () => t.client.adminRoom("#room", "CLOSE", "x")],
    ["adminKitClear", () => t.client.adminKitClear("eve")],
    ["adminLog", () => t.client.adminLog()],
    ["announce", () => t.client.announce("hi")],
  ];
  for (const [name, call] of operations) {
    it(`${name} fails with "timeout" after 10 seconds and leaves no waiter`, async () => {
      connected();
      const pending = call();
      mock.timers.tick(9999);
      assert.equal(await isPending(pending), true);
      mock.timers.tick(1);
      await assert.rejects(pending, { message: "timeout" });
      assert.equal(t.client.waiters.length, 0);
      assert.equal(t.client.operWaiter, null);
    });
  }
});
