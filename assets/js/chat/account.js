// The account dialog ("You"): who the visitor is, changing a guest's nickname, signing out or leaving, the
// notification, read-position and installation preferences, changing the password, the recovery kit, the signed-in
// devices, signing in as server administrator and deleting the account.
import { store, t } from '../i18n.js';
import { validateNick } from '../irc/message.js';
import { installState, onInstallChange, promptInstall } from '../pwa.js';
import { $ } from '../ui/dom.js';
import { closeDialog, openDialog } from '../ui/dialog.js';
import { current } from './state.js';
import { scheduleRender } from './schedule.js';
import { toast } from './page.js';
import { leaveChat } from './session.js';
import * as notify from './notify.js';
import { askRecoveryPassword, initKit, kitHooks, renderRecoveryStatus } from './kit.js';
import { renderDevices } from './devices.js';

const MIN_PASSWORD = 8;
const DELETED_TOAST_MS = 12000;

const dialog = () => /** @type {HTMLDialogElement} */ ($('account-dialog'));
const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));
const button = (/** @type {string} */ id) => /** @type {HTMLButtonElement} */ ($(id));

/** @param {boolean} account  shows the parts that only accounts have */
function showAccountParts(account) {
  for (const part of dialog().querySelectorAll('[data-accounts]')) /** @type {HTMLElement} */ (part).hidden = !account;
}

/** @param {{ opener?: Element | null, focus?: HTMLElement | null }} [options] */
export function openAccount(options = {}) {
  const client = current.client;
  if (!client) return;
  const account = client.state.account;
  $('account-text').textContent = account
    ? t('chat.account.signedIn', { account })
    : t('chat.account.guest', { nick: client.state.nick });
  $('nick-btn').hidden = Boolean(account);
  $('leave-btn').textContent = t(account ? 'chat.account.signOut' : 'chat.account.leave');
  renderPrefs();
  $('recovery-confirm').hidden = true;
  $('recovery-create').hidden = true;
  if (account) renderRecoveryStatus();
  $('delete-error').textContent = '';
  $('password-status').textContent = '';
  if (!dialog().open) openDialog(dialog(), { opener: options.opener ?? $('me'), focus: options.focus ?? null });
}

/** Redraws the preference sections from the client, the stored switches and the browser. */
export function renderPrefs() {
  const client = current.client;
  if (!client) return;
  const account = Boolean(client.state.account);
  const oper = client.state.oper === true;
  showAccountParts(account);
  $('admin-form').hidden = oper;
  $('admin-ready').hidden = !oper;

  const permission = notify.permission();
  const toggle = input('notify-toggle');
  toggle.checked = notify.isEnabled();
  toggle.disabled = permission === 'unsupported' || permission === 'denied';
  input('notify-preview').checked = notify.previewsEnabled();
  const status = permission === 'unsupported' ? 'unsupported'
    : permission === 'denied' ? 'denied'
      : notify.isEnabled() ? 'on' : 'off';
  $('notify-status').textContent = t(`prefs.notify.status.${status}`);

  $('read-sync').textContent = t(`read.${client.readSync()}`);
  input('away-toggle').checked = client.state.alwaysOn === true;

  const install = installState();
  $('install-btn').hidden = install !== 'prompt';
  $('install-status').textContent = install === 'prompt' ? '' : t(`prefs.install.${install}`);
}

function changeNickname() {
  const client = current.client;
  if (!client) return;
  const answer = prompt(t('chat.account.newNick'), client.state.nick);
  if (answer === null) return;
  const nick = answer.trim();
  if (!nick) return;
  const problem = validateNick(nick);
  if (problem) {
    toast(t(problem), { level: 'error' });
    return;
  }
  client.changeNick(nick);
  store.set('wisp.nick', nick);
  closeDialog(dialog());
}

async function deleteAccount() {
  const client = current.client;
  const account = client?.state.account;
  if (!client || !account) return;
  if (!confirm(t('chat.account.deleteConfirm', { account }))) return;
  const error = $('delete-error');
  error.textContent = '';
  const del = button('delete-btn');
  del.disabled = true;
  try {
    await client.unregisterAccount();
  } catch {
    error.textContent = t('chat.account.deleteFailed');
    return;
  } finally {
    del.disabled = false;
  }
  closeDialog(dialog());
  toast(t('chat.account.deleted'), { level: 'success', timeout: DELETED_TOAST_MS });
  leaveChat();
}

