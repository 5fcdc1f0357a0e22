// The sidebar's menu of one network: connecting or disconnecting it, and its settings. One menu element serves
// every network; it opens beside the button it was opened from.
import { S } from './state.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { t } from './text.js';
import { toggleMenu } from './overlays.js';
import { connectNetwork, disconnectNetwork, statusOf } from './connections.js';
import { openNetForm } from './netform.js';

const GAP_PX = 4;
const EDGE_PX = 8;

/**
 * Runs `action` on the network with this id as it is then: the record may have been replaced or removed while the
 * menu was open.
 * @param {string} id
 * @param {(n: import('../networks.js').Network) => unknown} action
 */
const onNetwork = (id, action) => () => {
  const n = S.networks.find((x) => x.id === id);
  if (n) action(n);
};

/**
 * @param {import('../networks.js').Network} n
 * @param {HTMLElement} opener  the network's menu button
 */
export function openNetworkMenu(n, opener) {
  const menu = $('net-menu');
  const off = statusOf(S.clients.get(n.id)) === 'off';
  toggleMenu(menu, [
    off
      ? { label: t('app.network.connectShort'), action: onNetwork(n.id, connectNetwork) }
      : { label: t('app.network.disconnect'), action: onNetwork(n.id, disconnectNetwork) },
    { label: t('app.network.settings', { network: n.name }), action: onNetwork(n.id, openNetForm) },
  ], opener);
  if (menu.hidden) return;
  menu.setAttribute('aria-label', t('app.network.menu', { network: n.name }));
  // Fixed to the window: inside the scrolling sidebar it would be cut off at the sidebar's edge.
  const button = opener.getBoundingClientRect();
  const box = menu.getBoundingClientRect();
  const below = button.bottom + GAP_PX + box.height <= innerHeight - EDGE_PX;
  menu.style.top = `${below ? button.bottom + GAP_PX : Math.max(EDGE_PX, button.top - GAP_PX - box.height)}px`;
  menu.style.left = `${Math.max(EDGE_PX, Math.min(button.right - box.width, innerWidth - EDGE_PX - box.width))}px`;
}
