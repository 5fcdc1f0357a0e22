import { describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { fakeClient } from "./fake-transport.js";
import { at, connectedClient, signedInClient, closeAfterEach } from "./helpers.js";
import { MAX_MESSAGES_PER_BUFFER, SERVER_BUFFER } from "../../../assets/js/irc/client.js";
import { MAX_BATCH_LINES, MAX_OPEN_BATCHES } from "../../../assets/js/irc/constants.js";
import { onHistoryReply } from "../../../assets/js/irc/history.js";
import { parseLine } from "../../../assets/js/irc/message.js";

const LABELLED = "message-tags server-time batch labeled-response echo-message chathistory";
const UNLABELLED = "message-tags server-time batch echo-message chathistory";

/** @type {{ done(): void } | undefined} */
let t;
const use = closeAfterEach((current) => (t = current));

/**
 * @param {string[]} lines  lines the client sent
 * @returns {string | undefined} the label of the last CHATHISTORY request among them
 */
function historyLabel(lines) {
  const request = lines.filter((line) => line.includes("CHATHISTORY")).at(-1);
  return request && /label=(\w+)/.exec(request)?.[1];
}

/**
 * The server confirms our JOIN of #room.
 * @param {ReturnType<typeof connectedClient>} set
 * @returns {{ buffer: any, label: string | undefined }} the buffer and the label of its newest-page request
 */
function joinRoom({ socket, client }) {
  socket.receive(":bob!b@h JOIN #room");
  return { buffer: client.getBuffer("#room"), label: historyLabel(socket.take()) };
}

/**
 * Lines of a chathistory batch.
 * @param {string} opening  tags of the opening line, without "@" (may be empty)
 * @param {string} target
 * @param {[string, string, string, string?][]} messages  msgid, time, text, and the sender (default "ann")
 */
function page(opening, target, messages) {
  const lines = [`${opening ? "@" + opening + " " : ""}:irc.test BATCH +p chathistory ${target}`];
  for (const [msgid, time, text, nick = "ann"] of messages) {
    lines.push(`@batch=p;msgid=${msgid};time=${time} :${nick}!x@h PRIVMSG ${target} :${text}`);
  }
  lines.push(":irc.test BATCH -p");
  return lines;
}

/** @param {any} buffer */
function texts(buffer) {
  return buffer.messages.map((m) => m.text);
}

describe("newest pages", () => {
  it("merges a newest page by time, uncounted, without duplicating a live message", () => {
    const set = use(connectedClient(LABELLED));
    const { buffer, label } = joinRoom(set);
    set.client.activeKey = null;
    set.socket.receive(`@msgid=live;time=${at("30")} :carol!c@h PRIVMSG #room :live`);
    set.socket.receive(
      ...page(`label=${label}`, "#room", [
        ["h1", at("10"), "one"],
        ["live", at("30"), "live"],
        ["h2", at("40"), "two"],
      ]),
    );
    assert.deepEqual(texts(buffer), ["one", "live", "two"]);
    assert.deepEqual([buffer.unread, buffer.historyLoaded, buffer.historyExhausted], [1, true, false]);
    assert.equal(set.client.historyRequests.size, 0);
    assert.equal(t.eventsNamed("message").length, 1, "history raises no notification");
  });

  for (const tag of ["chathistory-end", "draft/chathistory-end=1"]) {
    it(`is exhausted at once by a newest page flagged ${tag}`, () => {
      const set = use(connectedClient(LABELLED));
      const { buffer, label } = joinRoom(set);
      set.socket.receive(...page(`label=${label};${tag}`, "#room", [["h1", at("10"), "only"]]));
      assert.equal(buffer.historyExhausted, true);
      assert.equal(set.client.loadOlder("#room"), false);
      assert.deepEqual(set.socket.take(), []);
    });
  }

  it("skips ignored senders, CTCP requests and lines that are not messages", () => {
    const set = use(connectedClient(LABELLED));
    const { buffer, label } = joinRoom(set);
    set.client.ignored = new Set(["eve"]);
    set.socket.receive(
      `@label=${label} BATCH +p chathistory #room`,
      `@batch=p;msgid=a;time=${at("01")} :eve!e@h PRIVMSG #room :spam`,
      `@batch=p;msgid=b;time=${at("02")} :ann!a@h PRIVMSG #room :\x01VERSION\x01`,
      `@batch=p;msgid=c;time=${at("03")} :ann!a@h JOIN #room`,
      `@batch=p;msgid=d;time=${at("04")} :ann!a@h NOTICE #room :kept`,
      "BATCH -p",
    );
    assert.deepEqual(texts(buffer), ["kept"]);
    assert.equal(buffer.members.size, 0, "a JOIN from history changes no members");
  });

  it("handles lines of other batch types at once", () => {
    const set = use(connectedClient(LABELLED));
    set.socket.receive("@label=x BATCH +l labeled-response", "@batch=l :ann!a@h PRIVMSG #room :now", "BATCH -l");
    assert.deepEqual(texts(set.client.getBuffer("#room")), ["now"]);
  });

  it("asks after a reconnect for what came after a direct message's last confirmed message", () => {
    const set = use(connectedClient(LABELLED));
    set.client.openDm("ann");
    const label = historyLabel(set.socket.take());
    set.socket.receive(...page(`label=${label}`, "ann", [["h1", at("10"), "hi"]]), `@msgid=h2;time=${at("20")} :ann!a@h PRIVMSG bob :live`);
    set.socket.end();
    mock.timers.tick(set.client.state.reconnectAt - Date.now());
    const socket = t.socket;
    socket.open();
    socket.receive(`:irc.test CAP * LS :${LABELLED}`, `:irc.test CAP bob ACK :${LABELLED}`, ":irc.test 001 bob :Welcome");
    const sent = socket.take();
    const request = sent.find((line) => line.includes("CHATHISTORY"));
    assert.match(request, new RegExp(`CHATHISTORY LATEST ann timestamp=${at("20")} 100$`));
    socket.receive(...page(`label=${historyLabel(sent)}`, "ann", [["h2", at("20"), "live"], ["h3", at("25"), "new"]]));
    assert.deepEqual(texts(set.client.getBuffer("ann")), ["hi", "live", "new"]);
  });
});

describe("older pages", () => {
  /**
   * A joined #room holding two messages from its newest page.
   * @param {string} caps
   */
  function withPage(caps) {
    const set = use(connectedClient(caps));
    const { buffer, label } = joinRoom(set);
    set.socket.receive(
      ...page(label ? `label=${label}` : "", "#room", [
        ["m5", at("05"), "five"],
        ["m6", at("06"), "six"],
      ]),
    );
    return { ...set, buffer };
  }

  it("asks before the oldest message with a msgid and puts the page in front, in the server's order", () => {
    const { socket, client, buffer } = withPage(LABELLED);
    client.systemMessage(buffer, "join", { nick: "x" }, at("00"), "sys");
    assert.equal(client.loadOlder("#room"), true);
    assert.equal(buffer.loadingOlder, true);
    const sent = socket.take();
    assert.match(sent[0], /^@label=\w+ CHATHISTORY BEFORE #room msgid=m5 100$/);
    assert.equal(client.loadOlder("#room"), false, "one older page at a time");
    socket.receive(
      ...page(`label=${historyLabel(sent)}`, "#room", [
        ["o1", at("01"), "b"],
        ["o2", at("01"), "a"],
        ["m5", at("05"), "five again"],
      ]),
    );
    assert.deepEqual(texts(buffer), ["b", "a", undefined, "five", "six"]);
    assert.deepEqual([buffer.loadingOlder, buffer.historyExhausted], [false, false]);
  });

  it("is exhausted by an older page that adds nothing, or by one with the end flag", () => {
    const { socket, client, buffer } = withPage(LABELLED);
    client.loadOlder("#room");
    socket.receive(...page(`label=${historyLabel(socket.take())}`, "#room", [["m5", at("05"), "five"]]));
    assert.deepEqual([buffer.messages.length, buffer.historyExhausted, buffer.loadingOlder], [2, true, false]);
    t.done();

    const other = withPage(LABELLED);
    other.client.loadOlder("#room");
    other.socket.receive(...page(`label=${historyLabel(other.socket.take())};chathistory-end`, "#room", [["o1", at("01"), "one"]]));
    assert.deepEqual([other.buffer.messages.length, other.buffer.historyExhausted], [3, true]);
  });

  it("answers no and marks the buffer exhausted at 2000 messages", () => {
    const { socket, client, buffer } = withPage(LABELLED);
    for (let i = buffer.messages.length; i < MAX_MESSAGES_PER_BUFFER; i++) {
      client.pushMessage(buffer, { id: "x" + i, msgid: "x" + i, time: at("07"), type: "privmsg", nick: "ann", account: null, text: "x", self: false });
    }
    const changes = t.eventsNamed("change").length;
    assert.equal(client.loadOlder("#room"), false);
    assert.equal(buffer.historyExhausted, true);
    assert.equal(t.eventsNamed("change").length, changes + 1);
    assert.deepEqual(socket.take(), []);
  });

  it("answers no without history, before the welcome, and for the server buffer", () => {
    const plain = use(connectedClient("message-tags"));
    plain.client.ensureBuffer("#room", "channel");
    assert.equal(plain.client.loadOlder("#room"), false);
    assert.equal(plain.client.loadOlder(SERVER_BUFFER), false);
    assert.equal(plain.client.loadOlder("#none"), false);
    t.done();
    const { client } = withPage(LABELLED);
    client.registered = false;
    assert.equal(client.loadOlder("#room"), false);
  });

  it("uses the current time when no message has a msgid", () => {
    const set = use(connectedClient(LABELLED));
    set.client.openDm("ann");
    set.socket.take();
    assert.equal(set.client.loadOlder("ann"), true);
    assert.match(set.socket.take()[0], /CHATHISTORY BEFORE ann timestamp=2024-05-01T09:30:00.000Z 100$/);
  });

  it("ends a request quietly on a FAIL CHATHISTORY with its label", () => {
    const { socket, client, buffer } = withPage(LABELLED);
    client.loadOlder("#room");
    const label = historyLabel(socket.take());
    const taken = onHistoryReply(client, parseLine(`@label=${label} FAIL CHATHISTORY MESSAGE_ERROR BEFORE #room :No more`));
    assert.equal(taken, true);
    assert.deepEqual([buffer.loadingOlder, buffer.historyExhausted, client.historyRequests.size], [false, true, 0]);
    assert.equal(client.getBuffer(SERVER_BUFFER).messages.length, 0);
    assert.equal(onHistoryReply(client, parseLine("FAIL REPORT RATE_LIMITED :Slow down")), false);
  });

  it("clears the loading mark when the connection is lost", () => {
    const { socket, client, buffer } = withPage(LABELLED);
    client.loadOlder("#room");
    socket.end();
    assert.deepEqual([buffer.loadingOlder, client.historyRequests.size], [false, 0]);
  });
});

describe("without labeled-response", () => {
  it("recognises the older page by its target while one unlabelled request is in flight", () => {
    const set = use(connectedClient(UNLABELLED));
    const { socket, client } = set;
    const { buffer, label } = joinRoom(set);
    assert.equal(label, undefined);
    assert.deepEqual(client.unlabelledHistory.get("#room"), { key: "#room", kind: "latest" });
    socket.receive(...page("", "#room", [["m5", at("05"), "five"], ["m6", at("06"), "six"]]));
    assert.equal(client.unlabelledHistory.size, 0);

    assert.equal(client.loadOlder("#room"), true);
    assert.deepEqual(socket.take(), ["CHATHISTORY BEFORE #room msgid=m5 100"]);
    // A page from another conversation does not end this request.
    socket.receive(...page("", "#other", [["x1", at("01"), "elsewhere"]]));
    assert.equal(buffer.loadingOlder, true);
    socket.receive(...page("", "#ROOM", [["o2", at("04"), "late"], ["o1", at("04"), "early"]]));
    assert.deepEqual(texts(buffer), ["late", "early", "five", "six"], "the server's order, not merged by time");
    assert.deepEqual([buffer.loadingOlder, buffer.historyExhausted], [false, false]);
  });

  it("sends no second request for a buffer while one is in flight", () => {
    const set = use(connectedClient(UNLABELLED));
    const { socket, client } = set;
    const { buffer } = joinRoom(set);
    assert.equal(client.loadOlder("#room"), true, "attempted");
    assert.deepEqual([socket.take(), buffer.loadingOlder], [[], false]);
    socket.receive(...page("", "#room", [["m5", at("05"), "five"]]));
    assert.equal(client.loadOlder("#room"), true);
    assert.deepEqual([socket.take().length, buffer.loadingOlder], [1, true]);
  });

  it("ends an unlabelled request on a FAIL CHATHISTORY that names the target, and on a connection loss", () => {
    const set = use(connectedClient(UNLABELLED));
    const { socket, client } = set;
    const { buffer } = joinRoom(set);
    socket.receive(...page("", "#room", [["m5", at("05"), "five"]]));
    client.loadOlder("#room");
    onHistoryReply(client, parseLine("FAIL CHATHISTORY INVALID_TARGET BEFORE #Room :Messages could not be retrieved"));
    assert.deepEqual([buffer.loadingOlder, buffer.historyExhausted, client.unlabelledHistory.size], [false, true, 0]);

    client.openDm("ann");
    assert.equal(client.unlabelledHistory.size, 1);
    socket.end();
    assert.equal(client.unlabelledHistory.size, 0);
  });
});

describe("conversation partners", () => {
  it("asks for the partners of the last eight days at the first welcome of a signed-in user only", () => {
    use({ t: fakeClient() });
    const { client } = t;
    client.connect();
    t.socket.open();
    t.socket.receive(
      ":irc.test CAP * LS :batch chathistory",
      ":irc.test CAP bob ACK :batch chathistory",
      ":irc.test 900 bob bob!b@h bob :Logged in",
      ":irc.test 001 bob :Welcome",
    );
    assert.ok(t.socket.take().includes("CHATHISTORY TARGETS timestamp=2024-05-01T09:30:00.000Z timestamp=2024-04-23T09:30:00.000Z 50"));
    t.socket.end();
    mock.timers.tick(client.state.reconnectAt - Date.now());
    t.socket.open();
    t.socket.receive(":irc.test 001 bob :Welcome back");
    assert.equal(t.socket.take().filter((line) => line.includes("TARGETS")).length, 0);
  });

  it("opens a conversation per partner, but none for services and channels", () => {
    const { t: set, socket, client } = signedInClient("batch chathistory labeled-response draft/read-marker message-tags");
    use({ t: set });
    socket.receive(
      ":irc.test BATCH +t draft/chathistory-targets",
      `@batch=t :irc.test CHATHISTORY TARGETS Ann ${at("01")}`,
      `@batch=t :irc.test CHATHISTORY TARGETS NickServ ${at("02")}`,
      `@batch=t :irc.test CHATHISTORY TARGETS #room ${at("03")}`,
      `@batch=t :irc.test CHATHISTORY TARGETS carol ${at("04")}`,
      ":irc.test BATCH -t",
    );
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER, "ann", "carol"]);
    assert.deepEqual(
      socket.take().map((line) => line.replace(/^@label=\w+ /, "")),
      ["CHATHISTORY LATEST Ann * 100", "MARKREAD Ann", "CHATHISTORY LATEST carol * 100", "MARKREAD carol"],
    );
  });
});

