// What a server cannot make the client hold without end, and lines whose values are not what they claim: the
// faults the hostile-network suite (tests/robustness/) found, each pinned down here with a small fixture.
import { describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { welcome } from "./fake-transport.js";
import { MODERN_CAPS, connectedClient, closeAfterEach } from "./helpers.js";
import {
  MAX_BATCH_LINES,
  MAX_BUFFERS,
  MAX_MESSAGES_PER_BUFFER,
  MAX_OPEN_BATCHES,
  SERVER_BUFFER,
} from "../../../assets/js/irc/client.js";

/** @type {{ done(): void } | undefined} */
let t;
const use = closeAfterEach((current) => (t = current));

describe("conversations a server opens", () => {
  it("stop at the bound; later messages go to the server buffer and the user can still open more", () => {
    const { socket, client } = use(connectedClient("message-tags server-time"));
    const lines = [];
    for (let i = 0; i < MAX_BUFFERS + 10; i++) lines.push(`:bob!b@h JOIN #forced${i}`, `:s${i}!u@h PRIVMSG bob :hi ${i}`);
    socket.receive(...lines, ":x!u@h 473 bob #shut :Cannot join", ":late!u@h PRIVMSG bob :still shown");
    assert.equal(client.state.buffers.size, MAX_BUFFERS);
    const server = client.state.buffers.get(SERVER_BUFFER);
    assert.deepEqual(
      server.messages.filter((m) => m.text === "still shown").map((m) => [m.type, m.nick]),
      [["service", "late"]],
    );
    client.join("#mine");
    client.openDm("friend");
    assert.ok(client.getBuffer("#mine") && client.getBuffer("friend"));
  });
});

describe("lines that name no conversation", () => {
  it("make none", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":al!a@h JOIN", ":bob!b@h JOIN :", ":irc.test 473 bob", ":irc.test 403 bob");
    assert.deepEqual([...client.state.buffers.keys()], [SERVER_BUFFER]);
  });

  it("nor do names that could not be sent back as one target, and a later welcome still completes", () => {
    const { socket, client } = use(connectedClient(MODERN_CAPS));
    socket.receive(":al!a@h PRIVMSG bob :hello", ":al!a@h NICK :al two");
    socket.receive(
      ":bob!b@h JOIN :#a b",
      ":bob!b@h JOIN #c,#d",
      ":bob!b@h JOIN ::e",
      ":irc.test BATCH +t draft/chathistory-targets",
      "@batch=t :irc.test CHATHISTORY TARGETS :f g 2026-01-01T00:00:00.000Z",
      ":irc.test BATCH -t",
      ":irc.test BATCH +p chathistory :h i",
      ":irc.test BATCH -p",
    );
    assert.deepEqual([...client.state.buffers.keys()].sort(), [SERVER_BUFFER, "al"].sort());
    assert.equal(client.getBuffer("al").name, "al", "the partner keeps a name we can write to");
    client.join("#ok");
    socket.end();
    mock.timers.tick(client.state.reconnectAt - Date.now());
    const again = welcome(/** @type {any} */ (t), { caps: MODERN_CAPS });
    assert.ok(again.take().includes("JOIN #ok"), "the rejoin after the welcome is sent");
  });
});

describe("join failures", () => {
  it("for a channel we are in leave us in it and are shown", () => {
    const { socket, client } = use(connectedClient());
    socket.receive(":bob!b@h JOIN #room", ":irc.test 473 bob #room :Cannot join channel (+i)");
    const buffer = client.getBuffer("#room");
    assert.equal(buffer.joined, true);
    assert.equal(buffer.wantJoined, true);
    assert.ok(client.state.buffers.get(SERVER_BUFFER).messages.some((m) => m.type === "error" && m.text === "Cannot join channel (+i)"));
  });
});

