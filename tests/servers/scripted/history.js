// Stored history on the scripted network: CHATHISTORY (LATEST, BEFORE, AFTER, BETWEEN, TARGETS) answered in
// batches, and read markers per account (MARKREAD).
import { fold, isChannel } from './line.js';

const MAX_PAGE = 100;
const TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,3})?Z$/;

/** @param {import('./connection.js').Connection} conn */
const me = (conn) => /** @type {import('./user.js').User} */ (conn.user);

/**
 * The messages a person may read in a conversation, oldest first, or null when the target is not theirs to read.
 * @param {import('./connection.js').Connection} conn
 * @param {string} target
 */
function visibleHistory(conn, target) {
  const network = conn.network;
  const user = me(conn);
  if (isChannel(target)) {
    const channel = network.channel(target);
    if (!channel || (!channel.members.has(user) && !conn.oper)) return null;
    const all = network.history.get('chan:' + fold(channel.name)) ?? [];
    if (channel.queryCutoff !== 'join-time' || conn.oper) return all;
    const since = channel.firstJoined.get(network.identity(user)) ?? '';
    return all.filter((m) => m.time >= since);
  }
  const key = network.dmKey(network.identity(user), network.identityOfTarget(target));
  return network.history.get(key) ?? [];
}

/**
 * Position of a message reference in a list: the index of the first message at or after it (for a time), or of
 * the message itself (for a msgid); -1 for a msgid that is not there.
 * @param {import('./network.js').StoredMessage[]} list
 * @param {string} ref
 * @returns {{ index: number, exact: boolean } | null}
 */
function locate(list, ref) {
  if (ref.startsWith('msgid=')) {
    const index = list.findIndex((m) => m.msgid === ref.slice(6));
    return index < 0 ? null : { index, exact: true };
  }
  if (ref.startsWith('timestamp=') && TIME.test(ref.slice(10))) {
    const time = new Date(ref.slice(10)).toISOString();
    const index = list.findIndex((m) => m.time >= time);
    return { index: index < 0 ? list.length : index, exact: index >= 0 && list[index].time === time };
  }
  return null;
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} target as the client named it
 * @param {import('./network.js').StoredMessage[]} page
 * @param {boolean} reachesStart the page holds the oldest message the person may read
 */
function sendPage(conn, target, page, reachesStart) {
  const endTag = conn.caps.has('chathistory') ? 'chathistory-end' : 'draft/chathistory-end';
  const lines = page.map((m) => ({
    tags: { time: m.time, msgid: m.msgid, account: m.account ?? undefined, ...m.tags },
    source: m.source,
    command: m.command,
    params: [m.target, m.text],
  }));
  conn.batch('chathistory', [target], lines, reachesStart ? { [endTag]: '' } : {});
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} name
 */
export function sendReadMarker(conn, name) {
  if (!conn.caps.has('draft/read-marker') || !conn.account) return;
  const time = conn.network.readMarkers.get(fold(conn.account))?.get(fold(name));
  conn.sendLine({ source: conn.network.serverName, command: 'MARKREAD', params: [name, time ? 'timestamp=' + time : '*'] });
}

