// Recovery kits: the one-time code that lets a person who forgot the password set a new one. A kit is made with the
// password typed a moment ago (right after sign-up or a reset) or asked again in the account dialog, so that someone
// using a stolen sign-in cannot make one; it is shown once, with a text file to keep. Also the kit's line in the
// account dialog and the one reminder per account and browser for accounts that have none.
import { formatFull, store, t } from '../i18n.js';
import { $ } from '../ui/dom.js';
import { closeDialog, openDialog } from '../ui/dialog.js';
import { SITE_URL } from '../product.js';
import { current, isCurrent } from './state.js';
import { NATIVE, langPrefix, toast } from './page.js';

/** @typedef {import('../irc/client.js').IrcClient} IrcClient */
/** @typedef {{ account: string, code: string, created?: string }} Kit */

const RELEASE_MS = 10000;

/** @type {Kit | null} the kit on screen */
let kitShown = null;

/** What the kit's parts of the page open; set by the account dialog. */
export const kitHooks = {
  /** Opens the account dialog with the password asked for a new kit. */
  openForKit: () => {},
  /** The account dialog closes before a new kit is shown over it. */
  closeAccount: () => {},
};

const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));
const button = (/** @type {string} */ id) => /** @type {HTMLButtonElement} */ ($(id));

/** @returns {string} the web chat's address, also inside the apps, where the page is not on the web */
export function chatAddress() {
  const origin = NATIVE ? SITE_URL.replace(/\/+$/, '') : location.origin;
  return `${origin}${langPrefix()}/chat/`;
}

/**
 * The recovery file's text in the page's language, with CR LF line breaks throughout.
 * @param {Kit} kit
 * @param {string} url  the web chat's address
 * @param {Date} [now]  when the kit carries no time of creation
 * @returns {string}
 */
export function recoveryFileText(kit, url, now = new Date()) {
  const date = (kit.created && /^\d{4}-\d\d-\d\d/.test(kit.created) ? kit.created : now.toISOString()).slice(0, 10);
  const text = t('recovery.fileText', { account: kit.account, code: kit.code, date, url });
  return text.replace(/\r?\n/g, '\r\n');
}

/** @param {Kit} kit  shows a new kit once */
export function showRecoveryKit(kit) {
  kitShown = { ...kit };
  const saved = input('kit-saved');
  const done = button('kit-done');
  $('kit-code').textContent = kit.code;
  $('kit-account').textContent = t('recovery.forAccount', { account: kit.account });
  saved.checked = false;
  done.disabled = true;
  // The code is shown once: neither Escape nor anything else but "Done" may dismiss it unseen.
  openDialog(/** @type {HTMLDialogElement} */ ($('kit-dialog')), { sticky: true });
}

/** Saves the kit on screen as a text file; nothing once the kit is gone. */
export function downloadRecoveryKit() {
  if (!kitShown) return;
  const blob = new Blob([recoveryFileText(kitShown, chatAddress())], { type: 'text/plain;charset=utf-8' });
  const address = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = address;
  link.download = `wisp-recovery-${kitShown.account}.txt`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), RELEASE_MS);
}

async function copyCode() {
  if (!kitShown) return;
  try {
    await navigator.clipboard.writeText(kitShown.code);
  } catch {
    // The code is on screen to copy by hand.
    return;
  }
  toast(t('links.copied'), { level: 'success', timeout: 3000 });
}

/** Binds the kit dialog's controls (at page start). */
export function initKit() {
  const saved = input('kit-saved');
  saved.addEventListener('change', () => {
    button('kit-done').disabled = !saved.checked;
  });
  button('kit-done').addEventListener('click', () => {
    if (!saved.checked) return;
    kitShown = null;
    $('kit-code').textContent = '';
    closeDialog(/** @type {HTMLDialogElement} */ ($('kit-dialog')));
  });
  button('kit-download').addEventListener('click', downloadRecoveryKit);
  button('kit-copy').addEventListener('click', () => { copyCode(); });
  // A click selects the whole code, for copying by hand.
  $('kit-code').addEventListener('click', () => {
    const range = document.createRange();
    range.selectNodeContents($('kit-code'));
    const selection = getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  });
  button('recovery-create').addEventListener('click', askRecoveryPassword);
  button('recovery-confirm-btn').addEventListener('click', onRecoveryConfirm);
  input('recovery-password').addEventListener('keydown', (ev) => {
    if (/** @type {KeyboardEvent} */ (ev).key !== 'Enter') return;
    ev.preventDefault();
    onRecoveryConfirm();
  });
}

