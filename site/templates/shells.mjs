// The offline and not-found pages, and the frames of the chat and console pages, whose contents their own
// modules build.
import { html } from './html.mjs';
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

/** @param {Context} ctx */
export function chat(ctx) {
  return shellPage(ctx, {
    module: '/assets/js/chat/app.js',
    body: html`<main id="main" class="chat-welcome">
<div class="welcome-card">
<div class="welcome-top">${wordmark(ctx, { width: 200 })}${languageSwitch(ctx)}</div>
${picture('welcome', { alt: ctx.t('img.welcome'), priority: true, sizes: '(max-width: 480px) 100vw, 440px', cls: 'welcome-img' })}
<h1>${ctx.t('chat.welcome.heading')}</h1>
<noscript><p class="notice">${ctx.t('chat.noscript')}</p></noscript>
<p class="accept">${ctx.markup('chat.welcome.accept')}</p>
</div>
</main>`,
  });
}

/** @param {Context} ctx */
export function admin(ctx) {
  return shellPage(ctx, {
    module: '/assets/js/admin/admin.js',
    body: html`<header class="admin-top">
${wordmark(ctx, { width: 120 })}
<h1>${ctx.t('adm.heading')}</h1>
<a href="${ctx.url('/chat/')}">${ctx.t('adm.toChat')}</a>
</header>
<main id="main" class="admin-main">
<section class="welcome-card" aria-labelledby="signin-heading">
<h2 id="signin-heading">${ctx.t('adm.signin.heading')}</h2>
<p>${ctx.t('adm.signin.text')}</p>
</section>
</main>`,
  });
}
