// NickServ, ChanServ and HistServ of the scripted network. Answers are NOTICEs in the services' own words and, for
// the commands the network's programs drive, standard replies under NICKSERV or HISTSERV as well.
import { randomBytes } from 'node:crypto';
import { fold } from './line.js';
import { checkSecret, hashSecret } from './network.js';
import { isOp, removeUser, toChannel } from './membership.js';

export const SERVICE_NAMES = ['NickServ', 'ChanServ', 'HistServ'];
const MIN_PASSWORD = 8;

/** @param {import('./connection.js').Connection} conn */
const me = (conn) => /** @type {import('./user.js').User} */ (conn.user);

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} service
 */
function teller(conn, service) {
  const source = `${service}!${service}@services.${conn.network.serverName}`;
  return (/** @type {string} */ text) => conn.sendLine({ source, command: 'NOTICE', params: [me(conn).nick, text] });
}

/**
 * A PRIVMSG to a service.
 * @param {import('./connection.js').Connection} conn
 * @param {string} service
 * @param {string} text
 */
export function serviceMessage(conn, service, text) {
  const words = text.trim().split(/\s+/);
  const verb = (words.shift() ?? '').toUpperCase();
  const tell = teller(conn, service);
  const table = service === 'NickServ' ? NICKSERV : service === 'ChanServ' ? CHANSERV : HISTSERV;
  const handler = table[verb];
  if (!handler) return tell(`Unknown command ${verb}. "/msg ${service} HELP" lists the commands.`);
  handler(conn, words, tell);
}

/**
 * @typedef {(conn: import('./connection.js').Connection, args: string[], tell: (text: string) => void) => void} ServiceCommand
 */

/**
 * Sign a registered connection in after the welcome (NickServ REGISTER or IDENTIFY).
 * @param {import('./connection.js').Connection} conn
 * @param {string} name
 */
function identify(conn, name) {
  const user = me(conn);
  conn.account = name;
  conn.signedInBy = 'plain';
  user.account = name;
  conn.reply('900', user.mask, name, `You are now logged in as ${name}`);
  const line = { source: user.mask, command: 'ACCOUNT', params: [name] };
  for (const peer of user.peers()) for (const c of peer.connections) if (c !== conn && c.caps.has('account-notify')) c.sendLine(line);
}

/**
 * End every connection of an account (it was deleted), and take its person off the network.
 * @param {import('./network.js').Network} network
 * @param {string} name
 * @param {string} reason
 */
function dropAccount(network, name, reason) {
  const key = fold(name);
  network.accounts.delete(key);
  network.readMarkers.delete(key);
  for (const channel of network.channels.values()) if (channel.founder && fold(channel.founder) === key) channel.founder = null;
  disconnectAccount(network, name, reason);
}

/**
 * @param {import('./network.js').Network} network
 * @param {string} name
 * @param {string} reason
 */
export function disconnectAccount(network, name, reason) {
  const key = fold(name);
  for (const user of [...network.users.values()]) {
    if (!user.account || fold(user.account) !== key) continue;
    for (const c of [...user.connections]) {
      c.user = null;
      c.close(reason);
    }
    user.connections.clear();
    removeUser(user, reason);
  }
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} command NICKSERV or HISTSERV
 */
function needOper(conn, command) {
  if (conn.oper) return false;
  conn.standard('FAIL', command, 'NO_PRIVILEGES', 'You need to be an IRC operator');
  return true;
}

