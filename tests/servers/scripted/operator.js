// The network's operator verbs: REPORTS, UBAN, SECURITY and ADMIN. Only connections that signed in with OPER may
// use them; everyone else gets FAIL <verb> NO_PRIVILEGES.
import { isIP } from 'node:net';
import { fold, isChannel } from './line.js';
import { maskMatches, removeUser, toChannel } from './membership.js';
import { disconnectAccount } from './services.js';

const DURATION = /^(\d+)([mhd])$/;
const UNIT_MS = { m: 60000, h: 3600000, d: 86400000 };
/** @type {Record<string, string>} the operators' log code of each room action */
const ROOM_CODES = { TOPIC: 'ROOM_TOPIC', FOUNDER: 'ROOM_OWNER', OFFICIAL: 'ROOM_OFFICIAL', CLOSE: 'ROOM_CLOSED' };

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} command
 */
function denied(conn, command) {
  if (conn.oper) return false;
  conn.standard('FAIL', command, 'NO_PRIVILEGES', 'You need to be an IRC operator');
  return true;
}

/** @param {import('./connection.js').Connection} conn */
const actor = (conn) => conn.user?.account ?? conn.user?.nick ?? '?';

/**
 * The optional "DURATION d" words and the reason after the target.
 * @param {string[]} rest
 * @param {string} fallback
 */
function durationAndReason(rest, fallback) {
  let expires = null;
  if ((rest[0] ?? '').toUpperCase() === 'DURATION') {
    const match = DURATION.exec(rest[1] ?? '');
    if (!match) return null;
    expires = new Date(Date.now() + Number(match[1]) * UNIT_MS[/** @type {'m'} */ (match[2])]).toISOString();
    rest = rest.slice(2);
  }
  return { expires, reason: rest[0] || fallback };
}

/** @param {string} address */
export const plainAddress = (address) => address.replace(/^::ffff:/, '');

/**
 * Disconnect everyone a new ban applies to.
 * @param {import('./network.js').Network} network
 * @param {{ kind: string, value: string, reason: string }} ban
 */
function enforce(network, ban) {
  if (ban.kind === 'account') return disconnectAccount(network, ban.value, `K-Lined: ${ban.reason}`);
  for (const user of [...network.users.values()]) {
    const hit = [...user.connections].some((c) =>
      ban.kind === 'mask' ? maskMatches(ban.value, user.mask) : ban.kind === 'cloak' ? c.cloak === ban.value : plainAddress(c.transport.address) === ban.value,
    );
    if (!hit) continue;
    for (const c of [...user.connections]) {
      c.user = null;
      c.close(`K-Lined: ${ban.reason}`);
    }
    user.connections.clear();
    removeUser(user, 'K-Lined');
  }
}

/**
 * @param {import('./network.js').Network} network
 * @param {{ display: string, kind: string, value: string, reason: string, expires: string | null }} ban
 * @param {string} by
 */
function addBan(network, ban, by) {
  network.bans = network.activeBans().filter((b) => !(b.kind === ban.kind && b.value === ban.value));
  network.bans.push(ban);
  network.audit(by, 'BAN', ban.display, ban.reason);
  enforce(network, ban);
}