/** @type {Record<string, string>} */
const PASSWORD_ERRORS = { PASSWORD_INCORRECT: 'password.incorrect', RATE_LIMITED: 'password.rate', WEAK_PASSWORD: 'register.weakPassword' };

/** @param {Event} [ev] */
export async function onPasswordSubmit(ev) {
  ev?.preventDefault();
  const client = current.client;
  if (!client) return;
  const status = $('password-status');
  const say = (/** @type {string} */ text, /** @type {boolean} */ error) => {
    status.textContent = text;
    status.classList.toggle('form-error', error);
    status.classList.toggle('hint', !error);
  };
  const currentPassword = input('password-current').value;
  const next = input('password-new').value;
  const again = input('password-confirm').value;
  say('', true);
  if (next !== again) return say(t('password.mismatch'), true);
  if (next.length < MIN_PASSWORD) return say(t('register.weakPassword'), true);
  if (/\s/.test(next)) return say(t('register.passwordSpaces'), true);
  const submit = button('password-submit');
  submit.disabled = true;
  try {
    await client.changePassword(currentPassword, next);
    for (const id of ['password-current', 'password-new', 'password-confirm']) input(id).value = '';
    say(t('password.changed'), false);
  } catch (e) {
    say(t(PASSWORD_ERRORS[e instanceof Error ? e.message : ''] ?? 'password.failed'), true);
  } finally {
    submit.disabled = false;
  }
}

export async function onAdminSignIn() {
  const client = current.client;
  const field = input('admin-password');
  if (!client || !field.value) return;
  const signIn = button('admin-btn');
  signIn.disabled = true;
  try {
    await client.oper(field.value);
    field.value = '';
    $('admin-status').textContent = '';
    renderPrefs();
    $('admin-link').focus();
  } catch {
    $('admin-status').textContent = t('admin.failed');
  } finally {
    signIn.disabled = false;
  }
}

async function onAwayToggle() {
  const client = current.client;
  const box = input('away-toggle');
  if (!client) return;
  box.disabled = true;
  try {
    await client.setAlwaysOn(box.checked);
  } catch {
    toast(t('prefs.away.failed'), { level: 'error' });
  }
  box.disabled = false;
  renderPrefs();
  scheduleRender();
}

/** Attaches the dialog's handlers (at page start). */
export function initPrefs() {
  $('me').addEventListener('click', () => openAccount());
  $('nick-btn').addEventListener('click', changeNickname);
  $('leave-btn').addEventListener('click', () => {
    closeDialog(dialog());
    leaveChat();
  });
  input('notify-toggle').addEventListener('change', async () => {
    if (input('notify-toggle').checked) await notify.enable();
    else notify.disable();
    renderPrefs();
  });
  input('notify-preview').addEventListener('change', () => {
    notify.setPreviews(input('notify-preview').checked);
    renderPrefs();
  });
  input('away-toggle').addEventListener('change', onAwayToggle);
  $('install-btn').addEventListener('click', async () => {
    await promptInstall();
    renderPrefs();
  });
  onInstallChange(() => {
    if (dialog().open) renderPrefs();
  });
  $('password-form').addEventListener('submit', onPasswordSubmit);
  $('admin-btn').addEventListener('click', onAdminSignIn);
  input('admin-password').addEventListener('keydown', (ev) => {
    if (/** @type {KeyboardEvent} */ (ev).key !== 'Enter') return;
    ev.preventDefault();
    onAdminSignIn();
  });
  $('devices-section').addEventListener('toggle', () => {
    if (/** @type {HTMLDetailsElement} */ ($('devices-section')).open) renderDevices();
  });
  $('delete-btn').addEventListener('click', deleteAccount);
  kitHooks.openForKit = () => {
    openAccount();
    askRecoveryPassword();
  };
  kitHooks.closeAccount = () => closeDialog(dialog());
  initKit();
}