/** @type {Record<string, ServiceCommand>} */
const NICKSERV = {
  HELP(conn, args, tell) {
    tell('NickServ commands: REGISTER, IDENTIFY, GET, SET, PASSWD, UNREGISTER; for operators SUSPEND, SAPASSWD, ERASE.');
  },

  REGISTER(conn, [password = '', email = ''], tell) {
    const network = conn.network;
    const nick = me(conn).nick;
    if (conn.account) return tell('You are already logged in.');
    if (network.account(nick)) return tell(`Nickname ${nick} is already registered.`);
    if (Buffer.byteLength(password) < MIN_PASSWORD) return tell(`Passwords must be at least ${MIN_PASSWORD} characters long.`);
    network.accounts.set(fold(nick), {
      name: nick,
      password: hashSecret(password),
      email: email || null,
      created: network.now(),
      alwaysOn: false,
      autoAway: false,
      suspended: false,
      sessions: new Map(),
      recovery: null,
      failedResets: 0,
    });
    identify(conn, nick);
    tell(`Account ${nick} registered. You are now logged in.`);
  },

  IDENTIFY(conn, args, tell) {
    const [name, password] = args.length >= 2 ? args : [me(conn).nick, args[0] ?? ''];
    const account = conn.network.account(name);
    if (conn.account) return tell('You are already logged in.');
    if (!account || !checkSecret(account.password, password)) return tell('Invalid password.');
    if (account.suspended) return tell(`Account ${account.name} is suspended.`);
    identify(conn, account.name);
    tell(`You are now logged in as ${account.name}.`);
  },

  GET(conn, [setting = ''], tell) {
    const account = conn.account ? conn.network.account(conn.account) : null;
    if (!account) return tell('You are not logged in.');
    if (setting.toLowerCase() === 'always-on') {
      tell(`Your always-on setting is ${account.alwaysOn ? 'enabled' : 'disabled'}.`);
      tell(account.alwaysOn ? 'Your client is always-on.' : 'Your client is not always-on.');
    } else if (setting.toLowerCase() === 'auto-away') {
      tell(`Your auto-away setting is ${account.autoAway ? 'enabled' : 'disabled'}.`);
    } else {
      tell(`Unknown setting ${setting}.`);
    }
  },

  SET(conn, [setting = '', value = ''], tell) {
    const account = conn.account ? conn.network.account(conn.account) : null;
    if (!account) return tell('You are not logged in.');
    const on = ['true', 'on', 'yes', 'enabled'].includes(value.toLowerCase());
    const off = ['false', 'off', 'no', 'disabled'].includes(value.toLowerCase());
    if (!on && !off) return tell(`Invalid value ${value}.`);
    const name = setting.toLowerCase();
    if (name === 'always-on') {
      account.alwaysOn = on;
      tell('Successfully changed your account settings.');
      tell(on ? 'Your client is always-on.' : 'Your client is not always-on.');
    } else if (name === 'auto-away') {
      account.autoAway = on;
      tell('Successfully changed your account settings.');
      tell(`Your auto-away setting is now ${on ? 'enabled' : 'disabled'}.`);
    } else {
      tell(`Unknown setting ${setting}.`);
    }
  },

  PASSWD(conn, [current = '', next = ''], tell) {
    const account = conn.account ? conn.network.account(conn.account) : null;
    const fail = (/** @type {string} */ code, /** @type {string} */ text) => {
      conn.standard('FAIL', 'NICKSERV', code, text);
      tell(text);
    };
    if (!account) return fail('ACCOUNT_REQUIRED', 'You are not logged in.');
    if (conn.passwdFailures >= 5) return fail('RATE_LIMITED', 'Too many attempts; try again later.');
    if (!checkSecret(account.password, current)) {
      conn.passwdFailures++;
      return fail('PASSWORD_INCORRECT', 'The current password is not correct.');
    }
    if (Buffer.byteLength(next) < MIN_PASSWORD || /\s/.test(next)) {
      return fail('WEAK_PASSWORD', `Passwords must be at least ${MIN_PASSWORD} characters long, without spaces.`);
    }
    account.password = hashSecret(next);
    conn.standard('NOTE', 'NICKSERV', 'PASSWORD_CHANGED', 'Your password has been changed');
    tell('Your password has been changed.');
  },

  UNREGISTER(conn, [name = '', code = ''], tell) {
    const network = conn.network;
    const account = network.account(name);
    if (!account || !conn.account || fold(conn.account) !== fold(account.name)) {
      return tell('You can only unregister the account you are logged in to.');
    }
    if (!code) {
      conn.unregisterCode = randomBytes(4).toString('hex');
      return tell(
        `This will delete the account ${account.name} and everything kept for it. ` +
          `To confirm, send: UNREGISTER ${account.name} ${conn.unregisterCode}`,
      );
    }
    if (code !== conn.unregisterCode) return tell('Invalid confirmation code.');
    conn.unregisterCode = undefined;
    tell(`Account ${account.name} has been successfully unregistered.`);
    dropAccount(network, account.name, 'Account deleted');
  },

  SUSPEND(conn, [action = '', name = ''], tell) {
    if (needOper(conn, 'NICKSERV')) return;
    const network = conn.network;
    const sub = action.toUpperCase();
    if (sub === 'LIST') {
      for (const account of network.accounts.values()) {
        if (account.suspended) conn.standard('NOTE', 'NICKSERV', 'SUSPENDED', account.name, 'Suspended account');
      }
      return conn.standard('NOTE', 'NICKSERV', 'SUSPENDED_END', 'End of suspended accounts');
    }
    const account = network.account(name);
    if (!account || (sub !== 'ADD' && sub !== 'DEL')) return conn.standard('FAIL', 'NICKSERV', 'NOT_FOUND', name, 'No such account');
    account.suspended = sub === 'ADD';
    network.audit(me(conn).account ?? me(conn).nick, sub === 'ADD' ? 'SUSPEND' : 'UNSUSPEND', account.name);
    if (account.suspended) disconnectAccount(network, account.name, 'Account suspended');
    conn.standard('NOTE', 'NICKSERV', 'SUSPEND_CHANGED', account.name, account.suspended ? 'on' : 'off', 'Suspension changed');
    tell(`Account ${account.name} is ${account.suspended ? 'now suspended' : 'no longer suspended'}.`);
  },

  SAPASSWD(conn, [name = '', password = ''], tell) {
    if (needOper(conn, 'NICKSERV')) return;
    const account = conn.network.account(name);
    if (!account) return conn.standard('FAIL', 'NICKSERV', 'NOT_FOUND', name, 'No such account');
    if (Buffer.byteLength(password) < MIN_PASSWORD) return conn.standard('FAIL', 'NICKSERV', 'WEAK_PASSWORD', 'Password too short');
    account.password = hashSecret(password);
    conn.network.audit(me(conn).account ?? me(conn).nick, 'PASSWORD_RESET', account.name);
    conn.standard('NOTE', 'NICKSERV', 'PASSWORD_RESET', account.name, 'Password reset');
    tell(`Password of ${account.name} reset.`);
  },

  ERASE(conn, [name = ''], tell) {
    if (needOper(conn, 'NICKSERV')) return;
    const network = conn.network;
    const account = network.account(name);
    if (!account) return conn.standard('FAIL', 'NICKSERV', 'NOT_FOUND', name, 'No such account');
    network.audit(me(conn).account ?? me(conn).nick, 'ACCOUNT_ERASED', account.name);
    conn.standard('NOTE', 'NICKSERV', 'ERASED', account.name, 'Account erased');
    tell(`Account ${account.name} erased.`);
    dropAccount(network, account.name, 'Account erased');
  },
};

