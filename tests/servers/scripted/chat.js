// Channels and messages on the scripted network: JOIN, PART, PRIVMSG, NOTICE, TOPIC, MODE, KICK, INVITE, NAMES,
// AWAY, LIST, SETNAME, and the operator commands OPER and KILL.
import { fold, isChannel, validChannel } from './line.js';
import { Channel } from './network.js';
import { isOp, joinParams, joinReplies, maskMatches, names, removeUser, toChannel } from './membership.js';
import { serviceMessage, SERVICE_NAMES } from './services.js';

/** Member symbols from the highest rank down, and the mode letter of each. */
const RANKS = ['~', '&', '@', '%', '+'];
const MEMBER_MODES = { q: '~', a: '&', o: '@', h: '%', v: '+' };

/** @param {import('./connection.js').Connection} conn */
const me = (conn) => /** @type {import('./user.js').User} */ (conn.user);

/**
 * @param {string} prefix
 * @param {string} symbol
 * @param {boolean} add
 */
function changePrefix(prefix, symbol, add) {
  const set = new Set(prefix);
  if (add) set.add(symbol);
  else set.delete(symbol);
  return RANKS.filter((r) => set.has(r)).join('');
}

/**
 * Join one channel, with the checks a real server makes. An invitation link's token serves as a key that also
 * passes invite-only.
 * @param {import('./connection.js').Connection} conn
 * @param {string} name
 * @param {string} key
 */
