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
<dialog id="account-dialog" class="dialog" aria-labelledby="account-heading">
<h2 id="account-heading">${ctx.t('chat.account.heading')}</h2>
<p id="account-text"></p>
<div class="dialog-buttons"><button type="button" class="quiet" data-close>${ctx.t('chat.close')}</button><button type="button" id="leave-btn" class="button">${ctx.t('chat.account.leave')}</button></div>
</dialog>
<dialog id="kit-dialog" class="dialog" aria-labelledby="kit-heading">
<h2 id="kit-heading">${ctx.t('recovery.kitHeading')}</h2>
<p>${ctx.t('recovery.kitText')}</p>
<p id="kit-account" class="hint"></p>
<p class="kit-code"><span class="sr-only">${ctx.t('recovery.codeLabel')}: </span><code id="kit-code"></code></p>
<p class="notice">${ctx.t('recovery.kitWarning')}</p>
<label class="check"><input id="kit-saved" type="checkbox"> ${ctx.t('recovery.saved')}</label>
<div class="dialog-buttons"><button type="button" id="kit-done" class="button" disabled>${ctx.t('recovery.done')}</button></div>
</dialog>
<div id="toasts" class="toasts"></div>`,
  });
}

// The console's frame has a module of its own.
export { admin } from './admin.mjs';
