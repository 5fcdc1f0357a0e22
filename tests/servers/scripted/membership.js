// Who is in which channel on the scripted network, and the replies and removals every command module shares:
// below chat, registration, services and the operator commands, which all build on it.
import { fold } from './line.js';
import { sendReadMarker } from './history.js';

/** @typedef {import('./network.js').Channel} Channel */

/**
 * @param {Channel} channel
 * @param {import('./user.js').User} user
 */
export function isOp(channel, user) {
  const prefix = channel.members.get(user) ?? '';
  return /[~&@%]/.test(prefix);
}

/**
 * Send to every device of every member.
 * @param {Channel} channel
 * @param {import('./connection.js').OutLine} line
 * @param {import('./connection.js').Connection | null} [except]
 */
export function toChannel(channel, line, except = null) {
  for (const member of channel.members.keys()) member.send(line, except);
}

/**
 * Topic, names and read marker for a connection that has just joined (or a device that attached).
 * @param {import('./connection.js').Connection} conn
 * @param {Channel} channel
 */
export function joinReplies(conn, channel) {
  if (channel.topic) {
    conn.reply('332', channel.name, channel.topic);
    conn.reply('333', channel.name, channel.topicBy, String(Math.floor(channel.topicTime / 1000)));
  }
  names(conn, channel);
  sendReadMarker(conn, channel.name);
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {Channel} channel
 */
export function names(conn, channel) {
  const entries = [...channel.members].map(([member, prefix]) => {
    const symbols = conn.caps.has('multi-prefix') ? prefix : prefix.slice(0, 1);
    return symbols + (conn.caps.has('userhost-in-names') ? member.mask : member.nick);
  });
  for (let i = 0; i < entries.length; i += 20) {
    conn.reply('353', '=', channel.name, entries.slice(i, i + 20).join(' '));
  }
  conn.reply('366', channel.name, 'End of /NAMES list.');
}

/**
 * @param {string} pattern with * and ?
 * @param {string} text
 */
export function maskMatches(pattern, text) {
  const re = new RegExp('^' + pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.') + '$', 'i');
  return re.test(text);
}

/**
 * @param {import('./connection.js').Connection} conn
 * @param {string} channelName
 * @param {import('./user.js').User} who
 */
export function joinParams(conn, channelName, who) {
  return conn.caps.has('extended-join') ? [channelName, who.account ?? '*', who.realname] : [channelName];
}

/**
 * @param {import('./user.js').User} user
 * @param {string} quitMessage
 */
export function removeUser(user, quitMessage) {
  const network = user.network;
  const line = { source: user.mask, command: 'QUIT', params: [quitMessage] };
  for (const peer of user.peers()) if (peer !== user) peer.send(line);
  for (const channel of user.channels) {
    channel.members.delete(user);
    if (channel.members.size === 0 && !channel.registered) network.channels.delete(fold(channel.name));
  }
  user.channels.clear();
  if (network.users.get(fold(user.nick)) === user) network.users.delete(fold(user.nick));
}
