// The frame of the administrators' console: top bar, the two sign-in steps, and the console with its tabs, status
// line and one panel per tab. Its module fills the panels from the server's answers; every fixed text is here.
import { html, raw } from './html.mjs';
import { head, wordmark } from './layout.mjs';

/** @typedef {import('./context.mjs').Context} Context */

/** The tabs in their order, with the catalogue key of each label. */
export const ADMIN_TABS = [
  ['overview', 'adm.tab.overview'], ['users', 'adm.tab.users'], ['rooms', 'adm.tab.rooms'],
  ['reports', 'mod.tab.reports'], ['security', 'mod.tab.security'], ['bans', 'mod.tab.bans'],
  ['accounts', 'mod.tab.accounts'], ['data', 'mod.tab.data'], ['log', 'adm.tab.log'], ['announce', 'adm.tab.announce'],
];

/**
 * @param {Context} ctx
 * @param {string} id
 * @param {string[]} keys  catalogue keys of the columns
 */
function table(ctx, id, keys) {
  return html`<div class="table-box"><table id="${id}-table" class="admin-table">
<thead><tr>${keys.map((k) => (k ? html`<th scope="col">${ctx.t(k)}</th>` : html`<th scope="col"><span class="sr-only">${ctx.t('adm.col.actions')}</span></th>`))}</tr></thead>
<tbody id="${id}-body"></tbody>
</table></div>
<p id="${id}-state" class="list-state" hidden></p>`;
}

/** @param {Context} ctx @param {string} name @param {import('./html.mjs').Raw} body */
function panel(ctx, name, body) {
  return html`<section id="panel-${name}" class="panel" role="tabpanel" aria-labelledby="tab-${name}" tabindex="0" hidden>
${body}
</section>`;
}

