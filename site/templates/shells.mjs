// The offline and not-found pages, and the frames of the chat and console pages, whose contents their own
// modules build.
import { html, raw } from './html.mjs';
import { contentPage, languageSwitch, picture, shellPage, wordmark } from './layout.mjs';

/** @typedef {import('./context.mjs').Context} Context */

/** @param {Context} ctx */
export function offline(ctx) {
  return contentPage(ctx, {
    mainClass: 'page centred',
    main: html`<h1>${ctx.t('offline.heading')}</h1>
<p class="lead">${ctx.t('offline.text')}</p>
<p><a class="button" href="${ctx.url('/chat/')}">${ctx.t('offline.retry')}</a></p>
${picture('sleepy-cat', { alt: ctx.t('img.sleepyCat'), priority: true })}`,
  });
}

/** @param {Context} ctx */
export function notFound(ctx) {
  return contentPage(ctx, {
    mainClass: 'page centred',
    main: html`<h1>${ctx.t('notfound.heading')}</h1>
<p class="lead">${ctx.t('notfound.text')}</p>
<p><a class="button" href="${ctx.url('/')}">${ctx.t('notfound.home')}</a></p>
${picture('sleepy-cat', { alt: ctx.t('img.sleepyCat'), priority: true })}`,
  });
}

/**
 * The chat page: the welcome card (three ways in, the network choice inside the apps), the chat shell, the
 * password-reset dialog and the toast region. The module fills, shows and hides them; every text is here already
 * or comes from the catalogue at run time.
 * @param {Context} ctx
 */
