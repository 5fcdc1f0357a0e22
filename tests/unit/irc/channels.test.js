import { describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { at, connectedClient, joined, MODERN_CAPS, closeAfterEach } from "./helpers.js";
import { SERVER_BUFFER } from "../../../assets/js/irc/client.js";

/** @type {{ done(): void } | undefined} */
let t;
const use = closeAfterEach((current) => (t = current));

/** @param {import("../../../assets/js/irc/client.js").Buffer} buffer */
function memberList(buffer) {
  return [...buffer.members.values()].map((m) => m.prefix + m.nick).sort();
}

describe("joining", () => {
  it("takes our JOIN: name as the server writes it, modes, registration probe, newest history, 'joined'", () => {
    const { socket, client } = use(connectedClient(MODERN_CAPS));
    client.join("#Room");
    assert.deepEqual(socket.take(), ["JOIN #Room"]);
    socket.receive(":bob!b@h JOIN #ROOM * :Bob");
    const buffer = client.getBuffer("#room");
    assert.deepEqual([buffer.name, buffer.joined, buffer.wantJoined, buffer.historyRequested], ["#ROOM", true, true, true]);
    assert.deepEqual(
      socket.take().map((line) => line.replace(/^@label=\w+ /, "")),
      ["MODE #ROOM", "PRIVMSG ChanServ :INFO #ROOM", "CHATHISTORY LATEST #ROOM * 100"],
    );
    assert.deepEqual(t.eventsNamed("joined"), [{ key: "#room" }]);
  });

  it("asks for what came after the last confirmed message when history was applied before", () => {
    const { socket, client } = use(connectedClient("batch chathistory message-tags"));
    const buffer = joined(socket, client);
    socket.receive("BATCH +b chathistory #room", `@batch=b;msgid=m1;time=${at("05")} :ann!a@h PRIVMSG #room :hi`, "BATCH -b");
    assert.equal(buffer.historyLoaded, true);
    socket.receive(":bob!b@h JOIN #room");
    assert.ok(socket.take().includes(`CHATHISTORY LATEST #room timestamp=${at("05")} 100`));
  });

  it("adds others with their account (extended-join) and host, once per msgid", () => {
    const { socket, client } = use(connectedClient("extended-join message-tags"));
    const buffer = joined(socket, client);
    const line = `@msgid=j1;time=${at("01")} :Ann!a@ann.host JOIN #room ann :Ann A.`;
    socket.receive(line, line, ":guest!g@g.host JOIN #room * :Guest");
    assert.deepEqual({ ...buffer.members.get("ann") }, { nick: "Ann", prefix: "", account: "ann", host: "ann.host", away: false });
    assert.equal(buffer.members.get("guest").account, null);
    assert.deepEqual(
      buffer.messages.map((m) => [m.type, m.nick, m.msgid]),
      [
        ["join", "Ann", "j1"],
        ["join", "guest", null],
      ],
    );
  });
});

describe("members", () => {
  it("reads NAMES with multi-prefix and userhost-in-names; a later -o leaves the voice", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":irc.test 005 bob PREFIX=(ov)@+ :are supported");
    const buffer = joined(socket, client);
    socket.receive(":irc.test 353 bob = #room :@+alice!a@h bob!b@me +carol dave", ":irc.test 366 bob #room :End of /NAMES list.");
    assert.deepEqual({ ...buffer.members.get("alice") }, { nick: "alice", prefix: "@+", account: null, host: "h", away: false });
    assert.deepEqual(memberList(buffer), ["+carol", "@+alice", "bob", "dave"]);
    socket.receive(":ann!a@h MODE #room -o alice", ":ann!a@h MODE #room +o dave", ":ann!a@h MODE #room +vo carol carol");
    assert.deepEqual(memberList(buffer), ["+alice", "@+carol", "@dave", "bob"]);
  });

  it("reads odd NAMES entries: doubled and trailing spaces, bare symbols, host without user, marks after the host", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":irc.test 005 bob PREFIX=(ov)@+ :are supported");
    const buffer = joined(socket, client);
    socket.receive(":irc.test 353 bob = #room :@  +ann@h.example bob!b@me @+ carl@x!y zoe!z ", ":irc.test 366 bob #room :End");
    const members = Object.fromEntries([...buffer.members].map(([key, m]) => [key, [m.prefix, m.nick, m.host]]));
    assert.deepEqual(members, {
      ann: ["+", "ann", "h.example"],
      bob: ["", "bob", "me"],
      "carl@x": ["", "carl@x", "x!y"],
      zoe: ["", "zoe", ""],
    });
  });

  it("collects NAMES over several lines and keeps known accounts, not away marks", () => {
    const { socket, client } = use(connectedClient("extended-join away-notify"));
    const buffer = joined(socket, client);
    socket.receive(":ann!a@h JOIN #room ann :Ann", ":ann!a@h AWAY :lunch");
    socket.receive(":irc.test 353 bob = #room :ann bob", ":irc.test 353 bob = #room :carol");
    assert.equal(buffer.members.size, 1, "the old list stays until the end of the reply");
    socket.receive(":irc.test 366 bob #room :End");
    assert.deepEqual(memberList(buffer), ["ann", "bob", "carol"]);
    assert.deepEqual([buffer.members.get("ann").account, buffer.members.get("ann").away], ["ann", false]);
    assert.equal(buffer.namesPending, null);
  });

  it("follows ACCOUNT, AWAY and CHGHOST in every channel", () => {
    const { socket, client } = use(connectedClient());
    const one = joined(socket, client, "#one");
    const two = joined(socket, client, "#two");
    socket.receive(":ann!a@h JOIN #one", ":ann!a@h JOIN #two");
    socket.receive(":ann!a@h ACCOUNT ann", ":ann!a@h AWAY :brb", ":ann!a@h CHGHOST a new.host");
    for (const buffer of [one, two]) {
      const ann = buffer.members.get("ann");
      assert.deepEqual([ann.account, ann.away, ann.host], ["ann", true, "new.host"]);
    }
    socket.receive(":ann!a@h ACCOUNT *", ":ann!a@h AWAY");
    assert.deepEqual([one.members.get("ann").account, one.members.get("ann").away], [null, false]);
  });

  it("removes members that part, quit or are kicked, with a message in each buffer concerned", () => {
    const { socket, client } = use(connectedClient("message-tags"));
    const one = joined(socket, client, "#one");
    const two = joined(socket, client, "#two");
    client.openDm("ann");
    socket.receive(":ann!a@h JOIN #one", ":ann!a@h JOIN #two", ":eve!e@h JOIN #one", ":carol!c@h JOIN #two");
    const changes = t.eventsNamed("change").length;
    socket.receive("@msgid=q1 :ann!a@h QUIT :Quit: gone");
    assert.equal(t.eventsNamed("change").length, changes + 1, "one change for all");
    for (const key of ["#one", "#two", "ann"]) {
      const last = client.state.buffers.get(key).messages.at(-1);
      assert.deepEqual([last.type, last.nick, last.text, last.msgid], ["quit", "ann", "Quit: gone", "q1"]);
    }
    socket.receive(":eve!e@h PART #one", ":bob!b@h KICK #two carol :flooding");
    assert.deepEqual([memberList(one), memberList(two)], [[], []]);
    assert.deepEqual(
      [one.messages.at(-1).type, one.messages.at(-1).text],
      ["part", ""],
    );
    const kick = two.messages.at(-1);
    assert.deepEqual([kick.type, kick.nick, kick.by, kick.text], ["kick", "carol", "bob", "flooding"]);
  });

  it("does not rejoin a channel we were kicked from after a reconnect", () => {
    const { socket, client } = use(connectedClient());
    joined(socket, client, "#stay");
    const room = joined(socket, client, "#room");
    socket.receive(":op!o@h KICK #room bob :behave");
    assert.deepEqual(room.error, { key: "room.kicked", params: { by: "op", reason: "behave" } });
    assert.deepEqual([room.joined, room.wantJoined], [false, false]);
    socket.end();
    mock.timers.tick(client.state.reconnectAt - Date.now());
    t.socket.open();
    t.socket.receive(":irc.test 001 bob :Welcome back");
    assert.deepEqual(
      t.socket.take().filter((line) => line.startsWith("JOIN")),
      ["JOIN #stay"],
    );
  });
});

