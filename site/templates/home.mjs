// The home page: what the network is, how it works, rooms, IRC apps, privacy in brief, questions and answers,
// support; with the live status box, the weekly hangout line and the structured data for search engines.
import { CHAT_PREVIEW } from '../images.mjs';
import { LANG_CODES } from './context.mjs';
import { html, raw } from './html.mjs';
import { contentPage, picture } from './layout.mjs';

const FAQ = [1, 2, 3, 4, 5, 6];
const COUNT = ['count'];
const HANGOUT = ['day', 'time', 'zone', 'room'];

/** @param {import('./context.mjs').Context} ctx */
function structuredData(ctx) {
  const site = ctx.abs('/');
  const name = ctx.product.productName;
  const data = {
    '@context': 'https://schema.org',
    '@graph': [
      { '@type': 'Organization', '@id': site + '#organization', name, url: site, logo: ctx.abs('/assets/img/icon-512.png') },
      {
        '@type': 'WebSite', '@id': site + '#website', name, url: site, inLanguage: LANG_CODES,
        publisher: { '@id': site + '#organization' },
      },
      {
        '@type': 'WebApplication', name, url: ctx.abs(ctx.url('/chat/')), description: ctx.t('meta.chat.description'),
        applicationCategory: 'CommunicationApplication', operatingSystem: 'Any (web browser)',
        browserRequirements: 'JavaScript', inLanguage: LANG_CODES, isAccessibleForFree: true,
        offers: { '@type': 'Offer', price: '0', priceCurrency: 'EUR' },
      },
      {
        '@type': 'FAQPage', inLanguage: ctx.lang,
        mainEntity: FAQ.map((n) => ({
          '@type': 'Question', name: ctx.t(`home.faq.q${n}`),
          acceptedAnswer: { '@type': 'Answer', text: ctx.t(`home.faq.a${n}`) },
        })),
      },
    ],
  };
  // "<" never appears raw, so no text can end the script element early.
  const json = JSON.stringify(data).replace(/</g, '\\u003c');
  return raw(`<script type="application/ld+json">${json}</script>\n`);
}

/** @param {import('./context.mjs').Context} ctx */
export function home(ctx) {
  const main = html`<section class="hero">
<div class="hero-text">
<p class="eyebrow">${ctx.t('home.eyebrow')}</p>
<h1>${ctx.t('home.heading')}</h1>
<p class="lead">${ctx.t('home.lead')}</p>
<p class="actions"><a class="button" href="${ctx.url('/chat/')}">${ctx.t('cta.start')}</a></p>
<p class="muted">${ctx.t('home.noAccount')}</p>
<p${ctx.cfgIf('irc_host')}><a href="#irc">${ctx.t('home.connect')}</a></p>
<div id="live-stats" class="live-stats" data-state="unknown" role="status" hidden
 data-online-one="${ctx.template('home.stats.onlineOne', COUNT)}" data-online-other="${ctx.template('home.stats.online', COUNT)}"
 data-accounts-one="${ctx.template('home.stats.accountsOne', COUNT)}" data-accounts-other="${ctx.template('home.stats.accounts', COUNT)}"
 data-status-up="${ctx.t('home.status.online')}" data-status-down="${ctx.t('home.status.offline')}">
<span class="stats-dot" aria-hidden="true"></span><span class="stats-status"></span>
<span class="stats-counts" hidden><span class="stats-online"></span><span aria-hidden="true"> · </span><span class="stats-accounts"></span></span>
</div>
<p id="hangout" class="hangout" data-template="${ctx.template('home.hangout', HANGOUT)}" hidden><span class="hangout-text"></span> <a href="${ctx.url('/chat/')}">${ctx.t('home.hangout.join')}</a></p>
</div>
${picture('hero-hands', { alt: ctx.t('home.heroAlt'), priority: true, sizes: '(max-width: 860px) 100vw, 50vw', cls: 'hero-img' })}
</section>

<section id="how" class="band" aria-labelledby="how-heading">
<h2 id="how-heading">${ctx.t('home.how.heading')}</h2>
<ol class="steps">
${[1, 2, 3].map((n) => html`<li><h3>${ctx.t(`home.how.step${n}.title`)}</h3><p>${ctx.t(`home.how.step${n}.text`)}</p></li>\n`)}</ol>
<figure class="preview">
<img src="/assets/img/${CHAT_PREVIEW.file}" width="${CHAT_PREVIEW.width}" height="${CHAT_PREVIEW.height}" alt="${ctx.t('home.preview.alt')}" loading="lazy">
<figcaption>${ctx.t('home.preview.caption')}</figcaption>
</figure>
</section>

<div class="cards">
<section class="card" aria-labelledby="rooms-heading">
<h2 id="rooms-heading">${ctx.t('home.rooms.heading')}</h2>
<p>${ctx.t('home.rooms.text')}</p>
</section>
<section id="irc" class="card" aria-labelledby="irc-heading">
<h2 id="irc-heading">${ctx.t('home.irc.heading')}</h2>
<p>${ctx.t('home.irc.what')}</p>
<div${ctx.cfgIf('irc_host')}>
<p>${ctx.tx('home.irc.text')}</p>
<p class="mono">${ctx.tx('home.irc.port')}</p>
</div>
<p${ctx.cfgUnless('irc_host')}>${ctx.t('home.irc.soon')}</p>
</section>
<section class="card" aria-labelledby="privacy-heading">
<h2 id="privacy-heading">${ctx.t('home.privacy.heading')}</h2>
<p>${ctx.tx('home.privacy.text')}</p>
<p><a href="${ctx.url('/privacy/')}">${ctx.t('home.privacy.link')}</a></p>
</section>
</div>

<section class="faq band" aria-labelledby="faq-heading">
<h2 id="faq-heading">${ctx.t('home.faq.heading')}</h2>
${FAQ.map((n) => html`<details><summary>${ctx.t(`home.faq.q${n}`)}</summary><p>${ctx.tx(`home.faq.a${n}`)}</p></details>\n`)}</section>

<section class="support-band" aria-labelledby="support-heading">
<h2 id="support-heading">${ctx.t('home.support.heading')}</h2>
<p>${ctx.t('home.support.text')}</p>
<p><a class="button secondary" href="${ctx.url('/support/')}">${ctx.t('home.support.cta')}</a></p>
</section>`;
  return contentPage(ctx, { main, extraHead: structuredData(ctx), mainClass: 'home' });
}

