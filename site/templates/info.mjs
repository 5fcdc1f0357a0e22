// The informational pages: about, apps, privacy notice, community rules, support and terms of use.
import { html } from './html.mjs';
import { contentPage, picture } from './layout.mjs';

/** @typedef {import('./context.mjs').Context} Context */

/** @param {Context} ctx @param {string} family @param {import('./html.mjs').Raw} body */
const page = (ctx, family, body) =>
  contentPage(ctx, {
    main: html`<h1>${ctx.t(`${family}.heading`)}</h1>
<p class="lead">${ctx.tx(`${family}.lead`)}</p>
${body}`,
  });

/** A section with a heading whose id is given. @param {string} id @param {string} heading @param {import('./html.mjs').Raw} body */
const section = (id, heading, body) => html`<section id="${id}">
<h2 id="${id}-heading">${heading}</h2>
${body}
</section>
`;

/** A mail link bound to the contact address. @param {Context} ctx */
const mail = (ctx) => {
  const value = String(ctx.builtIn.contact_email ?? '');
  return value
    ? html`<a data-cfg-mailto="contact_email" href="mailto:${value}">${value}</a>`
    : html`<a data-cfg-mailto="contact_email"></a>`;
};

/** The operator's postal address and enterprise number, each shown when set. @param {Context} ctx */
const legal = (ctx) => html`<dl class="legal">
<div${ctx.cfgIf('operator_address')}><dt>${ctx.t('legal.address')}</dt><dd data-cfg="operator_address">${ctx.builtIn.operator_address}</dd></div>
<div${ctx.cfgIf('operator_number')}><dt>${ctx.t('legal.number')}</dt><dd data-cfg="operator_number">${ctx.builtIn.operator_number}</dd></div>
</dl>`;

/** @param {Context} ctx */
export function about(ctx) {
  const url = String(ctx.builtIn.operator_url ?? '');
  const nameLink = html`<a data-cfg-href="operator_url"${url ? html` href="${url}"` : ''}>${ctx.value('operator_name')}</a>`;
  return page(ctx, 'about', html`${picture('welcome', { alt: ctx.t('img.welcome'), priority: true })}
${section('who', ctx.t('about.who.heading'), html`<p${ctx.cfgIf('operator_name')}>${ctx.tx('about.who.named', { operator_name: nameLink })}</p>
<p${ctx.cfgUnless('operator_name')}>${ctx.t('about.who.unnamed')}</p>
<p>${ctx.t('about.who.product')}</p>`)}
${section('name', ctx.t('about.name.heading'), html`<p>${ctx.t('about.name.text')}</p>`)}
${section('built', ctx.t('about.how.heading'), html`<p>${ctx.t('about.how.text')}</p>
<ul>
<li>${ctx.t('about.how.server')}</li>
<li>${ctx.t('about.how.web')}</li>
<li${ctx.cfgIf('irc_host')}>${ctx.tx('about.how.clients')}</li>
</ul>`)}
${section('accounts', ctx.t('about.accounts.heading'), html`<p>${ctx.t('about.accounts.text')}</p>
<p>${ctx.t('about.accounts.recovery')}</p>`)}
${section('rooms', ctx.t('about.rooms.heading'), html`<ul>
${['public', 'private', 'temporary', 'registered'].map((k) => html`<li>${ctx.t(`about.rooms.${k}`)}</li>\n`)}</ul>`)}
${section('encryption', ctx.t('about.encryption.heading'), html`<p>${ctx.t('about.encryption.text')}</p>`)}
${section('next', ctx.t('about.roadmap.heading'), html`<p>${ctx.t('about.roadmap.intro')}</p>
<ul>
<li>${ctx.t('about.roadmap.app')}</li>
<li>${ctx.t('about.roadmap.native')}</li>
</ul>`)}`);
}

