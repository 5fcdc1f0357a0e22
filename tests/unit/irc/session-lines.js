// A realistic IRC session as server lines, with a small independent model of what a client should hold at its
// end. The session test checks the client against the model; the session benchmark feeds the same lines to our
// client and to other IRC clients.
//
// The session: capability negotiation and welcome, our JOIN of every channel with topic, NAMES (multi-prefix,
// userhost-in-names) and a page of history, then live traffic: channel messages (a few actions, notices, our own
// echoes and mentions of us), direct messages, joins, parts, quits and nickname changes, and at the end pages of
// history that repeat the newest messages of some channels.

export const SESSION_NICK = "wisptester";
export const SESSION_CAPS =
  "message-tags server-time echo-message batch chathistory extended-join multi-prefix userhost-in-names account-tag account-notify away-notify";
const SERVER = "irc.example.net";
const MAX_KEPT = 2000;

const WORDS = (
  "the a of to and in is it you that was for on are with as his they be at one have this from or had by hot word " +
  "but what some we can out other were all there when up use your how said an each she which do their time if will " +
  "way about many then them write would like so these her long make thing see him two has look more day could go " +
  "come did number sound no most people my over know water than call first who may down side been now find any new " +
  "work part take get place made live where after back little only round man year came show every good me give our"
).split(" ");

/**
 * What the client should hold for one conversation at the end of the session.
 * @typedef {object} ExpectedBuffer
 * @property {string} key
 * @property {"channel" | "dm"} kind
 * @property {string[]} signatures  of the kept messages, oldest first (see `signature`)
 * @property {string[]} [members]  channels: the members' nicknames, sorted
 * @property {number} unread
 * @property {number} mentions
 */

/**
 * The comparable form of a stored message.
 * @param {{ type: string, msgid?: string | null, nick?: string, text?: string, newNick?: string }} m
 */
export function signature(m) {
  return `${m.type}|${m.msgid ?? ""}|${m.nick ?? ""}|${m.text ?? m.newNick ?? ""}`;
}

/**
 * @param {{ channels?: number, members?: number, messages?: number, directMessages?: number, seed?: number, activeKey?: string }} [options]
 * @returns {{ lines: string[], nick: string, caps: string, activeKey: string, expected: Map<string, ExpectedBuffer> }}
 */
