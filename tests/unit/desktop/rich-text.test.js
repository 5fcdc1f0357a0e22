import test from 'node:test';
import assert from 'node:assert/strict';
import { richParts } from '../../../assets/js/ui/rich-text.js';
import { nickColor } from '../../../assets/js/ui/nick-color.js';

/** @param {string} text @param {string} [nick] @returns {string} the parts as "text", "[link]" and "{chip}" */
function show(text, nick) {
  return richParts(text, nick).map((p) => (p.kind === 'link' ? `[${p.text}]` : p.kind === 'chip' ? `{${p.text}}` : p.text))
    .join('');
}

test('links: the longest run, with trailing sentence punctuation left outside', () => {
  const cases = [
    ['see https://example.org/a.', 'see [https://example.org/a].'],
    ['(https://example.org/wiki/A_(b))', '([https://example.org/wiki/A_(b]))'],
    ['(http://x.org)', '([http://x.org])'],
    ['wow http://x.org/?q=1!?.;:)]}, next', 'wow [http://x.org/?q=1]!?.;:)]}, next'],
    ['HTTPS://EXAMPLE.ORG/Up', '[HTTPS://EXAMPLE.ORG/Up]'],
    ['<http://x.org/a>b', '<[http://x.org/a]>b'],
    ['"http://x.org/q"x\'http://y.org\'', '"[http://x.org/q]"x\'[http://y.org]\''],
    ['a http://x.org/a.b,c end', 'a [http://x.org/a.b,c] end'],
    ['nohttp://x.org', 'nohttp://x.org'],
    ['ftp://x.org javascript:alert(1) http:// https://.', 'ftp://x.org javascript:alert(1) http:// https://.'],
    ['two http://a.org http://b.org', 'two [http://a.org] [http://b.org]'],
  ];
  for (const [text, want] of cases) assert.equal(show(text), want, text);
});

test('mentions: at-words for everyone, the own nickname as a whole word in any letter case', () => {
  const cases = [
    ['hi Ann, how are you', 'ann', 'hi {Ann}, how are you'],
    ['annie is not ann!', 'ann', 'annie is not {ann}!'],
    ['@bob and @k[a]t^ too', 'ann', '{@bob} and {@k[a]t^} too'],
    ['mail me: bob@example.com', 'ann', 'mail me: bob{@example}.com'],
    ['@ alone and trailing @', 'ann', '@ alone and trailing @'],
    ['ping [ann] and a.n.n', '[ann]', 'ping {[ann]} and a.n.n'],
    ['a.b+c matches only itself: a.b+c, not aXb+c', 'a.b+c', '{a.b+c} matches only itself: {a.b+c}, not aXb+c'],
    ['no nickname known: ann @ann', '', 'no nickname known: ann {@ann}'],
    ['@ann at the start, ANN at the end', 'ann', '{@ann} at the start, {ANN} at the end'],
  ];
  for (const [text, nick, want] of cases) assert.equal(show(text, nick), want, text);
});

test('chips never form inside links, and formatting is removed first', () => {
  assert.equal(show('ann: https://x.org/@ann/ann', 'ann'), '{ann}: [https://x.org/@ann/ann]');
  assert.equal(show('\x02bold\x02 \x0304,01red\x03 http://x.\x1fo\x1frg', 'ann'), 'bold red [http://x.org]');
});

test('nickColor: a hue per nickname, the same in any letter case, wrapping at 2^32', () => {
  const hue = (/** @type {string} */ nick) => Number(/^hsl\((\d+),/.exec(nickColor(nick))?.[1]);
  assert.equal(hue('alice'), 0);
  assert.equal(hue('ALICE'), 0);
  assert.equal(hue('bob'), 157);
  assert.equal(hue('nightowl'), 44);
  assert.equal(hue('NightOwl'), 44);
  assert.equal(nickColor('bob'), 'hsl(157, 70%, 72%)');
  assert.equal(nickColor('bob', 38), 'hsl(157, 70%, 38%)');
  // One code unit per code point: an astral character counts with its first (high) surrogate only.
  const astral = '😀';
  const h = (Math.imul(0, 31) + astral.charCodeAt(0)) >>> 0;
  assert.equal(hue(astral), h % 360);
});
