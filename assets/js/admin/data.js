// Requests about personal data, from the Data requests tab and from a look-up: export an account's messages,
// delete them, or erase the account. The two that destroy ask first.
import { t } from '../i18n.js';
import { ask, client, status } from './shared.js';

/**
 * @param {'export' | 'forget' | 'erase'} action
 * @param {string} account
 * @returns {Promise<boolean>} whether the server confirmed it
 */
export async function dataAction(action, account) {
  const name = account.trim();
  if (!name) return false;
  if (action === 'forget' && !ask.confirm(t('mod.forgetConfirm', { account: name }))) return false;
  if (action === 'erase' && !ask.confirm(t('mod.eraseConfirm', { account: name }))) return false;
  const c = client();
  /** @type {string[]} */
  let answer;
  try {
    answer = await (action === 'export' ? c.exportMessages(name) : action === 'forget' ? c.forgetMessages(name) : c.eraseAccount(name));
  } catch {
    status(t('mod.failed'), false);
    return false;
  }
  const [, code, , count = '0', path = ''] = answer;
  status(code === 'EXPORTED' ? t('mod.exported', { count, path }) : code === 'FORGOTTEN' ? t('mod.forgotten', { count }) : t('mod.done'));
  return true;
}
