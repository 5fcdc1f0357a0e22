// The shared frame of the site's pages: head, skip link, header with navigation, language switch and call to
// action, and footer. The chat and console pages take the same head with their own style sheet and module.
import { ILLUSTRATIONS, WORDMARK, OG_IMAGE, illustrationHeight } from '../images.mjs';
import { LANG_CODES, LANG_INFO } from './context.mjs';
import { html, raw } from './html.mjs';

const THEME = '#101a18';

/**
 * @param {import('./context.mjs').Context} ctx
 * @param {{ styles?: string[], module: string, extra?: import('./html.mjs').Raw }} opts
 */
export function head(ctx, { styles = [], module, extra }) {
  const { page, lang } = ctx;
  const title = ctx.t(`meta.${page.meta}.title`);
  const description = ctx.t(`meta.${page.meta}.description`);
  const pathIn = (/** @type {string} */ code) => LANG_INFO[code].prefix + page.path;
  const name = ctx.product.productName;
  return html`<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover, interactive-widget=resizes-content">
<title>${title}</title>
<meta name="description" content="${description}">
<meta name="robots" content="${page.robots}">
<link rel="canonical" href="${ctx.abs(pathIn(lang))}">
${LANG_CODES.map((code) => html`<link rel="alternate" hreflang="${code}" href="${ctx.abs(pathIn(code))}">\n`)}<link rel="alternate" hreflang="x-default" href="${ctx.abs(pathIn('en'))}">
<meta name="theme-color" content="${THEME}">
<meta name="color-scheme" content="dark">
<meta property="og:type" content="website">
<meta property="og:site_name" content="${name}">
<meta property="og:title" content="${title}">
<meta property="og:description" content="${description}">
<meta property="og:url" content="${ctx.abs(pathIn(lang))}">
<meta property="og:image" content="${ctx.abs('/assets/img/' + OG_IMAGE.file)}">
<meta property="og:image:width" content="${OG_IMAGE.width}">
<meta property="og:image:height" content="${OG_IMAGE.height}">
<meta property="og:locale" content="${LANG_INFO[lang].locale}">
${LANG_CODES.filter((c) => c !== lang).map((c) => html`<meta property="og:locale:alternate" content="${LANG_INFO[c].locale}">\n`)}<meta name="twitter:card" content="summary_large_image">
<link rel="icon" href="/assets/img/favicon-64.png" sizes="64x64" type="image/png">
<link rel="apple-touch-icon" href="/assets/img/apple-touch-icon.png">
<link rel="manifest" href="${ctx.url('/manifest.webmanifest')}">
<meta name="apple-mobile-web-app-capable" content="yes">
<meta name="apple-mobile-web-app-status-bar-style" content="black-translucent">
<meta name="apple-mobile-web-app-title" content="${name}">
<link rel="stylesheet" href="/assets/css/site.css">
${styles.map((s) => html`<link rel="stylesheet" href="${s}">\n`)}<script type="module" src="${module}"></script>
${extra ?? ''}</head>`;
}

/**
 * The word mark as a link to the home page of the language.
 * @param {import('./context.mjs').Context} ctx
 * @param {{ width: number, lazy?: boolean, cls?: string }} opts
 */
export function wordmark(ctx, { width, lazy = false, cls = 'wordmark' }) {
  const height = Math.round((width * WORDMARK.height) / WORDMARK.width);
  return html`<a class="${cls}" href="${ctx.url('/')}"><img src="/assets/img/${WORDMARK.file}" width="${width}" height="${height}" alt="${ctx.t('nav.home')}"${lazy ? raw(' loading="lazy"') : ''}></a>`;
}

/**
 * The language switch: the same page in each language.
 * @param {import('./context.mjs').Context} ctx
 */
export function languageSwitch(ctx) {
  return html`<nav class="lang-switch" aria-label="${ctx.t('nav.language')}"><ul>
${LANG_CODES.map((code) => html`<li><a href="${LANG_INFO[code].prefix + ctx.page.path}" hreflang="${code}" lang="${code}" data-lang="${code}"${code === ctx.lang ? raw(' aria-current="true"') : ''}>${code.toUpperCase()}<span class="sr-only"> – ${LANG_INFO[code].name}</span></a></li>\n`)}</ul></nav>`;
}