/** @param {Context} ctx */
export function apps(ctx) {
  const dl = (/** @type {string} */ file) => `/downloads/${file}`;
  return page(ctx, 'apps', html`<ul class="features">
${['networks', 'signin', 'notify', 'free'].map((k) => html`<li>${ctx.t(`apps.feature.${k}`)}</li>\n`)}</ul>
${section('download', ctx.t('apps.download.heading'), html`<div${ctx.cfgIf('apps_version')}>
<p class="version">${ctx.tx('apps.download.version')}</p>
<div class="downloads">
<div class="card"><h3>Windows</h3><p class="muted">${ctx.t('apps.windows.needs')}</p>
<p><a class="button" href="${dl('Wisp_x64-setup.exe')}">${ctx.t('apps.windows.cta')}</a></p></div>
<div class="card"><h3>Linux</h3><p class="muted">${ctx.t('apps.linux.needs')}</p>
<ul class="plain"><li><a href="${dl('Wisp_amd64.deb')}">${ctx.t('apps.linux.deb')}</a></li>
<li><a href="${dl('Wisp_amd64.AppImage')}">${ctx.t('apps.linux.appimage')}</a></li></ul></div>
<div class="card"><h3>Android</h3><p class="muted">${ctx.t('apps.android.soon')}</p></div>
</div>
<p><a href="${dl('SHA256SUMS')}">${ctx.t('apps.download.checksums')}</a></p>
<h3>${ctx.t('apps.install.heading')}</h3>
<p>${ctx.t('apps.install.windows')}</p>
<p class="muted">${ctx.t('apps.install.unsigned')}</p>
<p>${ctx.t('apps.install.deb')}</p>
<pre><code>sudo apt install ./Wisp_amd64.deb</code></pre>
<p>${ctx.t('apps.install.appimage')}</p>
<pre><code>chmod +x Wisp_amd64.AppImage
./Wisp_amd64.AppImage</code></pre>
</div>
<p class="notice"${ctx.cfgUnless('apps_version')}>${ctx.t('apps.download.soon')}</p>`)}
${section('web', ctx.t('apps.meanwhile.heading'), html`<p>${ctx.t('apps.meanwhile.text')}</p>
<p><a class="button" href="${ctx.url('/chat/')}">${ctx.t('cta.start')}</a></p>`)}
${section('app-privacy', ctx.t('apps.privacy.heading'), html`<p>${ctx.t('apps.privacy.text')}</p>`)}`);
}

const DATA_ROWS = [
  ['ip', 'legitimate'],
  ['nick', 'contract'],
  ['account', 'contract'],
  ['messages', 'contract'],
  ['rooms', 'contract'],
  ['sessions', 'contract'],
  ['invites', 'contract'],
  ['reports', 'legitimate'],
  ['moderation', 'legitimate'],
  ['modlog', 'legitimate'],
  ['logs', 'legitimate'],
  ['backups', 'legitimate'],
];

/** @param {Context} ctx */
export function privacy(ctx) {
  const col = (/** @type {string} */ k) => ctx.t(`privacy.data.col.${k}`);
  return page(ctx, 'privacy', html`<figure>
${picture('envelope', { alt: ctx.t('img.envelope'), priority: true })}
<figcaption>${ctx.t('img.envelopeCaption')}</figcaption>
</figure>
${section('controller', ctx.t('privacy.controller.heading'), html`<p${ctx.cfgIf('operator_name')}>${ctx.tx('privacy.controller.named')}</p>
<p${ctx.cfgUnless('operator_name')}>${ctx.t('privacy.controller.missing')}</p>
${legal(ctx)}
<p${ctx.cfgIf('contact_email')}>${ctx.t('privacy.controller.contact')} ${mail(ctx)}</p>`)}
${section('summary', ctx.t('privacy.summary.heading'), html`<ul>
<li>${ctx.t('privacy.summary.noTracking')}</li>
<li>${ctx.t('privacy.summary.noE2ee')}</li>
<li>${ctx.tx('privacy.summary.retention')}</li>
<li>${ctx.t('privacy.summary.noSale')}</li>
</ul>`)}
${section('data', ctx.t('privacy.data.heading'), html`<section class="table-wrap" tabindex="0" aria-labelledby="data-heading">
<table>
<thead><tr><th scope="col">${col('what')}</th><th scope="col">${col('why')}</th><th scope="col">${col('basis')}</th><th scope="col">${col('kept')}</th></tr></thead>
<tbody>
${DATA_ROWS.map(([row, basis]) => html`<tr><th scope="row">${ctx.t(`privacy.data.${row}.what`)}</th><td>${ctx.t(`privacy.data.${row}.why`)}</td><td>${ctx.t(`privacy.basis.${basis}`)}</td><td>${ctx.tx(`privacy.data.${row}.kept`)}</td></tr>\n`)}</tbody>
</table>
</section>`)}
${section('who', ctx.t('privacy.who.heading'), html`<p>${ctx.t('privacy.who.text')}</p>
<p>${ctx.t('privacy.who.copies')}</p>`)}
${section('device', ctx.t('privacy.device.heading'), html`<p>${ctx.t('privacy.device.text')}</p>`)}
${section('apps', ctx.t('privacy.apps.heading'), html`<p>${ctx.t('privacy.apps.text')}</p>
<p>${ctx.t('privacy.apps.others')}</p>`)}
${section('where', ctx.t('privacy.where.heading'), html`<p>${ctx.t('privacy.where.text')}</p>`)}
${section('rights', ctx.t('privacy.rights.heading'), html`<p>${ctx.t('privacy.rights.text')}</p>
<p>${ctx.t('privacy.rights.delete')}</p>
<p>${ctx.t('privacy.rights.request')}</p>
<p>${ctx.t('privacy.rights.complain')}</p>`)}
${section('age', ctx.t('privacy.age.heading'), html`<p>${ctx.tx('privacy.age.text')}</p>`)}
${section('changes', ctx.t('privacy.changes.heading'), html`<p>${ctx.t('privacy.changes.text')}</p>`)}`);
}

