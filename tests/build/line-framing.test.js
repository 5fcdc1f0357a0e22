// The scripts' framing of received lines (tools/line-framing.mjs: the gateway, the stand-in bridges, the test
// transports) against the host's own framer, over the host's fuzz corpus and the limits, read in several piece sizes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { HOST_MAX_LINE, hostLineReader } from '../../tools/line-framing.mjs';

const FRAMES = fileURLToPath(new URL('../../build/apps/desktop/host/line_frames', import.meta.url));
const CORPUS = fileURLToPath(new URL('../../fuzz/corpus/line_reader/', import.meta.url));

/** @param {Buffer} input @param {number} piece */
function host(input, piece) {
  const out = execFileSync(FRAMES, [String(piece)], { input, maxBuffer: 1 << 26 }).toString('utf8');
  return out.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

/** @param {Buffer} input @param {number} piece */
function scripts(input, piece) {
  /** @type {string[]} */
  const lines = [];
  const feed = hostLineReader((line) => lines.push(line));
  for (let at = 0; at < input.length; at += piece) feed(input.subarray(at, at + piece));
  return lines;
}

const text = (/** @type {number} */ n, /** @type {string} */ end) => Buffer.from('x'.repeat(n) + end);
const limits = {
  'longest line with CR LF': text(HOST_MAX_LINE - 2, '\r\n'),
  'longest line with LF alone': text(HOST_MAX_LINE - 1, '\n'),
  'one byte too long with LF alone, then a line': Buffer.concat([text(HOST_MAX_LINE, '\n'), Buffer.from('next\r\n')]),
  'a limit reached without LF, then its LF': Buffer.concat([text(HOST_MAX_LINE, ''), Buffer.from('\r\nafter\n')]),
  'invalid UTF-8, NUL, empty lines, bare CRs': Buffer.from([0x61, 0xc3, 0x28, 0x0a, 0x00, 0x62, 0x0a, 0x0d, 0x0a, 0x0a,
    0xf0, 0x9f, 0x98, 0x0a, 0x63, 0x0d, 0x0d, 0x0a, 0xed, 0xa0, 0x80, 0x64, 0x0a]),
};

test('the scripts frame every input of the host\'s corpus and the limits exactly as the host does', () => {
  const inputs = [
    ...Object.entries(limits),
    ...readdirSync(CORPUS).map((name) => [name, readFileSync(CORPUS + name)]),
  ];
  for (const [name, input] of /** @type {[string, Buffer][]} */ (inputs)) {
    for (const piece of [1, 7, 4096, 65536]) {
      // Single bytes only for the smaller inputs: the result is the same, the time is not.
      if (piece === 1 && input.length > 20000) continue;
      assert.deepEqual(scripts(input, piece), host(input, piece), `${name}, read ${piece} bytes at a time`);
    }
  }
});