export function makeSession({ channels = 20, members = 500, messages = 10000, directMessages = 60, seed = 20240501, activeKey = "#chan-01" } = {}) {
  let state = seed;
  const random = () => {
    // mulberry32: the same seed gives the same session on every run.
    state = (state + 0x6d2b79f5) | 0;
    let x = Math.imul(state ^ (state >>> 15), 1 | state);
    x = (x + Math.imul(x ^ (x >>> 7), 61 | x)) ^ x;
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
  const between = (low, high) => low + Math.floor(random() * (high - low + 1));
  const pick = (list) => list[Math.floor(random() * list.length)];
  const text = (min, max) => {
    const words = [];
    for (let i = between(min, max); i > 0; i--) words.push(pick(WORDS));
    return words.join(" ");
  };

  let clock = Date.UTC(2024, 4, 1, 8, 0, 0);
  const time = () => new Date((clock += between(1, 900))).toISOString();
  let idCounter = 0;
  const msgid = () => "M" + (++idCounter).toString(36).padStart(8, "0") + "x" + between(1000, 9999);

  /** @type {string[]} */
  const lines = [];
  /** @type {Map<string, { key: string, kind: "channel" | "dm", name: string, events: string[], members: Map<string, string>, unread: number, mentions: number, chat: string[][] }>} */
  const buffers = new Map();
  const me = SESSION_NICK;

  // People: a nickname, an account, a host, and the channels they are in.
  let userCounter = 0;
  /** @type {Map<string, { nick: string, account: string, channels: Set<string> }>} */
  const people = new Map();
  const newPerson = () => {
    userCounter += 1;
    const nick = `${pick(["User", "Guest", "nick", "Sam", "Ana", "Bo"])}${userCounter}`;
    const person = { nick, account: nick.toLowerCase(), channels: new Set() };
    people.set(nick.toLowerCase(), person);
    return person;
  };
  const mask = (person) => `${person.nick}!~${person.account}@user/${person.account}`;
  const memberList = (channel) => [...channel.members.keys()];

  // ---- Welcome ----------------------------------------------------------------------------------------------
  lines.push(
    `:${SERVER} CAP * LS :${SESSION_CAPS}`,
    `:${SERVER} CAP ${me} ACK :${SESSION_CAPS}`,
    `:${SERVER} 001 ${me} :Welcome to the Example Internet Relay Chat Network ${me}`,
    `:${SERVER} 002 ${me} :Your host is ${SERVER}, running version ergo-2.13.0`,
    `:${SERVER} 003 ${me} :This server was created Mon, 01 Apr 2024 00:00:00 UTC`,
    `:${SERVER} 004 ${me} ${SERVER} ergo-2.13.0 BERTZios CEIMRUabefhiklmnoqstuv Iabefhkloqv`,
    `:${SERVER} 005 ${me} AWAYLEN=390 CASEMAPPING=ascii CHANLIMIT=#:100 CHANMODES=Ibe,k,fl,CEMRUimnstu CHANNELLEN=64 CHANTYPES=# ELIST=U EXCEPTS EXTBAN=,m :are supported by this server`,
    `:${SERVER} 005 ${me} KICKLEN=390 MAXLIST=beI:60 MAXTARGETS=4 MODES NETWORK=Example NICKLEN=32 PREFIX=(qaohv)~&@%+ STATUSMSG=~&@%+ :are supported by this server`,
    `:${SERVER} 375 ${me} :- ${SERVER} Message of the day - `,
  );
  for (let i = 0; i < 12; i++) lines.push(`:${SERVER} 372 ${me} :- ${text(3, 12)}`);
  lines.push(`:${SERVER} 376 ${me} :End of MOTD command`);

  // ---- Channels: our JOIN, topic, NAMES, modes and a page of history ------------------------------------------
  const channelList = [];
  for (let c = 0; c < channels; c++) {
    const name = `#chan-${String(c).padStart(2, "0")}`;
    const channel = { key: name.toLowerCase(), kind: /** @type {const} */ ("channel"), name, events: [], members: new Map(), unread: 0, mentions: 0, chat: [] };
    buffers.set(channel.key, channel);
    channelList.push(channel);
    lines.push(`:${me}!~${me}@user/${me} JOIN ${name} ${me} :Wisp tester`);
    lines.push(`:${SERVER} 332 ${me} ${name} :${text(3, 14)}`, `:${SERVER} 333 ${me} ${name} founder!f@h 1714554000`);
    const entries = [`@${me}!~${me}@user/${me}`];
    channel.members.set(me.toLowerCase(), me);
    const everyone = [...people.values()];
    while (channel.members.size <= members) {
      // Most people are in several channels, as on a real network.
      const person = everyone.length > 300 && random() < 0.6 ? pick(everyone) : newPerson();
      if (person.channels.has(channel.key)) continue;
      person.channels.add(channel.key);
      channel.members.set(person.nick.toLowerCase(), person.nick);
      entries.push(pick(["", "", "", "", "", "+", "@", "@+", "%"]) + mask(person));
    }
    for (let at = 0; at < entries.length; at += 25) {
      lines.push(`:${SERVER} 353 ${me} = ${name} :${entries.slice(at, at + 25).join(" ")}`);
    }
    lines.push(`:${SERVER} 366 ${me} ${name} :End of /NAMES list`, `:${SERVER} 324 ${me} ${name} +nt`);

    // The newest page, older than everything live.
    const ref = `hist${c}`;
    lines.push(`@time=${new Date(clock).toISOString()} :${SERVER} BATCH +${ref} chathistory ${name}`);
    let past = clock - 86400000;
    for (let h = 0; h < 100; h++) {
      const nick = pick(memberList(channel).filter((k) => k !== me.toLowerCase()).slice(0, 50));
      const person = people.get(nick);
      const id = msgid();
      const body = text(1, 20);
      past += between(1, 60000);
      lines.push(`@batch=${ref};time=${new Date(past).toISOString()};msgid=${id};account=${person.account} :${mask(person)} PRIVMSG ${name} :${body}`);
      channel.events.push(signature({ type: "privmsg", msgid: id, nick: person.nick, text: body }));
    }
    lines.push(`:${SERVER} BATCH -${ref}`);
  }

  // ---- Live traffic -------------------------------------------------------------------------------------------
  const dmFor = (person) => {
    const key = person.nick.toLowerCase();
    let dm = buffers.get(key);
    if (!dm) {
      dm = { key, kind: "dm", name: person.nick, events: [], members: new Map(), unread: 0, mentions: 0, chat: [] };
      buffers.set(key, dm);
    }
    return dm;
  };
  const liveEvents = Math.round(messages / 0.87);
  let chatSent = 0;
  let dmSent = 0;
  for (let step = 0; chatSent < messages; step++) {
    const r = random();
    if (r < 0.87 || step >= liveEvents * 2) {
      // A channel message; one channel is much busier than the others, so that it overflows its bound.
      const channel = random() < 0.3 ? channelList[0] : pick(channelList);
      const own = random() < 0.01;
      const person = own ? null : people.get(pick(memberList(channel).filter((k) => k !== me.toLowerCase())));
      if (!own && !person) continue;
      const nick = own ? me : person.nick;
      const source = own ? `${me}!~${me}@user/${me}` : mask(person);
      const kind = random();
      const mention = !own && kind < 0.04;
      let body = text(1, 25);
      if (mention) body = `${me}: ${body}`;
      let type = "privmsg";
      let payload = body;
      let command = "PRIVMSG";
      if (kind > 0.97) {
        type = "action";
        payload = `\x01ACTION ${body}\x01`;
      } else if (kind > 0.96) {
        type = "notice";
        command = "NOTICE";
      }
      const id = msgid();
      lines.push(`@time=${time()};msgid=${id};account=${own ? me : person.account} :${source} ${command} ${channel.name} :${payload}`);
      channel.events.push(signature({ type, msgid: id, nick, text: body }));
      if (type === "privmsg") channel.chat.push([id, lines[lines.length - 1]]);
      if (!own && type !== "notice" && channel.key !== activeKey) {
        channel.unread += 1;
        if (mention) channel.mentions += 1;
      }
      chatSent += 1;
      continue;
    }
    const event = random();
    if (event < 0.3 && dmSent < directMessages) {
      const person = pick([...people.values()]);
      const dm = dmFor(person);
      const id = msgid();
      const body = text(2, 15);
      lines.push(`@time=${time()};msgid=${id};account=${person.account} :${mask(person)} PRIVMSG ${me} :${body}`);
      dm.name = person.nick;
      dm.events.push(signature({ type: "privmsg", msgid: id, nick: person.nick, text: body }));
      dm.unread += 1;
      dm.mentions += 1;
      dmSent += 1;
    } else if (event < 0.5) {
      const person = newPerson();
      const channel = pick(channelList);
      const id = msgid();
      lines.push(`@time=${time()};msgid=${id} :${mask(person)} JOIN ${channel.name} ${person.account} :${person.nick}`);
      person.channels.add(channel.key);
      channel.members.set(person.nick.toLowerCase(), person.nick);
      channel.events.push(signature({ type: "join", msgid: id, nick: person.nick }));
    } else if (event < 0.7) {
      const channel = pick(channelList);
      const key = pick(memberList(channel).filter((k) => k !== me.toLowerCase()));
      const person = people.get(key);
      const id = msgid();
      const reason = random() < 0.5 ? "" : text(1, 4);
      lines.push(`@time=${time()};msgid=${id} :${mask(person)} PART ${channel.name}${reason ? " :" + reason : ""}`);
      person.channels.delete(channel.key);
      channel.members.delete(key);
      channel.events.push(signature({ type: "part", msgid: id, nick: person.nick, text: reason }));
    } else if (event < 0.85) {
      const person = pick([...people.values()]);
      const id = msgid();
      const reason = "Quit: " + text(1, 4);
      lines.push(`@time=${time()};msgid=${id} :${mask(person)} QUIT :${reason}`);
      const key = person.nick.toLowerCase();
      for (const channel of channelList) {
        if (!channel.members.delete(key)) continue;
        channel.events.push(signature({ type: "quit", msgid: id, nick: person.nick, text: reason }));
      }
      const dm = buffers.get(key);
      if (dm?.kind === "dm") dm.events.push(signature({ type: "quit", msgid: id, nick: person.nick, text: reason }));
      people.delete(key);
    } else {
      const person = pick([...people.values()]);
      const oldNick = person.nick;
      const oldKey = oldNick.toLowerCase();
      userCounter += 1;
      const newNick = `${oldNick.replace(/\d+$/, "")}_${userCounter}`;
      const newKey = newNick.toLowerCase();
      lines.push(`@time=${time()} :${mask(person)} NICK ${newNick}`);
      const renamed = signature({ type: "nick", nick: oldNick, newNick });
      for (const channel of channelList) {
        if (!channel.members.has(oldKey)) continue;
        channel.members.delete(oldKey);
        channel.members.set(newKey, newNick);
        channel.events.push(renamed);
      }
      const dm = buffers.get(oldKey);
      if (dm?.kind === "dm" && !buffers.has(newKey)) {
        // The conversation follows its partner to the end of the list.
        buffers.delete(oldKey);
        dm.key = newKey;
        dm.name = newNick;
        buffers.set(newKey, dm);
        dm.events.push(renamed);
      }
      person.nick = newNick;
      people.delete(oldKey);
      people.set(newKey, person);
    }
  }

  // ---- Pages that repeat the newest messages (a reconnect's catch-up): nothing may appear twice ----------------
  for (const channel of channelList.slice(0, 4)) {
    const ref = `again-${channel.name.slice(1)}`;
    lines.push(`:${SERVER} BATCH +${ref} chathistory ${channel.name}`);
    for (const [, line] of channel.chat.slice(-30)) lines.push(`@batch=${ref};` + line.slice(1));
    lines.push(`:${SERVER} BATCH -${ref}`);
  }

  /** @type {Map<string, ExpectedBuffer>} */
  const expected = new Map();
  for (const buffer of buffers.values()) {
    expected.set(buffer.key, {
      key: buffer.key,
      kind: buffer.kind,
      signatures: buffer.events.slice(-MAX_KEPT),
      members: buffer.kind === "channel" ? [...buffer.members.values()].sort() : undefined,
      unread: buffer.unread,
      mentions: buffer.mentions,
    });
  }
  return { lines, nick: me, caps: SESSION_CAPS, activeKey, expected };
}
