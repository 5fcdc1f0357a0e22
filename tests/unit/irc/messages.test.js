import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { fakeClient, welcome } from "./fake-transport.js";
import { at, connectedClient, joined, closeAfterEach } from "./helpers.js";
import { SERVER_BUFFER } from "../../../assets/js/irc/client.js";
import { ANNOUNCE_TAG_DOMAIN } from "../../../assets/js/product.js";

/** @type {{ done(): void } | undefined} */
let t;
const use = closeAfterEach((current) => (t = current));

describe("chat messages", () => {
  it("stores a message from someone else with its time and msgid, counts it, and drops the repeat", () => {
    const { socket, client } = use(connectedClient());
    const line = `@time=2024-05-01T09:30:00.000Z;msgid=abc :ann!a@h PRIVMSG #room :hi`;
    socket.receive(line);
    const buffer = client.getBuffer("#room");
    assert.deepEqual(buffer.messages.map((m) => ({ ...m })), [
      { id: "abc", msgid: "abc", time: "2024-05-01T09:30:00.000Z", type: "privmsg", nick: "ann", account: null, text: "hi", self: false },
    ]);
    assert.equal(buffer.unread, 1);
    const [message] = t.eventsNamed("message");
    assert.deepEqual(message, { key: "#room", name: "#room", kind: "channel", msg: buffer.messages[0], mention: false });
    assert.equal(t.eventsNamed("change").at(-1).key, "#room");
    socket.receive(line);
    assert.equal(buffer.messages.length, 1);
    assert.equal(t.eventsNamed("message").length, 1);
  });

  it("keeps a server time of the stored form, rewrites another ISO form, and takes the local time for a non-time", () => {
    const { socket, client } = use(connectedClient());
    const cases = [
      ["2024-05-01T09:30:00.000Z", "2024-05-01T09:30:00.000Z"],
      ["2024-12-31T23:59:59.999Z", "2024-12-31T23:59:59.999Z"],
      ["2024-05-01T09:30:00Z", "2024-05-01T09:30:00.000Z"],
      ["2024-05-01T11:30:00.5+02:00", "2024-05-01T09:30:00.500Z"],
      ["2024-13-01T09:30:00.000Z", null],
      ["2024-05-32T09:30:00.000Z", null],
      ["2024-05-01T24:00:00.000Z", "2024-05-02T00:00:00.000Z"],
      ["2024-05-01T09:60:00.000Z", null],
      ["2024-05-01t09:30:00.000Z", null],
      ["2024-05-01T09:30:00.000", null],
      ["yesterday", null],
    ];
    const before = new Date(Date.now()).toISOString();
    cases.forEach(([time], n) => socket.receive(`@time=${time};msgid=t${n} :ann!a@h PRIVMSG #room :m${n}`));
    const after = new Date(Date.now()).toISOString();
    const kept = client.getBuffer("#room").messages;
    for (const [time, expected] of cases) {
      const message = kept.find((m) => m.text === `m${cases.findIndex((c) => c[0] === time)}`);
      if (expected) assert.equal(message.time, expected, time);
      else assert.ok(message.time >= before && message.time <= after, `${time} gave ${message.time}`);
    }
  });

  it("lands a message to the operators of a channel in the channel (STATUSMSG)", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":irc.test 005 bob STATUSMSG=@+ :are supported by this server");
    socket.receive(":ann!a@h PRIVMSG @#room :ops only", ":ann!a@h NOTICE +#room :voiced");
    assert.deepEqual(
      client.getBuffer("#room").messages.map((m) => m.text),
      ["ops only", "voiced"],
    );
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER, "#room"]);
  });

  it("makes no buffer and sends nothing for a CTCP request other than ACTION", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":stranger!s@h PRIVMSG bob :\x01VERSION\x01", ":stranger!s@h NOTICE bob :\x01PING 1\x01");
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER]);
    assert.deepEqual(socket.take(), []);
    socket.receive(":stranger!s@h PRIVMSG bob :\x01ACTION waves\x01");
    const [message] = client.getBuffer("stranger").messages;
    assert.deepEqual([message.type, message.text], ["action", "waves"]);
  });

  it("puts a direct message under the partner, spelt as in the latest line, and ours under the target", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":ann!a@h PRIVMSG bob :hello", ":ANN!a@h PRIVMSG bob :again", ":bob!b@h PRIVMSG Carol :hi carol");
    const ann = client.getBuffer("ann");
    assert.deepEqual([ann.kind, ann.name, ann.messages.length, ann.mentions], ["dm", "ANN", 2, 2]);
    const carol = client.getBuffer("carol");
    assert.deepEqual([carol.name, carol.messages[0].self, carol.messages[0].status], ["Carol", true, "confirmed"]);
    assert.deepEqual(
      t.eventsNamed("message").map((m) => m.mention),
      [true, true],
    );
  });

  it("counts a message with our account tag as ours", () => {
    const { socket, client } = use(connectedClient("message-tags account-tag"));
    client.state.account = "bob";
    socket.receive("@account=bob :bob_phone!b@h PRIVMSG #room :from my phone");
    const [message] = client.getBuffer("#room").messages;
    assert.deepEqual([message.self, message.status, client.getBuffer("#room").unread], [true, "confirmed", 0]);
  });

  it("drops messages from ignored people, but never our own", () => {
    const { socket, client } = use(connectedClient());
    client.ignored = new Set(["eve", "bob"]);
    socket.receive(":Eve!e@h PRIVMSG #room :spam", ":eve!e@h PRIVMSG bob :spam", ":bob!b@h PRIVMSG #room :mine");
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER, "#room"]);
    assert.deepEqual(
      client.getBuffer("#room").messages.map((m) => m.text),
      ["mine"],
    );
  });

  it("marks HistServ's messages in a channel as events that do not count", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":HistServ!h@services. PRIVMSG #room :history was cleared");
    const buffer = client.getBuffer("#room");
    assert.deepEqual([buffer.messages[0].type, buffer.unread], ["event", 0]);
  });

  it("emits an announcement for a notice with the network's tag, then shows it", () => {
    const { socket, client } = use(connectedClient("message-tags"));
    const announcements = [];
    client.on("announcement", (detail) => announcements.push(detail));
    socket.receive(
      `@${ANNOUNCE_TAG_DOMAIN}/announcement :irc.test NOTICE * :Maintenance at noon`,
      `@${ANNOUNCE_TAG_DOMAIN}/other :irc.test NOTICE * :not an announcement`,
      `@${ANNOUNCE_TAG_DOMAIN}/announcement=1 :ann!a@h NOTICE #room :Party tonight`,
      `@${ANNOUNCE_TAG_DOMAIN}/announcement :ann!a@h PRIVMSG #room :not a notice`,
    );
    assert.deepEqual(announcements, [{ text: "Maintenance at noon" }, { text: "Party tonight" }]);
    assert.equal(client.getBuffer(SERVER_BUFFER).messages.length, 2);
    assert.equal(client.getBuffer("#room").messages.length, 2);
  });
});

