import { afterEach, describe, it, mock } from "node:test";
import assert from "node:assert/strict";
import { NativeSocket, nativeAvailable, parseIrcUrl } from "../../../assets/js/irc/native-socket.js";
import { IrcClient } from "../../../assets/js/irc/client.js";

/** Lets every settled promise run its reactions. */
const flush = () => new Promise((resolve) => setImmediate(resolve));

/**
 * A host bridge whose answers the test gives by hand, recording every call in order.
 * @param {{ autoListen?: boolean }} [options] answer listen() at once (default) or only on `answerListen`
 */
function installBridge({ autoListen = true } = {}) {
  /** @type {any[][]} */
  const log = [];
  /** @type {Map<string, Set<Function>>} */
  const handlers = new Map();
  /** @type {{ command: string, args: any, resolve: Function, reject: Function }[]} */
  const invocations = [];
  /** @type {Function[]} */
  const listenAnswers = [];
  const bridge = {
    invoke(command, args) {
      log.push(["invoke", command, args]);
      return new Promise((resolve, reject) => invocations.push({ command, args, resolve, reject }));
    },
    listen(event, handler) {
      log.push(["listen", event]);
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      const unlisten = () => {
        log.push(["unlisten", event]);
        handlers.get(event).delete(handler);
      };
      if (autoListen) return Promise.resolve(unlisten);
      return new Promise((resolve) => listenAnswers.push(() => resolve(unlisten)));
    },
  };
  globalThis.wispHost = bridge;
  return {
    log,
    invocations,
    /** @param {string} command */
    pending(command) {
      return invocations.filter((call) => call.command === command);
    },
    answerListen() {
      listenAnswers.shift()();
    },
    /**
     * @param {string} event
     * @param {any} payload
     */
    emit(event, payload) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler({ payload });
    },
  };
}

/** Records what the socket reports to its user. */
function watch(socket) {
  const seen = [];
  socket.onopen = (event) => seen.push(["open", event]);
  socket.onmessage = (event) => seen.push(["message", event.data]);
  socket.onerror = (event) => seen.push(["error", event.message]);
  socket.onclose = (event) => seen.push(["close", event]);
  return seen;
}

/** A socket opened on connection id 7. */
async function openSocket() {
  const host = installBridge();
  const socket = new NativeSocket("ircs://irc.example.net");
  const seen = watch(socket);
  await flush();
  host.pending("irc_connect")[0].resolve(7);
  await flush();
  return { host, socket, seen };
}

afterEach(() => {
  delete globalThis.wispHost;
});

describe("parseIrcUrl", () => {
  const good = [
    ["ircs://irc.example.net", { host: "irc.example.net", port: 6697, tls: true }],
    ["irc://irc.example.net", { host: "irc.example.net", port: 6667, tls: false }],
    ["irc://irc.example.net:7000/", { host: "irc.example.net", port: 7000, tls: false }],
    ["ircs://[2001:DB8::1]:6697", { host: "2001:DB8::1", port: 6697, tls: true }],
    ["irc://[::1]", { host: "::1", port: 6667, tls: false }],
    ["ircs://127.0.0.1:65535", { host: "127.0.0.1", port: 65535, tls: true }],
    ["irc://" + "a".repeat(253), { host: "a".repeat(253), port: 6667, tls: false }],
  ];
  for (const [url, expected] of good) {
    it(`reads ${url.slice(0, 40)}`, () => assert.deepEqual(parseIrcUrl(url), expected));
  }

  const bad = [
    "irc://irc.example.net:6667/path",
    "IRC://irc.example.net",
    "ircs://user@irc.example.net",
    "irc://" + "a".repeat(254),
    "https://irc.example.net",
    "irc://irc.example.net?x=1",
    "irc://irc.example.net//",
    "irc://[fe80::1%eth0]",
    "irc://",
    "irc://host:123456",
    " irc://host",
  ];
  for (const url of bad) {
    it(`refuses ${url.slice(0, 40)}`, () => assert.throws(() => parseIrcUrl(url), { message: "not an irc:// or ircs:// address: " + url }));
  }

  for (const url of ["irc://host:0", "ircs://host:65536", "irc://host:99999"]) {
    it(`refuses the port of ${url}`, () => assert.throws(() => parseIrcUrl(url), { message: "bad port" }));
  }
});

