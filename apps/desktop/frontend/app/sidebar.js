// The wide window's sidebar (networks and their conversations) and its status line.
import { saveNetworks } from '../networks.js';
import { S } from './state.js';
import { $, el, placeChildren } from '../../../../assets/js/ui/dom.js';
import { icon } from './icons.js';
import { t } from './text.js';
import { connectNetwork, offlineText, statusOf } from './connections.js';
import { openNetworkMenu } from './net-menu.js';
import { activate, conversationsOf } from './navigation.js';
import { openNetForm } from './netform.js';
import { schedule } from './schedule.js';

/** @param {import('../networks.js').Network} n @param {'on' | 'wait' | 'off'} status */
function stateLine(n, status) {
  if (S.passwordErrors.has(n.id)) return t('app.status.passwordUnreadable');
  if (status === 'wait') return t('app.status.connecting');
  if (status === 'off') return offlineText(n.id);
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
  const badge = el('span.badge', {}, el('span', { 'aria-hidden': 'true' }), el('span.sr-only'));
  fillBadge(badge, b);
  return badge;
}

/**
 * A badge says more than its colour: mentions also carry an at sign, and a screen reader hears what the number
 * counts.
 * @param {HTMLElement} badge  made by unreadBadge
 * @param {import('../../../../assets/js/irc/client.js').Buffer} b
 */
function fillBadge(badge, b) {
  const mention = b.mentions > 0;
  badge.classList.toggle('mention', mention);
  const unread = b.unread === 1 ? t('app.unread.one') : t('app.unread', { count: b.unread });
  setText(/** @type {Element} */ (badge.firstElementChild), mention ? `@${b.unread}` : String(b.unread));
  setText(/** @type {Element} */ (badge.lastElementChild), mention ? `${unread}, ${t('app.badge.mention')}` : unread);
}

/**
 * What the sidebar drew for one network. The elements are kept and changed in place from render to render: a
 * list redrawn whole on every incoming message would take the keyboard focus away from the button it was on, and
 * would lose a click whose press and release fall on either side of a redraw.
 * @typedef {{ section: HTMLElement, dot: HTMLElement, title: HTMLElement, fold: HTMLElement, state: HTMLElement,
 *   nick: HTMLElement, retry: HTMLElement, menu: HTMLElement, gear: HTMLElement, convs: Map<string, HTMLElement> }} NetSection
 */

/** @type {Map<string, NetSection>} by network id */
const drawnSections = new Map();

/** @param {string} id */
const networkById = (id) => S.networks.find((x) => x.id === id);

/** @param {Element} node @param {string} text */
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

