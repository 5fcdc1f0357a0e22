// The first recovery kit of an account, made right after it was created (or after a reset used up the old code)
// with the password just typed, and shown once.
import { t } from '../i18n.js';
import { $ } from '../ui/dom.js';
import { closeDialog, openDialog } from '../ui/dialog.js';
import { toast } from './page.js';

/**
 * @param {import('../irc/client.js').IrcClient} client
 * @param {string} password
 */
export function createFirstKit(client, password) {
  client.createRecoveryKit(password).then(
    (kit) => showKit(kit.account, kit.code),
    () => toast(t('recovery.err.create'), { level: 'error' }),
  );
}

/** @param {string} account @param {string} code */
function showKit(account, code) {
  const dialog = /** @type {HTMLDialogElement} */ ($('kit-dialog'));
  const saved = /** @type {HTMLInputElement} */ ($('kit-saved'));
  const done = /** @type {HTMLButtonElement} */ ($('kit-done'));
  $('kit-account').textContent = t('recovery.forAccount', { account });
  $('kit-code').textContent = code;
  saved.checked = false;
  done.disabled = true;
  saved.onchange = () => {
    done.disabled = !saved.checked;
  };
  done.onclick = () => {
    $('kit-code').textContent = '';
    closeDialog(dialog);
  };
  // The code is shown once: Escape must not dismiss it unseen.
  openDialog(dialog, { sticky: true });
}