describe("server and service notices", () => {
  it("shows a server notice and a NickServ notice in the active buffer, else the server buffer", () => {
    const { socket, client } = use(connectedClient("server-time"));
    socket.receive(`@time=${at("07")} :irc.example.net NOTICE * :*** Looking up your hostname`);
    const [first] = client.getBuffer(SERVER_BUFFER).messages;
    assert.deepEqual(
      [first.type, first.system, first.nick, first.text, first.time],
      ["service", true, "irc.example.net", "*** Looking up your hostname", at("07")],
    );
    const room = joined(socket, client);
    client.activeKey = "#room";
    socket.receive(":NickServ!NickServ@services. NOTICE bob :This nickname is registered", "NOTICE bob :sourceless");
    assert.deepEqual(
      room.messages.map((m) => [m.nick, m.text]),
      [
        ["NickServ", "This nickname is registered"],
        ["", "sourceless"],
      ],
    );
  });

  it("lets the services seam take a notice before it is shown", () => {
    const { socket, client } = use(connectedClient());
    client.servicesTakeNotice = (line, text) => line.nick === "NickServ" && text.startsWith("Code");
    socket.receive(":NickServ!NickServ@services. NOTICE bob :Code 1234", ":NickServ!NickServ@services. NOTICE bob :Other");
    assert.deepEqual(
      client.getBuffer(SERVER_BUFFER).messages.map((m) => m.text),
      ["Other"],
    );
  });

  it("drops our own service commands echoed back, and service messages to channels are chat", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":bob!b@h PRIVMSG NickServ :IDENTIFY secret", ":ChanServ!c@services. NOTICE #room :Welcome to #room");
    assert.equal(client.getBuffer("nickserv"), undefined);
    assert.equal(client.getBuffer(SERVER_BUFFER).messages.length, 0);
    assert.equal(client.getBuffer("#room").messages[0].type, "notice");
  });

  const chanserv = [
    { text: "Channel #room is registered", registered: true, shown: false },
    { text: "Channel #ROOM is not registered", registered: false, shown: false },
    { text: "Channel #room successfully registered", registered: true, shown: true },
    { text: "Channel #room is registered to ann since 2020", registered: true, shown: true },
    { text: "channel #room IS AN OFFICIAL ROOM", registered: false, official: true, shown: false },
    { text: "Founder: ann", registered: null, shown: false },
    { text: "Registered at: 2020-01-01", registered: null, shown: false },
    { text: "The query cutoff setting is now none", registered: null, shown: false },
    { text: "Successfully changed the channel settings", registered: null, shown: false },
    { text: "You are not the founder", registered: null, shown: true },
  ];
  for (const c of chanserv) {
    it(`ChanServ '${c.text}': registered ${c.registered}, ${c.shown ? "shown" : "not shown"}`, () => {
      const { socket, client } = use(connectedClient());
      const room = joined(socket, client);
      socket.receive(`:ChanServ!ChanServ@services. NOTICE bob :${c.text}`);
      assert.equal(room.registered, c.registered);
      assert.equal(room.official ?? false, c.official ?? false);
      assert.equal(client.getBuffer(SERVER_BUFFER).messages.length, c.shown ? 1 : 0);
    });
  }

  it("takes 'Channel is already registered' as a yes for the active buffer, without showing it", () => {
    const { socket, client } = use(connectedClient());
    const room = joined(socket, client);
    client.activeKey = "#room";
    socket.receive(":ChanServ!ChanServ@services. NOTICE bob :Channel is already registered");
    assert.deepEqual([room.registered, room.messages.length], [true, 0]);
  });
});