/** @param {Context} ctx */
export function admin(ctx) {
  const tabs = ADMIN_TABS.map(([name, key], i) => html`<button type="button" role="tab" id="tab-${name}" data-tab="${name}" aria-controls="panel-${name}" aria-selected="${String(i === 0)}"${i ? raw(' tabindex="-1"') : ''}>${ctx.t(key)}${name === 'reports' ? html` <span id="reports-badge" class="badge" hidden></span>` : ''}</button>`);
  const duration = (/** @type {string} */ value, /** @type {string} */ key) =>
    html`<option value="${value}"${value === '1d' ? raw(' selected') : ''}>${ctx.t(key)}</option>`;
  return html`<!DOCTYPE html>
<html lang="${ctx.lang}" data-sw="${ctx.sw}">
${head(ctx, { styles: ['/assets/css/chat.css', '/assets/css/admin.css'], module: '/assets/js/admin/admin.js' })}
<body data-page="${ctx.page.id}" data-lang-prefix="${ctx.prefix}">
<header class="admin-top">
${wordmark(ctx, { width: 120 })}
<h1>${ctx.t('adm.heading')}</h1>
<p id="who" class="who"></p>
<a href="${ctx.url('/chat/')}">${ctx.t('adm.toChat')}</a>
</header>
<main id="main" class="admin-main">
<section id="signin" class="welcome-card signin">
<div id="step-login">
<h2>${ctx.t('adm.signin.heading')}</h2>
<p>${ctx.t('adm.signin.text')}</p>
<form id="login-form" class="join-form" novalidate>
<div class="field"><label for="login-account">${ctx.t('chat.welcome.account')}</label><input id="login-account" type="text" maxlength="32" autocomplete="username" autocapitalize="off" spellcheck="false"></div>
<div class="field"><label for="login-password">${ctx.t('chat.welcome.password')}</label><input id="login-password" type="password" maxlength="300" autocomplete="current-password"></div>
<p id="login-error" class="form-error" role="status" aria-live="polite"></p>
<button type="submit" id="login-submit" class="button">${ctx.t('chat.welcome.signIn')}</button>
</form>
</div>
<p id="step-connecting" class="connecting" role="status" hidden>${ctx.t('status.connecting')}</p>
<div id="step-oper" hidden>
<h2>${ctx.t('admin.heading')}</h2>
<p id="oper-text"></p>
<form id="oper-form" class="join-form" novalidate>
<div class="field"><label for="oper-password">${ctx.t('admin.password')}</label><input id="oper-password" type="password" maxlength="300" autocomplete="one-time-code" data-lpignore="true" data-1p-ignore></div>
<p id="oper-error" class="form-error" role="status" aria-live="polite"></p>
<button type="submit" id="oper-submit" class="button">${ctx.t('admin.signIn')}</button>
</form>
</div>
</section>
<div id="console" class="console" hidden>
<div class="admin-tabs tabs" role="tablist" aria-label="${ctx.t('adm.heading')}">${tabs}</div>
<p id="status" class="status-line" role="status" aria-live="polite"></p>
${panel(ctx, 'overview', html`<div id="ov-cards" class="ov-cards"></div>
<p id="overview-state" class="list-state" hidden></p>
<div id="ov-more" hidden>
<h2 id="chart-heading">${ctx.t('adm.overview.newAccounts')}</h2>
<div id="ov-chart" class="chart" role="img"></div>
<p id="ov-admins"></p>
<p id="ov-started" class="hint"></p>
</div>`)}
${panel(ctx, 'users', html`<form id="lookup-form" class="inline-form" novalidate>
<label for="lookup-query">${ctx.t('adm.users.lookup')}</label>
<div class="row"><input id="lookup-query" type="text" maxlength="64" autocomplete="off" spellcheck="false"><button type="submit" class="button">${ctx.t('adm.users.lookupBtn')}</button></div>
</form>
<div id="lookup-result" class="lookup" tabindex="-1" hidden></div>
<h2>${ctx.t('adm.users.online')}</h2>
<div class="filter"><label for="users-filter">${ctx.t('adm.filter')}</label><input id="users-filter" type="text" autocomplete="off" spellcheck="false"></div>
${table(ctx, 'users', ['adm.col.nick', 'adm.col.account', 'adm.col.status', 'adm.col.rooms', 'adm.col.since', 'adm.col.network', ''])}`)}
${panel(ctx, 'rooms', html`<div class="filter"><label for="rooms-filter">${ctx.t('adm.filter')}</label><input id="rooms-filter" type="text" autocomplete="off" spellcheck="false"></div>
${table(ctx, 'rooms', ['adm.col.room', 'adm.col.members', 'adm.col.owner', 'adm.col.kind', 'adm.col.topic', ''])}`)}
${panel(ctx, 'reports', html`<label class="check"><input id="show-resolved" type="checkbox"> ${ctx.t('mod.showResolved')}</label>
<ul id="reports-list" class="cards"></ul>
<p id="reports-state" class="list-state" hidden></p>`)}
${panel(ctx, 'security', html`<p class="hint">${ctx.t('mod.security.hint')}</p>
<ul id="security-list" class="cards"></ul>
<p id="security-state" class="list-state" hidden></p>`)}
${panel(ctx, 'bans', html`<form id="ban-form" class="stack-form" novalidate>
<div class="field"><input id="ban-target" type="text" maxlength="100" autocomplete="off" spellcheck="false" placeholder="${ctx.t('adm.bans.target')}" aria-label="${ctx.t('adm.bans.target')}"></div>
<div class="row">
<div class="field"><label for="ban-duration">${ctx.t('adm.bans.duration')}</label><select id="ban-duration">${duration('1h', 'adm.bans.d1h')}${duration('1d', 'adm.bans.d1d')}${duration('7d', 'adm.bans.d7d')}${duration('30d', 'adm.bans.d30d')}${duration('', 'mod.permanent')}</select></div>
<div class="field grow"><label for="ban-reason">${ctx.t('adm.bans.reason')}</label><input id="ban-reason" type="text" maxlength="200" autocomplete="off"></div>
</div>
<button type="submit" class="button">${ctx.t('adm.bans.add')}</button>
<p class="hint">${ctx.t('adm.bans.hint')}</p>
</form>
<ul id="bans-list" class="cards"></ul>
<p id="bans-state" class="list-state" hidden></p>`)}
${panel(ctx, 'accounts', html`<h2>${ctx.t('mod.suspended')}</h2>
<ul id="suspended-list" class="cards"></ul>
<p id="suspended-state" class="list-state" hidden></p>
<h2>${ctx.t('mod.reset.heading')}</h2>
<form id="reset-form" class="stack-form" novalidate>
<div class="field"><label for="reset-account">${ctx.t('mod.accountName')}</label><input id="reset-account" type="text" maxlength="32" autocomplete="off" autocapitalize="off" spellcheck="false"></div>
<div class="field"><label for="reset-password">${ctx.t('password.new')}</label><input id="reset-password" type="password" maxlength="300" autocomplete="new-password"></div>
<button type="submit" class="button">${ctx.t('mod.reset.submit')}</button>
<p class="hint">${ctx.t('mod.reset.hint')}</p>
</form>`)}
${panel(ctx, 'data', html`<p class="hint">${ctx.t('mod.data.hint')}</p>
<div class="field"><label for="data-account">${ctx.t('mod.accountName')}</label><input id="data-account" type="text" maxlength="32" autocomplete="off" autocapitalize="off" spellcheck="false"></div>
<div class="row buttons"><button type="button" class="button quiet" data-data="export">${ctx.t('mod.data.export')}</button><button type="button" class="button danger" data-data="forget">${ctx.t('mod.data.forget')}</button><button type="button" class="button danger" data-data="erase">${ctx.t('mod.data.erase')}</button></div>`)}
${panel(ctx, 'log', html`<p class="hint">${ctx.t('adm.log.hint')}</p>
${table(ctx, 'log', ['adm.col.time', 'adm.col.who', 'adm.col.action', 'adm.col.target', 'adm.col.detail'])}`)}
${panel(ctx, 'announce', html`<p class="hint">${ctx.t('adm.announce.hint')}</p>
<form id="announce-form" class="stack-form" novalidate>
<label for="announce-text" class="sr-only">${ctx.t('adm.tab.announce')}</label>
<textarea id="announce-text" rows="4" maxlength="400" placeholder="${ctx.t('adm.announce.placeholder')}"></textarea>
<button type="submit" id="announce-send" class="button">${ctx.t('adm.announce.send')}</button>
</form>`)}
</div>
</main>
</body>
</html>
`.text;
}
