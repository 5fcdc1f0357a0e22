// The network's own verbs for everyone: SESSION (stay signed in), RECOVERY (recovery kits and password reset),
// INVITELINK (invitation links of a room) and REPORT (abuse reports). Answers are standard replies.
import { randomBytes } from 'node:crypto';
import { fold, isChannel } from './line.js';
import { checkSecret, hashSecret, randomToken } from './network.js';
import { tokenHash } from './registration.js';
import { isOp } from './membership.js';

const SESSION_DAYS = 30;
const MAX_SESSIONS = 20;
const MIN_PASSWORD = 8;
const REPORT_CATEGORIES = ['harassment', 'spam', 'illegal', 'other'];
const DAY = 86400000;

/** @param {number} ms */
const later = (ms) => new Date(Date.now() + ms).toISOString();

/**
 * A recovery code as the kit prints it, "XXXXX-XXXXX-XXXXX-XXXXX": four groups of five letters and digits that are
 * hard to mistake for one another (32 of them, so each byte maps evenly).
 */
export function recoveryCode() {
  const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  const chars = [...randomBytes(20)].map((b) => alphabet[b % alphabet.length]);
  return [0, 5, 10, 15].map((i) => chars.slice(i, i + 5).join('')).join('-');
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} command
 */
function signedInAccount(conn, command) {
  const account = conn.account ? conn.network.account(conn.account) : null;
  if (!account) conn.standard('FAIL', command, 'ACCOUNT_REQUIRED', 'You need to be signed in to an account');
  return account;
}

