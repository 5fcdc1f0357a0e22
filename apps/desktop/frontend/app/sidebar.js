// The wide window's sidebar (networks and their conversations) and its status line.
import { saveNetworks } from '../networks.js';
import { S } from './state.js';
import { $, el } from './dom.js';
import { icon } from './icons.js';
import { t } from './text.js';
import { statusOf } from './connections.js';
import { activate, conversationsOf } from './navigation.js';
import { openNetForm } from './netform.js';
import { schedule } from './render.js';

/** @param {import('../networks.js').Network} n @param {'on' | 'wait' | 'off'} status */
function stateLine(n, status) {
  if (status === 'wait') return t('app.status.connecting');
  if (status === 'off') return t('app.status.disconnected');
  const c = S.clients.get(n.id);
  const count = c ? conversationsOf(c).filter((b) => b.kind === 'channel').length : 0;
  return t(count === 1 ? 'app.net.channel' : 'app.net.channels', { count });
}

/**
 * @param {import('../../../../assets/js/irc/client.js').Buffer} b
 * @returns {HTMLElement | null} the unread badge: accent with mentions, muted otherwise
 */
export function unreadBadge(b) {
  if (b.unread <= 0) return null;
  return el(b.mentions > 0 ? 'span.badge.mention' : 'span.badge', {}, String(b.unread));
}

export function renderSidebar() {
  const sections = S.networks.map((n) => {
    const c = S.clients.get(n.id);
    const status = statusOf(c);
    const fold = el('button.net-name', {
      type: 'button',
      'aria-expanded': String(!n.collapsed),
      onclick: () => {
        n.collapsed = !n.collapsed;
        saveNetworks(S.networks);
        schedule();
      },
    }, el('span.net-title', {}, n.name), icon('down'));
    const head = el('div.net-head', {},
      el(`span.dot.${status}`, {}),
      el('div.net-names', {}, fold, el('div.net-state', {}, stateLine(n, status))),
      el('button.icon-btn.net-gear', {
        type: 'button',
        'aria-label': t('app.network.settings', { network: n.name }),
        title: t('app.network.settings', { network: n.name }),
        onclick: () => openNetForm(n),
      }, icon('gear')));
    const section = el('section.net', { dataset: { net: n.id } }, head);
    if (n.collapsed) section.classList.add('collapsed');
    if (!n.collapsed && c) {
      for (const b of conversationsOf(c)) {
        const active = S.active?.net === n.id && S.active.key === b.key;
        section.append(el('button.conv', {
          type: 'button',
          dataset: { key: b.key },
          'aria-current': active ? 'true' : null,
          className: active ? 'active' : null,
          onclick: () => activate(n.id, b.key),
        }, el('span.mark', {}, b.kind === 'dm' ? '@' : '#'), el('span.conv-label', {}, b.name),
        active ? null : unreadBadge(b)));
      }
    }
    return section;
  });
  $('network-list').replaceChildren(...sections);
}

export function renderStatus() {
  const n = S.active ? S.networks.find((x) => x.id === S.active?.net) : undefined;
  const c = n ? S.clients.get(n.id) : undefined;
  const status = statusOf(c);
  $('status-dot').className = `dot ${status}`;
  $('status-lock').hidden = !(c && n?.tls && status === 'on');
  let text = t('app.status.disconnected');
  if (status === 'on') text = t(n?.tls ? 'app.status.secure' : 'app.status.plain');
  else if (status === 'wait') text = t('app.status.connecting');
  const line = $('status-text');
  line.textContent = n ? `${text} • ${n.name}` : text;
  line.title = status === 'on' && n?.tls ? t('app.status.secureHint') : '';
}