describe("nativeAvailable", () => {
  it("is true only when the bridge offers invoke", () => {
    assert.equal(nativeAvailable(), false);
    globalThis.wispHost = {};
    assert.equal(nativeAvailable(), false);
    globalThis.wispHost = { invoke: () => Promise.resolve() };
    assert.equal(nativeAvailable(), true);
  });
});

describe("NativeSocket opening", () => {
  it("registers both event handlers, and connects only after both registrations answered", async () => {
    const host = installBridge({ autoListen: false });
    const socket = new NativeSocket("ircs://irc.example.net:6697", ["text.ircv3.net"]);
    assert.equal(socket.readyState, 0);
    assert.deepEqual(host.log, [["listen", "irc:line"], ["listen", "irc:closed"]]);
    host.answerListen();
    await flush();
    assert.equal(host.pending("irc_connect").length, 0);
    host.answerListen();
    await flush();
    assert.deepEqual(host.log.at(-1), ["invoke", "irc_connect", { host: "irc.example.net", port: 6697, tls: true }]);
  });

  it("opens when irc_connect answers and passes on the lines of its own connection only", async () => {
    const host = installBridge();
    const socket = new NativeSocket("irc://irc.example.net");
    const seen = watch(socket);
    await flush();
    host.emit("irc:line", { id: 7, line: "early, before the id is known" });
    host.pending("irc_connect")[0].resolve(7);
    await flush();
    assert.equal(socket.readyState, 1);
    assert.equal(socket.id, 7);
    host.emit("irc:line", { id: 8, line: "another connection" });
    host.emit("irc:line", { id: 7, line: ":irc.example.net NOTICE * :hello" });
    host.emit("irc:closed", { id: 8, reason: "not ours" });
    assert.deepEqual(seen, [["open", {}], ["message", ":irc.example.net NOTICE * :hello"]]);
  });

  it("reports a failed irc_connect as an error followed by a close with the same text", async () => {
    const host = installBridge();
    const socket = new NativeSocket("irc://irc.example.net");
    const seen = watch(socket);
    await flush();
    host.pending("irc_connect")[0].reject(new Error("connection timed out"));
    await flush();
    assert.deepEqual(seen, [
      ["error", "connection timed out"],
      ["close", { code: 1000, reason: "connection timed out" }],
    ]);
    assert.equal(socket.readyState, 3);
    assert.deepEqual(host.log.slice(-2), [["unlisten", "irc:line"], ["unlisten", "irc:closed"]]);
  });

  it("fails at construction for a bad address, before touching the host", () => {
    const host = installBridge();
    assert.throws(() => new NativeSocket("https://irc.example.net"), /not an irc:\/\/ or ircs:\/\/ address/);
    assert.deepEqual(host.log, []);
  });

  it("fails at construction without a bridge", () => {
    assert.throws(() => new NativeSocket("irc://irc.example.net"), TypeError);
  });
});

describe("NativeSocket sending", () => {
  it("sends nothing while connecting", async () => {
    const host = installBridge();
    const socket = new NativeSocket("irc://irc.example.net");
    assert.equal(socket.send("PING x"), false);
    await flush();
    assert.equal(host.pending("irc_send").length, 0);
  });

  it("hands lines to irc_send without waiting", async () => {
    const { host, socket } = await openSocket();
    assert.equal(socket.send("PRIVMSG #c :hi"), true);
    assert.deepEqual(host.log.at(-1), ["invoke", "irc_send", { id: 7, line: "PRIVMSG #c :hi" }]);
  });

  it("closes the host connection, then finishes with 'send failed', when irc_send fails", async () => {
    const { host, socket, seen } = await openSocket();
    socket.send("PING x");
    socket.send("PING y");
    host.pending("irc_send")[0].reject(new Error("send queue full or closed"));
    await flush();
    assert.deepEqual(host.log.slice(-3), [["invoke", "irc_close", { id: 7 }], ["unlisten", "irc:line"], ["unlisten", "irc:closed"]]);
    assert.deepEqual(seen.at(-1), ["close", { code: 1000, reason: "send failed" }]);
    assert.equal(socket.readyState, 3);
    assert.equal(socket.send("PING z"), false);
    // A second refusal, or one after the host ended the connection, closes nothing more.
    host.pending("irc_send")[1].reject(new Error("no such connection"));
    await flush();
    assert.equal(host.pending("irc_close").length, 1);
    assert.equal(seen.filter(([kind]) => kind === "close").length, 1);
  });

  it("closes nothing when irc_send fails after the host ended the connection", async () => {
    const { host, socket, seen } = await openSocket();
    socket.send("PING x");
    host.emit("irc:closed", { id: 7, reason: "server closed the connection" });
    host.pending("irc_send")[0].reject(new Error("no such connection"));
    await flush();
    assert.equal(host.pending("irc_close").length, 0);
    assert.deepEqual(seen.at(-1), ["close", { code: 1000, reason: "server closed the connection" }]);
  });
});

