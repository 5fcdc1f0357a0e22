#!/usr/bin/env node
// Renders the site's pictures and the program's icons from the vector sources in site/images/, with Debian's
// tools only: rsvg-convert (librsvg2-bin) draws, cwebp/dwebp (webp) encode WebP and pass pixels on, cjpeg
// (libjpeg-turbo-progs) encodes JPEG. The output is committed; run this after changing a source:
//   node tools/render-images.mjs
// The chat picture of the home page is a screenshot, taken by tools/shoot-chat-preview.mjs, which encodes it
// with `toJpeg` below.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  ICONS, ILLUSTRATIONS, MASKABLE, OG_IMAGE, PROGRAM_ICON_SIZES, WORDMARK, illustrationHeight,
} from '../site/images.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const SRC = join(ROOT, 'site/images');
const OUT = join(ROOT, 'assets/img');
const ICON_DIR = join(ROOT, 'packaging/icons');

/** @param {string} cmd @param {string[]} args */
const run = (cmd, args) => execFileSync(cmd, args, { stdio: ['ignore', 'ignore', 'inherit'] });

/** @param {string} svg @param {number} width @param {number} height @param {string} png */
function draw(svg, width, height, png) {
  run('rsvg-convert', ['--width', String(width), '--height', String(height), '--keep-aspect-ratio', '-o', png, svg]);
}

/** @param {string} png @param {string} out @param {string[]} options */
function toWebp(png, out, options) {
  run('cwebp', ['-quiet', '-metadata', 'none', '-m', '6', ...options, png, '-o', out]);
}

/**
 * A PNG as a progressive JPEG. cjpeg reads PPM, so the pixels go through a lossless WebP and dwebp first.
 * @param {string} png
 * @param {string} out
 * @param {number} [quality]
 */
export function toJpeg(png, out, quality = 84) {
  const tmp = mkdtempSync(join(tmpdir(), 'wisp-jpeg-'));
  try {
    run('cwebp', ['-quiet', '-lossless', '-exact', png, '-o', join(tmp, 'p.webp')]);
    run('dwebp', ['-quiet', join(tmp, 'p.webp'), '-ppm', '-o', join(tmp, 'p.ppm')]);
    run('cjpeg', ['-quality', String(quality), '-optimize', '-progressive', '-outfile', out, join(tmp, 'p.ppm')]);
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

function main() {
  mkdirSync(OUT, { recursive: true });
  const tmp = mkdtempSync(join(tmpdir(), 'wisp-images-'));
  try {
    const png = (/** @type {string} */ name) => join(tmp, name + '.png');
    for (const [name, { widths }] of Object.entries(ILLUSTRATIONS)) {
      for (const width of widths) {
        draw(join(SRC, `${name}.svg`), width, illustrationHeight(name, width), png(`${name}-${width}`));
        toWebp(png(`${name}-${width}`), join(OUT, `${name}-${width}.webp`), ['-q', '80']);
      }
    }
    draw(join(SRC, 'wordmark.svg'), WORDMARK.width, WORDMARK.height, png('wordmark'));
    toWebp(png('wordmark'), join(OUT, WORDMARK.file), ['-lossless', '-z', '9']);
    for (const [file, size] of Object.entries(ICONS)) {
      // Apple draws its own rounded corners over the whole square, so the touch icon is the full-bleed drawing.
      const source = file === 'apple-touch-icon.png' ? 'icon-maskable.svg' : 'icon.svg';
      draw(join(SRC, source), size, size, join(OUT, file));
    }
    draw(join(SRC, 'icon-maskable.svg'), MASKABLE.size, MASKABLE.size, join(OUT, MASKABLE.file));
    draw(join(SRC, 'og-image.svg'), OG_IMAGE.width, OG_IMAGE.height, png('og'));
    toJpeg(png('og'), join(OUT, OG_IMAGE.file));
    // The program's icons are the site's icon.
    for (const size of PROGRAM_ICON_SIZES) draw(join(SRC, 'icon.svg'), size, size, join(ICON_DIR, `wisp-${size}.png`));
    copyFileSync(join(SRC, 'icon.svg'), join(ICON_DIR, 'wisp.svg'));
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
  console.log(`images rendered into ${OUT} and ${ICON_DIR}`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