/** @param {import('./context.mjs').Context} ctx */
function header(ctx) {
  const items = [
    ['nav.how', '/#how', ''],
    ['nav.about', '/about/', 'about'],
    ['nav.rules', '/rules/', 'rules'],
    ['nav.apps', '/apps/', 'apps'],
    ['nav.support', '/support/', 'support'],
  ];
  return html`<a class="skip-link" href="#main">${ctx.t('nav.skip')}</a>
<header class="site-header">
<div class="header-inner">
${wordmark(ctx, { width: 160 })}
<nav class="main-nav" aria-label="${ctx.t('nav.label')}"><ul>
${items.map(([key, path, id]) => html`<li><a href="${ctx.url(path)}"${id === ctx.page.id ? raw(' aria-current="page"') : ''}>${ctx.t(key)}</a></li>\n`)}</ul></nav>
${languageSwitch(ctx)}
<a class="button cta" href="${ctx.url('/chat/')}">${ctx.t('cta.start')}</a>
</div>
</header>`;
}

/** @param {import('./context.mjs').Context} ctx */
function footer(ctx) {
  const items = [
    ['footer.chat', '/chat/'],
    ['nav.apps', '/apps/'],
    ['nav.about', '/about/'],
    ['nav.rules', '/rules/'],
    ['nav.terms', '/terms/'],
    ['nav.privacy', '/privacy/'],
    ['nav.support', '/support/'],
  ];
  return html`<footer class="site-footer">
<div class="footer-inner">
<div class="footer-brand">
${wordmark(ctx, { width: 120, lazy: true })}
<p>${ctx.t('footer.tagline')}</p>
<p class="muted">${ctx.t('footer.encryption')}</p>
</div>
<nav class="footer-nav" aria-label="${ctx.t('footer.label')}"><ul>
${items.map(([key, path]) => html`<li><a href="${ctx.url(path)}">${ctx.t(key)}</a></li>\n`)}</ul></nav>
<p class="footer-note">${ctx.t('footer.noTracking')}</p>
</div>
</footer>`;
}

/**
 * An illustration offered in two widths. Informational pages show it at the full viewport width up to 720 px
 * and 680 px beyond; `sizes` overrides that.
 * @param {string} name
 * @param {{ alt: string, priority?: boolean, lazy?: boolean, sizes?: string, cls?: string }} opts
 */
export function picture(name, { alt, priority = false, lazy = false, sizes = '(max-width: 720px) 100vw, 680px', cls = 'illustration' }) {
  const [small, large] = ILLUSTRATIONS[name].widths;
  const src = (/** @type {number} */ w) => `/assets/img/${name}-${w}.webp`;
  return html`<img class="${cls}" src="${src(small)}" srcset="${src(small)} ${small}w, ${src(large)} ${large}w" sizes="${sizes}" width="${large}" height="${illustrationHeight(name, large)}" alt="${alt}"${priority ? raw(' fetchpriority="high"') : ''}${lazy ? raw(' loading="lazy"') : ''}>`;
}

/**
 * A content page: shared head, header, the main content and the footer.
 * @param {import('./context.mjs').Context} ctx
 * @param {{ main: import('./html.mjs').Raw, extraHead?: import('./html.mjs').Raw, mainClass?: string }} opts
 */
export function contentPage(ctx, { main, extraHead, mainClass = 'page' }) {
  return html`<!DOCTYPE html>
<html lang="${ctx.lang}" data-sw="${ctx.sw}">
${head(ctx, { module: '/assets/js/site.js', extra: extraHead })}
<body data-page="${ctx.page.id}">
${header(ctx)}
<main id="main" class="${mainClass}" tabindex="-1">
${main}
</main>
${footer(ctx)}
</body>
</html>
`.text;
}

/**
 * The frame of the chat and console pages: the same head with their own style sheet and module, and the
 * language prefix for the links their scripts make.
 * @param {import('./context.mjs').Context} ctx
 * @param {{ module: string, body: import('./html.mjs').Raw }} opts
 */
export function shellPage(ctx, { module, body }) {
  return html`<!DOCTYPE html>
<html lang="${ctx.lang}" data-sw="${ctx.sw}">
${head(ctx, { styles: ['/assets/css/chat.css'], module })}
<body data-page="${ctx.page.id}" data-lang-prefix="${ctx.prefix}">
${body}
</body>
</html>
`.text;
}
