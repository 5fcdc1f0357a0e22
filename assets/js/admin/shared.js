// What the console's panels share: the page state, the status line, the loading states of lists, the questions
// asked before an action, and small builders for rows and buttons. Text from the server only ever becomes text.
import { t } from '../i18n.js';
import { $, el } from '../ui/dom.js';

/** @typedef {import('../irc/client.js').IrcClient} IrcClient */

/**
 * @type {{ client: IrcClient | null, operDone: boolean, users: Record<string, any>[], rooms: Record<string, any>[],
 *   tab: string }}
 */
export const S = { client: null, operDone: false, users: [], rooms: [], tab: '' };

/** The console's client; every panel runs only after the operator step, so there is one. */
export function client() {
  return /** @type {IrcClient} */ (S.client);
}

/**
 * The status line, as a hint (ok) or as an error.
 * @param {string} text @param {boolean} [ok]
 */
export function status(text, ok = true) {
  const line = $('status');
  line.textContent = text;
  line.classList.toggle('error', !ok);
}

/** @param {'info' | 'error'} level @param {string} text */
export const say = (level, text) => status(text, level !== 'error');

/**
 * The state line under a list: loading, empty (its own text or "Nothing here."), failed, or hidden.
 * @param {string} name  the list's id prefix
 * @param {'loading' | 'empty' | 'failed' | 'shown'} state
 * @param {string} [emptyKey]
 */
export function listState(name, state, emptyKey = 'adm.none') {
  const line = $(`${name}-state`);
  line.hidden = state === 'shown';
  line.classList.toggle('error', state === 'failed');
  line.textContent = state === 'loading' ? t('adm.loading') : state === 'empty' ? t(emptyKey) : state === 'failed' ? t('mod.failed') : '';
}

/**
 * The browser's own questions, in one place so that every destructive action asks the same way.
 */
export const ask = {
  /** @param {string} question */
  confirm: (question) => globalThis.confirm(question),
  /** @param {string} question @param {string} [answer] */
  prompt: (question, answer = '') => globalThis.prompt(question, answer),
};

/** @param {unknown} error @returns {string} the server's failure code, or '' */
export const codeOf = (error) => (error instanceof Error ? error.message : '');

/**
 * Runs an action and tells its outcome in the status line.
 * @param {() => Promise<unknown>} run
 * @param {{ done?: (value: any) => string, failed?: (code: string) => string, then?: () => void }} [how]
 */
export async function act(run, how = {}) {
  let value;
  try {
    value = await run();
  } catch (error) {
    status(how.failed ? how.failed(codeOf(error)) : t('mod.failed'), false);
    return false;
  }
  status(how.done ? how.done(value) : t('mod.done'));
  how.then?.();
  return true;
}

/**
 * A button made at run time.
 * @param {string} text @param {() => void} onclick @param {{ danger?: boolean }} [opts]
 */
export function button(text, onclick, { danger = false } = {}) {
  return el(`button.button.small${danger ? '.danger' : '.quiet'}`, { type: 'button', onclick }, text);
}

/** @param {...(Node | string | null | false | undefined)} cells */
export function row(...cells) {
  return el('tr', {}, ...cells.map((c) => el('td', {}, c ?? '')));
}

export { stripFormatting } from '../irc/message.js';
