// Connection registration on the scripted network: CAP 302, NICK/USER, SASL PLAIN and WISP-TOKEN, account creation
// (draft/account-registration), the welcome, and leaving (QUIT, or the connection ending).
import { createHash } from 'node:crypto';
import { fold, validNick } from './line.js';
import { checkSecret, hashSecret } from './network.js';
import { User } from './user.js';
import { joinParams, joinReplies, maskMatches, removeUser } from './membership.js';

export const SASL_MECHANISMS = ['PLAIN', 'WISP-TOKEN'];
const MIN_PASSWORD = 8;
const MAX_SASL = 4096;

/**
 * The capabilities offered, in the order they are listed.
 * @param {import('./network.js').Network} network
 * @returns {[string, string][]}
 */
export function offeredCaps(network) {
  return [
    ['message-tags', ''],
    ['server-time', ''],
    ['echo-message', ''],
    ['labeled-response', ''],
    ['batch', ''],
    ...network.historyCaps.map((name) => /** @type {[string, string]} */ ([name, ''])),
    ['sasl', SASL_MECHANISMS.join(',')],
    ['draft/account-registration', 'before-connect'],
    ['account-tag', ''],
    ['account-notify', ''],
    ['extended-join', ''],
    ['multi-prefix', ''],
    ['away-notify', ''],
    ['chghost', ''],
    ['userhost-in-names', ''],
    ['invite-notify', ''],
    ['cap-notify', ''],
    ['standard-replies', ''],
    ['setname', ''],
    ['draft/read-marker', ''],
  ];
}

/** @param {string} token */
export const tokenHash = (token) => createHash('sha256').update(token).digest('hex');

/** @type {Record<string, import('./connection.js').Command>} */
export const commands = {
  CAP(conn, line) {
    const sub = (line.params[0] ?? '').toUpperCase();
    const server = conn.network.serverName;
    const offered = offeredCaps(conn.network);
    if (sub === 'LS') {
      const version = Number(line.params[1] ?? 0);
      conn.capVersion = Math.max(conn.capVersion, version);
      if (!conn.registered) conn.negotiating = true;
      if (conn.capVersion >= 302) conn.caps.add('cap-notify');
      const tokens = offered.map(([n, v]) => (v && conn.capVersion >= 302 ? `${n}=${v}` : n));
      // Several lines, as a long list would need; the last one without the "*" continuation mark.
      const chunks = [];
      for (let i = 0; i < tokens.length; i += 8) chunks.push(tokens.slice(i, i + 8).join(' '));
      chunks.forEach((chunk, i) => {
        const more = i < chunks.length - 1 && conn.capVersion >= 302;
        conn.sendLine({ source: server, command: 'CAP', params: [conn.target, 'LS', ...(more ? ['*'] : []), chunk] });
      });
    } else if (sub === 'LIST') {
      conn.sendLine({ source: server, command: 'CAP', params: [conn.target, 'LIST', [...conn.caps].join(' ')] });
    } else if (sub === 'REQ') {
      if (!conn.registered) conn.negotiating = true;
      const wanted = (line.params[1] ?? '').split(' ').filter(Boolean);
      const known = new Set(offered.map(([n]) => n));
      const ok = wanted.length > 0 && wanted.every((c) => known.has(c.replace(/^-/, '')));
      if (ok) {
        for (const c of wanted) {
          if (c.startsWith('-')) conn.caps.delete(c.slice(1));
          else conn.caps.add(c);
        }
      }
      conn.sendLine({ source: server, command: 'CAP', params: [conn.target, ok ? 'ACK' : 'NAK', wanted.join(' ')] });
    } else if (sub === 'END') {
      conn.negotiating = false;
      tryWelcome(conn);
    } else {
      conn.reply('410', sub, 'Invalid CAP command');
    }
  },

  NICK(conn, line) {
    const nick = line.params[0] ?? '';
    if (!nick) return conn.reply('431', 'No nickname given');
    if (!validNick(nick)) return conn.reply('432', nick, 'Erroneous nickname');
    if (conn.registered) return changeNick(conn, nick);
    // Whether the nickname is free is decided at the welcome: a signed-in device may share it with the other
    // devices of its account, and the sign-in comes after NICK.
    conn.nick = nick;
    tryWelcome(conn);
  },

  USER(conn, line) {
    if (conn.registered) return conn.reply('462', 'You may not reregister');
    if (line.params.length < 4) return conn.reply('461', 'USER', 'Not enough parameters');
    conn.ident = '~' + line.params[0].replace(/[^A-Za-z0-9_-]/g, '').slice(0, 9) || '~user';
    conn.realname = line.params[3];
    tryWelcome(conn);
  },

  PASS() {},

  AUTHENTICATE(conn, line) {
    const arg = line.params[0] ?? '';
    if (!conn.caps.has('sasl')) return conn.reply('904', 'SASL authentication failed');
    if (conn.account && !conn.sasl) return conn.reply('907', 'You have already authenticated');
    if (arg === '*') {
      conn.sasl = null;
      return conn.reply('906', 'SASL authentication aborted');
    }
    if (!conn.sasl) {
      const mechanism = arg.toUpperCase();
      if (!SASL_MECHANISMS.includes(mechanism)) {
        conn.reply('908', SASL_MECHANISMS.join(','), 'are available SASL mechanisms');
        return conn.reply('904', 'SASL authentication failed');
      }
      conn.sasl = { mechanism, data: '' };
      conn.sendLine({ command: 'AUTHENTICATE', params: ['+'] });
      return;
    }
    if (arg !== '+') conn.sasl.data += arg;
    if (conn.sasl.data.length > MAX_SASL) {
      conn.sasl = null;
      return conn.reply('905', 'SASL message too long');
    }
    if (arg.length === 400) return; // more to come
    const { mechanism, data } = conn.sasl;
    conn.sasl = null;
    finishSasl(conn, mechanism, Buffer.from(data, 'base64').toString('utf8').split('\0'));
  },

  REGISTER(conn, line) {
    if (!conn.caps.has('draft/account-registration')) return conn.reply('421', 'REGISTER', 'Unknown command');
    const [rawName = '', email = '', password = ''] = line.params;
    const name = rawName === '*' ? conn.target : rawName;
    const fail = (/** @type {string} */ code, /** @type {string} */ text) =>
      conn.standard('FAIL', 'REGISTER', code, name, text);
    if (conn.account) return fail('ALREADY_AUTHENTICATED', 'You are already signed in');
    if (!validNick(name)) return fail('BAD_ACCOUNT_NAME', 'That account name cannot be used');
    if (conn.network.account(name)) return fail('ACCOUNT_EXISTS', 'An account with that name already exists');
    if (/\s/.test(password)) return fail('INVALID_PASSWORD', 'Passwords may not contain spaces');
    if (Buffer.byteLength(password) < MIN_PASSWORD) {
      return fail('WEAK_PASSWORD', `Passwords must be at least ${MIN_PASSWORD} characters long`);
    }
    if (email !== '*' && !/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email)) {
      return fail('INVALID_EMAIL', 'That e-mail address is not valid');
    }
    const network = conn.network;
    network.accounts.set(fold(name), {
      name,
      password: hashSecret(password),
      email: email === '*' ? null : email,
      created: network.now(),
      alwaysOn: false,
      autoAway: false,
      suspended: false,
      sessions: new Map(),
      recovery: null,
      failedResets: 0,
    });
    const entry = network.securityEntry(conn.cloak);
    entry.registered++;
    entry.accounts.add(name);
    signIn(conn, name, 'register');
    conn.sendLine({ source: network.serverName, command: 'REGISTER', params: ['SUCCESS', name, 'Account created'] });
  },

  QUIT(conn, line) {
    const text = line.params[0] ?? '';
    conn.close('Quit: ' + text, 'Quit: ' + text);
  },

  PING(conn, line) {
    conn.sendLine({ source: conn.network.serverName, command: 'PONG', params: [conn.network.serverName, ...line.params] });
  },

  PONG() {},
};