const RULES = ['kind', 'harm', 'illegal', 'spam', 'impersonation', 'privacy', 'adult', 'age'];

/** @param {Context} ctx */
export function rules(ctx) {
  return page(ctx, 'rules', html`${picture('game-night', { alt: ctx.t('img.gameNight'), priority: true })}
<ol class="rules">
${RULES.map((r) => html`<li><h2>${ctx.tx(`rules.${r}.title`)}</h2><p>${ctx.tx(`rules.${r}.text`)}</p></li>\n`)}</ol>
${section('moderation', ctx.t('rules.mod.heading'), html`<p>${ctx.t('rules.mod.text')}</p>`)}
${section('report', ctx.t('rules.report.heading'), html`<p>${ctx.t('rules.report.inroom')}</p>
<p${ctx.cfgIf('contact_email')}>${ctx.t('rules.report.email')} ${mail(ctx)}</p>
<p${ctx.cfgUnless('contact_email')}>${ctx.t('rules.report.noContact')}</p>
<p>${ctx.t('rules.report.selfhelp')}</p>`)}`);
}

/** @param {Context} ctx */
export function support(ctx) {
  const url = String(ctx.builtIn.donation_url ?? '');
  return page(ctx, 'support', html`${picture('sleepy-cat', { alt: ctx.t('img.sleepyCat'), priority: true })}
${section('costs', ctx.t('support.costs.heading'), html`<ul>
<li>${ctx.t('support.costs.connection')}</li>
<li>${ctx.t('support.costs.domain')}</li>
<li>${ctx.t('support.costs.backups')}</li>
<li>${ctx.t('support.costs.time')}</li>
</ul>
<p>${ctx.t('support.costs.figures')}</p>`)}
${section('donate', ctx.t('support.donate.heading'), html`<p>${ctx.t('support.donate.text')}</p>
<div${ctx.cfgIf('donation_url')}>
<p><a class="button" data-cfg-href="donation_url"${url ? html` href="${url}"` : ''}>${ctx.t('support.donate.cta')}</a></p>
<p class="muted">${ctx.t('support.donate.external')}</p>
</div>
<div${ctx.cfgUnless('donation_url')}>
<p><button class="button" type="button" disabled>${ctx.t('support.donate.cta')}</button></p>
<p class="muted">${ctx.t('support.donate.notYet')}</p>
</div>
<p>${ctx.t('support.donate.voluntary')}</p>`)}
${section('help', ctx.t('support.other.heading'), html`<ul>
<li>${ctx.t('support.other.invite')}</li>
<li>${ctx.t('support.other.kind')}</li>
<li>${ctx.t('support.other.feedback')}</li>
</ul>`)}
${section('contact', ctx.t('support.contact.heading'), html`<p${ctx.cfgIf('contact_email')}>${ctx.t('support.contact.email')} ${mail(ctx)}</p>
<p${ctx.cfgUnless('contact_email')}>${ctx.t('support.contact.none')}</p>
<p>${ctx.t('support.contact.report')}</p>`)}`);
}

/** @param {Context} ctx */
export function terms(ctx) {
  return page(ctx, 'terms', html`<p class="notice"${ctx.cfgUnless('operator_name')}>${ctx.t('terms.draft')}</p>
${section('provider', ctx.t('terms.who.heading'), html`<p${ctx.cfgIf('operator_name')}>${ctx.tx('terms.who.named')}</p>
<p${ctx.cfgUnless('operator_name')}>${ctx.t('terms.who.unnamed')}</p>
${legal(ctx)}`)}
${section('use', ctx.t('terms.use.heading'), html`<p>${ctx.t('terms.use.text')}</p>
<ul>
<li>${ctx.tx('terms.use.age')}</li>
<li><a href="${ctx.url('/rules/')}">${ctx.t('terms.use.rules')}</a></li>
<li>${ctx.t('terms.use.law')}</li>
</ul>`)}
${section('account', ctx.t('terms.accounts.heading'), html`<p>${ctx.t('terms.accounts.text')}</p>`)}
${section('content', ctx.t('terms.content.heading'), html`<p>${ctx.t('terms.content.text')}</p>
<p>${ctx.t('terms.content.visibility')}</p>`)}
${['moderation', 'availability', 'security', 'liability', 'donations', 'end', 'changes'].map((k) =>
    section(k, ctx.t(`terms.${k}.heading`), html`<p>${ctx.t(`terms.${k}.text`)}</p>`))}
<div${ctx.cfgIf('contact_email')}>
${section('contact', ctx.t('terms.contact.heading'), html`<p>${ctx.t('terms.contact.email')} ${mail(ctx)}</p>`)}
</div>`);
}
