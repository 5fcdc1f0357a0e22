// Addresses outside the interface: the program hands them to the system's browser, a plain browser opens a tab.
import { t } from './text.js';
import { host } from './state.js';
import { failureText, toast } from '../../../../assets/js/ui/toasts.js';

/** @param {string} url  opened only when it is an http or https address */
export function openExternal(url) {
  if (!/^https?:\/\//i.test(url)) return;
  const bridge = host();
  if (bridge?.openUrl) {
    // The person clicked and expects a browser: when none comes, say why.
    Promise.resolve()
      .then(() => bridge.openUrl?.(url))
      .catch((error) => toast(t('app.link.failed', { text: failureText(error) }), 'warn'));
  } else {
    globalThis.open(url, '_blank', 'noopener,noreferrer');
  }
}
