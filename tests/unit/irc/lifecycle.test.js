import { afterEach, beforeEach, describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { FakeSocket, START_TIME, fakeClient, welcome } from "./fake-transport.js";
import { IrcClient, SERVER_BUFFER, defaultIrcUrl } from "../../../assets/js/irc/client.js";

/** @type {ReturnType<typeof fakeClient>} */
let t;
afterEach(() => t?.done());

describe("a new client", () => {
  it("has only the server buffer and does not connect", () => {
    t = fakeClient();
    const { state } = t.client;
    assert.equal(state.status, "idle");
    assert.deepEqual([...state.buffers.keys()], [SERVER_BUFFER]);
    const server = state.buffers.get(SERVER_BUFFER);
    assert.equal(server.kind, "server");
    assert.equal(server.name, "Wisp");
    assert.equal(FakeSocket.made.length, 0);
  });

  const secure = [
    ["wss://h/webirc", true],
    ["ircs://h", true],
    ["ws://h/webirc", false],
    ["irc://h", false],
  ];
  for (const [url, expected] of secure) {
    it(`counts ${url} as ${expected ? "secure" : "not secure"}`, () => {
      t = fakeClient({ url });
      assert.equal(t.client.state.secure, expected);
    });
  }
});

describe("opening", () => {
  it("passes the address and the IRCv3 text subprotocol and sends the opening lines", () => {
    t = fakeClient();
    t.client.connect();
    assert.equal(t.client.state.status, "connecting");
    assert.equal(t.socket.url, "wss://irc.test/webirc");
    assert.deepEqual(t.socket.protocols, ["text.ircv3.net"]);
    t.socket.open();
    assert.deepEqual(t.socket.take(), ["CAP LS 302", "NICK bob", "USER wisp 0 * :Wisp web user"]);
  });

  it("uses the account as nickname when signing in", () => {
    t = fakeClient({ nick: "Bob", auth: { mode: "login", account: "robert", password: "pw" } });
    t.client.connect();
    t.socket.open();
    assert.equal(t.socket.take()[1], "NICK robert");
    assert.equal(t.client.state.nick, "robert");
  });

  it("splits received data at LF with an optional CR and skips empty lines", () => {
    t = fakeClient();
    const lines = [];
    t.client.handleLine = (line) => lines.push(line);
    t.client.connect();
    t.socket.open();
    t.socket.onmessage({ data: "PING a\r\nPING b\n\nPING c" });
    t.socket.onmessage({ data: new ArrayBuffer(3) });
    assert.deepEqual(lines, ["PING a", "PING b", "PING c"]);
  });

  it("ignores every event of a transport it has abandoned", () => {
    t = fakeClient();
    t.client.connect();
    const old = t.socket;
    t.client.connect();
    const current = t.socket;
    assert.notEqual(old, current);
    assert.deepEqual(old.closeCalls, [], "connect does not close the old transport");
    old.open();
    old.receive(":irc.test 001 bob :Welcome");
    old.end();
    assert.deepEqual(old.sent, []);
    assert.equal(t.client.registered, false);
    assert.equal(t.client.state.status, "connecting");
    assert.equal(t.client.ws, current);
  });
});

describe("send", () => {
  it("sends only while the transport is open", () => {
    t = fakeClient();
    assert.equal(t.client.send("PING", ["x"]), false);
    t.client.connect();
    assert.equal(t.client.send("PING", ["x"]), false);
    t.socket.open();
    t.socket.take();
    assert.equal(t.client.send("PRIVMSG", ["#c", "hi there"], { label: "n1" }), true);
    assert.deepEqual(t.socket.take(), ["@label=n1 PRIVMSG #c :hi there"]);
  });

  it("lets a line-building error reach the caller", () => {
    t = fakeClient();
    welcome(t);
    assert.throws(() => t.client.send("PRIVMSG", ["#c", "a\nb"]), /CR, LF or NUL/);
  });

  it("numbers labels over the client's whole life", () => {
    t = fakeClient();
    assert.deepEqual([t.client.nextLabel(), t.client.nextLabel()], ["n1", "n2"]);
  });
});

describe("back-off", () => {
  for (const [name, random, factor] of [
    ["lowest jitter", 0, 0.75],
    ["middle", 0.5, 1],
    ["highest jitter", 0.999999, 1.25],
  ]) {
    it(`waits 1, 2, 4, 8, 16, 30, 30 s scaled by the ${name}`, () => {
      t = fakeClient();
      mock.method(Math, "random", () => random);
      t.client.connect();
      const delays = [];
      for (let n = 0; n < 7; n++) {
        t.socket.end();
        assert.equal(t.client.state.status, "reconnecting");
        assert.deepEqual(t.client.state.lastError, { key: "connect.failed" });
        const delay = t.client.state.reconnectAt - Date.now();
        delays.push(delay);
        const made = FakeSocket.made.length;
        mock.timers.tick(delay - 1);
        assert.equal(FakeSocket.made.length, made, "no attempt before the delay");
        mock.timers.tick(1);
        assert.equal(FakeSocket.made.length, made + 1, "an attempt when the delay is over");
        assert.equal(t.client.state.status, "connecting");
      }
      const bases = [1000, 2000, 4000, 8000, 16000, 30000, 30000];
      assert.deepEqual(
        delays,
        bases.map((base) => Math.round(base * (0.75 + random * 0.5))),
      );
      assert.ok(delays.every((d, i) => d >= bases[i] * 0.75 && d <= bases[i] * factor + 1));
    });
  }

  it("starts again from one second after a welcome", () => {
    t = fakeClient();
    mock.method(Math, "random", () => 0.5);
    t.client.connect();
    for (let n = 0; n < 3; n++) {
      t.socket.end();
      mock.timers.tick(t.client.state.reconnectAt - Date.now());
    }
    assert.equal(t.client.state.attempt, 3);
    welcome(t);
    assert.equal(t.client.state.attempt, 0);
    assert.equal(t.client.state.status, "connected");
    t.socket.end();
    assert.equal(t.client.state.attempt, 1);
    assert.equal(t.client.state.reconnectAt - Date.now(), 1000);
    assert.equal(t.client.state.lastError, null, "a client that was welcomed before shows no connect failure");
    mock.timers.tick(1000);
    assert.equal(t.client.state.status, "reconnecting", "a reconnect of a welcomed client stays 'reconnecting'");
  });

  it("retries when the transport cannot even be made", () => {
    t = fakeClient();
    FakeSocket.refuse = true;
    t.client.connect();
    assert.equal(t.client.state.status, "reconnecting");
    assert.deepEqual(t.client.state.lastError, { key: "connect.failed" });
    assert.equal(t.client.ws, null);
    FakeSocket.refuse = false;
    mock.timers.tick(t.client.state.reconnectAt - Date.now());
    assert.equal(FakeSocket.made.length, 1);
  });
});

describe("keepalive", () => {
  it("pings after 45 s of silence and drops the connection after 100 s", () => {
    t = fakeClient();
    welcome(t);
    const socket = t.socket;
    socket.take();
    mock.timers.tick(45000); // ticks at 15, 30, 45 s: silence not yet over 45 s
    assert.deepEqual(socket.take(), []);
    mock.timers.tick(15000); // 60 s
    assert.deepEqual(socket.take(), ["PING wisp-keepalive"]);
    mock.timers.tick(30000); // 75, 90 s
    assert.deepEqual(socket.take(), ["PING wisp-keepalive", "PING wisp-keepalive"]);
    assert.equal(t.client.ws, socket);
    mock.timers.tick(15000); // 105 s
    assert.equal(t.client.ws, null);
    assert.deepEqual(socket.closeCalls, [undefined]);
    assert.equal(t.client.state.status, "reconnecting");
    assert.equal(t.client.registered, false);
  });

  it("counts every received line as a sign of life", () => {
    t = fakeClient();
    welcome(t);
    const socket = t.socket;
    socket.take();
    mock.timers.tick(40000);
    socket.receive(":irc.test PONG irc.test wisp-keepalive");
    mock.timers.tick(35000); // 75 s since opening, 35 s since the last line
    assert.deepEqual(socket.take(), []);
    mock.timers.tick(15000);
    assert.deepEqual(socket.take(), ["PING wisp-keepalive"]);
  });

  it("sends no PING before the welcome but still drops a silent connection, as one that failed", () => {
    t = fakeClient();
    t.client.connect();
    t.socket.open();
    t.socket.take();
    mock.timers.tick(90000);
    assert.deepEqual(t.socket.take(), []);
    assert.equal(t.client.ws, t.socket);
    mock.timers.tick(15000);
    assert.equal(t.client.ws, null);
    assert.equal(t.client.state.status, "reconnecting");
    assert.deepEqual(t.client.state.lastError, { key: "connect.failed" });
  });

  it("stops with the connection", () => {
    t = fakeClient();
    welcome(t);
    const socket = t.socket;
    t.client.disconnect();
    socket.take();
    mock.timers.tick(200000);
    assert.deepEqual(socket.take(), []);
  });
});

describe("connection loss", () => {
  it("marks joined channels for rejoining, clears members and turns pending messages into unknown", () => {
    t = fakeClient();
    welcome(t);
    const channel = t.client.ensureBuffer("#room", "channel");
    channel.joined = true;
    channel.members.set("ann", { nick: "ann", prefix: "", account: null, host: "", away: false });
    channel.namesPending = new Map();
    const other = t.client.ensureBuffer("#other", "channel");
    const dm = t.client.ensureBuffer("ann", "dm");
    dm.loadingOlder = true;
    dm.messages.push({ id: "l1", msgid: null, time: "t", type: "privmsg", text: "hi", self: true, status: "pending" });
    t.client.pendingByLabel.set("n1", { key: "ann", message: dm.messages[0] });
    t.client.historyRequests.set("n2", { key: "ann", kind: "before" });
    const roomLists = [];
    t.client.listWaiters.push((rooms) => roomLists.push(rooms));
    t.socket.end();
    assert.equal(channel.joined, false);
    assert.equal(channel.wantJoined, true);
    assert.equal(channel.members.size, 0);
    assert.equal(channel.namesPending, null);
    assert.equal(other.wantJoined, false);
    assert.equal(dm.messages[0].status, "unknown");
    assert.equal(dm.loadingOlder, false);
    assert.equal(t.client.pendingByLabel.size, 0);
    assert.equal(t.client.historyRequests.size, 0);
    assert.deepEqual(roomLists, [[]]);
  });
});

describe("disconnect", () => {
  for (const [reason, line] of [
    [undefined, "QUIT Bye"],
    ["See you later", "QUIT :See you later"],
  ]) {
    it(`sends ${JSON.stringify(line)}, closes with 1000 and never retries`, () => {
      t = fakeClient();
      welcome(t);
      const socket = t.socket;
      const channel = t.client.ensureBuffer("#room", "channel");
      channel.joined = true;
      socket.take();
      t.client.disconnect(reason);
      assert.deepEqual(socket.take(), [line]);
      assert.deepEqual(socket.closeCalls, [1000]);
      assert.equal(t.client.state.status, "disconnected");
      assert.equal(t.client.registered, true, "the ignored close leaves the connection state as it was");
      assert.equal(channel.joined, true);
      mock.timers.tick(120000);
      assert.equal(FakeSocket.made.length, 1);
    });
  }

  it("still closes when the reason cannot be sent", () => {
    t = fakeClient();
    welcome(t);
    t.client.disconnect("two\nlines");
    assert.deepEqual(t.socket.closeCalls, [1000]);
    assert.equal(t.client.state.status, "disconnected");
  });

  it("turns pending messages into unknown", () => {
    t = fakeClient();
    welcome(t);
    const dm = t.client.ensureBuffer("ann", "dm");
    dm.messages.push({ id: "l1", msgid: null, time: "t", type: "privmsg", text: "hi", self: true, status: "pending" });
    t.client.disconnect();
    assert.equal(dm.messages[0].status, "unknown");
  });

  it("cancels a waiting retry", () => {
    t = fakeClient();
    t.client.connect();
    t.socket.end();
    t.client.disconnect();
    mock.timers.tick(60000);
    assert.equal(FakeSocket.made.length, 1);
    assert.equal(t.client.state.status, "disconnected");
  });
});

describe("reconnectNow", () => {
  it("connects at once during a wait", () => {
    t = fakeClient();
    t.client.connect();
    t.socket.end();
    t.client.reconnectNow();
    assert.equal(FakeSocket.made.length, 2);
    mock.timers.tick(60000);
    assert.equal(FakeSocket.made.length, 2, "the cancelled retry timer does not fire");
  });

  it("does nothing after disconnect", () => {
    t = fakeClient();
    welcome(t);
    t.client.disconnect();
    t.client.reconnectNow();
    assert.equal(FakeSocket.made.length, 1);
  });

  it("does nothing after a fatal end", () => {
    t = fakeClient();
    welcome(t);
    t.socket.receive("ERROR :Closing Link: (K-Lined)");
    t.socket.end();
    assert.equal(t.client.state.status, "disconnected");
    t.client.reconnectNow();
    assert.equal(FakeSocket.made.length, 1);
  });

  it("does nothing while connected", () => {
    t = fakeClient();
    welcome(t);
    t.client.reconnectNow();
    assert.equal(FakeSocket.made.length, 1);
  });

  it("lets connect start over after a fatal end", () => {
    t = fakeClient();
    welcome(t);
    t.socket.receive("ERROR :Too many connections from your IP");
    t.socket.end();
    t.client.connect();
    assert.equal(t.client.fatal, null);
    assert.equal(t.client.state.status, "reconnecting");
    assert.equal(FakeSocket.made.length, 2);
  });
});

describe("server ERROR", () => {
  // The closing texts of real servers. Only the reason decides; the address in front of it names the user's own
  // ident and host, where "ban" or "kline" may well appear. The InspIRCd lines are as InspIRCd 3.15 sent them on the
  // loopback test network (K-, G- and Z-lines, a kill, a quit, a flood, a ping and registration time-out, its clone
  // limit and its connection-rate ban); the others follow the documented formats of those servers.
  const cases = [
    // InspIRCd 3: "Closing link: (ident@host) [reason]"
    ["Closing link: (urbanite@127.0.0.1) [K-lined: Spamming]", "fatal.banned"],
    ["Closing link: (gvictim@127.0.0.1) [G-lined: Ban evasion]", "fatal.banned"],
    ["Closing link: (zvictim@127.0.0.2) [Z-lined: Open proxy]", "fatal.banned"],
    ["Closing link: (0AAAAAAAH@127.0.0.2) [Z-lined: Open proxy]", "fatal.banned"],
    ["Closing link: (urbanite@cpe.brisbane.example.net) [R-lined: Drone]", "fatal.banned"],
    ["Closing link: (0AAAAAAAP@127.0.0.4) [No more connections allowed from your host via this connect class (local)]",
      "fatal.limited"],
    ["Closing link: (0AAAAAAAO@127.0.0.5) [Z-lined: Your IP range has been attempting to connect too many times in too " +
      "short a duration. Wait a while, and you will be able to connect.]", "fatal.limited"],
    ["Closing link: (urbanite@cpe.brisbane.example.net) [Ping timeout]", null],
    ["Closing link: (pinger@127.0.0.3) [Ping timeout: 3 seconds]", null],
    ["Closing link: (0AAAAAAAE@127.0.0.6) [Registration timeout]", null],
    ["Closing link: (killed@127.0.0.1) [Killed (op (urban spam))]", null],
    ["Closing link: (banjo@banff.example.ca) [Killed (oper (you are banned from #chat, stop evading))]", null],
    ["Closing link: (quitter@127.0.0.1) [Quit: see you in Brisbane]", null],
    ["Closing link: (flooder@127.0.0.1) [RecvQ exceeded]", null],
    ["Closing link: (kline@klined.example.org) [SendQ exceeded]", null],
    // Solanum, charybdis, ircd-ratbox, ircd-hybrid: "Closing Link: host (reason)"
    ["Closing Link: 192.0.2.7 (K-Lined)", "fatal.banned"],
    ["Closing Link: 192.0.2.7 (D-lined)", "fatal.banned"],
    ["Closing Link: turban.example.net (Banned)", "fatal.banned"],
    ["You are banned from this server- Abuse of services", "fatal.banned"],
    ["Closing Link: 192.0.2.7 (Too many host connections (local))", "fatal.limited"],
    ["Closing Link: 192.0.2.7 (Too many user connections (global))", "fatal.limited"],
    ["Closing Link: 192.0.2.7 (No more connections allowed in your connection class)", "fatal.limited"],
    ["Your host is trying to (re)connect too fast -- throttled", "fatal.limited"],
    ["Closing Link: urban.example.net (Ping timeout: 240 seconds)", null],
    ["Closing Link: banshee.example.net (Excess Flood)", null],
    ["Closing Link: banshee.example.net (Max SendQ exceeded)", null],
    ["Closing Link: 192.0.2.7 (Killed (ChanServ (banned nickname)))", null],
    ["Closing Link: cpe.brisbane.example.net (Quit: Leaving)", null],
    ["Closing Link: banned.example.net", null],
    // UnrealIRCd: "Closing Link: nick[host] (reason)"
    ["Closing Link: bob[192.0.2.7] (User has been banned from irc.example.net (Spamming))", "fatal.banned"],
    ["Closing Link: bob[192.0.2.7] (User has been permanently banned from ExampleNet (Ban evasion))", "fatal.banned"],
    ["Closing Link: [192.0.2.7] (Z:Lined (Open proxy))", "fatal.banned"],
    ["Closing Link: [192.0.2.7] (Throttled: Reconnecting too fast - Email admin@example.net for more information.)",
      "fatal.limited"],
    ["Closing Link: [192.0.2.7] (Too many connections from your IP)", "fatal.limited"],
    ["Closing Link: bob[cpe.brisbane.example.net] (Ping timeout: 180 seconds)", null],
    ["Closing Link: bob[klined.example.org] (Excess Flood)", null],
    // ngIRCd: "Closing connection: nick[ident@host] (reason)"
    ["Closing connection: bob[~bob@192.0.2.7] (K-Line: Spamming)", "fatal.banned"],
    ["Closing connection: bob[~bob@192.0.2.7] (G-Line: Open proxy)", "fatal.banned"],
    ["Closing connection: bob[~urbanite@brisbane.example.net] (Ping timeout: 120 seconds)", null],
    // Short texts of older servers and services
    ["Closing Link: (K-Lined)", "fatal.banned"],
    ["You are BANNED from this server", "fatal.banned"],
    ["Closing Link: bob (D-line active)", "fatal.banned"],
    ["dlined", "fatal.banned"],
    ["Too many connections from your IP", "fatal.limited"],
    ["Throttled: reconnecting too fast", "fatal.limited"],
    ["Server shutting down", null],
  ];
  for (const [text, key] of cases) {
    it(`${key ? `ends the client with ${key}` : "retries"} after ${JSON.stringify(text)}`, () => {
      t = fakeClient();
      welcome(t);
      t.socket.receive(`ERROR :${text}`);
      t.socket.end();
      assert.deepEqual(t.client.state.lastError, { key: "server.error", text });
      if (key) {
        assert.equal(t.client.state.status, "disconnected");
        assert.deepEqual(t.eventsNamed("fatal"), [{ key, text }]);
        mock.timers.tick(120000);
        assert.equal(FakeSocket.made.length, 1);
      } else {
        assert.equal(t.client.state.status, "reconnecting");
        assert.deepEqual(t.eventsNamed("fatal"), []);
        mock.timers.tick(120000);
        assert.equal(FakeSocket.made.length, 2);
      }
    });
  }

  it("retries after an ordinary ERROR on a welcomed connection, keeping the server's words", () => {
    t = fakeClient();
    welcome(t);
    t.socket.receive("ERROR :Ping timeout");
    t.socket.end();
    assert.equal(t.client.state.status, "reconnecting");
    assert.deepEqual(t.client.state.lastError, { key: "server.error", text: "Ping timeout" });
    assert.deepEqual(t.eventsNamed("fatal"), []);
  });

  it("shows a connect failure for a client that was never welcomed", () => {
    t = fakeClient();
    t.client.connect();
    t.socket.open();
    t.socket.receive("ERROR :Closing link");
    t.socket.end();
    assert.deepEqual(t.client.state.lastError, { key: "connect.failed" });
  });

  it("reports the fatal end only when the transport closes", () => {
    t = fakeClient();
    welcome(t);
    t.socket.receive("ERROR :K-lined");
    assert.equal(t.client.state.status, "connected");
    assert.deepEqual(t.eventsNamed("fatal"), []);
    t.events.length = 0;
    t.socket.end();
    assert.deepEqual(
      t.events.map((event) => event.name),
      ["fatal", "change"],
    );
  });
});

describe("shared operations", () => {
  it("makes local ids that count up across clients", () => {
    t = fakeClient();
    const other = new IrcClient({ url: "ws://x", nick: "x", WebSocketImpl: FakeSocket });
    const a = t.client.localId();
    const b = other.localId();
    assert.match(a, new RegExp(`^local-${START_TIME.toString(36)}-\\d+$`));
    assert.equal(Number(b.split("-")[2]), Number(a.split("-")[2]) + 1);
  });

  it("writes the counter of a local id in plain decimal across thousands", () => {
    t = fakeClient();
    let previous = Number(t.client.localId().split("-")[2]);
    // Past at least two thousands, so that the digits below and above each one are seen.
    for (let n = 0; n < 2100; n++) {
      const id = t.client.localId();
      const counter = id.split("-")[2];
      assert.equal(counter, String(previous + 1), id);
      previous += 1;
    }
  });

  it("reads the ISUPPORT tokens afresh after every change, from its own map or a plain one put in its place", () => {
    t = fakeClient();
    assert.deepEqual([t.client.fold("[A]"), t.client.isChannel("&x"), t.client.statusPrefixes()], ["[a]", false, ""]);
    t.client.handleLine(":irc.test 005 me CASEMAPPING=rfc1459 CHANTYPES=#& STATUSMSG=@+ :are supported");
    assert.deepEqual([t.client.fold("[A]"), t.client.isChannel("&x"), t.client.statusPrefixes()], ["{a}", true, "@+"]);
    t.client.handleLine(":irc.test 005 me -CASEMAPPING -STATUSMSG :are supported");
    assert.deepEqual([t.client.fold("[A]"), t.client.statusPrefixes()], ["[a]", ""]);
    const plain = new Map([["CASEMAPPING", "rfc1459"]]);
    t.client.state.isupport = plain;
    assert.deepEqual([t.client.fold("[A]"), t.client.isChannel("#x")], ["{a}", true]);
    plain.set("CASEMAPPING", "ascii");
    assert.equal(t.client.fold("[A]"), "[a]");
  });

  it("folds buffer keys by the server's CASEMAPPING", () => {
    t = fakeClient();
    t.client.state.isupport.set("CASEMAPPING", "rfc1459");
    const made = t.client.ensureBuffer("#a{1}", "channel");
    assert.equal(t.client.getBuffer("#A[1]"), made);
    t.client.state.isupport.set("CASEMAPPING", "ascii");
    assert.equal(t.client.getBuffer("#A[1]"), undefined);
    t.client.state.isupport.set("CASEMAPPING", true);
    assert.equal(t.client.fold("[X]"), "[x]", "a CASEMAPPING without a value counts as absent");
  });

  it("returns an existing buffer unchanged", () => {
    t = fakeClient();
    const first = t.client.ensureBuffer("#Room", "channel");
    const again = t.client.ensureBuffer("#ROOM", "dm", "other");
    assert.equal(again, first);
    assert.equal(again.name, "#Room");
    assert.equal(again.kind, "channel");
  });

  it("reads PREFIX with a fallback for missing or odd values", () => {
    t = fakeClient();
    assert.deepEqual(t.client.prefixInfo(), { modes: "qaohv", symbols: "~&@%+" });
    for (const [prefix, expected] of [
      ["(ov)@+", { modes: "ov", symbols: "@+" }],
      ["ov@+", { modes: "ov", symbols: "@+" }],
      ["", { modes: "ov", symbols: "@+" }],
      ["(qov)~@+", { modes: "qov", symbols: "~@+" }],
    ]) {
      t.client.state.isupport.set("PREFIX", prefix);
      assert.deepEqual(t.client.prefixInfo(), expected);
    }
  });

  it("recognises channels by CHANTYPES and itself by folded nickname", () => {
    t = fakeClient();
    assert.equal(t.client.isChannel("#a"), true);
    assert.equal(t.client.isChannel("&a"), false);
    t.client.state.isupport.set("CHANTYPES", "#&");
    assert.equal(t.client.isChannel("&a"), true);
    assert.equal(t.client.isMe("BOB"), true);
    assert.equal(t.client.isMe("bobby"), false);
  });

  it("tells itself apart by folded nickname even where folding changes the length", () => {
    t = fakeClient();
    // "İ" lower-cases to two code units ("i" and a combining dot), so equal folded names may differ in length.
    for (const [own, other, expected] of [
      ["i\u0307ris", "\u0130ris", true],
      ["\u0130ris", "i\u0307RIS", true],
      ["\u0130ris", "iris", false],
      ["Bob[1]", "bob{1}", false],
      ["bob", "bo", false],
    ]) {
      t.client.state.nick = own;
      assert.equal(t.client.isMe(other), expected, `${own} / ${other}`);
    }
    t.client.state.isupport.set("CASEMAPPING", "rfc1459");
    t.client.state.nick = "Bob[1]";
    assert.equal(t.client.isMe("bob{1}"), true);
  });

  it("prefers ratified chathistory", () => {
    t = fakeClient();
    assert.equal(t.client.historyCap(), undefined);
    t.client.state.caps.add("draft/chathistory");
    assert.equal(t.client.historyCap(), "draft/chathistory");
    t.client.state.caps.add("chathistory");
    assert.equal(t.client.historyCap(), "chathistory");
  });
});

describe("events", () => {
  it("keep delivering to other listeners when one throws, and rethrow the fault on its own task", () => {
    t = fakeClient();
    const later = [];
    mock.method(globalThis, "queueMicrotask", (task) => later.push(task));
    const seen = [];
    t.client.on("notice", () => {
      throw new Error("listener fault");
    });
    const off = t.client.on("notice", (detail) => seen.push(detail.params.nick));
    t.client.notice("error", "nick.invalid", { nick: "x" });
    off();
    t.client.notice("error", "nick.invalid", { nick: "y" });
    assert.deepEqual(seen, ["x"]);
    assert.equal(later.length, 2);
    assert.throws(later[0], { message: "listener fault" });
  });
});

describe("defaultIrcUrl", () => {
  const cases = [
    [{ protocol: "https:", host: "chat.example:8443" }, "wss://chat.example:8443/webirc"],
    [{ protocol: "http:", host: "localhost:8080" }, "ws://localhost:8080/webirc"],
    [{ protocol: "https:", host: "chat.example" }, "wss://chat.example/webirc"],
  ];
  for (const [location, expected] of cases) {
    it(`gives ${expected}`, () => {
      t = null;
      assert.equal(defaultIrcUrl(location), expected);
    });
  }
});