/** @type {Record<string, ServiceCommand>} */
const CHANSERV = {
  HELP(conn, args, tell) {
    tell('ChanServ commands: REGISTER, INFO, SET <#channel> QUERY-CUTOFF <none|join-time>, DROP.');
  },

  REGISTER(conn, [name = ''], tell) {
    const network = conn.network;
    const channel = network.channel(name);
    const user = me(conn);
    if (!conn.account) return tell('You must be logged in to register a channel.');
    if (!channel || !channel.members.has(user)) return tell(`You must be on ${name} to register it.`);
    if (channel.registered || channel.official) return tell('Channel is already registered.');
    if (!isOp(channel, user)) return tell(`You must be a channel operator in ${channel.name} to register it.`);
    channel.registered = true;
    channel.founder = conn.account;
    const prefix = channel.members.get(user) ?? '';
    if (!prefix.includes('~')) {
      channel.members.set(user, '~' + prefix);
      toChannel(channel, { source: `ChanServ!ChanServ@services.${network.serverName}`, command: 'MODE', params: [channel.name, '+q', user.nick] });
    }
    tell(`Channel ${channel.name} successfully registered to ${conn.account}.`);
  },

  INFO(conn, [name = ''], tell) {
    const channel = conn.network.channel(name);
    const shown = channel?.name ?? name;
    if (channel?.official) return tell(`Channel ${shown} is an official room`);
    if (!channel?.registered) return tell(`Channel ${shown} is not registered`);
    tell(`Channel ${shown} is registered`);
    tell(`Founder: ${channel.founder ?? '(none)'}`);
  },

  SET(conn, [name = '', setting = '', value = ''], tell) {
    const channel = conn.network.channel(name);
    if (!channel?.registered) return tell(`Channel ${name} is not registered.`);
    if (!conn.oper && (!conn.account || !channel.founder || fold(channel.founder) !== fold(conn.account))) {
      return tell(`You are not the founder of ${channel.name}.`);
    }
    if (setting.toUpperCase() !== 'QUERY-CUTOFF' || !['none', 'join-time'].includes(value.toLowerCase())) {
      return tell('Usage: SET <#channel> QUERY-CUTOFF <none|join-time>');
    }
    channel.queryCutoff = value.toLowerCase();
    tell('Successfully changed the channel settings.');
    tell(`The query cutoff setting is now ${channel.queryCutoff}.`);
  },

  DROP(conn, [name = ''], tell) {
    const channel = conn.network.channel(name);
    if (!channel?.registered) return tell(`Channel ${name} is not registered.`);
    if (!conn.oper && (!conn.account || !channel.founder || fold(channel.founder) !== fold(conn.account))) {
      return tell(`You are not the founder of ${channel.name}.`);
    }
    channel.registered = false;
    channel.founder = null;
    tell(`Channel ${channel.name} has been dropped.`);
  },
};

