// The scripted network's state: accounts, people online, channels with members, history per target, read markers,
// sessions, recovery kits, invitation links, reports, bans and the operators' log. Everything lives in memory and
// ends with the server.
import { randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';
import { fold, isChannel } from './line.js';

/** Cheap scrypt settings: the store only lives for one test run, but passwords are still never kept in the clear. */
const SCRYPT = { N: 1024, r: 8, p: 1 };

/** @param {string} secret */
export function hashSecret(secret) {
  const salt = randomBytes(16);
  return { salt, hash: scryptSync(secret, salt, 32, SCRYPT) };
}

/**
 * @param {{ salt: Buffer, hash: Buffer } | null | undefined} stored
 * @param {string} secret
 */
export function checkSecret(stored, secret) {
  if (!stored) return false;
  return timingSafeEqual(stored.hash, scryptSync(secret, stored.salt, 32, SCRYPT));
}

/** @param {number} bytes */
export const randomToken = (bytes = 18) => randomBytes(bytes).toString('base64url');

/**
 * @typedef {object} Account
 * @property {string} name
 * @property {{ salt: Buffer, hash: Buffer }} password
 * @property {string | null} email
 * @property {string} created
 * @property {boolean} alwaysOn
 * @property {boolean} autoAway
 * @property {boolean} suspended
 * @property {Map<string, Session>} sessions
 * @property {{ code: { salt: Buffer, hash: Buffer }, created: string } | null} recovery
 * @property {number} failedResets
 *
 * @typedef {{ id: string, label: string, token: string, created: string, lastUsed: string,
 *   expires: string }} Session
 *
 * @typedef {{ msgid: string, time: string, source: string, nick: string, account: string | null,
 *   command: 'PRIVMSG' | 'NOTICE', target: string, text: string, tags: Record<string, string> }} StoredMessage
 */

export class Channel {
  /** @param {string} name */
  constructor(name) {
    this.name = name;
    this.topic = '';
    this.topicBy = '';
    this.topicTime = 0;
    /** @type {Set<string>} flag modes */
    this.modes = new Set(['n', 't']);
    this.key = '';
    this.limit = 0;
    /** @type {Map<import('./user.js').User, string>} member → prefix symbols, highest first */
    this.members = new Map();
    /** @type {string[]} ban masks */
    this.bans = [];
    /** @type {Set<string>} folded nicknames invited past +i */
    this.invited = new Set();
    this.registered = false;
    /** @type {string | null} founder account */
    this.founder = null;
    this.official = false;
    /** "join-time": members read only what came after they first joined; "none": everything */
    this.queryCutoff = 'join-time';
    /** @type {Map<string, string>} identity → time of the first join (for the join-time cut-off) */
    this.firstJoined = new Map();
    /** @type {Map<string, { id: string, token: string, expires: string, uses: number, maxUses: number, by: string }>} */
    this.inviteLinks = new Map();
  }
}

export class Network {
  /**
   * @param {{ serverName?: string, networkName?: string, announceTag?: string, historyCap?: string[],
   *   operators?: Record<string, string> }} [options]
   */
  constructor(options = {}) {
    this.serverName = options.serverName ?? 'irc.scripted.test';
    this.networkName = options.networkName ?? 'WispScripted';
    this.announceTag = options.announceTag ?? 'wisp.example/announcement';
    /** which chathistory capability names are offered */
    this.historyCaps = options.historyCap ?? ['draft/chathistory'];
    this.lastTime = 0;
    this.started = this.now();
    /** @type {Map<string, string>} operator name → password */
    this.operators = new Map(Object.entries(options.operators ?? {}));
    /** @type {Map<string, Account>} */
    this.accounts = new Map();
    /** @type {Map<string, import('./user.js').User>} folded nick → user */
    this.users = new Map();
    /** @type {Map<string, Channel>} */
    this.channels = new Map();
    /** @type {Set<import('./connection.js').Connection>} */
    this.connections = new Set();
    /** @type {Map<string, StoredMessage[]>} history key → messages, oldest first */
    this.history = new Map();
    /** @type {Map<string, Map<string, string>>} account → folded target → read time */
    this.readMarkers = new Map();
    /** @type {Map<string, Set<string>>} identity → folded names of its direct-message partners */
    this.dmPartners = new Map();
    /** @type {Map<string, string>} identity → nickname last used, for the partner list */
    this.displayNames = new Map();
    /** @type {object[]} */
    this.reports = [];
    /** @type {{ display: string, kind: string, value: string, reason: string, expires: string | null }[]} */
    this.bans = [];
    /** @type {{ at: string, actor: string, action: string, target: string, detail: string }[]} */
    this.log = [];
    /** @type {Map<string, { id: string, last: string, banned: boolean, failed: number, blocked: number,
     *   registered: number, accounts: Set<string> }>} */
    this.security = new Map();
    /** @type {Map<string, string>} HistServ exports, kept in memory */
    this.exports = new Map();
    this.reportSeq = 0;
  }

  /** Server time, strictly increasing so that every stored message has its own place in time. */
  now() {
    this.lastTime = Math.max(Date.now(), this.lastTime + 1);
    return new Date(this.lastTime).toISOString();
  }

  newMsgid() {
    return randomToken(12);
  }

  /** @param {string} name */
  account(name) {
    return this.accounts.get(fold(name)) ?? null;
  }

  /** @param {string} nick */
  user(nick) {
    return this.users.get(fold(nick)) ?? null;
  }

  /** @param {string} name */
  channel(name) {
    return this.channels.get(fold(name)) ?? null;
  }

  /**
   * The name under which history and partners are kept: the account for a signed-in person, else "~" and the
   * nickname (guests keep their history only as long as their nickname).
   * @param {{ account: string | null, nick: string }} who
   */
  identity(who) {
    return who.account ? fold(who.account) : '~' + fold(who.nick);
  }

  /**
   * The identity of a direct-message target named by nickname: the account of whoever holds the nickname now, or
   * the account of that name, or the guest name.
   * @param {string} nick
   */
  identityOfTarget(nick) {
    const online = this.user(nick);
    if (online) return this.identity(online);
    if (this.account(nick)) return fold(nick);
    return '~' + fold(nick);
  }

  /**
   * @param {string} a identity
   * @param {string} b identity
   */
  dmKey(a, b) {
    return 'dm:' + [a, b].sort().join(' ');
  }

  /**
   * Store a message for history and return it.
   * @param {string} key
   * @param {StoredMessage} message
   */
  store(key, message) {
    let list = this.history.get(key);
    if (!list) this.history.set(key, (list = []));
    list.push(message);
    return message;
  }

  /**
   * @param {string} identity
   * @param {string} partner identity
   * @param {string} partnerNick
   */
  notePartner(identity, partner, partnerNick) {
    let set = this.dmPartners.get(identity);
    if (!set) this.dmPartners.set(identity, (set = new Set()));
    set.add(partner);
    this.displayNames.set(partner, partnerNick);
  }

  /**
   * @param {string} actor
   * @param {string} action
   * @param {string} target
   * @param {string} [detail]
   */
  audit(actor, action, target, detail = '') {
    this.log.push({ at: this.now(), actor, action, target, detail });
  }

  /** @param {string} cloak */
  securityEntry(cloak) {
    let entry = this.security.get(cloak);
    if (!entry) {
      entry = { id: cloak, last: this.now(), banned: false, failed: 0, blocked: 0, registered: 0, accounts: new Set() };
      this.security.set(cloak, entry);
    }
    return entry;
  }

  /** Bans still in force (expired ones are dropped as they are looked at). */
  activeBans() {
    const now = new Date().toISOString();
    this.bans = this.bans.filter((b) => b.expires === null || b.expires > now);
    return this.bans;
  }

  /** @param {string} name */
  isChannel(name) {
    return isChannel(name);
  }
}