describe("open batches", () => {
  const caps = "message-tags server-time batch chathistory";
  let clock = Date.UTC(2024, 4, 1);
  /** @param {string} ref @param {number} i  each line a second later than the one before */
  const old = (ref, i) =>
    `@batch=${ref};msgid=${ref}-${i};time=${new Date((clock += 1000)).toISOString()} :al!a@h PRIVMSG #room :${ref} ${i}`;

  it("never closed: the oldest is applied when too many are open, and nothing they held is lost", () => {
    const { socket, client } = use(connectedClient(caps));
    socket.receive(":bob!b@h JOIN #room");
    for (let b = 0; b < MAX_OPEN_BATCHES + 6; b++) {
      socket.receive(`:irc.test BATCH +b${b} chathistory #room`, old(`b${b}`, 1), old(`b${b}`, 2));
      assert.ok(client.batches.size <= MAX_OPEN_BATCHES);
    }
    const texts = client.getBuffer("#room").messages.map((m) => m.text);
    for (let b = 0; b < 6; b++) assert.ok(texts.includes(`b${b} 1`) && texts.includes(`b${b} 2`), `batch ${b}`);
    assert.equal(client.batchLines, MAX_OPEN_BATCHES * 2);
  });

  it("a list of conversation partners opens no more conversations than were asked for", () => {
    const { socket, client } = use(connectedClient(caps));
    const lines = [":irc.test BATCH +t draft/chathistory-targets"];
    for (let i = 0; i < 500; i++) lines.push(`@batch=t :irc.test CHATHISTORY TARGETS friend${i} 2024-05-01T09:00:00.000Z`);
    socket.receive(...lines, ":irc.test BATCH -t");
    assert.equal([...client.state.buffers.values()].filter((b) => b.kind === "dm").length, 50);
  });

  it("a batch longer than the bound is applied as it goes; opening a reference twice ends the first", () => {
    const { socket, client } = use(connectedClient(caps));
    socket.receive(":bob!b@h JOIN #room", ":irc.test BATCH +long chathistory #room");
    for (let i = 0; i < MAX_BATCH_LINES + 500; i++) {
      socket.receive(old("long", i));
      assert.ok(client.batchLines <= MAX_BATCH_LINES);
    }
    socket.receive(":irc.test BATCH +long chathistory #room", old("long", 0), old("again", 1), ":irc.test BATCH -long");
    const messages = client.getBuffer("#room").messages;
    assert.equal(messages.length, 2000);
    assert.ok(messages.some((m) => m.text === `long ${MAX_BATCH_LINES + 499}`) && messages.some((m) => m.text === "again 1"));
    assert.equal(client.batchLines, 0);
  });

  it("opened one after another and never closed are applied in groups, not line by line once the bound is reached", () => {
    // The hostile network's case: batch after batch filled and left open. Each application of held lines is a
    // change for the interfaces to draw, and with read positions kept on the server a count of the whole
    // conversation's unread messages.
    const { socket, client } = use(connectedClient(caps));
    socket.receive(":bob!b@h JOIN #room");
    let changes = 0;
    client.on("change", () => changes++);
    const batches = 100;
    const perBatch = 200;
    for (let b = 0; b < batches; b++) {
      const lines = [`:irc.test BATCH +u${b} chathistory #room`];
      for (let i = 0; i < perBatch; i++) lines.push(old(`u${b}`, i));
      socket.receive(...lines);
    }
    // At most: each open batch once whenever the held lines reach the bound, and each batch once when it is ended.
    const budget = batches + Math.ceil((batches * perBatch) / MAX_BATCH_LINES) * MAX_OPEN_BATCHES;
    assert.ok(changes <= budget, `${changes} changes for ${batches * perBatch} lines (at most ${budget})`);
    assert.ok(client.batchLines <= MAX_BATCH_LINES);
    socket.receive(...[...client.batches.keys()].map((ref) => `:irc.test BATCH -${ref}`));
    const messages = client.getBuffer("#room").messages;
    assert.equal(messages.length, MAX_MESSAGES_PER_BUFFER);
    assert.equal(messages.at(-1)?.text, `u${batches - 1} ${perBatch - 1}`, "the newest line is the last");
  });

  it("a list of partners left open past the bound still opens no more conversations than were asked for", () => {
    const { socket, client } = use(connectedClient(caps));
    const lines = [":irc.test BATCH +t draft/chathistory-targets", ":irc.test BATCH +h chathistory #room"];
    for (let i = 0; i < 10; i++) lines.push(`@batch=t :irc.test CHATHISTORY TARGETS friend${i} 2024-05-01T09:00:00.000Z`);
    for (let i = 10; i < MAX_BATCH_LINES; i++) lines.push(old("h", i));
    for (let i = 10; i < 500; i++) lines.push(`@batch=t :irc.test CHATHISTORY TARGETS friend${i} 2024-05-01T09:00:00.000Z`);
    socket.receive(...lines, ":irc.test BATCH -t", ":irc.test BATCH -h");
    assert.equal([...client.state.buffers.values()].filter((b) => b.kind === "dm").length, 50);
  });
});