describe("NativeSocket closing", () => {
  it("closes the host connection and reports the close before close() returns", async () => {
    const { host, socket, seen } = await openSocket();
    socket.close(1000);
    assert.deepEqual(seen.at(-1), ["close", { code: 1000, reason: "closed by the app" }]);
    assert.deepEqual(host.pending("irc_close").map((call) => call.args), [{ id: 7 }]);
    socket.close();
    assert.equal(host.pending("irc_close").length, 1);
    host.emit("irc:line", { id: 7, line: "late line" });
    assert.equal(seen.filter(([kind]) => kind === "message").length, 0);
  });

  it("when closed while connecting, never opens and closes the connection that arrives later", async () => {
    const host = installBridge();
    const socket = new NativeSocket("irc://irc.example.net");
    const seen = watch(socket);
    await flush();
    socket.close();
    assert.deepEqual(seen, [["close", { code: 1000, reason: "closed by the app" }]]);
    assert.equal(host.pending("irc_close").length, 0, "no id yet, nothing to close");
    host.pending("irc_connect")[0].resolve(9);
    await flush();
    assert.deepEqual(host.pending("irc_close").map((call) => call.args), [{ id: 9 }]);
    assert.equal(seen.length, 1);
    assert.equal(socket.readyState, 3);
  });

  it("does not connect at all when closed before the registrations answered", async () => {
    const host = installBridge({ autoListen: false });
    const socket = new NativeSocket("irc://irc.example.net");
    socket.close();
    host.answerListen();
    host.answerListen();
    await flush();
    assert.equal(host.pending("irc_connect").length, 0);
    assert.deepEqual(host.log.slice(-2), [["unlisten", "irc:line"], ["unlisten", "irc:closed"]]);
  });

  it("turns two irc:closed events into one close", async () => {
    const { host, seen } = await openSocket();
    host.emit("irc:closed", { id: 7, reason: "server closed the connection" });
    host.emit("irc:closed", { id: 7, reason: "closed" });
    assert.deepEqual(
      seen.filter(([kind]) => kind === "close"),
      [["close", { code: 1000, reason: "server closed the connection" }]],
    );
  });

  it("reports 'closed' for an irc:closed without reason", async () => {
    const { host, seen } = await openSocket();
    host.emit("irc:closed", { id: 7, reason: "" });
    assert.deepEqual(seen.at(-1), ["close", { code: 1000, reason: "closed" }]);
  });
});

describe("IrcClient over NativeSocket", () => {
  afterEach(() => {
    mock.timers.reset();
  });

  it("retries with connect.failed when the address is unusable", () => {
    mock.timers.enable({ apis: ["setTimeout", "setInterval", "Date"], now: 0 });
    installBridge();
    const client = new IrcClient({ url: "irc://bad host", nick: "bob", WebSocketImpl: NativeSocket });
    client.connect();
    assert.equal(client.state.status, "reconnecting");
    assert.deepEqual(client.state.lastError, { key: "connect.failed" });
    client.disconnect();
  });

  it("registers over the host connection and ends at once on a failed sign-in", async () => {
    const host = installBridge();
    const client = new IrcClient({ url: "ircs://irc.example.net", nick: "bob", auth: { mode: "login", account: "bob", password: "pw" }, WebSocketImpl: NativeSocket });
    const fatal = [];
    client.on("fatal", (record) => fatal.push(record));
    client.connect();
    await flush();
    host.pending("irc_connect")[0].resolve(3);
    await flush();
    assert.deepEqual(
      host.pending("irc_send").map((call) => call.args.line),
      ["CAP LS 302", "NICK bob", "USER wisp 0 * :Wisp web user"],
    );
    host.emit("irc:line", { id: 3, line: ":irc.example.net 904 bob :SASL authentication failed" });
    // The adapter reports its close from inside close(), so the fatal end is already complete.
    assert.deepEqual(fatal, [{ key: "login.failed", text: "" }]);
    assert.equal(client.state.status, "disconnected");
    assert.deepEqual(host.pending("irc_close").map((call) => call.args), [{ id: 3 }]);
    assert.equal(host.pending("irc_send").at(-1).args.line, "QUIT auth");
  });
});
