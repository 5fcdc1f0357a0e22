// The once-per-start notice of a newer version, and the setting that turns the check off.
import { WEB_HOST } from '../../../../assets/js/product.js';
import { host, isAndroid } from './state.js';
import { readText } from './storage.js';
import { $, el } from '../../../../assets/js/ui/dom.js';
import { t } from './text.js';
import { openExternal } from './links.js';

export const UPDATE_KEY = 'wisp.app.updateCheck';
export const DOWNLOAD_URL = `https://${WEB_HOST}/apps/`;

export function updateCheckOn() {
  return readText(UPDATE_KEY) !== 'off';
}

export async function checkForUpdate() {
  const bridge = host();
  if (!updateCheckOn() || !bridge || isAndroid()) return;
  let version = null;
  try {
    version = await bridge.invoke('update_check', {});
  } catch {
    // Nothing to tell: the check answers every problem of its own with "no news", and the notice it might have
    // brought is a courtesy the person did not ask for at this moment.
    return;
  }
  if (typeof version !== 'string' || version === '') return;
  const notice = el('div.toast.update', { role: 'status' });
  notice.append(
    el('span.update-text', {}, t('app.update.available', { version })),
    el('button.primary.small', {
      type: 'button',
      onclick: (/** @type {Event} */ event) => {
        event.stopPropagation();
        openExternal(DOWNLOAD_URL);
        notice.remove();
      },
    }, t('app.update.download')),
    el('button.quiet.small', { type: 'button', onclick: () => notice.remove() }, t('app.update.later')),
  );
  $('toasts').append(notice);
}