describe("nickname changes", () => {
  it("re-keys a direct-message buffer, moves it to the end, keeps its messages and moves activeKey", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":ann!a@h PRIVMSG bob :hi");
    client.openDm("carol");
    client.activeKey = "ann";
    const buffer = client.getBuffer("ann");
    socket.receive(":ann!a@h NICK Anna");
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER, "carol", "anna"]);
    assert.equal(client.getBuffer("anna"), buffer);
    assert.deepEqual([buffer.key, buffer.name, client.activeKey], ["anna", "Anna", "anna"]);
    assert.deepEqual(
      buffer.messages.map((m) => [m.type, m.text ?? m.newNick]),
      [
        ["privmsg", "hi"],
        ["nick", "Anna"],
      ],
    );
  });

  it("leaves the old buffer under its key when one for the new nickname exists", () => {
    const { socket, client } = use(connectedClient());
    client.openDm("ann");
    client.openDm("anna");
    socket.receive(":ann!a@h NICK anna");
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER, "ann", "anna"]);
    assert.equal(client.getBuffer("ann").messages.length, 0);
  });

  it("moves members and the ignore entry; our own change sets the nickname and the desired one", () => {
    const { socket, client } = use(connectedClient());
    const room = joined(socket, client);
    socket.receive(":irc.test 353 bob = #room :@eve bob", ":irc.test 366 bob #room :End");
    client.ignored = new Set(["eve"]);
    socket.receive(":eve!e@h NICK eve2", ":bob!b@h NICK robert");
    assert.deepEqual(memberList(room), ["@eve2", "robert"]);
    assert.deepEqual([...client.ignored], ["eve2"]);
    assert.deepEqual([client.state.nick, client.desiredNick], ["robert", "robert"]);
    assert.deepEqual(
      room.messages.map((m) => `${m.nick}>${m.newNick}`),
      ["eve>eve2", "bob>robert"],
    );
  });
});

