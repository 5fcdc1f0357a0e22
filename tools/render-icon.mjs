#!/usr/bin/env node
// The program icon: one geometric description written out as the SVG source and rendered to the PNG sizes the
// window and the packages use, with no image tool needed. Run after changing the shapes:
//   node tools/render-icon.mjs [--out packaging/icons]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';

const SIZE = 256;
const BACKGROUND = { kind: 'rect', x: 0, y: 0, w: 256, h: 256, r: 56, color: '#121715' };
// A wisp rising from the lower left: three glowing rounds of falling size.
const SHAPES = [
  BACKGROUND,
  { kind: 'circle', cx: 112, cy: 158, r: 58, color: '#3ddc97' },
  { kind: 'circle', cx: 170, cy: 96, r: 30, color: '#3ddc97' },
  { kind: 'circle', cx: 200, cy: 54, r: 15, color: '#9ef0cb' },
];
export const SIZES = [32, 128, 256];

/** @param {string} hex */
function rgb(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

export function svg() {
  const parts = SHAPES.map((s) =>
    s.kind === 'rect'
      ? `  <rect x="${s.x}" y="${s.y}" width="${s.w}" height="${s.h}" rx="${s.r}" fill="${s.color}"/>`
      : `  <circle cx="${s.cx}" cy="${s.cy}" r="${s.r}" fill="${s.color}"/>`,
  );
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${SIZE}" height="${SIZE}" viewBox="0 0 ${SIZE} ${SIZE}">\n${parts.join('\n')}\n</svg>\n`;
}

/** @param {any} s @param {number} x @param {number} y */
function inside(s, x, y) {
  if (s.kind === 'circle') return (x - s.cx) ** 2 + (y - s.cy) ** 2 <= s.r ** 2;
  const dx = Math.max(s.x + s.r - x, 0, x - (s.x + s.w - s.r));
  const dy = Math.max(s.y + s.r - y, 0, y - (s.y + s.h - s.r));
  return x >= s.x && x <= s.x + s.w && y >= s.y && y <= s.y + s.h && dx * dx + dy * dy <= s.r * s.r;
}

/** RGBA pixels of the icon at `size`, 4×4 samples per pixel. @param {number} size */
export function render(size) {
  const out = Buffer.alloc(size * size * 4);
  const scale = SIZE / size;
  const N = 4;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < N; sy++) {
        for (let sx = 0; sx < N; sx++) {
          const x = (px + (sx + 0.5) / N) * scale;
          const y = (py + (sy + 0.5) / N) * scale;
          let color = null;
          for (const s of SHAPES) if (inside(s, x, y)) color = s.color;
          if (color) {
            const [cr, cg, cb] = rgb(color);
            r += cr; g += cg; b += cb; a += 1;
          }
        }
      }
      const i = (py * size + px) * 4;
      if (a > 0) {
        out[i] = Math.round(r / a);
        out[i + 1] = Math.round(g / a);
        out[i + 2] = Math.round(b / a);
      }
      out[i + 3] = Math.round((a / (N * N)) * 255);
    }
  }
  return out;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
/** @param {Buffer} buf */
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
/** @param {string} type @param {Buffer} data */
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/** @param {number} size @param {Buffer} rgba */
export function png(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function main() {
  const i = process.argv.indexOf('--out');
  const out = resolve(i > 0 ? process.argv[i + 1] : 'packaging/icons');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'wisp.svg'), svg());
  for (const size of SIZES) writeFileSync(join(out, `wisp-${size}.png`), png(size, render(size)));
}

if (import.meta.url === `file://${process.argv[1]}`) main();
