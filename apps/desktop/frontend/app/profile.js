// The development profile: networks that `wisp --profile FILE` offers on the very first start in place of the
// maker's network, so a local test network is one start away without typing its address. The host hands the
// checked file over as JSON text in the global `wispProfile`; it is parsed here as data and held to the editor's
// own rules once more. A saved network list always wins over it.
import { NETWORKS_KEY, newNetwork, validHost, validNick } from '../networks.js';
import { readJson } from './storage.js';

const ROOM = /^[#&][^\s,\x07]{1,49}$/;
const PLAIN_PORT = 6667;

/**
 * @param {any} entry  one network of the profile
 * @param {number} index
 * @returns {import('../networks.js').Network | null}
 */
function fromEntry(entry, index) {
  if (!entry || typeof entry !== 'object' || typeof entry.host !== 'string' || !validHost(entry.host)) return null;
  const tls = entry.tls !== false;
  const port = Number.isInteger(entry.port) && entry.port >= 1 && entry.port <= 65535 ? entry.port : tls ? 0 : PLAIN_PORT;
  return newNetwork({
    // Fixed ids: fit the credential store's rule and never meet an id the interface makes ("wisp", "n…").
    id: `profile-${index + 1}`,
    name: typeof entry.name === 'string' ? entry.name.trim() : '',
    host: entry.host,
    port,
    tls,
    nick: typeof entry.nick === 'string' && validNick(entry.nick) ? entry.nick : '',
    autojoin: Array.isArray(entry.autojoin) ? entry.autojoin.filter((r) => typeof r === 'string' && ROOM.test(r)) : [],
  });
}

/** @returns {import('../networks.js').Network[] | null} the profile's networks on a first start, else null */
export function profileNetworks() {
  const text = /** @type {any} */ (globalThis).wispProfile;
  if (typeof text !== 'string' || Array.isArray(readJson(NETWORKS_KEY, null))) return null;
  let profile;
  try {
    profile = JSON.parse(text);
  } catch {
    // Nothing to tell: the host checked the file and stops before the window opens when it is at fault, so a text
    // that does not parse here was not given by a person; the saved networks stand.
    return null;
  }
  const entries = Array.isArray(profile?.networks) ? profile.networks : [];
  const list = entries.map(fromEntry).filter((n) => n !== null);
  return list.length ? /** @type {import('../networks.js').Network[]} */ (list) : null;
}
