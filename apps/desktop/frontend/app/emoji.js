// The composer's emoji picker: a fixed grid of 48 emoji, eight to a row.
import { $, el } from '../../../../assets/js/ui/dom.js';
import { t } from './text.js';
import { closeOverlays, popupKeys, showPopup } from './overlays.js';

export const EMOJI_COLUMNS = 8;

// The heart, the warning sign, the sun and the rain cloud carry U+FE0F so that they draw as emoji, not as text.
export const EMOJI = Object.freeze([
  '😀', '😄', '😂', '🙂', '😉', '😊', '😍', '🥳',
  '😎', '🤔', '😅', '😢', '😮', '😴', '🙃', '😇',
  '👍', '👎', '👋', '🙏', '👏', '🙌', '💪', '🤝',
  '❤\uFE0F', '💚', '🔥', '✨', '🎉', '☕', '🍕', '🍺',
  '✅', '❌', '⚠\uFE0F', '💡', '📌', '🚀', '🐧', '💻',
  '🎮', '🎵', '📷', '🌙', '☀\uFE0F', '🌧\uFE0F', '⭐', '🤖',
]);

/**
 * Fills the picker once; a chosen emoji goes to the caret.
 * @param {(text: string) => void} insert
 */
export function buildEmojiPicker(insert) {
  const picker = $('emoji-picker');
  picker.setAttribute('aria-label', t('app.composer.emoji'));
  picker.replaceChildren(...EMOJI.map((emoji) => el('button.emoji', {
    type: 'button',
    onclick: () => {
      picker.hidden = true;
      $('emoji-btn').setAttribute('aria-expanded', 'false');
      insert(emoji);
    },
  }, emoji)));
  picker.addEventListener('keydown', (event) => popupKeys(event, EMOJI_COLUMNS));
}

/** The emoji button: closes every other pop-up and shows the picker, or closes it on a second press. */
export function toggleEmoji() {
  const wasOpen = !$('emoji-picker').hidden;
  closeOverlays();
  if (!wasOpen) showPopup('emoji-picker');
}