/**
 * The first kit of an account, right after it was created or a reset used up the old code, with the password typed
 * a moment ago.
 * @param {string} password
 */
export function newRecoveryKit(password) {
  const client = current.client;
  if (!client) return;
  client.createRecoveryKit(password).then(
    (kit) => {
      if (!isCurrent(client)) return;
      showRecoveryKit(kit);
      renderRecoveryStatus();
    },
    () => toast(t('recovery.err.create'), { level: 'error' }),
  );
}

/** Asks for the current password before a kit is made from the account dialog. */
export function askRecoveryPassword() {
  $('recovery-error').textContent = '';
  input('recovery-password').value = '';
  $('recovery-confirm').hidden = false;
  $('recovery-create').hidden = true;
  input('recovery-password').focus();
}

/** @type {Record<string, string>} */
const CREATE_ERRORS = {
  PASSWORD_INCORRECT: 'password.incorrect',
  RATE_LIMITED: 'password.rate',
  ALREADY_SET: 'recovery.err.alreadySet',
};

export async function onRecoveryConfirm() {
  const client = current.client;
  if (!client) return;
  const error = $('recovery-error');
  const field = input('recovery-password');
  const password = field.value;
  error.textContent = '';
  if (!password) {
    error.textContent = t('login.passwordMissing');
    field.focus();
    return;
  }
  const confirm = button('recovery-confirm-btn');
  confirm.disabled = true;
  try {
    const kit = await client.createRecoveryKit(password);
    field.value = '';
    $('recovery-confirm').hidden = true;
    kitHooks.closeAccount();
    if (isCurrent(client)) showRecoveryKit(kit);
  } catch (e) {
    error.textContent = t(CREATE_ERRORS[e instanceof Error ? e.message : ''] ?? 'recovery.err.create');
  } finally {
    confirm.disabled = false;
  }
}

/** The kit's line in the account dialog: whether the account has one, and since when. */
export async function renderRecoveryStatus() {
  const client = current.client;
  if (!client?.state.account) return;
  const line = $('recovery-status');
  line.textContent = t('adm.loading');
  delete line.dataset.set;
  let status;
  try {
    status = await client.recoveryStatus();
  } catch {
    // Said, not left blank: a blank line with the create button hidden would leave the account without a way on.
    if (isCurrent(client)) line.textContent = t('links.failed');
    return;
  }
  if (!isCurrent(client)) return;
  line.textContent = status.set
    ? t('recovery.statusSet', { time: formatFull(status.created ?? '') })
    : t('recovery.statusNone');
  line.dataset.set = String(status.set);
  $('recovery-create').hidden = status.set || !$('recovery-confirm').hidden;
}

/**
 * Reminds an account without a kit, once per account and browser. A status that cannot be had stores nothing, so
 * the reminder is tried again at the next connection.
 * @param {string} account
 */
export async function nudgeRecoveryKit(account) {
  const client = current.client;
  if (!client) return;
  const flag = `wisp.kitNudged.${client.fold(account)}`;
  if (store.get(flag, false) === true) return;
  let status;
  try {
    status = await client.recoveryStatus();
  } catch {
    return;
  }
  store.set(flag, true);
  if (status.set || !isCurrent(client)) return;
  toast(t('recovery.nudge'), {
    level: 'warning',
    timeout: 30000,
    action: { label: t('recovery.createNew'), run: () => kitHooks.openForKit() },
  });
}
