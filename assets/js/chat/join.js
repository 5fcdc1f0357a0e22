// The welcome card's forms: joining as a guest, signing in or creating an account, resetting a forgotten password
// with a recovery code, and resuming a remembered sign-in or the tab's guest when the page starts.
import { store, t } from '../i18n.js';
import { recoverPassword } from '../irc/client.js';
import { validateNick } from '../irc/message.js';
import { $ } from '../ui/dom.js';
import { closeDialog, openDialog } from '../ui/dialog.js';
import { recoveryCode } from './links.js';
import { tabStore } from './page.js';
import { startClient } from './session.js';
import { checkNetworkChoice, connectTarget, refuse, setError, setMode, welcome } from './welcome.js';

const MIN_PASSWORD = 8;

const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));

/** @param {string} key  a key of the nickname check @returns {string} the account-name text of the same problem */
const accountText = (key) => t(key.replace(/^nick\./, 'account.'));

/**
 * Checks a new password: long enough, no white space.
 * @param {string} password @returns {string | null} the problem's text
 */
function newPasswordProblem(password) {
  if (password.length < MIN_PASSWORD) return t('register.weakPassword');
  if (/\s/.test(password)) return t('register.passwordSpaces');
  return null;
}

/** @param {Event} ev */
export function onJoinSubmit(ev) {
  ev.preventDefault();
  setError('');
  if (!checkNetworkChoice()) return;
  const mode = welcome.mode;
  if (mode === 'guest') {
    const nick = input('nick').value.trim();
    const problem = validateNick(nick);
    if (problem) return refuse(t(problem), 'nick');
    store.set('wisp.nick', nick);
    startClient(nick, null, { remember: true });
    return;
  }
  const account = input('account').value.trim();
  const password = input('password').value;
  const problem = validateNick(account);
  if (problem) return refuse(accountText(problem), 'account');
  if (!password) return refuse(t('login.passwordMissing'), 'password');
  if (mode === 'register') {
    const weak = newPasswordProblem(password);
    if (weak) return refuse(weak, 'password');
    if (!input('accept').checked) return refuse(t('register.acceptRequired'), 'accept');
  }
  input('password').value = '';
  startClient(account, { mode, account, password }, { remember: input('stay').checked, showKit: mode === 'register' });
}

export function openForgot() {
  const dialog = /** @type {HTMLDialogElement} */ ($('forgot-dialog'));
  const account = input('account').value.trim();
  input('forgot-account').value = account;
  input('forgot-code').value = '';
  input('forgot-password').value = '';
  $('forgot-error').textContent = '';
  /** @type {HTMLButtonElement} */ ($('forgot-submit')).disabled = false;
  openDialog(dialog, { focus: $(account ? 'forgot-code' : 'forgot-account') });
}

/** @type {Record<string, string>} */
const RESET_ERRORS = { INVALID_CODE: 'recovery.err.invalid', RATE_LIMITED: 'recovery.err.rate', WEAK_PASSWORD: 'register.weakPassword' };

/** @param {Event} ev */
export async function onForgotSubmit(ev) {
  ev.preventDefault();
  const error = $('forgot-error');
  const fail = (/** @type {string} */ text, /** @type {string} */ field) => {
    error.textContent = text;
    $(field).focus();
  };
  const account = input('forgot-account').value.trim();
  const { code, length } = recoveryCode(input('forgot-code').value);
  const password = input('forgot-password').value;
  error.textContent = '';
  const problem = validateNick(account);
  if (problem) return fail(accountText(problem), 'forgot-account');
  if (length < 20) return fail(t('recovery.err.invalid'), 'forgot-code');
  const weak = newPasswordProblem(password);
  if (weak) return fail(weak, 'forgot-password');
  const submit = /** @type {HTMLButtonElement} */ ($('forgot-submit'));
  submit.disabled = true;
  const { url, WebSocketImpl } = connectTarget();
  try {
    await recoverPassword(url, account, code, password, WebSocketImpl);
  } catch (e) {
    error.textContent = t(RESET_ERRORS[e instanceof Error ? e.message : ''] ?? 'recovery.err.connect');
    submit.disabled = false;
    return;
  }
  input('forgot-password').value = '';
  closeDialog(/** @type {HTMLDialogElement} */ ($('forgot-dialog')));
  setMode('login');
  input('account').value = account;
  // The used code is gone: a new kit is made at once with the password just typed.
  startClient(account, { mode: 'login', account, password }, { remember: input('stay').checked, showKit: true });
}

/** Signs back in with the remembered session of this address, or resumes this tab's guest. */
export function resume() {
  const session = store.get('wisp.session', null);
  store.remove('wisp.guest');
  const guest = tabStore.get('wisp.guest', null);
  const account = session && typeof session.account === 'string' ? session.account : '';
  const token = session && typeof session.token === 'string' ? session.token : '';
  // A key issued by one server is never offered to another.
  const sameServer = !session?.url || session.url === connectTarget().url;
  if (account && token && !validateNick(account) && sameServer) {
    setMode('login');
    input('account').value = account;
    startClient(account, { mode: 'token', account, token });
    setError(t('session.resuming'));
    return;
  }
  const nick = guest && typeof guest.nick === 'string' ? guest.nick : '';
  if (nick && !validateNick(nick)) {
    input('nick').value = nick;
    startClient(nick, null, { remember: true });
  }
}
