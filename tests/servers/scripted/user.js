// One person on the scripted network: a nickname with its channels, shared by all the connections ("devices") that
// signed in to the same account with that nickname. A person whose account keeps its place while away (always-on)
// stays on the network with no connection at all.

export class User {
  /**
   * @param {import('./network.js').Network} network
   * @param {{ nick: string, ident: string, host: string, realname: string, account: string | null }} fields
   */
  constructor(network, { nick, ident, host, realname, account }) {
    this.network = network;
    this.nick = nick;
    this.ident = ident;
    this.host = host;
    this.realname = realname;
    this.account = account;
    this.away = '';
    this.since = network.now();
    /** @type {Set<import('./connection.js').Connection>} */
    this.connections = new Set();
    /** @type {Set<import('./network.js').Channel>} */
    this.channels = new Set();
  }

  get mask() {
    return `${this.nick}!${this.ident}@${this.host}`;
  }

  /**
   * Send to every device of this person.
   * @param {import('./line.js').Line | { tags?: Record<string, string>, source?: string, command: string, params?: any[] }} line
   * @param {import('./connection.js').Connection | null} [except]
   */
  send(line, except = null) {
    for (const conn of this.connections) if (conn !== except) conn.sendLine(line);
  }

  /** Everyone who shares a channel with this person, this person included. */
  peers() {
    /** @type {Set<User>} */
    const all = new Set([this]);
    for (const channel of this.channels) for (const member of channel.members.keys()) all.add(member);
    return all;
  }
}