/** @type {Record<string, import('./connection.js').Command>} */
export const commands = {
  CHATHISTORY(conn, line) {
    const [rawSub = '', ...args] = line.params;
    const sub = rawSub.toUpperCase();
    const fail = (/** @type {string} */ code, /** @type {string} */ text, /** @type {string[]} */ ...context) =>
      conn.standard('FAIL', 'CHATHISTORY', code, ...context, text);
    if (sub === 'TARGETS') return targets(conn, args, fail);
    if (!['LATEST', 'BEFORE', 'AFTER', 'BETWEEN'].includes(sub)) {
      return fail('INVALID_PARAMS', 'Unknown subcommand', rawSub);
    }
    const target = args[0] ?? '';
    const limitText = args[sub === 'BETWEEN' ? 3 : 2] ?? '';
    const limit = Math.min(Number(limitText), MAX_PAGE);
    if (!target || !/^\d+$/.test(limitText) || limit < 1) return fail('INVALID_PARAMS', 'Invalid parameters', sub);
    const list = visibleHistory(conn, target);
    if (list === null) return fail('INVALID_TARGET', 'Messages could not be retrieved', sub, target);
    if (list.length === 0) return fail('INVALID_TARGET', 'There is no history for this target', sub, target);
    const shownTarget = isChannel(target) ? conn.network.channel(target)?.name ?? target : target;

    if (sub === 'LATEST') {
      let from = 0;
      if (args[1] !== '*') {
        const at = locate(list, args[1] ?? '');
        if (!at) return fail('INVALID_PARAMS', 'Invalid message reference', sub, args[1] ?? '');
        from = at.exact ? at.index + 1 : at.index;
      }
      const start = Math.max(from, list.length - limit);
      return sendPage(conn, shownTarget, list.slice(start), args[1] === '*' && start === 0);
    }
    if (sub === 'BEFORE') {
      const at = locate(list, args[1] ?? '');
      if (!at) return fail('INVALID_PARAMS', 'Invalid message reference', sub, args[1] ?? '');
      const start = Math.max(0, at.index - limit);
      return sendPage(conn, shownTarget, list.slice(start, at.index), start === 0);
    }
    if (sub === 'AFTER') {
      const at = locate(list, args[1] ?? '');
      if (!at) return fail('INVALID_PARAMS', 'Invalid message reference', sub, args[1] ?? '');
      const from = at.exact ? at.index + 1 : at.index;
      return sendPage(conn, shownTarget, list.slice(from, from + limit), false);
    }
    const a = locate(list, args[1] ?? '');
    const b = locate(list, args[2] ?? '');
    if (!a || !b) return fail('INVALID_PARAMS', 'Invalid message reference', sub);
    const [low, high] = a.index <= b.index ? [a, b] : [b, a];
    const from = low.exact ? low.index + 1 : low.index;
    return sendPage(conn, shownTarget, list.slice(from, high.index).slice(0, limit), false);
  },

  MARKREAD(conn, line) {
    const [target = '', ref] = line.params;
    const fail = (/** @type {string} */ code, /** @type {string} */ text) =>
      conn.standard('FAIL', 'MARKREAD', code, target, text);
    if (!target) return fail('NEED_MORE_PARAMS', 'Missing target');
    if (!conn.account) return fail('ACCOUNT_REQUIRED', 'Read markers are kept for accounts only');
    if (ref === undefined) return sendReadMarker(conn, target);
    if (!ref.startsWith('timestamp=') || !TIME.test(ref.slice(10))) return fail('INVALID_PARAMS', 'Invalid timestamp');
    const network = conn.network;
    const account = fold(conn.account);
    let markers = network.readMarkers.get(account);
    if (!markers) network.readMarkers.set(account, (markers = new Map()));
    const time = new Date(ref.slice(10)).toISOString();
    const stored = markers.get(fold(target));
    const newest = stored && stored > time ? stored : time;
    markers.set(fold(target), newest);
    // Every device of the account learns the position, the one that sent it included.
    for (const c of network.connections) {
      if (c.account && fold(c.account) === account && c.caps.has('draft/read-marker') && c.registered) {
        c.sendLine({ source: network.serverName, command: 'MARKREAD', params: [target, 'timestamp=' + newest] });
      }
    }
  },
};

/**
 * CHATHISTORY TARGETS: the conversations with messages between two times, oldest activity first.
 * @param {import('./connection.js').Connection} conn
 * @param {string[]} args
 * @param {(code: string, text: string, ...context: string[]) => void} fail
 */
function targets(conn, args, fail) {
  const [a = '', b = '', limitText = ''] = args;
  const limit = Math.min(Number(limitText), MAX_PAGE);
  if (!a.startsWith('timestamp=') || !b.startsWith('timestamp=') || !TIME.test(a.slice(10)) || !TIME.test(b.slice(10)) || !(limit >= 1)) {
    return fail('INVALID_PARAMS', 'Invalid parameters', 'TARGETS');
  }
  const [low, high] = [new Date(a.slice(10)).toISOString(), new Date(b.slice(10)).toISOString()].sort();
  const network = conn.network;
  const user = me(conn);
  const mine = network.identity(user);
  /** @type {{ name: string, last: string }[]} */
  const found = [];
  for (const partner of network.dmPartners.get(mine) ?? []) {
    const list = network.history.get(network.dmKey(mine, partner)) ?? [];
    const inRange = list.filter((m) => m.time >= low && m.time <= high);
    if (inRange.length) found.push({ name: network.displayNames.get(partner) ?? partner, last: inRange[inRange.length - 1].time });
  }
  for (const channel of user.channels) {
    const list = network.history.get('chan:' + fold(channel.name)) ?? [];
    const inRange = list.filter((m) => m.time >= low && m.time <= high);
    if (inRange.length) found.push({ name: channel.name, last: inRange[inRange.length - 1].time });
  }
  found.sort((x, y) => (x.last < y.last ? -1 : x.last > y.last ? 1 : 0));
  const lines = found.slice(0, limit).map((t) => ({
    source: network.serverName,
    command: 'CHATHISTORY',
    params: ['TARGETS', t.name, 'timestamp=' + t.last],
  }));
  conn.batch('draft/chathistory-targets', [], lines);
}