export function chat(ctx) {
  const tab = (/** @type {string} */ mode, /** @type {boolean} */ selected) =>
    html`<button type="button" role="tab" id="tab-${mode}" data-mode="${mode}" aria-selected="${String(selected)}" aria-controls="join-form"${selected ? '' : raw(' tabindex="-1"')}>${ctx.t(`chat.welcome.tab.${mode}`)}</button>`;
  return shellPage(ctx, {
    module: '/assets/js/chat/app.js',
    body: html`<main id="welcome" class="chat-welcome">
<div class="welcome-card">
<div class="welcome-top">${wordmark(ctx, { width: 200 })}${languageSwitch(ctx)}</div>
${picture('welcome', { alt: ctx.t('img.welcome'), priority: true, sizes: '(max-width: 480px) 100vw, 440px', cls: 'welcome-img' })}
<h1>${ctx.t('chat.welcome.heading')}</h1>
<noscript><p class="notice">${ctx.t('chat.noscript')}</p></noscript>
<p id="invite-banner" class="notice" role="status" hidden></p>
<div class="tabs" role="tablist" aria-label="${ctx.t('chat.welcome.modeLabel')}">${tab('guest', true)}${tab('login', false)}${tab('register', false)}</div>
<form id="join-form" class="join-form" data-mode="guest" role="tabpanel" aria-labelledby="tab-guest" novalidate>
<div id="net-choice" class="field" hidden>
<label for="net-preset">${ctx.t('app.network.label')}</label>
<select id="net-preset"></select>
<div id="net-custom" class="net-custom" hidden>
<input id="net-host" type="text" maxlength="253" autocomplete="off" spellcheck="false" placeholder="${ctx.t('app.network.host')}" aria-label="${ctx.t('app.network.server')}">
<label class="inline" for="net-port">${ctx.t('app.network.port')}</label>
<input id="net-port" type="number" min="1" max="65535" value="6697">
<label class="check"><input id="net-tls" type="checkbox" checked> ${ctx.t('app.network.tls')}</label>
</div>
</div>
<div class="field" data-modes="guest">
<label for="nick">${ctx.t('chat.welcome.nick')}</label>
<input id="nick" type="text" maxlength="32" autocomplete="nickname" autocapitalize="off" spellcheck="false" aria-describedby="nick-hint">
<p id="nick-hint" class="hint">${ctx.t('chat.welcome.nickHint')}</p>
</div>
<div class="field" data-modes="login register" hidden>
<label for="account">${ctx.t('chat.welcome.account')}</label>
<input id="account" type="text" maxlength="32" autocomplete="username" autocapitalize="off" spellcheck="false">
</div>
<div class="field" data-modes="login register" hidden>
<label for="password">${ctx.t('chat.welcome.password')}</label>
<input id="password" type="password" maxlength="300" autocomplete="current-password">
<p class="hint" data-modes="register" hidden>${ctx.t('chat.welcome.passwordHint')}</p>
<button type="button" id="forgot-link" class="link-button" data-modes="login" hidden>${ctx.t('recovery.forgotLink')}</button>
</div>
<div class="field" data-modes="login register" hidden>
<label class="check"><input id="stay" type="checkbox" checked aria-describedby="stay-hint"> ${ctx.t('session.stay')}</label>
<p id="stay-hint" class="hint">${ctx.t('session.stayHint')}</p>
</div>
<div class="field" data-modes="register" hidden>
<label class="check accept"><input id="accept" type="checkbox"> <span>${ctx.markup('chat.welcome.accept')}</span></label>
</div>
<p id="join-error" class="form-error" role="status" aria-live="polite"></p>
<button type="submit" id="join-submit" class="button">${ctx.t('cta.start')}</button>
<p class="hint" data-modes="guest">${ctx.markup('chat.welcome.guestAgree')}</p>
<p id="transport-note" class="hint"></p>
</form>
</div>
</main>
<div id="shell" class="shell" hidden>
<aside id="sidebar" class="sidebar" aria-label="${ctx.t('chat.sidebar.label')}">
${wordmark(ctx, { width: 110 })}
<button type="button" id="me" class="me"><span id="me-nick" class="me-nick"></span><span id="me-kind" class="me-kind"></span></button>
<div class="side-actions"><button type="button" id="browse-btn" class="quiet">${ctx.t('chat.sidebar.browse')}</button><button type="button" id="newroom-btn" class="quiet">${ctx.t('chat.sidebar.newRoom')}</button></div>
<h2>${ctx.t('chat.sidebar.rooms')}</h2>
<ul id="room-list" class="conv-list"></ul>
<h2>${ctx.t('chat.sidebar.dms')}</h2>
<ul id="dm-list" class="conv-list"></ul>
<p id="dms-empty" class="hint">${ctx.t('chat.sidebar.dmsEmpty')}</p>
<p id="read-note" class="hint"></p>
<nav class="side-links" aria-label="${ctx.t('footer.label')}"><a href="${ctx.url('/rules/')}" target="_blank" rel="noopener">${ctx.t('nav.rules')}</a> <a href="${ctx.url('/terms/')}" target="_blank" rel="noopener">${ctx.t('nav.terms')}</a> <a href="${ctx.url('/privacy/')}" target="_blank" rel="noopener">${ctx.t('nav.privacy')}</a> <a href="${ctx.url('/support/')}" target="_blank" rel="noopener">${ctx.t('nav.support')}</a></nav>
</aside>
<div id="conv" class="conv-view">
<header class="conv-head">
<button type="button" id="drawer-btn" class="icon-button drawer-btn" aria-label="${ctx.t('chat.header.showRooms')}" aria-controls="sidebar"><span aria-hidden="true">☰</span><span id="drawer-badge" class="badge mention" hidden></span></button>
<div class="conv-titles"><h1 id="conv-title">${ctx.t('chat.serverBuffer')}</h1><p id="conv-topic"></p></div>
<button type="button" id="settings-btn" class="icon-button" aria-label="${ctx.t('chat.header.settings')}" hidden><span aria-hidden="true">⚙</span></button>
<button type="button" id="members-btn" class="icon-button" aria-label="${ctx.t('chat.header.members')}" aria-controls="members-col" hidden><span aria-hidden="true">👥</span> <span id="member-count"></span></button>
</header>
<p id="enc-label" class="enc-label"></p>
<div id="status-bar" class="status-bar" role="status" hidden><span id="status-text"></span> <button type="button" id="status-action" class="quiet small" hidden></button></div>
<div id="room-error" class="room-error" role="alert" hidden><span id="room-error-text"></span> <button type="button" id="room-retry" class="quiet small">${ctx.t('chat.tryAgain')}</button></div>
<div class="messages-box"><ol id="messages" class="messages" role="log" aria-live="polite" tabindex="0"></ol></div>
<button type="button" id="jump-btn" class="jump-btn" hidden>${ctx.t('chat.jumpLatest')}</button>
<form id="composer" class="composer">
<label for="composer-input" class="sr-only">${ctx.t('chat.composer.label')}</label>
<textarea id="composer-input" rows="1" maxlength="4000" enterkeyhint="send"></textarea>
<button type="submit" id="send-btn" class="button">${ctx.t('chat.composer.send')}</button>
</form>
</div>
<aside id="members-col" class="members-col" aria-labelledby="members-heading">
<div class="members-head"><h2 id="members-heading">${ctx.t('chat.members.heading')}</h2><button type="button" id="members-close" class="icon-button" aria-label="${ctx.t('chat.close')}"><span aria-hidden="true">×</span></button></div>
<ul id="member-list" class="member-list"></ul>
</aside>
<div id="scrim" class="scrim" hidden></div>
</div>
<dialog id="forgot-dialog" class="dialog" aria-labelledby="forgot-heading">
<form id="forgot-form" novalidate>
<h2 id="forgot-heading">${ctx.t('recovery.forgotHeading')}</h2>
<p>${ctx.t('recovery.forgotText')}</p>
<div class="field"><label for="forgot-account">${ctx.t('chat.welcome.account')}</label><input id="forgot-account" type="text" maxlength="32" autocomplete="username" autocapitalize="off" spellcheck="false"></div>
<div class="field"><label for="forgot-code">${ctx.t('recovery.codeLabel')}</label><input id="forgot-code" class="code" type="text" maxlength="40" autocomplete="off" autocapitalize="characters" spellcheck="false" placeholder="XXXXX-XXXXX-XXXXX-XXXXX"></div>
<div class="field"><label for="forgot-password">${ctx.t('password.new')}</label><input id="forgot-password" type="password" maxlength="300" autocomplete="new-password" aria-describedby="forgot-hint"><p id="forgot-hint" class="hint">${ctx.t('chat.welcome.passwordHint')}</p></div>
<p id="forgot-error" class="form-error" role="status" aria-live="polite"></p>
<p class="hint">${ctx.t('recovery.noKit')}</p>
<div class="dialog-buttons"><button type="button" class="quiet" data-close>${ctx.t('chat.cancel')}</button><button type="submit" id="forgot-submit" class="button">${ctx.t('recovery.forgotSubmit')}</button></div>
</form>
</dialog>
${accountDialogs(ctx)}
${roomDialogs(ctx)}
<div id="toasts" class="toasts"></div>`,
  });
}

