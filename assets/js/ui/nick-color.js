// The colour of a nickname: the same in any letter case, spread over the hue circle.

/**
 * @param {string} nick
 * @param {number} [lightness]  percent; 72 on the dark background, 38 behind white letters
 * @returns {string} a CSS colour
 */
export function nickColor(nick, lightness = 72) {
  let h = 0;
  for (const ch of nick.toLowerCase()) h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
  return `hsl(${h % 360}, 70%, ${lightness}%)`;
}