/** @type {Record<string, ServiceCommand>} */
const HISTSERV = {
  FORGET(conn, [name = ''], tell) {
    if (needOper(conn, 'HISTSERV')) return;
    const network = conn.network;
    let count = 0;
    for (const [key, list] of network.history) {
      const kept = list.filter((m) => !(m.account && fold(m.account) === fold(name)));
      count += list.length - kept.length;
      network.history.set(key, kept);
    }
    network.audit(me(conn).account ?? me(conn).nick, 'MESSAGES_DELETED', name, String(count));
    conn.standard('NOTE', 'HISTSERV', 'FORGOTTEN', name, String(count), `${count} messages deleted`);
    tell(`${count} messages of ${name} deleted.`);
  },

  EXPORT(conn, [name = ''], tell) {
    if (needOper(conn, 'HISTSERV')) return;
    const network = conn.network;
    const messages = [];
    for (const list of network.history.values()) {
      for (const m of list) if (m.account && fold(m.account) === fold(name)) messages.push({ time: m.time, target: m.target, text: m.text });
    }
    // The double keeps exports in memory; the place named is where a real server would have written the file.
    const where = `memory:exports/${fold(name)}.json`;
    network.exports.set(where, JSON.stringify(messages));
    network.audit(me(conn).account ?? me(conn).nick, 'MESSAGES_EXPORTED', name, String(messages.length));
    conn.standard('NOTE', 'HISTSERV', 'EXPORTED', name, String(messages.length), where, `${messages.length} messages exported`);
    tell(`${messages.length} messages of ${name} exported to ${where}.`);
  },
};

