import { describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { fakeClient } from "./fake-transport.js";
import { MODERN_CAPS, at, connectedClient, joined, signedInClient, closeAfterEach } from "./helpers.js";
import { MAX_MESSAGES_PER_BUFFER, SERVER_BUFFER } from "../../../assets/js/irc/client.js";

/** @type {{ done(): void } | undefined} */
let t;
const use = closeAfterEach((current) => (t = current));

/**
 * @param {string} id
 * @param {string} time
 * @param {Partial<import("../../../assets/js/irc/client.js").ChatMessage>} [more]
 */
function received(id, time, more = {}) {
  return { id, msgid: id, time, type: "privmsg", nick: "ann", account: null, text: "hi " + id, self: false, ...more };
}

describe("sending", () => {
  const splits = [
    ["1000 letters without spaces", "x".repeat(1000), [360, 360, 280]],
    ["two lines", "a\nb", [1, 1]],
    ["only line breaks", "\n\r\n\n", []],
  ];
  for (const [name, text, lengths] of splits) {
    it(`splits ${name} into ${lengths.length} messages`, () => {
      const { socket, client } = use(connectedClient("echo-message labeled-response"));
      const messages = client.sendMessage("#room", text);
      assert.deepEqual(
        messages.map((m) => Buffer.byteLength(m.text)),
        lengths,
      );
      assert.equal(socket.take().length, lengths.length);
      assert.deepEqual(client.getBuffer("#room").messages, messages);
      assert.equal(t.eventsNamed("change").at(-1).key, "#room", "change is emitted even when nothing was sent");
    });
  }

  it("marks a message sent at once without echo-message, pending with it", () => {
    const { socket, client } = use(connectedClient());
    const [plain] = client.sendMessage("alice", "hello");
    assert.equal(plain.status, "sent");
    assert.equal(plain.label, undefined);
    assert.deepEqual(socket.take(), ["PRIVMSG alice hello"]);
    assert.equal(client.getBuffer("alice").kind, "dm");
  });

  it("wraps an action in CTCP and labels it when the server echoes with labels", () => {
    const { socket, client } = use(connectedClient("echo-message labeled-response"));
    const [message] = client.sendMessage("#room", "waves", { action: true });
    assert.equal(message.type, "action");
    assert.equal(message.status, "pending");
    assert.deepEqual(socket.take(), [`@label=${message.label} PRIVMSG #room :\x01ACTION waves\x01`]);
    assert.equal(client.pendingByLabel.get(message.label).message, message);
  });

  it("fails every piece with send.notConnected before the welcome, and still returns them", () => {
    use({ t: fakeClient() });
    const messages = t.client.sendMessage("#room", "one\ntwo");
    assert.deepEqual(
      messages.map((m) => [m.status, m.reason]),
      [
        ["failed", "send.notConnected"],
        ["failed", "send.notConnected"],
      ],
    );
  });

  it("lets the line builder's refusal of a CR reach the caller, keeping the pieces before it", () => {
    const { socket, client } = use(connectedClient());
    assert.throws(() => client.sendMessage("#room", "fine\nbad\rpiece"), /CR, LF or NUL/);
    assert.deepEqual(socket.take(), ["PRIVMSG #room fine"]);
    assert.deepEqual(
      client.getBuffer("#room").messages.map((m) => m.text),
      ["fine"],
    );
  });
});

describe("echo matching", () => {
  it("confirms two pending messages with the same text in order, without labels", () => {
    const { socket, client } = use(connectedClient("echo-message message-tags"));
    const [first] = client.sendMessage("#room", "same");
    const [second] = client.sendMessage("#room", "same");
    const ids = [first.id, second.id];
    socket.receive(`@msgid=e1;time=${at("01")} :bob!b@h PRIVMSG #room same`);
    assert.deepEqual([first.status, first.msgid, second.status], ["confirmed", "e1", "pending"]);
    socket.receive(`@msgid=e2;time=${at("02")} :bob!b@h PRIVMSG #room same`);
    assert.deepEqual([second.status, second.msgid, second.time], ["confirmed", "e2", at("02")]);
    const buffer = client.getBuffer("#room");
    assert.deepEqual(
      buffer.messages.map((m) => m.id),
      ids,
      "ids and positions stay",
    );
    assert.deepEqual([...buffer.seen], ["e1", "e2"]);
  });

  it("confirms by label, takes the msgid as id and sorts the pending ones last", () => {
    const { socket, client } = use(connectedClient("echo-message labeled-response message-tags server-time"));
    const [mine] = client.sendMessage("#room", "first");
    const [later] = client.sendMessage("#room", "second");
    socket.receive(`@msgid=x;time=${at("05")} :ann!a@h PRIVMSG #room :from ann`);
    socket.receive(`@label=${mine.label};msgid=e1;time=${at("03")} :bob!b@h PRIVMSG #room first`);
    assert.deepEqual([mine.status, mine.id, mine.time], ["confirmed", "e1", at("03")]);
    assert.deepEqual(
      client.getBuffer("#room").messages.map((m) => m.text),
      ["first", "from ann", "second"],
    );
    assert.equal(later.status, "pending");
    assert.equal(client.pendingByLabel.has(mine.label), false);
  });

  it("stores an echo with an unknown label as a new own message", () => {
    const { socket, client } = use(connectedClient("echo-message labeled-response message-tags"));
    const [pending] = client.sendMessage("#room", "hello");
    socket.receive(`@label=elsewhere;msgid=e9 :bob!b@h PRIVMSG #room hello`);
    const messages = client.getBuffer("#room").messages;
    assert.equal(messages.length, 2);
    assert.equal(pending.status, "pending");
    const echo = messages.find((m) => m !== pending);
    assert.deepEqual([echo.self, echo.status, echo.msgid, echo.text], [true, "confirmed", "e9", "hello"]);
    assert.equal(t.eventsNamed("message").length, 0, "our own messages raise no notification");
  });

  it("turns pending messages unknown on a connection loss, and history then confirms without a duplicate", () => {
    const { socket, client } = use(connectedClient(MODERN_CAPS));
    const buffer = joined(socket, client);
    const [lost] = client.sendMessage("#room", "did it arrive?");
    socket.end();
    assert.equal(lost.status, "unknown");
    assert.equal(client.pendingByLabel.size, 0);
    mock.timers.tick(client.state.reconnectAt - Date.now());
    t.socket.open();
    t.socket.receive(`:irc.test CAP * LS :${MODERN_CAPS}`, `:irc.test CAP bob ACK :${MODERN_CAPS}`, ":irc.test 001 bob :Welcome");
    t.socket.receive(":bob!b@h JOIN #room");
    const request = t.socket.take().find((line) => line.includes("CHATHISTORY"));
    const label = /label=(\w+)/.exec(request)[1];
    t.socket.receive(
      `@label=${label} BATCH +h chathistory #room`,
      `@batch=h;msgid=old;time=${at("00")};account=bob :bob!b@h PRIVMSG #room :did it arrive?`,
      "BATCH -h",
    );
    assert.deepEqual([lost.status, lost.msgid, lost.time], ["confirmed", "old", at("00")]);
    assert.equal(buffer.messages.filter((m) => m.text === "did it arrive?").length, 1);
  });

  it("fails a pending message by the label of an error numeric, and by 404 and 401 without one", () => {
    const { socket, client } = use(connectedClient("echo-message labeled-response"));
    const [labelled] = client.sendMessage("#room", "one");
    socket.receive(`@label=${labelled.label} :irc.test 404 bob #room :Cannot send to channel (+m)`);
    assert.deepEqual([labelled.status, labelled.reasonText], ["failed", "Cannot send to channel (+m)"]);

    client.state.caps.delete("labeled-response");
    const [older, newer] = client.sendMessage("#room", "two\nthree");
    socket.receive(":irc.test 404 bob #room :Cannot send to channel");
    assert.deepEqual([older.status, newer.status], ["pending", "failed"]);

    const [dm] = client.sendMessage("carol", "are you there?");
    socket.receive(":irc.test 401 bob carol :No such nick/channel");
    assert.deepEqual([dm.status, dm.reason], ["failed", "dm.offline"]);
    const notice = client.getBuffer("carol").messages.at(-1);
    assert.deepEqual([notice.type, notice.key, notice.params], ["error", "dm.offline", { nick: "carol" }]);
  });
});

describe("the message list", () => {
  it("keeps 2000 messages: the 2001st drops the oldest and forgets its msgid", () => {
    const { client } = use(connectedClient());
    const buffer = client.ensureBuffer("#room", "channel");
    for (let i = 0; i < MAX_MESSAGES_PER_BUFFER; i++) {
      client.pushMessage(buffer, received("m" + i, new Date(Date.UTC(2024, 0, 1) + i * 1000).toISOString()));
    }
    assert.equal(client.pushMessage(buffer, received("new", "2025-01-01T00:00:00.000Z")), true);
    assert.equal(buffer.messages.length, MAX_MESSAGES_PER_BUFFER);
    assert.equal(buffer.messages[0].msgid, "m1");
    assert.equal(buffer.seen.has("m0"), false);
    assert.equal(buffer.seen.size, MAX_MESSAGES_PER_BUFFER);
    assert.equal(client.pushMessage(buffer, received("m1", "2024-01-01T00:00:01.000Z")), false, "still a duplicate");
  });

  it("inserts by time, a newcomer going after messages of equal time, pending ones staying last", () => {
    const { client } = use(connectedClient("echo-message"));
    const buffer = client.ensureBuffer("#room", "channel");
    client.pushMessage(buffer, received("a", at("01")));
    client.pushMessage(buffer, received("c", at("03")));
    client.sendMessage("#room", "mine");
    client.pushMessage(buffer, received("b", at("03")));
    client.pushMessage(buffer, received("0", at("00")));
    // The pending message has the local time (09:30), later than all of these.
    assert.deepEqual(
      buffer.messages.map((m) => m.msgid ?? m.text),
      ["0", "a", "c", "b", "mine"],
    );
  });

  const counting = [
    { name: "active and viewing", kind: "channel", active: true, viewing: true, text: "hi", unread: 0, mentions: 0 },
    { name: "active but not viewing", kind: "channel", active: true, viewing: false, text: "hi", unread: 1, mentions: 0 },
    { name: "another channel", kind: "channel", active: false, viewing: true, text: "hi", unread: 1, mentions: 0 },
    { name: "a channel mention", kind: "channel", active: false, viewing: true, text: "bob: hi", unread: 1, mentions: 1 },
    { name: "a direct message", kind: "dm", active: false, viewing: true, text: "hi", unread: 1, mentions: 1 },
  ];
  for (const c of counting) {
    it(`counts ${c.name}: unread ${c.unread}, mentions ${c.mentions}`, () => {
      const { socket, client } = use(connectedClient());
      const target = c.kind === "dm" ? "bob" : "#room";
      client.activeKey = c.active ? (c.kind === "dm" ? "ann" : "#room") : "#elsewhere";
      client.viewing = c.viewing;
      socket.receive(`:ann!a@h PRIVMSG ${target} :${c.text}`);
      const buffer = client.getBuffer(c.kind === "dm" ? "ann" : "#room");
      assert.deepEqual([buffer.unread, buffer.mentions], [c.unread, c.mentions]);
    });
  }

  it("does not count notices, our own messages or history", () => {
    const { socket, client } = use(connectedClient("batch chathistory"));
    socket.receive(":ann!a@h NOTICE #room :psst", ":bob!b@h PRIVMSG #room :mine");
    socket.receive("BATCH +h chathistory #room", "@batch=h :ann!a@h PRIVMSG #room :old", "BATCH -h");
    const buffer = client.getBuffer("#room");
    assert.equal(buffer.messages.length, 3);
    assert.equal(buffer.unread, 0);
  });

  const mentions = [
    ["hi bob!", true],
    ["BOB: look", true],
    ["@bob", true],
    ["bob", true],
    ["bobby", false],
    ["bob_x", false],
    ["_bob", false],
    ["bob2", false],
    ["thebob", false],
    ["mr.bob.", true],
  ];
  for (const [text, expected] of mentions) {
    it(`${expected ? "finds" : "does not find"} 'bob' in '${text}'`, () => {
      const { client } = use(connectedClient());
      assert.equal(client.mentionsMe(text), expected);
    });
  }

  it("matches a nickname's special characters literally", () => {
    const { client } = use(connectedClient());
    client.state.nick = "a.c[x]";
    assert.equal(client.mentionsMe("hey A.C[X]!"), true);
    assert.equal(client.mentionsMe("hey abc[x]"), false);
  });

  it("answers the same text again by the nickname of the moment", () => {
    const { client } = use(connectedClient());
    const text = "carol: and bob too";
    assert.equal(client.mentionsMe(text), true);
    client.state.nick = "dave";
    assert.equal(client.mentionsMe(text), false);
    client.state.nick = "carol";
    assert.equal(client.mentionsMe(text), true);
    assert.equal(client.mentionsMe(text), true);
  });
});

describe("read positions", () => {
  it("moves only the local position of a guest, without MARKREAD", () => {
    const { socket, client } = use(connectedClient(MODERN_CAPS));
    const buffer = joined(socket, client);
    client.activeKey = "#other";
    socket.receive(`@msgid=m1;time=${at("01")} :ann!a@h PRIVMSG #room :hi`);
    assert.equal(client.readSync(), "local");
    const changes = t.eventsNamed("change").length;
    client.markRead("#room");
    assert.deepEqual([buffer.unread, buffer.localRead, buffer.readMarker], [0, at("01"), null]);
    assert.deepEqual(socket.take(), []);
    assert.equal(t.eventsNamed("change").length, changes + 1);
    client.markRead("#room");
    assert.equal(t.eventsNamed("change").length, changes + 1, "no change when the counters were zero");
  });

  it("synchronises a signed-in user's position once, before the server confirms", () => {
    const { socket, client } = use(signedInClient());
    const buffer = joined(socket, client);
    socket.receive(`@msgid=m1;time=${at("01")} :ann!a@h PRIVMSG #room :hi`);
    client.sendMessage("#room", "pending mine");
    socket.take();
    assert.equal(client.readSync(), "synced");
    client.markRead("#room");
    assert.deepEqual(socket.take(), [`MARKREAD #room timestamp=${at("01")}`]);
    assert.equal(buffer.readMarker, at("01"));
    client.markRead("#room");
    assert.deepEqual(socket.take(), []);
    client.markRead(SERVER_BUFFER);
    assert.deepEqual(socket.take(), []);
  });

  it("keeps the marker when the server reports an earlier one, and recounts after a later one", () => {
    const { socket, client } = use(signedInClient());
    const buffer = joined(socket, client);
    client.activeKey = null;
    socket.receive(
      `@msgid=m1;time=${at("01")} :ann!a@h PRIVMSG #room :one`,
      `@msgid=m2;time=${at("02")} :ann!a@h PRIVMSG #room :bob two`,
      `@msgid=m3;time=${at("03")} :ann!a@h PRIVMSG #room :three`,
    );
    socket.receive(`:irc.test MARKREAD #room timestamp=${at("01")}`);
    assert.deepEqual([buffer.readMarker, buffer.unread, buffer.mentions], [at("01"), 2, 1]);
    socket.receive(`:irc.test MARKREAD #room timestamp=${at("00")}`);
    assert.deepEqual([buffer.readMarker, buffer.localRead, buffer.unread], [at("01"), at("01"), 2]);
    socket.receive(`:irc.test MARKREAD #room timestamp=${at("02")}`, ":irc.test MARKREAD #room *");
    assert.deepEqual([buffer.readMarker, buffer.unread, buffer.mentions], [at("02"), 1, 0]);
  });

  it("is 'kept' with always-on, learnt from NickServ at the welcome", () => {
    const { socket, client } = use(signedInClient());
    assert.equal(client.settingWaiters.length, 1);
    socket.receive(":NickServ!NickServ@services. NOTICE bob :Your client is always-on");
    assert.equal(client.state.alwaysOn, true);
    assert.equal(client.readSync(), "kept");
    assert.equal(client.settingWaiters.length, 0);
    assert.equal(client.getBuffer(SERVER_BUFFER).messages.length, 0, "the answer is not shown");
  });
});

describe("always-on", () => {
  it("sends both settings and succeeds with NickServ's answer; quiet texts stay hidden", async () => {
    const { socket, client } = use(signedInClient());
    socket.receive(":NickServ!NickServ@services. NOTICE bob :Your client is not always-on");
    socket.take();
    const result = client.setAlwaysOn(true);
    assert.deepEqual(
      socket.take().map((line) => line.replace(/^@label=\w+ /, "")),
      ["PRIVMSG NickServ :SET always-on true", "PRIVMSG NickServ :SET auto-away true"],
    );
    socket.receive(
      ":NickServ!NickServ@services. NOTICE bob :Successfully changed your account settings",
      ":NickServ!NickServ@services. NOTICE bob :Your auto-away setting is now enabled",
      ":NickServ!NickServ@services. NOTICE bob :Your client is always-on",
    );
    assert.equal(await result, true);
    assert.equal(client.getBuffer(SERVER_BUFFER).messages.length, 0);
  });

  it("fails without an account, and with a time-out after ten seconds", async () => {
    const guest = use(connectedClient());
    await assert.rejects(guest.client.setAlwaysOn(true), { message: "not logged in" });
    t.done();
    const { client } = use(signedInClient());
    const result = client.setAlwaysOn(false);
    mock.timers.tick(10000);
    await assert.rejects(result, { message: "timeout" });
    assert.equal(client.settingWaiters.length, 2, "the late request stays queued for the next answer");
  });
});

describe("conversations and commands", () => {
  it("removes a channel we are not in at once, a joined one only when the server confirms", () => {
    const { socket, client } = use(connectedClient());
    client.ensureBuffer("#idle", "channel");
    client.part("#idle");
    assert.equal(client.getBuffer("#idle"), undefined);
    const buffer = joined(socket, client);
    client.part("#room", "bye now");
    assert.deepEqual(socket.take(), ["PART #room :bye now"]);
    assert.deepEqual([buffer.wantJoined, buffer.closing, client.getBuffer("#room") === buffer], [false, true, true]);
    socket.receive(":bob!b@h PART #room :bye now");
    assert.equal(client.getBuffer("#room"), undefined);
  });

  it("never removes the server buffer or a direct message through part", () => {
    const { client } = use(connectedClient());
    client.openDm("ann");
    client.part(SERVER_BUFFER);
    client.part("ann");
    client.closeBuffer(SERVER_BUFFER);
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER, "ann"]);
    client.closeBuffer("ann");
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER]);
  });

  it("asks for the newest history of a direct message opened for the first time only", () => {
    const { socket, client } = use(connectedClient("chathistory"));
    assert.equal(client.openDm("Ann"), "ann");
    client.openDm("ann");
    assert.deepEqual(socket.take(), ["CHATHISTORY LATEST Ann * 100"]);
  });

  it("sends the small channel commands as lines", () => {
    const { socket, client } = use(connectedClient());
    client.setTopic("#room", "");
    client.setTopic("#room", "new topic");
    client.mode("#room", "+o", "ann");
    client.kick("#room", "eve");
    client.kick("#room", "eve", "spam");
    client.invite("ann", "#room");
    client.changeNick("robert");
    client.raw("WHO #room");
    client.raw("PRIVMSG #room :x\r\nQUIT");
    assert.deepEqual(socket.take(), [
      "TOPIC #room :",
      "TOPIC #room :new topic",
      "MODE #room +o ann",
      "KICK #room eve",
      "KICK #room eve spam",
      "INVITE ann #room",
      "NICK robert",
      "WHO #room",
    ]);
    assert.deepEqual([client.desiredNick, client.state.nick], ["robert", "bob"]);
  });

  it("bans by account, by host, or by nickname", () => {
    const { socket, client } = use(connectedClient("extended-join"));
    joined(socket, client);
    socket.receive(":eve!e@evil.host JOIN #room eve :Eve", ":guest!g@guest.host JOIN #room * :Guest");
    assert.equal(client.ban("#room", "eve"), "eve!*@*");
    assert.equal(client.ban("#room", "guest"), "*!*@guest.host");
    assert.equal(client.ban("#room", "stranger"), "stranger!*@*");
    assert.deepEqual(socket.take(), ["MODE #room +b eve!*@*", "MODE #room +b *!*@guest.host", "MODE #room +b stranger!*@*"]);
  });

  it("hides the echo of a labelled service command", () => {
    const { socket, client } = use(connectedClient("echo-message labeled-response"));
    client.serviceCommand("ChanServ", "INFO #room");
    const [line] = socket.take();
    const label = /label=(\w+)/.exec(line)[1];
    socket.receive(`@label=${label} :bob!b@h PRIVMSG ChanServ :INFO #room`);
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER]);
    assert.equal(client.silentLabels.size, 0);
  });
});