/** Commands that may be used before the welcome. */
export const preRegistration = new Set(['CAP', 'NICK', 'USER', 'PASS', 'AUTHENTICATE', 'REGISTER', 'QUIT', 'PING', 'PONG']);

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} mechanism
 * @param {string[]} parts the decoded payload split at NUL
 */
function finishSasl(conn, mechanism, parts) {
  const network = conn.network;
  const fail = (/** @type {string} */ text) => {
    conn.saslFailures++;
    network.securityEntry(conn.cloak).failed++;
    conn.reply('904', text);
  };
  if (conn.saslFailures >= 5) return conn.reply('904', 'SASL authentication failed: too many attempts');
  if (mechanism === 'PLAIN') {
    const [authz = '', authc = '', password = ''] = parts;
    const account = network.account(authc);
    if (parts.length !== 3 || (authz && fold(authz) !== fold(authc)) || !account) {
      return fail('SASL authentication failed');
    }
    if (!checkSecret(account.password, password)) return fail('SASL authentication failed: invalid credentials');
    if (account.suspended) return fail('SASL authentication failed: account suspended');
    return signIn(conn, account.name, 'plain');
  }
  const [name = '', token = ''] = parts;
  const account = network.account(name);
  const hash = tokenHash(token);
  const now = new Date().toISOString();
  const session = account && [...account.sessions.values()].find((s) => s.token === hash && s.expires > now);
  if (!account || !session || parts.length !== 2) return fail('SASL authentication failed: session expired or unknown');
  if (account.suspended) return fail('SASL authentication failed: account suspended');
  session.lastUsed = network.now();
  conn.sessionId = session.id;
  signIn(conn, account.name, 'token');
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} name
 * @param {'plain' | 'token' | 'register'} how
 */
function signIn(conn, name, how) {
  conn.account = name;
  conn.signedInBy = how;
  conn.network.securityEntry(conn.cloak).accounts.add(name);
  const mask = `${conn.target}!${conn.ident ?? '~user'}@${hostFor(conn)}`;
  conn.reply('900', mask, name, `You are now logged in as ${name}`);
  if (how !== 'register') conn.reply('903', 'SASL authentication successful');
}