/**
 * The account dialog (the visitor's own settings, password, recovery kit, devices, server admin and deletion) and
 * the dialog that shows a new recovery kit once. The sections for accounts only are marked `data-accounts`.
 * @param {Context} ctx
 */
function accountDialogs(ctx) {
  return html`<dialog id="account-dialog" class="dialog account-dialog" aria-labelledby="account-heading">
<h2 id="account-heading">${ctx.t('chat.account.heading')}</h2>
<p id="account-text"></p>
<div class="account-actions"><button type="button" id="nick-btn" class="quiet">${ctx.t('chat.account.changeNick')}</button><button type="button" id="leave-btn" class="quiet">${ctx.t('chat.account.leave')}</button></div>
<section class="account-part" aria-labelledby="notify-heading">
<h3 id="notify-heading">${ctx.t('prefs.notify.heading')}</h3>
<label class="check"><input id="notify-toggle" type="checkbox"> ${ctx.t('prefs.notify.toggle')}</label>
<label class="check"><input id="notify-preview" type="checkbox"> ${ctx.t('prefs.notify.preview')}</label>
<p id="notify-status" class="hint" role="status"></p>
<p class="hint">${ctx.t('prefs.notify.scope')}</p>
</section>
<section class="account-part" aria-labelledby="read-heading">
<h3 id="read-heading">${ctx.t('prefs.read.heading')}</h3>
<p id="read-sync" class="hint"></p>
<div id="away-group" data-accounts>
<label class="check"><input id="away-toggle" type="checkbox" aria-describedby="away-explain"> ${ctx.t('prefs.away.toggle')}</label>
<p id="away-explain" class="hint">${ctx.t('prefs.away.explain')}</p>
</div>
</section>
<section class="account-part" aria-labelledby="install-heading">
<h3 id="install-heading">${ctx.t('prefs.install.heading')}</h3>
<button type="button" id="install-btn" class="quiet" hidden>${ctx.t('prefs.install.button')}</button>
<p id="install-status" class="hint"></p>
</section>
<details id="password-section" class="account-part" data-accounts>
<summary>${ctx.t('password.heading')}</summary>
<form id="password-form" novalidate>
<div class="field"><label for="password-current">${ctx.t('password.current')}</label><input id="password-current" type="password" maxlength="300" autocomplete="current-password"></div>
<div class="field"><label for="password-new">${ctx.t('password.new')}</label><input id="password-new" type="password" maxlength="300" autocomplete="new-password"></div>
<div class="field"><label for="password-confirm">${ctx.t('password.confirm')}</label><input id="password-confirm" type="password" maxlength="300" autocomplete="new-password"></div>
<p id="password-status" class="form-error" role="status" aria-live="polite"></p>
<button type="submit" id="password-submit" class="button">${ctx.t('password.submit')}</button>
</form>
</details>
<section id="recovery-section" class="account-part" aria-labelledby="recovery-heading" data-accounts>
<h3 id="recovery-heading">${ctx.t('recovery.heading')}</h3>
<p id="recovery-status" class="hint" role="status"></p>
<button type="button" id="recovery-create" class="quiet" hidden>${ctx.t('recovery.createNew')}</button>
<div id="recovery-confirm" hidden>
<div class="field"><label for="recovery-password">${ctx.t('recovery.confirmPassword')}</label><input id="recovery-password" type="password" maxlength="300" autocomplete="current-password"></div>
<p id="recovery-error" class="form-error" role="status" aria-live="polite"></p>
<button type="button" id="recovery-confirm-btn" class="button">${ctx.t('recovery.createNew')}</button>
</div>
</section>
<details id="devices-section" class="account-part" data-accounts>
<summary>${ctx.t('session.devices')}</summary>
<ul id="device-list" class="device-list" aria-live="polite"></ul>
</details>
<details id="admin-section" class="account-part">
<summary>${ctx.t('admin.heading')}</summary>
<div id="admin-form">
<div class="field"><label for="admin-password">${ctx.t('admin.password')}</label><input id="admin-password" type="password" maxlength="300" autocomplete="new-password"></div>
<p id="admin-status" class="form-error" role="status" aria-live="polite"></p>
<button type="button" id="admin-btn" class="button">${ctx.t('admin.signIn')}</button>
</div>
<div id="admin-ready" hidden>
<p>${ctx.t('admin.signedIn')}</p>
<a id="admin-link" href="${ctx.url('/admin/')}" target="_blank" rel="noopener">${ctx.t('admin.open')}</a>
</div>
</details>
<details id="delete-section" class="account-part danger" data-accounts>
<summary>${ctx.t('chat.account.deleteHeading')}</summary>
<p>${ctx.t('chat.account.deleteText')}</p>
<button type="button" id="delete-btn" class="button danger">${ctx.t('chat.account.deleteBtn')}</button>
<p id="delete-error" class="form-error" role="status" aria-live="polite"></p>
</details>
<div class="dialog-buttons"><button type="button" class="quiet" data-close>${ctx.t('chat.close')}</button></div>
</dialog>
<dialog id="kit-dialog" class="dialog" aria-labelledby="kit-heading">
<h2 id="kit-heading">${ctx.t('recovery.kitHeading')}</h2>
<p>${ctx.t('recovery.kitText')}</p>
<p class="kit-code"><span class="sr-only">${ctx.t('recovery.codeLabel')}: </span><code id="kit-code"></code></p>
<p id="kit-account" class="hint"></p>
<div class="kit-buttons"><button type="button" id="kit-download" class="quiet">${ctx.t('recovery.download')}</button><button type="button" id="kit-copy" class="quiet">${ctx.t('links.copy')}</button></div>
<p class="notice">${ctx.t('recovery.kitWarning')}</p>
<label class="check"><input id="kit-saved" type="checkbox"> ${ctx.t('recovery.saved')}</label>
<div class="dialog-buttons"><button type="button" id="kit-done" class="button" disabled>${ctx.t('recovery.done')}</button></div>
</dialog>`;
}

