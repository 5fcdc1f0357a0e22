// The overview: six cards that open their tabs, the chart of new accounts over the last 14 days, the admins signed
// in and the server's start.
import { formatFull, t } from '../i18n.js';
import { $, el } from '../ui/dom.js';
import { client, listState } from './shared.js';

/** @param {string} name */
const openTab = (name) => document.dispatchEvent(new CustomEvent('wisp-admin-tab', { detail: name }));

/** @param {unknown} value */
const num = (value) => Number(value) || 0;

/**
 * The bars of the chart: each count as a share of the largest (at least 1), a whole percentage.
 * @param {{ day: string, count: number }[]} days
 */
export function barHeights(days) {
  const top = Math.max(1, ...days.map((d) => num(d.count)));
  return days.map((d) => Math.round((num(d.count) / top) * 100));
}

/** @param {Record<string, any>} o */
function cards(o) {
  const card = (/** @type {unknown} */ n, /** @type {string} */ label, /** @type {string | null} */ sub, /** @type {string} */ tab, /** @type {boolean} */ hot) =>
    el(`button.ov-card${hot ? '.hot' : ''}`, { type: 'button', dataset: { opens: tab }, onclick: () => openTab(tab) },
      el('span.ov-num', {}, String(num(n))), el('span.ov-label', {}, label), sub ? el('span.ov-sub', {}, sub) : null);
  return [
    card(o.online, t('adm.ov.online'), t('adm.ov.onlineSub', { accounts: num(o.accountsOnline), guests: num(o.guestsOnline), away: num(o.away) }), 'users', false),
    card(o.rooms, t('adm.ov.rooms'), t('adm.ov.roomsSub', { registered: num(o.registeredRooms) }), 'rooms', false),
    card(o.accounts, t('adm.ov.accounts'), t('adm.ov.accountsSub', { suspended: num(o.suspended) }), 'accounts', false),
    card(o.openReports, t('adm.ov.reports'), null, 'reports', num(o.openReports) > 0),
    card(o.suspiciousNetworks, t('adm.ov.suspicious'), t('adm.ov.suspiciousSub'), 'security', num(o.suspiciousNetworks) > 0),
    card(o.activeBans, t('adm.ov.bans'), null, 'bans', false),
  ];
}

/** @param {{ day: string, count: number }[]} days */
function chart(days) {
  const heights = barHeights(days);
  const total = days.reduce((sum, d) => sum + num(d.count), 0);
  const box = $('ov-chart');
  box.setAttribute('aria-label', t('adm.overview.chartLabel', { count: total }));
  box.replaceChildren(...days.map((d, i) => {
    const count = num(d.count);
    const day = String(d.day ?? '');
    const bar = el('span.bar');
    bar.style.height = `${heights[i]}%`;
    return el('div.col', { title: `${day}: ${count}`, dataset: { height: String(heights[i]) } },
      el('span.count', {}, count ? String(count) : ''), el('span.track', {}, bar), el('span.day', {}, day.slice(8)));
  }));
}

export async function loadOverview() {
  $('ov-cards').replaceChildren();
  $('ov-more').hidden = true;
  listState('overview', 'loading');
  let o;
  try {
    o = await client().adminOverview();
  } catch {
    listState('overview', 'failed');
    return;
  }
  listState('overview', 'shown');
  $('ov-cards').replaceChildren(...cards(o));
  chart(Array.isArray(o.newAccounts) ? o.newAccounts : []);
  const admins = Array.isArray(o.admins) ? o.admins.map(String) : [];
  $('ov-admins').textContent = t('adm.ov.admins', { list: admins.length ? admins.join(', ') : '—' });
  $('ov-started').textContent = t('adm.ov.started', { time: formatFull(String(o.started ?? '')), version: String(o.version ?? '') });
  $('ov-more').hidden = false;
}
