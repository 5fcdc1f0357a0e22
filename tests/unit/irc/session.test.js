import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { fakeClient } from "./fake-transport.js";
import { makeSession, signature } from "./session-lines.js";
import { MAX_MESSAGES_PER_BUFFER, SERVER_BUFFER } from "../../../assets/js/irc/client.js";

describe("a realistic session", () => {
  const session = makeSession();
  /** @type {ReturnType<typeof fakeClient>} */
  let t;

  before(() => {
    t = fakeClient({ nick: session.nick });
    t.client.activeKey = session.activeKey;
    t.client.connect();
    t.socket.open();
    // Delivered as the desktop host does: several lines per message.
    for (let at = 0; at < session.lines.length; at += 40) t.socket.receive(...session.lines.slice(at, at + 40));
  });
  after(() => t.done());

  it("has 20 channels of about 500 members, 10,000 channel messages and direct messages", () => {
    const channels = [...session.expected.values()].filter((b) => b.kind === "channel");
    assert.equal(channels.length, 20);
    assert.ok(channels.every((b) => b.members.length > 400), "NAMES of 500 members, thinned by parts and quits");
    assert.ok([...session.expected.values()].some((b) => b.kind === "dm"));
    assert.ok(channels[0].signatures.length === MAX_MESSAGES_PER_BUFFER, "the busiest channel overflows its bound");
    assert.ok(session.lines.length > 14000);
  });

  it("ends with exactly the expected conversations", () => {
    const keys = [...t.client.state.buffers.keys()].sort();
    assert.deepEqual(keys, [SERVER_BUFFER, ...session.expected.keys()].sort());
    assert.equal(t.client.state.status, "connected");
  });

  it("holds the expected messages of every conversation, in order, without duplicates, at most 2000", () => {
    for (const expected of session.expected.values()) {
      const buffer = t.client.state.buffers.get(expected.key);
      assert.ok(buffer.messages.length <= MAX_MESSAGES_PER_BUFFER);
      assert.deepEqual(buffer.messages.map(signature), expected.signatures, `messages of ${expected.key}`);
      const msgids = buffer.messages.filter((m) => m.msgid).map((m) => m.msgid);
      assert.equal(new Set(msgids).size, msgids.length, `no duplicate in ${expected.key}`);
      assert.deepEqual([...buffer.seen].sort(), msgids.sort(), `seen of ${expected.key} holds exactly the kept ids`);
      for (let i = 1; i < buffer.messages.length; i++) {
        assert.ok(buffer.messages[i - 1].time <= buffer.messages[i].time, `time order in ${expected.key}`);
      }
    }
  });

  it("has the expected members and counters", () => {
    for (const expected of session.expected.values()) {
      const buffer = t.client.state.buffers.get(expected.key);
      if (expected.kind === "channel") {
        assert.deepEqual([...buffer.members.values()].map((m) => m.nick).sort(), expected.members, `members of ${expected.key}`);
        assert.equal(buffer.joined, true);
      }
      assert.deepEqual([buffer.unread, buffer.mentions], [expected.unread, expected.mentions], `counters of ${expected.key}`);
    }
  });
});