describe("topics and modes", () => {
  it("follows TOPIC and the topic numerics", () => {
    const { socket, client } = use(connectedClient());
    const room = joined(socket, client);
    socket.receive(":irc.test 332 bob #room :Welcome!", ":irc.test 333 bob #room ann!a@h 1714554000");
    assert.deepEqual([room.topic, room.topicBy], ["Welcome!", "ann"]);
    socket.receive(":carol!c@h TOPIC #room :New topic");
    assert.deepEqual([room.topic, room.topicBy, room.messages.at(-1).text], ["New topic", "carol", "New topic"]);
    socket.receive(":irc.test 331 bob #room :No topic is set");
    assert.equal(room.topic, "");
  });

  it("applies channel modes by their CHANMODES type", () => {
    const { socket, client } = use(connectedClient());
    const room = joined(socket, client);
    socket.receive(":irc.test 324 bob #room +ntk secret");
    assert.deepEqual([[...room.modes].sort(), [...room.modeParams]], [["k", "n", "t"], [["k", "secret"]]]);
    socket.receive(":ChanServ!c@services. MODE #room -k+lb-t secret 25 *!*@bad.host");
    assert.deepEqual([[...room.modes].sort(), [...room.modeParams]], [["l", "n"], [["l", "25"]]]);
    socket.receive(":op!o@h MODE #room -l+im");
    assert.deepEqual([[...room.modes].sort(), room.modeParams.size], [["i", "m", "n"], 0]);
    const modeMessages = room.messages.filter((m) => m.type === "mode").map((m) => [m.nick, m.text]);
    assert.deepEqual(modeMessages, [
      ["ChanServ", "-k+lb-t secret 25 *!*@bad.host"],
      ["op", "-l+im"],
    ]);
    socket.receive(":irc.test 324 bob #room +s");
    assert.deepEqual([...room.modes], ["s"]);
  });

  it("ignores user modes and channels without a buffer", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":bob MODE bob +i", ":op!o@h MODE #nowhere +m");
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER]);
  });
});

describe("server parameters and small replies", () => {
  it("reads ISUPPORT tokens with and without values and removes '-' tokens", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":irc.test 005 bob CASEMAPPING=rfc1459 CHANTYPES=#& EXCEPTS NETWORK=Test -CHANMODES :are supported");
    const isupport = client.state.isupport;
    assert.deepEqual(
      [isupport.get("CASEMAPPING"), isupport.get("EXCEPTS"), isupport.has("CHANMODES"), isupport.has("are supported")],
      ["rfc1459", true, false, false],
    );
    assert.equal(client.isChannel("&local"), true);
    client.openDm("[ann]");
    assert.equal(client.getBuffer("{ANN}").name, "[ann]");
  });

  it("answers PING with PONG and the same parameters", () => {
    const { socket } = use(connectedClient());
    socket.receive("PING :irc.example.net", ":irc.test PONG irc.test wisp-keepalive");
    assert.deepEqual(socket.take(), ["PONG irc.example.net"]);
  });

  it("collects a room list, sorted by users then name, at most 1000, for every waiting caller", () => {
    const { socket, client } = use(connectedClient());
    const answers = [];
    client.listWaiters.push((rooms) => answers.push(rooms), (rooms) => answers.push(rooms));
    const lines = [":irc.test 321 bob Channel :Users Name"];
    for (let i = 0; i < 1200; i++) lines.push(`:irc.test 322 bob #r${i} ${i % 3} :topic ${i}`);
    socket.receive(...lines);
    socket.receive(":irc.test 322 bob #late 99 :[+nt] Late");
    socket.receive(":irc.test 323 bob :End of /LIST");
    assert.equal(answers.length, 2);
    assert.equal(answers[0], answers[1]);
    assert.equal(answers[0].length, 1000);
    assert.deepEqual(answers[0].slice(0, 2), [
      { name: "#r101", users: 2, topic: "topic 101" },
      { name: "#r104", users: 2, topic: "topic 104" },
    ]);
    assert.deepEqual([client.listWaiters, client.listResults], [[], null]);
  });

  it("strips a leading mode block from a room's topic and counts a bad number as 0", () => {
    const { socket, client } = use(connectedClient());
    const answers = [];
    client.listWaiters.push((rooms) => answers.push(...rooms));
    socket.receive(
      ":irc.test 322 bob #a 5 :[+nt] Welcome",
      ":irc.test 322 bob #b many :[+s]",
      ":irc.test 322 bob #c 5 :[not a mode] x",
      ":irc.test 323 bob :End",
    );
    assert.deepEqual(answers, [
      { name: "#a", users: 5, topic: "Welcome" },
      { name: "#c", users: 5, topic: "[not a mode] x" },
      { name: "#b", users: 0, topic: "" },
    ]);
  });
});