/** @type {Record<string, import('./connection.js').Command>} */
export const commands = {
  SESSION(conn, line) {
    const [rawSub = '', arg = ''] = line.params;
    const sub = rawSub.toUpperCase();
    const account = signedInAccount(conn, 'SESSION');
    if (!account) return;
    const network = conn.network;
    if (sub === 'CREATE') {
      if (account.sessions.size >= MAX_SESSIONS) return conn.standard('FAIL', 'SESSION', 'LIMIT_REACHED', 'Too many sessions');
      const token = randomToken(32);
      const id = randomToken(6);
      const now = network.now();
      const expires = later(SESSION_DAYS * DAY);
      account.sessions.set(id, { id, label: arg.slice(0, 64) || 'Session', token: tokenHash(token), created: now, lastUsed: now, expires });
      return conn.standard('NOTE', 'SESSION', 'CREATED', token, id, expires, 'Session created');
    }
    if (sub === 'LIST') {
      for (const s of account.sessions.values()) {
        const entry = { id: s.id, label: s.label, current: s.id === conn.sessionId, created: s.created, lastUsed: s.lastUsed, expires: s.expires };
        conn.standard('NOTE', 'SESSION', 'ENTRY', JSON.stringify(entry));
      }
      return conn.standard('NOTE', 'SESSION', 'END', 'End of sessions');
    }
    if (sub === 'REVOKE') {
      const id = arg === 'current' ? conn.sessionId ?? '' : arg;
      if (!account.sessions.delete(id)) return conn.standard('NOTE', 'SESSION', 'NOT_FOUND', arg, 'No such session');
      return conn.standard('NOTE', 'SESSION', 'REVOKED', arg, 'Session revoked');
    }
    conn.standard('FAIL', 'SESSION', 'INVALID_PARAMS', rawSub, 'Unknown subcommand');
  },

  RECOVERY(conn, line) {
    const [rawSub = '', ...args] = line.params;
    const sub = rawSub.toUpperCase();
    if (sub === 'RESET') return recoveryReset(conn, args);
    if (!conn.registered) return conn.reply('451', 'You have not registered');
    const account = signedInAccount(conn, 'RECOVERY');
    if (!account) return;
    const network = conn.network;
    const fail = (/** @type {string} */ code, /** @type {string} */ text) => conn.standard('FAIL', 'RECOVERY', code, text);
    if (sub === 'STATUS') {
      if (account.recovery) return conn.standard('NOTE', 'RECOVERY', 'STATUS', 'set', account.recovery.created, 'A recovery kit exists');
      return conn.standard('NOTE', 'RECOVERY', 'STATUS', 'none', 'No recovery kit');
    }
    if (sub !== 'CREATE') return fail('INVALID_PARAMS', 'Unknown subcommand');
    const password = args[0] ?? '';
    if (account.recovery) return fail('ALREADY_SET', 'This account already has a recovery kit');
    if (conn.passwdFailures >= 5) return fail('RATE_LIMITED', 'Too many attempts; try again later');
    if (!password) {
      // A connection that signed in with a token has not shown the password recently.
      if (conn.signedInBy === 'token') return fail('PASSWORD_REQUIRED', 'Enter your password to make a recovery kit');
    } else if (!checkSecret(account.password, password)) {
      conn.passwdFailures++;
      return fail('PASSWORD_INCORRECT', 'The password is not correct');
    }
    const code = recoveryCode();
    const created = network.now();
    account.recovery = { code: hashSecret(code), created };
    conn.standard('NOTE', 'RECOVERY', 'CREATED', account.name, code, created, 'Keep this recovery code somewhere safe');
    for (const c of network.connections) {
      if (c !== conn && c.registered && c.account && fold(c.account) === fold(account.name)) {
        c.standard('NOTE', 'RECOVERY', 'CHANGED', created, 'A recovery kit was made for your account');
      }
    }
  },

  INVITELINK(conn, line) {
    const [rawSub = '', room = '', ...args] = line.params;
    const sub = rawSub.toUpperCase();
    const network = conn.network;
    const fail = (/** @type {string} */ code, /** @type {string} */ text) => conn.standard('FAIL', 'INVITELINK', code, room, text);
    const channel = isChannel(room) ? network.channel(room) : null;
    if (!channel) return fail('NOT_FOUND', 'No such room');
    const user = /** @type {import('./user.js').User} */ (conn.user);
    if (!conn.oper && !isOp(channel, user)) return fail('CHANOP_REQUIRED', 'You need to be a room operator');
    if (sub === 'CREATE') {
      const [hoursText = '', usesText = ''] = args;
      const hours = Number(hoursText);
      const uses = Number(usesText);
      if (!/^\d+$/.test(hoursText) || hours < 1 || hours > 24 * 90 || !/^\d+$/.test(usesText) || uses > 10000) {
        return fail('INVALID_PARAMS', 'Hours must be 1 to 2160 and uses 0 to 10000');
      }
      const link = { id: randomToken(6), token: randomToken(18), expires: later(hours * 3600000), uses: 0, maxUses: uses, by: user.nick };
      channel.inviteLinks.set(link.id, link);
      return conn.standard('NOTE', 'INVITELINK', 'CREATED', channel.name, link.token, link.id, link.expires, String(link.maxUses), 'Invitation link created');
    }
    if (sub === 'LIST') {
      for (const l of channel.inviteLinks.values()) {
        conn.standard('NOTE', 'INVITELINK', 'ENTRY', JSON.stringify({ id: l.id, expires: l.expires, uses: l.uses, maxUses: l.maxUses, by: l.by }));
      }
      return conn.standard('NOTE', 'INVITELINK', 'END', channel.name, 'End of invitation links');
    }
    if (sub === 'REVOKE') {
      const id = args[0] ?? '';
      if (!channel.inviteLinks.delete(id)) return conn.standard('NOTE', 'INVITELINK', 'NOT_FOUND', channel.name, id, 'No such link');
      return conn.standard('NOTE', 'INVITELINK', 'REVOKED', channel.name, id, 'Invitation link revoked');
    }
    fail('INVALID_PARAMS', 'Unknown subcommand');
  },

  REPORT(conn, line) {
    const [nick = '', context = '*', msgid = '*', category = '', note = ''] = line.params;
    const network = conn.network;
    const user = /** @type {import('./user.js').User} */ (conn.user);
    const fail = (/** @type {string} */ code, /** @type {string} */ text) => conn.standard('FAIL', 'REPORT', code, text);
    const now = Date.now();
    conn.reportTimes = conn.reportTimes.filter((t) => now - t < 60000);
    if (conn.reportTimes.length >= 5) return fail('RATE_LIMITED', 'Too many reports; try again in a minute');
    const target = network.user(nick);
    if (!target && !network.account(nick)) return fail('INVALID_TARGET', 'Nobody by that name');
    if (!REPORT_CATEGORIES.includes(category)) return fail('INVALID_PARAMS', 'Unknown category');
    let excerpt = null;
    if (msgid !== '*') {
      const key = context === '*'
        ? ''
        : isChannel(context)
          ? network.channel(context)?.members.has(user)
            ? 'chan:' + fold(context)
            : ''
          : network.dmKey(network.identity(user), network.identityOfTarget(context));
      excerpt = (network.history.get(key) ?? []).find((m) => m.msgid === msgid)?.text ?? null;
      // The report carries the server's own copy of the message: one no longer kept cannot be reported.
      if (excerpt === null) return fail('INVALID_TARGET', 'That message is no longer available');
    }
    conn.reportTimes.push(now);
    const report = {
      id: ++network.reportSeq,
      time: network.now(),
      category,
      status: 'open',
      reporter: user.account ?? user.nick,
      target: target?.nick ?? nick,
      targetAccount: target?.account ?? network.account(nick)?.name ?? null,
      context,
      excerpt,
      note,
    };
    network.reports.push(report);
    conn.standard('NOTE', 'REPORT', 'RECEIVED', String(report.id), 'Thank you: the operators will look at your report');
    for (const c of network.connections) {
      if (c.oper && c.registered) c.standard('NOTE', 'REPORT', 'NEW', String(report.id), `New ${category} report about ${report.target}`);
    }
  },
};

/**
 * RECOVERY RESET account code password: works on a connection that never registers.
 * @param {import('./connection.js').Connection} conn
 * @param {string[]} args
 */
function recoveryReset(conn, [name = '', code = '', password = '']) {
  const network = conn.network;
  const fail = (/** @type {string} */ c, /** @type {string} */ text) => conn.standard('FAIL', 'RECOVERY', c, text);
  const account = network.account(name);
  if (account && account.failedResets >= 5) return fail('RATE_LIMITED', 'Too many attempts; try again later');
  if (!account || !account.recovery || !checkSecret(account.recovery.code, code.toUpperCase())) {
    if (account) account.failedResets++;
    network.securityEntry(conn.cloak).failed++;
    return fail('INVALID_CODE', 'That recovery code is not valid');
  }
  if (Buffer.byteLength(password) < MIN_PASSWORD || /\s/.test(password)) {
    return fail('WEAK_PASSWORD', `Passwords must be at least ${MIN_PASSWORD} characters long, without spaces`);
  }
  account.password = hashSecret(password);
  account.recovery = null;
  account.failedResets = 0;
  // A reset password ends every "stay signed in" session: whoever lost the password may have lost those too.
  account.sessions.clear();
  conn.standard('NOTE', 'RECOVERY', 'PASSWORD_RESET', account.name, 'Your password has been reset; the recovery code is used up');
}
