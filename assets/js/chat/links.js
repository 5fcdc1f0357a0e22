// What the chat page reads from addresses and forms without touching the page: room and invitation links, the
// rooms to join, the device label, the custom server of the apps and the recovery code as typed. Pure functions,
// so the rules are tested without a browser.
import { normaliseChannelName } from '../irc/message.js';

export const DEFAULT_ROOM = '#lobby';
export const MAX_SAVED_ROOMS = 20;
const MAX_TOKEN = 64;

/**
 * @param {string} fragment  the address's fragment with or without its "#"
 * @returns {{ room: string | null, token: string }}
 */
export function parseLinkHash(fragment) {
  const text = fragment.startsWith('#') ? fragment.slice(1) : fragment;
  if (text.startsWith('join=')) {
    const form = new URLSearchParams(text);
    const name = form.get('join') ?? '';
    return { room: (name && normaliseChannelName(name)) || null, token: (form.get('invite') ?? '').slice(0, MAX_TOKEN) };
  }
  let decoded;
  try {
    decoded = decodeURIComponent(text);
  } catch {
    return { room: null, token: '' };
  }
  return { room: (decoded && normaliseChannelName(decoded)) || null, token: '' };
}

/**
 * @param {string} fragment
 * @param {unknown} saved  the stored room list, whatever was stored
 * @returns {{ rooms: string[], first: string, keys: Map<string, string> | null }}
 */
export function initialRooms(fragment, saved) {
  const { room, token } = parseLinkHash(fragment);
  /** @type {string[]} */
  let rooms = Array.isArray(saved)
    ? saved.filter((r) => typeof r === 'string' && normaliseChannelName(r) !== undefined)
    : [];
  if (room && !rooms.includes(room)) rooms = [room, ...rooms];
  if (!rooms.length) rooms = [DEFAULT_ROOM];
  const keys = room && token ? new Map([[room.toLowerCase(), token]]) : null;
  return { rooms: rooms.slice(0, MAX_SAVED_ROOMS), first: room ?? rooms[0], keys };
}

/** @param {string} room */
const bareName = (room) => encodeURIComponent(room.replace(/^#/, ''));

/** @param {string} origin @param {string} prefix @param {string} room */
export function roomLink(origin, prefix, room) {
  return `${origin}${prefix}/chat/#${bareName(room)}`;
}

/** @param {string} origin @param {string} prefix @param {string} room @param {string} token */
export function inviteLink(origin, prefix, room, token) {
  return `${origin}${prefix}/chat/#join=${bareName(room)}&invite=${encodeURIComponent(token)}`;
}

/**
 * A description of the browser and system that names nobody.
 * @param {string} ua  the user-agent text
 */
export function deviceLabel(ua) {
  const browser = ua.includes('Edg/') ? 'Edge' : ua.includes('Firefox/') ? 'Firefox' : ua.includes('Chrome/') ? 'Chrome'
    : ua.includes('Safari/') ? 'Safari' : 'Browser';
  const system = ua.includes('Windows') ? 'Windows' : ua.includes('Android') ? 'Android'
    : ua.includes('iPhone') || ua.includes('iPad') ? 'iOS' : ua.includes('Mac OS X') ? 'macOS'
      : ua.includes('Linux') ? 'Linux' : '';
  return system ? `${browser} · ${system}` : browser;
}

/**
 * The custom server of the apps as typed, checked the way the desktop's network editor checks it: a host of
 * letters, digits, points and hyphens; an empty, unreadable or zero port means the usual one of the choice; any
 * other port must be a whole number from 1 to 65535, since the connection layer refuses the rest and the client
 * would retry forever.
 * @param {{ host: string, port: string, tls: boolean }} fields
 * @returns {{ url: string } | { error: 'app.network.hostMissing' | 'app.network.portInvalid', field: 'host' | 'port' }}
 */
export function customServer({ host, port, tls }) {
  const name = host.trim();
  if (!/^[A-Za-z0-9.-]{1,253}$/.test(name)) return { error: 'app.network.hostMissing', field: 'host' };
  const number = Number(port.trim());
  const chosen = port.trim() === '' || !number ? (tls ? 6697 : 6667) : number;
  if (!Number.isInteger(chosen) || chosen < 1 || chosen > 65535) return { error: 'app.network.portInvalid', field: 'port' };
  return { url: `${tls ? 'ircs' : 'irc'}://${name}:${chosen}` };
}

/**
 * A recovery code as it goes to the server: white space removed, in capitals, and the hyphens of its printed form
 * ("XXXXX-XXXXX-XXXXX-XXXXX") put back when the twenty characters were typed without them or with them elsewhere.
 * @param {string} typed
 * @returns {{ code: string, length: number }} the code to send and its length without hyphens
 */
export function recoveryCode(typed) {
  const upper = typed.replace(/\s+/g, '').toUpperCase();
  const bare = upper.replace(/-/g, '');
  const code = bare.length === 20 ? bare.match(/.{5}/g)?.join('-') ?? bare : upper;
  return { code, length: bare.length };
}