/** @param {Element} node @param {string} name @param {string | null} value  null removes the attribute */
function setAttr(node, name, value) {
  if (value === null) node.removeAttribute(name);
  else if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

/** @param {string} id @returns {NetSection} */
function newSection(id) {
  const title = el('span.net-title');
  const fold = el('button.net-name', {
    type: 'button',
    onclick: () => {
      const n = networkById(id);
      if (!n) return;
      n.collapsed = !n.collapsed;
      saveNetworks(S.networks);
      schedule();
    },
  }, title, icon('down'));
  const state = el('div.net-state');
  const nick = el('span.net-nick');
  const dot = el('span.dot');
  const gear = el('button.icon-btn.net-gear', {
    type: 'button',
    onclick: () => {
      const n = networkById(id);
      if (n) openNetForm(n);
    },
  }, icon('gear'));
  // Offered while the network waits for the person's decision about a password the store could not give.
  const retry = el('button.text-btn.net-retry', {
    type: 'button',
    hidden: true,
    onclick: () => {
      const n = networkById(id);
      if (n) connectNetwork(n);
    },
  });
  // Connecting and disconnecting, which the wide window offers nowhere else.
  const menu = el('button.icon-btn.net-menu-btn', {
    type: 'button',
    'aria-haspopup': 'menu',
    'aria-controls': 'net-menu',
    'aria-expanded': 'false',
    onclick: () => {
      const n = networkById(id);
      if (n) openNetworkMenu(n, menu);
    },
  }, icon('dots'));
  const section = el('section.net', { dataset: { net: id } },
    el('div.net-head', {}, dot, el('div.net-names', {}, fold, el('div.net-sub', {}, state, nick)), retry, menu, gear));
  return { section, dot, title, fold, state, nick, retry, menu, gear, convs: new Map() };
}

/** @param {string} netId @param {string} key */
function newConv(netId, key) {
  return el('button.conv', { type: 'button', dataset: { key }, onclick: () => activate(netId, key) }, el('span.mark'), el('span.conv-label'));
}

/**
 * @param {HTMLElement} button
 * @param {import('../../../../assets/js/irc/client.js').Buffer} b
 * @param {boolean} active
 */
function updateConv(button, b, active) {
  setText(/** @type {Element} */ (button.children[0]), b.kind === 'dm' ? '@' : '#');
  setText(/** @type {Element} */ (button.children[1]), b.name);
  setAttr(button, 'aria-current', active ? 'true' : null);
  button.classList.toggle('active', active);
  // The unread badge (see unreadBadge): accent with mentions, muted otherwise, none in the active conversation.
  const badge = /** @type {HTMLElement | null} */ (button.querySelector('.badge'));
  if (active || b.unread <= 0) badge?.remove();
  else if (badge) fillBadge(badge, b);
  else button.append(/** @type {HTMLElement} */ (unreadBadge(b)));
}

/**
 * @param {import('../networks.js').Network} n
 * @returns {string} the nickname the user has, or will ask for, on a network
 */
export function ownNick(n) {
  return S.clients.get(n.id)?.state.nick || n.nick || n.account;
}

export function renderSidebar() {
  for (const id of drawnSections.keys()) {
    if (!networkById(id)) drawnSections.delete(id);
  }
  const sections = S.networks.map((n) => {
    let drawn = drawnSections.get(n.id);
    if (!drawn) {
      drawn = newSection(n.id);
      drawnSections.set(n.id, drawn);
    }
    const c = S.clients.get(n.id);
    const status = statusOf(c);
    setAttr(drawn.dot, 'class', `dot ${status}`);
    setText(drawn.title, n.name);
    setAttr(drawn.fold, 'aria-expanded', String(!n.collapsed));
    setText(drawn.state, stateLine(n, status));
    const nick = ownNick(n);
    setText(drawn.nick, nick ? t('app.net.you', { nick }) : '');
    setAttr(drawn.nick, 'title', nick ? t('app.net.you', { nick }) : null);
    const passwordError = S.passwordErrors.get(n.id);
    setAttr(drawn.state, 'title', passwordError ?? (status === 'off' ? S.failures.get(n.id) : undefined) ?? null);
    drawn.retry.hidden = passwordError === undefined;
    setText(drawn.retry, t('app.keychain.retry'));
    const settings = t('app.network.settings', { network: n.name });
    setAttr(drawn.gear, 'aria-label', settings);
    setAttr(drawn.gear, 'title', settings);
    const options = t('app.network.menu', { network: n.name });
    setAttr(drawn.menu, 'aria-label', options);
    setAttr(drawn.menu, 'title', options);
    drawn.section.classList.toggle('collapsed', Boolean(n.collapsed));

    /** @type {Element[]} */
    const children = [/** @type {Element} */ (drawn.section.firstElementChild)];
    const convs = new Map();
    if (!n.collapsed && c) {
      for (const b of conversationsOf(c)) {
        const button = drawn.convs.get(b.key) ?? newConv(n.id, b.key);
        updateConv(button, b, S.active?.net === n.id && S.active.key === b.key);
        convs.set(b.key, button);
        children.push(button);
      }
    }
    drawn.convs = convs;
    placeChildren(drawn.section, children);
    return drawn.section;
  });
  placeChildren($('network-list'), sections);
}

export function renderStatus() {
  const n = S.active ? S.networks.find((x) => x.id === S.active?.net) : undefined;
  const c = n ? S.clients.get(n.id) : undefined;
  const status = statusOf(c);
  $('status-dot').className = `dot ${status}`;
  $('status-lock').hidden = !(c && n?.tls && status === 'on');
  let text = n ? offlineText(n.id) : t('app.status.disconnected');
  if (n && S.passwordErrors.has(n.id)) text = t('app.status.passwordUnreadable');
  else if (status === 'on') text = t(n?.tls ? 'app.status.secure' : 'app.status.plain');
  else if (status === 'wait') text = t('app.status.connecting');
  const line = $('status-text');
  line.textContent = n ? `${text} • ${n.name}` : text;
  line.title = status === 'on' && n?.tls ? t('app.status.secureHint') : '';
}
