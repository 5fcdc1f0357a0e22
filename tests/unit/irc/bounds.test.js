// What a server cannot make the client hold without end, and lines whose values are not what they claim: the
// faults the hostile-network suite (tests/robustness/) found, each pinned down here with a small fixture.
import { afterEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { connectedClient } from "./helpers.js";
import { MAX_BUFFERS, SERVER_BUFFER } from "../../../assets/js/irc/client.js";

/** @type {{ done(): void } | undefined} */
let t;
afterEach(() => {
  t?.done();
  t = undefined;
});

/** @param {ReturnType<typeof connectedClient>} set */
function use(set) {
  t = set.t;
  return set;
}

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