function joinOne(conn, name, key) {
  const network = conn.network;
  const user = me(conn);
  if (!validChannel(name)) return conn.reply('479', name, 'Illegal channel name');
  let channel = network.channel(name);
  const created = !channel;
  if (channel?.members.has(user)) return;
  if (channel) {
    const now = new Date().toISOString();
    const link = key ? [...channel.inviteLinks.values()].find((l) => l.token === key && l.expires > now) : undefined;
    const linkUsable = link && (link.maxUses === 0 || link.uses < link.maxUses);
    const invited = channel.invited.has(fold(user.nick));
    const exceptionByAccount = user.account && channel.founder && fold(channel.founder) === fold(user.account);
    if (!conn.oper && !exceptionByAccount) {
      if (channel.bans.some((b) => maskMatches(b, user.mask))) {
        return conn.reply('474', channel.name, 'Cannot join channel (+b)');
      }
      if (channel.modes.has('i') && !invited && !linkUsable) return conn.reply('473', channel.name, 'Cannot join channel (+i)');
      if (channel.modes.has('R') && !user.account) {
        return conn.reply('477', channel.name, 'You need to be identified to a registered account to join this channel');
      }
      if (channel.key && key !== channel.key && !linkUsable && !invited) return conn.reply('475', channel.name, 'Cannot join channel (+k)');
      if (channel.limit && channel.members.size >= channel.limit && !linkUsable) {
        return conn.reply('471', channel.name, 'Cannot join channel (+l)');
      }
    }
    if (linkUsable && link) link.uses++;
    channel.invited.delete(fold(user.nick));
  } else {
    channel = new Channel(name);
    network.channels.set(fold(name), channel);
  }
  const founder = channel.founder && user.account && fold(channel.founder) === fold(user.account);
  channel.members.set(user, founder ? '~@' : created ? '@' : '');
  user.channels.add(channel);
  const identity = network.identity(user);
  if (!channel.firstJoined.has(identity)) channel.firstJoined.set(identity, network.now());
  for (const member of channel.members.keys()) {
    for (const c of member.connections) {
      c.sendLine({ source: user.mask, command: 'JOIN', params: joinParams(c, channel.name, user) });
    }
  }
  for (const c of user.connections) joinReplies(c, channel);
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {Channel} channel
 * @param {import('./user.js').User} user
 * @param {string} command PART or KICK
 * @param {string[]} params
 */
function leave(conn, channel, user, command, params) {
  toChannel(channel, { source: me(conn).mask, command, params });
  channel.members.delete(user);
  user.channels.delete(channel);
  if (channel.members.size === 0 && !channel.registered) conn.network.channels.delete(fold(channel.name));
}

/**
 * PRIVMSG and NOTICE: deliver with server time, message id and account, echo to the sender, and store.
 * @param {import('./connection.js').Connection} conn
 * @param {import('./line.js').Line} line
 */
function message(conn, line) {
  const network = conn.network;
  const user = me(conn);
  const notice = line.command === 'NOTICE';
  const [rawTarget = '', text = ''] = line.params;
  if (!rawTarget) return notice ? undefined : conn.reply('411', 'No recipient given (PRIVMSG)');
  if (!text) return notice ? undefined : conn.reply('412', 'No text to send');
  /** @type {Record<string, string>} */
  const clientTags = {};
  for (const [k, v] of Object.entries(line.tags)) if (k.startsWith('+')) clientTags[k] = v;
  const time = network.now();
  const msgid = network.newMsgid();
  const out = {
    tags: { time, msgid, account: user.account ?? undefined, ...clientTags },
    source: user.mask,
    command: line.command,
    params: [rawTarget, text],
  };
  const echo = () => {
    if (conn.caps.has('echo-message')) conn.sendLine(out);
  };
  const status = RANKS.includes(rawTarget[0]) && isChannel(rawTarget.slice(1)) ? rawTarget[0] : '';
  const target = status ? rawTarget.slice(1) : rawTarget;
  const stored = { msgid, time, source: user.mask, nick: user.nick, account: user.account, command: /** @type {'PRIVMSG' | 'NOTICE'} */ (line.command), target, text, tags: clientTags };

  if (isChannel(target)) {
    const channel = network.channel(target);
    if (!channel) return notice ? undefined : conn.reply('403', target, 'No such channel');
    const prefix = channel.members.get(user);
    if (prefix === undefined && channel.modes.has('n')) return notice ? undefined : conn.reply('404', channel.name, 'Cannot send to channel (no external messages)');
    if (channel.modes.has('m') && !prefix) return notice ? undefined : conn.reply('404', channel.name, 'Cannot send to channel (+m)');
    if (channel.bans.some((b) => maskMatches(b, user.mask)) && !prefix) {
      return notice ? undefined : conn.reply('404', channel.name, 'Cannot send to channel (+b)');
    }
    echo();
    const minRank = status ? RANKS.indexOf(status) : RANKS.length;
    for (const [member, memberPrefix] of channel.members) {
      const rank = memberPrefix ? RANKS.indexOf(memberPrefix[0]) : RANKS.length;
      if (rank <= minRank) member.send(out, conn);
    }
    if (!status) network.store('chan:' + fold(channel.name), { ...stored, target: channel.name });
    return;
  }
  const service = SERVICE_NAMES.find((s) => fold(s) === fold(target));
  if (service) {
    echo();
    if (!notice) serviceMessage(conn, service, text);
    return;
  }
  const recipient = network.user(target);
  if (!recipient) return notice ? undefined : conn.reply('401', target, 'No such nick/channel');
  echo();
  recipient.send(out);
  if (recipient !== user) user.send(out, conn);
  if (!notice && recipient.away) conn.reply('301', recipient.nick, recipient.away);
  const from = network.identity(user);
  const to = network.identity(recipient);
  network.store(network.dmKey(from, to), stored);
  network.notePartner(from, to, recipient.nick);
  network.notePartner(to, from, user.nick);
}

/** @type {Record<string, import('./connection.js').Command>} */
export const commands = {
  JOIN(conn, line) {
    const [list = '', keys = ''] = line.params;
    if (!list) return conn.reply('461', 'JOIN', 'Not enough parameters');
    if (list === '0') {
      for (const channel of [...me(conn).channels]) leave(conn, channel, me(conn), 'PART', [channel.name, 'Left all channels']);
      return;
    }
    const keyList = keys.split(',');
    list.split(',').forEach((name, i) => joinOne(conn, name, keyList[i] ?? ''));
  },

  PART(conn, line) {
    const [list = '', reason = ''] = line.params;
    for (const name of list.split(',')) {
      const channel = conn.network.channel(name);
      if (!channel) conn.reply('403', name, 'No such channel');
      else if (!channel.members.has(me(conn))) conn.reply('442', channel.name, "You're not on that channel");
      else leave(conn, channel, me(conn), 'PART', reason ? [channel.name, reason] : [channel.name]);
    }
  },

  PRIVMSG: message,
  NOTICE: message,

  TOPIC(conn, line) {
    const [name = '', topic] = line.params;
    const channel = conn.network.channel(name);
    if (!channel) return conn.reply('403', name, 'No such channel');
    if (topic === undefined) {
      if (!channel.topic) return conn.reply('331', channel.name, 'No topic is set');
      conn.reply('332', channel.name, channel.topic);
      return conn.reply('333', channel.name, channel.topicBy, String(Math.floor(channel.topicTime / 1000)));
    }
    if (!channel.members.has(me(conn))) return conn.reply('442', channel.name, "You're not on that channel");
    if (channel.modes.has('t') && !isOp(channel, me(conn)) && !conn.oper) {
      return conn.reply('482', channel.name, "You're not a channel operator");
    }
    channel.topic = topic.slice(0, 390);
    channel.topicBy = me(conn).mask;
    channel.topicTime = Date.now();
    const network = conn.network;
    toChannel(channel, { tags: { time: network.now(), msgid: network.newMsgid() }, source: me(conn).mask, command: 'TOPIC', params: [channel.name, channel.topic] });
  },

  MODE(conn, line) {
    const [target = '', modes, ...args] = line.params;
    if (!isChannel(target)) {
      if (fold(target) !== fold(me(conn).nick)) return conn.reply('502', "Can't change mode for other users");
      if (modes === undefined) conn.reply('221', '+i');
      return;
    }
    const channel = conn.network.channel(target);
    if (!channel) return conn.reply('403', target, 'No such channel');
    if (modes === undefined) {
      const flags = [...channel.modes].sort().join('');
      const extra = [channel.key && 'k', channel.limit && 'l'].filter(Boolean).join('');
      const params = [channel.key, channel.limit ? String(channel.limit) : ''].filter(Boolean);
      conn.reply('324', channel.name, '+' + flags + extra, ...params);
      return;
    }
    if (/^[+]?b$/.test(modes) && args.length === 0) {
      for (const mask of channel.bans) conn.reply('367', channel.name, mask);
      return conn.reply('368', channel.name, 'End of channel ban list');
    }
    applyModes(conn, channel, modes, args);
  },

  KICK(conn, line) {
    const [name = '', nick = '', reason = me(conn).nick] = line.params;
    const channel = conn.network.channel(name);
    if (!channel) return conn.reply('403', name, 'No such channel');
    if (!isOp(channel, me(conn)) && !conn.oper) return conn.reply('482', channel.name, "You're not a channel operator");
    const victim = conn.network.user(nick);
    if (!victim || !channel.members.has(victim)) return conn.reply('441', nick, channel.name, "They aren't on that channel");
    leave(conn, channel, victim, 'KICK', [channel.name, victim.nick, reason]);
  },

  INVITE(conn, line) {
    const [nick = '', name = ''] = line.params;
    const network = conn.network;
    const channel = network.channel(name);
    if (!channel) return conn.reply('403', name, 'No such channel');
    if (!channel.members.has(me(conn))) return conn.reply('442', channel.name, "You're not on that channel");
    if (channel.modes.has('i') && !isOp(channel, me(conn))) return conn.reply('482', channel.name, "You're not a channel operator");
    const invitee = network.user(nick);
    if (!invitee) return conn.reply('401', nick, 'No such nick/channel');
    if (channel.members.has(invitee)) return conn.reply('443', invitee.nick, channel.name, 'is already on channel');
    channel.invited.add(fold(invitee.nick));
    conn.reply('341', invitee.nick, channel.name);
    const invite = { source: me(conn).mask, command: 'INVITE', params: [invitee.nick, channel.name] };
    invitee.send(invite);
    for (const member of channel.members.keys()) {
      if (member === me(conn)) continue;
      for (const c of member.connections) if (c.caps.has('invite-notify') && isOp(channel, member)) c.sendLine(invite);
    }
  },

  NAMES(conn, line) {
    const channel = conn.network.channel(line.params[0] ?? '');
    if (channel) names(conn, channel);
    else conn.reply('366', line.params[0] ?? '*', 'End of /NAMES list.');
  },

  AWAY(conn, line) {
    const user = me(conn);
    user.away = line.params[0] ?? '';
    conn.reply(user.away ? '306' : '305', user.away ? 'You have been marked as being away' : 'You are no longer marked as being away');
    const notice = { source: user.mask, command: 'AWAY', params: user.away ? [user.away] : [] };
    for (const peer of user.peers()) for (const c of peer.connections) if (c !== conn && c.caps.has('away-notify')) c.sendLine(notice);
  },

  LIST(conn) {
    conn.reply('321', 'Channel', 'Users  Name');
    for (const channel of conn.network.channels.values()) {
      const hidden = (channel.modes.has('s') || channel.modes.has('p')) && !channel.members.has(me(conn));
      if (!hidden) conn.reply('322', channel.name, String(channel.members.size), channel.topic);
    }
    conn.reply('323', 'End of /LIST');
  },

  SETNAME(conn, line) {
    const user = me(conn);
    const name = line.params[0] ?? '';
    if (!name) return conn.standard('FAIL', 'SETNAME', 'INVALID_REALNAME', 'Realname is not valid');
    user.realname = name;
    const out = { source: user.mask, command: 'SETNAME', params: [name] };
    for (const peer of user.peers()) for (const c of peer.connections) if (c.caps.has('setname')) c.sendLine(out);
  },

  OPER(conn, line) {
    const [name = '', password = ''] = line.params;
    const expected = conn.network.operators.get(name);
    if (expected === undefined || expected !== password) {
      conn.network.audit(me(conn).account ?? me(conn).nick, 'OPER_FAILED', name);
      return conn.reply('491', 'Invalid oper credentials');
    }
    conn.oper = true;
    conn.network.audit(me(conn).account ?? me(conn).nick, 'OPER', name);
    conn.reply('381', 'You are now an IRC operator');
  },

  KILL(conn, line) {
    const [nick = '', reason = 'Killed'] = line.params;
    if (!conn.oper) return conn.reply('481', 'Permission Denied- You do not have the required operator privileges');
    const victim = conn.network.user(nick);
    if (!victim) return conn.reply('401', nick, 'No such nick/channel');
    const text = `Killed (${me(conn).nick} (${reason}))`;
    conn.network.audit(me(conn).account ?? me(conn).nick, 'DISCONNECT', victim.nick, reason);
    for (const c of [...victim.connections]) {
      c.user = null;
      c.close(text);
    }
    victim.connections.clear();
    removeUser(victim, text);
  },
};

/**
 * @param {import('./connection.js').Connection} conn
 * @param {Channel} channel
 * @param {string} modes
 * @param {string[]} args
 */
function applyModes(conn, channel, modes, args) {
  const user = me(conn);
  const op = isOp(channel, user) || conn.oper;
  const prefix = channel.members.get(user) ?? '';
  const founder = prefix.includes('~') || conn.oper;
  // Owners and admins are named by the founder; operators and half-operators by an operator or above; a
  // half-operator changes the room's own modes and voices.
  const fullOp = /[~&@]/.test(prefix) || conn.oper;
  if (!op) return conn.reply('482', channel.name, "You're not a channel operator");
  let adding = true;
  let applied = '';
  let lastSign = '';
  /** @type {string[]} */
  const appliedArgs = [];
  const record = (/** @type {string} */ letter, /** @type {string | undefined} */ arg) => {
    const sign = adding ? '+' : '-';
    if (sign !== lastSign) applied += sign;
    lastSign = sign;
    applied += letter;
    if (arg !== undefined) appliedArgs.push(arg);
  };
  for (const letter of modes) {
    if (letter === '+' || letter === '-') {
      adding = letter === '+';
      continue;
    }
    if (letter in MEMBER_MODES) {
      const nick = args.shift();
      if (nick === undefined) continue;
      if ((letter === 'q' || letter === 'a') && !founder) {
        conn.reply('482', channel.name, 'You must be the channel founder');
        continue;
      }
      if ((letter === 'o' || letter === 'h') && !fullOp) {
        conn.reply('482', channel.name, 'You must be a channel operator');
        continue;
      }
      const member = conn.network.user(nick);
      if (!member || !channel.members.has(member)) {
        conn.reply('441', nick, channel.name, "They aren't on that channel");
        continue;
      }
      channel.members.set(member, changePrefix(channel.members.get(member) ?? '', MEMBER_MODES[letter], adding));
      record(letter, member.nick);
    } else if ('beI'.includes(letter)) {
      const mask = args.shift();
      if (mask === undefined) continue;
      if (letter === 'b') {
        if (adding && !channel.bans.includes(mask)) channel.bans.push(mask);
        if (!adding) channel.bans = channel.bans.filter((b) => b !== mask);
      }
      record(letter, mask);
    } else if (letter === 'k') {
      const key = args.shift();
      if (key === undefined) continue;
      channel.key = adding ? key : '';
      record(letter, key);
    } else if (letter === 'l') {
      if (adding) {
        const limit = Number(args.shift());
        if (!Number.isInteger(limit) || limit < 1) continue;
        channel.limit = limit;
        record(letter, String(limit));
      } else {
        channel.limit = 0;
        record(letter, undefined);
      }
    } else if ('imnpstR'.includes(letter)) {
      if (adding) channel.modes.add(letter);
      else channel.modes.delete(letter);
      record(letter, undefined);
    } else {
      conn.reply('472', letter, 'is unknown mode char to me');
    }
  }
  if (!applied) return;
  const network = conn.network;
  toChannel(channel, {
    tags: { time: network.now(), msgid: network.newMsgid() },
    source: user.mask,
    command: 'MODE',
    params: [channel.name, applied, ...appliedArgs],
  });
}