/** @type {Record<string, import('./connection.js').Command>} */
export const commands = {
  REPORTS(conn, line) {
    if (denied(conn, 'REPORTS')) return;
    const [arg = 'open', id = ''] = line.params;
    const network = conn.network;
    if (arg.toUpperCase() === 'RESOLVE') {
      const report = network.reports.find((r) => String(r.id) === id);
      if (!report) return conn.standard('NOTE', 'REPORTS', 'NOT_FOUND', id, 'No such report');
      report.status = 'resolved';
      network.audit(actor(conn), 'REPORT_RESOLVED', id);
      return conn.standard('NOTE', 'REPORTS', 'RESOLVED', id, 'Report resolved');
    }
    for (const r of network.reports) {
      if (arg === 'all' || r.status !== 'resolved') conn.standard('NOTE', 'REPORTS', 'ENTRY', JSON.stringify(r));
    }
    conn.standard('NOTE', 'REPORTS', 'END', 'End of reports');
  },

  UBAN(conn, line) {
    if (denied(conn, 'UBAN')) return;
    const [rawSub = '', target = '', ...rest] = line.params;
    const sub = rawSub.toUpperCase();
    const network = conn.network;
    const fail = (/** @type {string} */ code, /** @type {string} */ text) => conn.standard('FAIL', 'UBAN', code, target, text);
    if (sub === 'LIST') {
      for (const b of network.activeBans()) {
        conn.standard('NOTE', 'UBAN', 'ENTRY', JSON.stringify({ display: b.display, reason: b.reason, expires: b.expires, target: b.display }));
      }
      return conn.standard('NOTE', 'UBAN', 'END', 'End of bans');
    }
    if (sub === 'DEL') {
      const before = network.activeBans().length;
      network.bans = network.bans.filter((b) => b.display !== target);
      if (network.bans.length === before) return fail('NOT_FOUND', 'No such ban');
      const account = network.account(target);
      if (account) account.suspended = false;
      network.audit(actor(conn), 'UNBAN', target);
      return conn.standard('NOTE', 'UBAN', 'REMOVED', target, 'Ban removed');
    }
    if (sub !== 'ADD' && sub !== 'ADDUSER') return fail('INVALID_PARAMS', 'Unknown subcommand');
    const terms = durationAndReason(rest, 'Banned by an operator');
    if (!terms) return fail('INVALID_PARAMS', 'Durations are digits followed by m, h or d');
    if (sub === 'ADDUSER') {
      const user = network.user(target);
      if (!user || user.connections.size === 0) return fail('NO_SUCH_USER', 'Nobody by that name is connected');
      const ban = user.account
        ? { display: user.account, kind: 'account', value: user.account, ...terms }
        : { display: `*!*@${user.host}`, kind: 'mask', value: `*!*@${user.host}`, ...terms };
      const bannedAccount = ban.kind === 'account' ? network.account(ban.value) : null;
      if (bannedAccount) bannedAccount.suspended = true;
      addBan(network, ban, actor(conn));
      return conn.standard('NOTE', 'UBAN', 'ADDED', ban.display, 'Ban added');
    }
    let kind = '';
    const [address, bits] = target.split('/');
    if (isIP(target)) kind = 'address';
    else if (bits !== undefined && isIP(address) && /^\d{1,3}$/.test(bits)) kind = 'range';
    else if (/^[^!@\s]+![^!@\s]+@[^!@\s]+$/.test(target)) kind = 'mask';
    else if (network.account(target)) kind = 'account';
    else return fail('NO_SUCH_ACCOUNT', 'Not an address, a range, a mask or an account');
    const account = kind === 'account' ? network.account(target) : null;
    if (account) account.suspended = true;
    const value = account ? account.name : target;
    addBan(network, { display: value, kind, value, ...terms }, actor(conn));
    conn.standard('NOTE', 'UBAN', 'ADDED', value, 'Ban added');
  },

  SECURITY(conn, line) {
    if (denied(conn, 'SECURITY')) return;
    const [rawSub = '', cloak = '', ...rest] = line.params;
    const network = conn.network;
    if (rawSub.toUpperCase() === 'LIST') {
      for (const e of network.security.values()) {
        conn.standard('NOTE', 'SECURITY', 'ENTRY', JSON.stringify({ ...e, accounts: [...e.accounts] }));
      }
      return conn.standard('NOTE', 'SECURITY', 'END', 'End of client networks');
    }
    if (rawSub.toUpperCase() !== 'BAN') return conn.standard('FAIL', 'SECURITY', 'INVALID_PARAMS', 'Unknown subcommand');
    const entry = network.security.get(cloak);
    if (!entry) return conn.standard('FAIL', 'SECURITY', 'NOT_FOUND', cloak, 'No such client network');
    const terms = durationAndReason(rest, 'Abuse');
    if (!terms) return conn.standard('FAIL', 'SECURITY', 'INVALID_PARAMS', 'Durations are digits followed by m, h or d');
    entry.banned = true;
    addBan(network, { display: cloak, kind: 'cloak', value: cloak, ...terms }, actor(conn));
    conn.standard('NOTE', 'SECURITY', 'ADDED', cloak, 'Client network banned');
  },

  ADMIN(conn, line) {
    if (denied(conn, 'ADMIN')) return;
    const [rawSub = '', ...args] = line.params;
    const sub = rawSub.toUpperCase();
    const handler = ADMIN[sub];
    if (!handler) return conn.standard('FAIL', 'ADMIN', 'INVALID_PARAMS', rawSub, 'Unknown subcommand');
    handler(conn, args);
  },
};