// Found by fuzzing: batches opened and never closed, or filled without end, grew the client without bound.
describe("a server that never closes its batches", () => {
  it("keeps a bounded number of open batches and of held lines, losing none", () => {
    const { socket, client } = use(connectedClient(LABELLED));
    joinRoom({ socket, client });
    for (let i = 0; i < MAX_OPEN_BATCHES + 10; i++) socket.receive(`:irc.test BATCH +open${i} chathistory #room`);
    assert.equal(client.batches.size, MAX_OPEN_BATCHES);
    assert.ok(!client.batches.has("open0") && client.batches.has(`open${MAX_OPEN_BATCHES + 9}`));

    const lines = [":irc.test BATCH +big chathistory #room"];
    for (let i = 0; i < MAX_BATCH_LINES + 5; i++) {
      lines.push(`@batch=big;msgid=b${i};time=${at(String(i % 60).padStart(2, "0"))} :ann!x@h PRIVMSG #room :${i}`);
    }
    socket.receive(...lines);
    assert.ok(client.batches.get("big").messages.length <= MAX_BATCH_LINES, "what a batch holds stays bounded");
    socket.receive(":irc.test BATCH -big");
    const ids = new Set(client.getBuffer("#room").messages.map((m) => m.msgid));
    assert.equal(ids.size, MAX_MESSAGES_PER_BUFFER);
    assert.ok(ids.has(`b${MAX_BATCH_LINES + 4}`), "lines past the bound are applied, not dropped");
  });
});