/**
 * The chat's dialogs about rooms, members and reports; their modules fill the parts that depend on the room or
 * the person.
 * @param {Context} ctx
 */
function roomDialogs(ctx) {
  const option = (/** @type {string} */ value, /** @type {string} */ key, /** @type {boolean} */ chosen) =>
    html`<option value="${value}"${chosen ? raw(' selected') : ''}>${ctx.t(key)}</option>`;
  return html`<dialog id="browse-dialog" class="dialog dialog-wide" aria-labelledby="browse-heading">
<h2 id="browse-heading">${ctx.t('chat.browse.heading')}</h2>
<div class="field"><label for="browse-filter">${ctx.t('chat.browse.filter')}</label><input id="browse-filter" type="search" maxlength="100" autocomplete="off" spellcheck="false"></div>
<p id="browse-status" class="hint" role="status" aria-live="polite"></p>
<ul id="browse-list" class="browse-list"></ul>
<div class="dialog-buttons"><button type="button" class="quiet" data-close>${ctx.t('chat.close')}</button></div>
</dialog>
<dialog id="newroom-dialog" class="dialog" aria-labelledby="newroom-heading">
<form id="newroom-form" novalidate>
<h2 id="newroom-heading">${ctx.t('chat.newRoom.heading')}</h2>
<div class="field"><label for="newroom-name">${ctx.t('chat.newRoom.name')}</label><input id="newroom-name" type="text" maxlength="63" required placeholder="#" autocomplete="off" autocapitalize="off" spellcheck="false" aria-describedby="newroom-error"></div>
<fieldset class="field choice"><legend>${ctx.t('chat.newRoom.type')}</legend>
<label class="check"><input id="newroom-public" type="radio" name="newroom-type" value="public" checked> <span><strong>${ctx.t('chat.newRoom.public')}</strong> <span class="hint">${ctx.t('chat.newRoom.publicHint')}</span></span></label>
<label class="check"><input id="newroom-private" type="radio" name="newroom-type" value="private"> <span><strong>${ctx.t('chat.newRoom.private')}</strong> <span class="hint">${ctx.t('chat.newRoom.privateHint')}</span></span></label>
</fieldset>
<p id="newroom-note" class="hint"></p>
<p id="newroom-error" class="form-error" role="status" aria-live="polite"></p>
<div class="dialog-buttons"><button type="button" class="quiet" data-close>${ctx.t('chat.cancel')}</button><button type="submit" class="button">${ctx.t('chat.newRoom.submit')}</button></div>
</form>
</dialog>
<dialog id="settings-dialog" class="dialog dialog-wide" aria-labelledby="settings-heading">
<form id="settings-form" novalidate>
<h2 id="settings-heading">${ctx.t('chat.settings.heading')}</h2>
<div class="field"><label for="settings-topic">${ctx.t('chat.settings.topic')}</label><input id="settings-topic" type="text" maxlength="390" autocomplete="off"></div>
<div class="field"><label class="check"><input id="settings-private" type="checkbox"> ${ctx.t('chat.settings.private')}</label></div>
<div class="field"><label class="check"><input id="settings-accounts" type="checkbox"> ${ctx.t('chat.settings.accountsOnly')}</label></div>
<div id="register-box" class="register-box"><p id="register-text" role="status" aria-live="polite"></p><button type="button" id="register-btn" class="quiet" hidden>${ctx.t('chat.settings.register')}</button></div>
<div class="field"><label for="invite-nick">${ctx.t('chat.settings.invite')}</label><div class="inline-row"><input id="invite-nick" type="text" maxlength="32" autocomplete="off" autocapitalize="off" spellcheck="false"><button type="button" id="invite-btn" class="quiet">${ctx.t('chat.settings.inviteBtn')}</button></div></div>
<section id="links-box" class="links-box" aria-labelledby="links-heading">
<h3 id="links-heading">${ctx.t('links.heading')}</h3>
<div id="share-box"><p id="share-hint" class="hint">${ctx.t('links.publicHint')}</p><div class="inline-row"><input id="share-link" type="text" readonly aria-labelledby="share-hint"><button type="button" id="share-copy" class="quiet">${ctx.t('links.copy')}</button></div></div>
<div id="create-box" hidden>
<p class="hint">${ctx.t('links.createHint')}</p>
<div class="link-choice"><div class="field"><label for="link-hours">${ctx.t('links.validFor')}</label><select id="link-hours">${option('1', 'links.hours.1', false)}${option('24', 'links.hours.24', true)}${option('168', 'links.hours.168', false)}${option('720', 'links.hours.720', false)}</select></div>
<div class="field"><label for="link-uses">${ctx.t('links.usesLabel')}</label><select id="link-uses">${option('1', 'links.uses.1', false)}${option('10', 'links.uses.10', true)}${option('0', 'links.uses.0', false)}</select></div></div>
<button type="button" id="link-create" class="quiet">${ctx.t('links.create')}</button>
<div id="new-link-row" class="inline-row" hidden><input id="new-link" type="text" readonly aria-labelledby="links-heading"><button type="button" id="new-link-copy" class="quiet">${ctx.t('links.copy')}</button></div>
<ul id="link-list" class="link-list"></ul>
</div>
<p id="links-oponly" class="hint" hidden>${ctx.t('links.opOnly')}</p>
</section>
<p class="hint">${ctx.t('chat.settings.privateNote')}</p>
<div class="dialog-buttons"><button type="button" id="settings-cancel" class="quiet" data-close>${ctx.t('chat.cancel')}</button><button type="submit" id="settings-save" class="button">${ctx.t('chat.save')}</button></div>
</form>
</dialog>
<dialog id="member-dialog" class="dialog" aria-labelledby="member-heading">
<h2 id="member-heading">${ctx.t('chat.members.heading')}</h2>
<p id="member-info" class="hint"></p>
<div id="member-actions" class="member-actions"></div>
<div class="dialog-buttons"><button type="button" class="quiet" data-close>${ctx.t('chat.close')}</button></div>
</dialog>
<dialog id="report-dialog" class="dialog" aria-labelledby="report-heading">
<form id="report-form" novalidate>
<h2 id="report-heading">${ctx.t('report.heading')}</h2>
<p id="report-about"></p>
<blockquote id="report-quote" class="report-quote" hidden></blockquote>
<div class="field"><label for="report-category">${ctx.t('report.category')}</label><select id="report-category">${option('harassment', 'report.cat.harassment', true)}${option('spam', 'report.cat.spam', false)}${option('illegal', 'report.cat.illegal', false)}${option('other', 'report.cat.other', false)}</select></div>
<div class="field"><label for="report-note">${ctx.t('report.note')}</label><textarea id="report-note" maxlength="300" rows="3"></textarea></div>
<p id="report-disclosure" class="hint"></p>
<p id="report-error" class="form-error" role="status" aria-live="polite"></p>
<div class="dialog-buttons"><button type="button" class="quiet" data-close>${ctx.t('chat.cancel')}</button><button type="submit" id="report-submit" class="button">${ctx.t('report.submit')}</button></div>
</form>
</dialog>`;
}

// The console's frame has a module of its own.
export { admin } from './admin.mjs';