/** @param {import('./user.js').User} user */
function userRecord(user) {
  return {
    nick: user.nick,
    oper: [...user.connections].some((c) => c.oper),
    account: user.account,
    connected: user.connections.size > 0,
    devices: user.connections.size,
    away: user.away,
    rooms: user.channels.size,
    since: user.since,
    cloak: user.host,
  };
}

/** @param {import('./network.js').Channel} channel */
function roomRecord(channel) {
  return {
    name: channel.name,
    members: channel.members.size,
    founder: channel.founder,
    official: channel.official,
    registered: channel.registered,
    private: channel.modes.has('i') || channel.modes.has('s'),
    topic: channel.topic,
  };
}

/** @type {Record<string, (conn: import('./connection.js').Connection, args: string[]) => void>} */
const ADMIN = {
  OVERVIEW(conn) {
    const network = conn.network;
    const users = [...network.users.values()];
    const online = users.filter((u) => u.connections.size > 0);
    const accounts = [...network.accounts.values()];
    // The last 14 days up to today (UTC), oldest first, days without new accounts included.
    const today = Date.parse(new Date().toISOString().slice(0, 10));
    /** @type {Map<string, number>} */
    const perDay = new Map();
    for (let back = 13; back >= 0; back--) perDay.set(new Date(today - back * 86400000).toISOString().slice(0, 10), 0);
    for (const a of accounts) {
      const day = a.created.slice(0, 10);
      if (perDay.has(day)) perDay.set(day, (perDay.get(day) ?? 0) + 1);
    }
    const overview = {
      online: online.length,
      accountsOnline: online.filter((u) => u.account).length,
      guestsOnline: online.filter((u) => !u.account).length,
      away: users.filter((u) => u.away).length,
      rooms: network.channels.size,
      registeredRooms: [...network.channels.values()].filter((c) => c.registered).length,
      accounts: accounts.length,
      suspended: accounts.filter((a) => a.suspended).length,
      openReports: network.reports.filter((r) => r.status !== 'resolved').length,
      suspiciousNetworks: [...network.security.values()].filter((e) => e.failed >= 5 || e.blocked > 0).length,
      activeBans: network.activeBans().length,
      newAccounts: [...perDay].map(([day, count]) => ({ day, count })),
      admins: [...network.connections].filter((c) => c.oper && c.user).map((c) => /** @type {any} */ (c.user).nick),
      started: network.started,
      version: 'wisp-scripted',
    };
    conn.standard('NOTE', 'ADMIN', 'OVERVIEW', JSON.stringify(overview));
  },

  USERS(conn) {
    for (const user of conn.network.users.values()) conn.standard('NOTE', 'ADMIN', 'USER', JSON.stringify(userRecord(user)));
    conn.standard('NOTE', 'ADMIN', 'USERS_END', 'End of users');
  },

  ROOMS(conn) {
    for (const channel of conn.network.channels.values()) conn.standard('NOTE', 'ADMIN', 'ROOM', JSON.stringify(roomRecord(channel)));
    conn.standard('NOTE', 'ADMIN', 'ROOMS_END', 'End of rooms');
  },

  LOOKUP(conn, [query = '']) {
    const network = conn.network;
    const account = network.account(query);
    const user = network.user(query) ?? [...network.users.values()].find((u) => u.account && fold(u.account) === fold(query)) ?? null;
    if (!account && !user) return conn.standard('FAIL', 'ADMIN', 'NOT_FOUND', query, 'No such person or account');
    const result = {
      account: account && {
        name: account.name,
        deleted: false,
        created: account.created,
        suspended: account.suspended,
        recoveryKit: account.recovery !== null,
        devices: [...network.connections].filter((c) => c.account && fold(c.account) === fold(account.name)).length,
        roomsOwned: [...network.channels.values()].filter((c) => c.founder && fold(c.founder) === fold(account.name)).map((c) => c.name),
        reports: network.reports.filter((r) => r.targetAccount && fold(r.targetAccount) === fold(account.name)).length,
        openReports: network.reports.filter((r) => r.status !== 'resolved' && r.targetAccount && fold(r.targetAccount) === fold(account.name)).length,
      },
      online: user && {
        nick: user.nick,
        connected: user.connections.size > 0,
        devices: user.connections.size,
        away: user.away,
        cloak: user.host,
        roomNames: [...user.channels].map((c) => c.name),
        since: user.since,
      },
    };
    conn.standard('NOTE', 'ADMIN', 'LOOKUP', JSON.stringify(result));
  },

  ROOM(conn, [name = '', rawAction = '', arg = '']) {
    const network = conn.network;
    const channel = isChannel(name) ? network.channel(name) : null;
    const action = rawAction.toUpperCase();
    const fail = (/** @type {string} */ code, /** @type {string} */ text) => conn.standard('FAIL', 'ADMIN', code, name, text);
    if (!channel) return fail('NOT_FOUND', 'No such room');
    const server = network.serverName;
    if (action === 'TOPIC') {
      channel.topic = arg;
      channel.topicBy = server;
      channel.topicTime = Date.now();
      toChannel(channel, { tags: { time: network.now(), msgid: network.newMsgid() }, source: server, command: 'TOPIC', params: [channel.name, arg] });
    } else if (action === 'FOUNDER') {
      const account = network.account(arg);
      if (!account) return fail('NOT_FOUND', 'No such account');
      channel.founder = account.name;
      channel.registered = true;
    } else if (action === 'OFFICIAL') {
      channel.official = arg.toLowerCase() !== 'off';
    } else if (action === 'CLOSE') {
      for (const member of [...channel.members.keys()]) {
        toChannel(channel, { source: server, command: 'KICK', params: [channel.name, member.nick, arg || 'Room closed'] });
        channel.members.delete(member);
        member.channels.delete(channel);
      }
      network.channels.delete(fold(channel.name));
    } else {
      return fail('INVALID_PARAMS', 'Unknown room action');
    }
    network.audit(actor(conn), ROOM_CODES[action], channel.name, arg);
    conn.standard('NOTE', 'ADMIN', 'ROOM_DONE', channel.name, action, 'Done');
  },

  KITCLEAR(conn, [name = '']) {
    const account = conn.network.account(name);
    if (!account) return conn.standard('FAIL', 'ADMIN', 'NOT_FOUND', name, 'No such account');
    account.recovery = null;
    conn.network.audit(actor(conn), 'RECOVERY_CLEARED', account.name);
    conn.standard('NOTE', 'ADMIN', 'KIT_CLEARED', account.name, 'Recovery kit cleared');
  },

  LOG(conn, [limitText = '200']) {
    const limit = Math.max(0, Math.min(Number(limitText) || 0, 1000));
    for (const entry of conn.network.log.slice(-limit).reverse()) conn.standard('NOTE', 'ADMIN', 'LOGENTRY', JSON.stringify(entry));
    conn.standard('NOTE', 'ADMIN', 'LOG_END', 'End of log');
  },

  ANNOUNCE(conn, [text = '']) {
    const network = conn.network;
    if (!text) return conn.standard('FAIL', 'ADMIN', 'INVALID_PARAMS', 'Nothing to announce');
    let count = 0;
    for (const user of network.users.values()) {
      if (user.connections.size === 0) continue;
      count++;
      user.send({ tags: { [network.announceTag]: '', time: network.now() }, source: network.serverName, command: 'NOTICE', params: [user.nick, text] });
    }
    network.audit(actor(conn), 'ANNOUNCE', '*', text);
    conn.standard('NOTE', 'ADMIN', 'ANNOUNCED', String(count), `Sent to ${count} people`);
  },
};
