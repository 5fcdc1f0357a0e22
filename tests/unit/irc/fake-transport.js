// A scripted stand-in for the client's transport: the test opens it, feeds it server lines and reads what the
// client sent. Like the desktop adapter, close() runs the close handler before it returns.

import { mock } from "node:test";
import { IrcClient } from "../../../assets/js/irc/client.js";

export const START_TIME = Date.UTC(2024, 4, 1, 9, 30, 0);

export class FakeSocket {
  /** @type {FakeSocket[]} every socket made, in order */
  static made = [];

  /**
   * @param {string} url
   * @param {string[]} protocols
   */
  constructor(url, protocols) {
    if (FakeSocket.refuse) throw new Error("refused by the test");
    this.url = url;
    this.protocols = protocols;
    this.readyState = 0;
    /** @type {string[]} */
    this.sent = [];
    /** @type {(number | undefined)[]} */
    this.closeCalls = [];
    this.onopen = null;
    this.onmessage = null;
    this.onerror = null;
    this.onclose = null;
    FakeSocket.made.push(this);
  }

  /** @param {string} line */
  send(line) {
    this.sent.push(line);
  }

  /** @param {number} [code] */
  close(code) {
    this.closeCalls.push(code);
    this.end();
  }

  open() {
    this.readyState = 1;
    this.onopen?.({});
  }

  /** @param {...string} lines delivered as one message, joined by CR LF */
  receive(...lines) {
    this.onmessage?.({ data: lines.join("\r\n") });
  }

  /** The connection ends (server close or network loss). */
  end() {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({});
  }

  /** Lines sent since the last call. */
  take() {
    const lines = this.sent;
    this.sent = [];
    return lines;
  }
}
FakeSocket.refuse = false;

/**
 * Makes a client over FakeSocket with the clock and timers mocked; call the returned `done` at the end.
 * @param {Partial<import("../../../assets/js/irc/client.js").ClientOptions>} [options]
 */
export function fakeClient(options = {}) {
  mock.timers.enable({ apis: ["setTimeout", "setInterval", "Date"], now: START_TIME });
  FakeSocket.made = [];
  FakeSocket.refuse = false;
  const client = new IrcClient({ url: "wss://irc.test/webirc", nick: "bob", WebSocketImpl: FakeSocket, ...options });
  /** @type {{ name: string, detail: any }[]} */
  const events = [];
  for (const name of ["change", "notice", "fatal", "joined", "message"]) {
    client.on(name, (detail) => events.push({ name, detail }));
  }
  return {
    client,
    events,
    /** @returns {FakeSocket} the client's newest socket */
    get socket() {
      return FakeSocket.made[FakeSocket.made.length - 1];
    },
    /** @param {string} name */
    eventsNamed(name) {
      return events.filter((event) => event.name === name).map((event) => event.detail);
    },
    done() {
      client.disconnect();
      mock.timers.reset();
      mock.restoreAll();
    },
  };
}

/**
 * Connects, opens the socket and takes the welcome (capabilities negotiated as given).
 * @param {ReturnType<typeof fakeClient>} t
 * @param {{ caps?: string, nick?: string }} [options]
 */
export function welcome(t, { caps = "", nick = t.client.state.nick } = {}) {
  if (t.client.ws === null) t.client.connect();
  const socket = t.socket;
  if (socket.readyState === 0) socket.open();
  if (caps) socket.receive(`:irc.test CAP * LS :${caps}`, `:irc.test CAP ${nick} ACK :${caps}`);
  socket.receive(`:irc.test 001 ${nick} :Welcome to the test network`);
  return socket;
}