/**
 * The host shown for a person: one per account, and one per connection for guests, so that a ban of one guest's
 * host does not hit every other guest on the same loopback address.
 * @param {import('./connection.js').Connection} conn
 */
function hostFor(conn) {
  return conn.account ? `${fold(conn.account)}.users.wisp` : `guest-${conn.id}.wisp`;
}

/**
 * Welcome the connection once NICK, USER and capability negotiation are done.
 * @param {import('./connection.js').Connection} conn
 */
export function tryWelcome(conn) {
  if (conn.registered || !conn.nick || !conn.ident || conn.negotiating || conn.sasl) return;
  const network = conn.network;
  const nick = conn.nick;
  const owner = network.account(nick);
  if (owner && fold(owner.name) !== fold(conn.account ?? '')) {
    return conn.reply('433', nick, 'Nickname is reserved by a different account');
  }
  const holder = network.user(nick);
  if (holder && !(conn.account && holder.account === conn.account)) {
    return conn.reply('433', nick, 'Nickname is already in use');
  }
  const mask = `${nick}!${conn.ident}@${hostFor(conn)}`;
  const ban = network.activeBans().find((b) => bannedBy(b, mask, conn));
  if (ban) {
    network.securityEntry(conn.cloak).blocked++;
    return conn.close(`K-Lined: ${ban.reason}`);
  }
  conn.registered = true;
  let user = holder;
  if (!user) {
    user = new User(network, {
      nick,
      ident: conn.ident,
      host: hostFor(conn),
      realname: conn.realname,
      account: conn.account,
    });
    network.users.set(fold(nick), user);
  }
  user.connections.add(conn);
  conn.user = user;
  welcome(conn);
  // Another device of a person already on the network sees the channels that person is in.
  for (const channel of user.channels) {
    conn.sendLine({ source: user.mask, command: 'JOIN', params: joinParams(conn, channel.name, user) });
    joinReplies(conn, channel);
  }
}

/**
 * @param {{ kind: string, value: string }} ban
 * @param {string} mask
 * @param {import('./connection.js').Connection} conn
 */
function bannedBy(ban, mask, conn) {
  if (ban.kind === 'account') return conn.account !== null && fold(conn.account) === fold(ban.value);
  if (ban.kind === 'cloak') return conn.cloak === ban.value;
  if (ban.kind === 'mask') return maskMatches(ban.value, mask);
  if (ban.kind === 'address') return conn.transport.address.replace(/^::ffff:/, '') === ban.value;
  return false;
}

/** @param {import('./connection.js').Connection} conn */
function welcome(conn) {
  const network = conn.network;
  const user = /** @type {import('./user.js').User} */ (conn.user);
  conn.reply('001', `Welcome to the ${network.networkName} IRC network ${user.mask}`);
  conn.reply('002', `Your host is ${network.serverName}, running wisp-scripted`);
  conn.reply('003', `This server was created ${network.started}`);
  conn.reply('004', network.serverName, 'wisp-scripted', 'iorw', 'abehiIklmnopqRstv', 'abehIklov');
  conn.reply(
    '005',
    `NETWORK=${network.networkName}`,
    'CASEMAPPING=ascii',
    'CHANTYPES=#',
    'PREFIX=(qaohv)~&@%+',
    'CHANMODES=beI,k,l,imnpstR',
    'STATUSMSG=~&@%+',
    'CHATHISTORY=100',
    'MSGREFTYPES=msgid,timestamp',
    'NICKLEN=30',
    'CHANNELLEN=64',
    'TOPICLEN=390',
    'are supported by this server',
  );
  conn.reply('375', `- ${network.serverName} Message of the day -`);
  conn.reply('372', '- A scripted network for tests.');
  conn.reply('376', 'End of /MOTD command.');
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} nick
 */
function changeNick(conn, nick) {
  const network = conn.network;
  const user = /** @type {import('./user.js').User} */ (conn.user);
  if (nick === user.nick) return;
  const holder = network.user(nick);
  if (holder && holder !== user) return conn.reply('433', nick, 'Nickname is already in use');
  const owner = network.account(nick);
  if (owner && fold(owner.name) !== fold(user.account ?? '')) {
    return conn.reply('433', nick, 'Nickname is reserved by a different account');
  }
  const line = { source: user.mask, command: 'NICK', params: [nick] };
  const peers = user.peers();
  network.users.delete(fold(user.nick));
  user.nick = nick;
  network.users.set(fold(nick), user);
  for (const peer of peers) peer.send(line);
}

/**
 * A connection has ended: the person leaves unless another device or the always-on setting keeps them.
 * @param {import('./connection.js').Connection} conn
 * @param {string} quitMessage
 */
export function onClose(conn, quitMessage) {
  const user = conn.user;
  if (!user) return;
  user.connections.delete(conn);
  if (user.connections.size > 0) return;
  const account = user.account ? conn.network.account(user.account) : null;
  if (account?.alwaysOn) return;
  removeUser(user, quitMessage);
}