describe("history older than all a full conversation keeps", () => {
  it("goes without a walk through the conversation: the work per line does not grow with what is kept", () => {
    const { socket, client } = use(connectedClient("message-tags server-time batch chathistory"));
    socket.receive(":bob!b@h JOIN #room");
    const live = [];
    for (let i = 0; i < MAX_MESSAGES_PER_BUFFER; i++) {
      live.push(`@msgid=l${i};time=2024-05-01T09:00:00.000Z :al!a@h PRIVMSG #room :live ${i}`);
    }
    socket.receive(...live);
    const buffer = client.getBuffer("#room");
    // Every look at the time of a kept message is counted.
    let reads = 0;
    buffer.messages = buffer.messages.map(
      (m) =>
        new Proxy(m, {
          get(target, key, receiver) {
            if (key === "time") reads++;
            return Reflect.get(target, key, receiver);
          },
        }),
    );
    const count = 1000;
    const lines = [":irc.test BATCH +h chathistory #room"];
    for (let i = 0; i < count; i++) {
      lines.push(`@batch=h;msgid=h${i};time=2021-01-01T00:00:00.000Z :old!o@h PRIVMSG #room :old ${i}`);
    }
    socket.receive(...lines, ":irc.test BATCH -h");
    assert.ok(reads <= 4 * count, `${reads} looks at kept messages for ${count} lines`);
    assert.equal(buffer.messages.length, MAX_MESSAGES_PER_BUFFER);
    assert.ok(buffer.messages.every((m) => m.text.startsWith("live")), "the newest are kept");
    assert.equal(buffer.seen.size, MAX_MESSAGES_PER_BUFFER, "the ids of what went are forgotten");
  });
});

describe("server times that are not times", () => {
  it("count as received now, and other ISO 8601 forms are rewritten to the kept one", () => {
    const { socket, client } = use(connectedClient("message-tags server-time"));
    socket.receive(":bob!b@h JOIN #room", "@time=2024-05-01T09:00:00.000Z :al!a@h PRIVMSG #room :first");
    const cases = [
      ["yesterday", null],
      ["2026-13-45T25:61:61.000Z", null],
      ["0000-00-00T00:00:00.000Z", null],
      ["+275760-09-13T00:00:00.000Z", null],
      ["1e309", null],
      ["2024-05-01T11:00:00+02:00", "2024-05-01T09:00:00.000Z"],
      ["2024-05-01T09:00:01Z", "2024-05-01T09:00:01.000Z"],
    ];
    const before = new Date().toISOString();
    for (const [time, kept] of cases) {
      socket.receive(`@time=${time} :al!a@h PRIVMSG #room :${time}`, `@time=${time} :al!a@h TOPIC #room :${time}`);
      for (const message of client.getBuffer("#room").messages.filter((m) => m.text === time || m.topic === time)) {
        if (kept) assert.equal(message.time, kept, time);
        else assert.ok(message.time >= before && !Number.isNaN(Date.parse(message.time)), `${time} gave ${message.time}`);
      }
    }
  });

  it("read markers: ignored when not a time, and never later than now", () => {
    const { socket, client } = use(connectedClient("message-tags server-time draft/read-marker"));
    socket.receive(":bob!b@h JOIN #room");
    const buffer = client.getBuffer("#room");
    for (const marker of ["timestamp=zzz", "timestamp=", "timestamp=2024-99-01T00:00:00.000Z"]) {
      socket.receive(`:irc.test MARKREAD #room ${marker}`);
      assert.equal(buffer.readMarker, null, marker);
    }
    socket.receive(":irc.test MARKREAD #room timestamp=9999-12-31T23:59:59.999Z");
    assert.ok(buffer.readMarker <= new Date().toISOString());
    socket.receive(`@time=${new Date(Date.now() + 1000).toISOString()} :al!a@h PRIVMSG #room :after the marker`);
    client.recomputeUnread(buffer);
    assert.equal(buffer.unread, 1);
  });
});

describe("capabilities the server withdraws", () => {
  it("own messages waiting for their echo when echo-message goes are sent, not pending for ever", () => {
    const { socket, client } = use(connectedClient("message-tags echo-message labeled-response cap-notify"));
    socket.receive(":bob!b@h JOIN #room");
    const [message] = client.sendMessage("#room", "hello");
    assert.equal(message.status, "pending");
    socket.receive(":irc.test CAP bob DEL :echo-message labeled-response");
    assert.equal(message.status, "sent");
    assert.equal(client.pendingMessages.size, 0);
    assert.equal(client.sendMessage("#room", "later")[0].status, "sent");
  });
});

describe("sign-in replies after the welcome", () => {
  for (const line of [
    ":irc.test 904 bob :SASL authentication failed",
    ":irc.test 904 bob :Too many attempts",
    ":irc.test 902 bob :You must use a nick assigned to you",
    ":irc.test 905 bob :SASL message too long",
    ":irc.test REGISTER VERIFICATION_REQUIRED bob :check your mail",
  ]) {
    it(`do not end the session: ${line.split(" ").slice(1, 2)}`, () => {
      const { socket, client } = use(connectedClient("sasl"));
      socket.receive(line);
      assert.equal(client.fatal, null);
      assert.equal(client.state.status, "connected");
    });
  }
});