describe("invitations", () => {
  it("tells about an invitation to us, in the active buffer", () => {
    const { socket, client } = use(connectedClient());
    const invited = [];
    client.on("invited", (detail) => invited.push(detail));
    socket.receive(":ann!a@h INVITE bob #secret");
    assert.deepEqual(invited, [{ by: "ann", channel: "#secret" }]);
    const [message] = client.getBuffer(SERVER_BUFFER).messages;
    assert.deepEqual([message.type, message.nick, message.channel], ["invite", "ann", "#secret"]);
  });

  it("notes someone else's invitation (invite-notify) and our own successful one (341)", () => {
    const { socket, client } = use(connectedClient());
    const room = joined(socket, client);
    socket.receive(":ann!a@h INVITE carol #room", ":irc.test 341 bob dave #room", ":irc.test 341 bob dave #elsewhere");
    assert.deepEqual(
      room.messages.map((m) => [m.type, m.nick, m.target]),
      [
        ["invited", "ann", "carol"],
        ["invited", "bob", "dave"],
      ],
    );
  });
});

describe("error numerics", () => {
  it("puts join failures on the channel and stops rejoining it", () => {
    const { socket, client } = use(connectedClient());
    const failed = [];
    client.on("joinFailed", (detail) => failed.push(detail));
    client.join("#full");
    socket.receive(":irc.test 471 bob #full :Cannot join channel (+l)", ":irc.test 477 bob #new :You need an account");
    const full = client.getBuffer("#full");
    assert.deepEqual([full.wantJoined, full.joined], [false, false]);
    assert.deepEqual(full.error, { key: "join.full", params: { channel: "#full" }, text: "Cannot join channel (+l)" });
    assert.deepEqual(failed, [
      { key: "#full", error: full.error },
      { key: "#new", error: client.getBuffer("#new").error },
    ]);
    assert.equal(client.getBuffer("#new").error.key, "join.needAccount");
  });

  for (const [numeric, key] of [
    ["473", "join.inviteInvalid"],
    ["475", "join.inviteInvalid"],
    ["474", "join.banned"],
  ]) {
    it(`gives ${key} for ${numeric} after a join with an invitation key`, () => {
      use({ t: fakeClient({ autojoin: ["#secret"] }) });
      t.client.autojoinKeys = new Map([["#secret", "token123"]]);
      const socket = welcome(t);
      assert.ok(socket.take().includes("JOIN #secret token123"));
      socket.receive(`:irc.test ${numeric} bob #secret :Cannot join channel`);
      const buffer = t.client.getBuffer("#secret");
      assert.equal(buffer.error.key, key);
      assert.equal(buffer.usedInvite, false);
    });
  }

  it("asks for operator status in the channel concerned (482)", () => {
    const { socket, client } = use(connectedClient());
    const room = joined(socket, client);
    socket.receive(":irc.test 482 bob #room :You're not channel operator");
    assert.deepEqual([room.messages[0].type, room.messages[0].key], ["error", "room.needOp"]);
  });

  it("shows other errors as text in the active buffer, and hides registration probes before the welcome", () => {
    use({ t: fakeClient() });
    t.client.connect();
    t.socket.open();
    t.socket.receive(":irc.test 421 * CAP :Unknown command", ":irc.test 451 * :You have not registered");
    assert.equal(t.client.getBuffer(SERVER_BUFFER).messages.length, 0);
    t.socket.receive(":irc.test 001 bob :Welcome", ":irc.test 421 bob FOO :Unknown command", ":irc.test 404 bob #room :Cannot send");
    assert.deepEqual(
      t.client.getBuffer(SERVER_BUFFER).messages.map((m) => [m.type, m.text]),
      [
        ["error", "Unknown command"],
        ["error", "Cannot send"],
      ],
    );
  });
});
