// A server-wide ban of a connected person, asked for from the web chat's member dialog and from the console. Both
// ask the same question and send the same request; each tells the outcome in its own place.
import { t } from '../i18n.js';

const DURATION = /^\d+[mhd]$/;

/**
 * The ban's duration from the answer to the question: digits and one of m, h or d; anything else (empty included)
 * means a ban without end.
 * @param {string} answer
 * @returns {string}
 */
export function banDuration(answer) {
  const trimmed = answer.trim();
  return DURATION.test(trimmed) ? trimmed : '';
}

/**
 * @typedef {(level: 'info' | 'error', text: string) => void} Say
 */

/**
 * Asks how long, then bans. Resolves to whether the ban was placed (false when cancelled or refused).
 * @param {{ banUser(nick: string, duration?: string, reason?: string): Promise<unknown> }} client
 * @param {string} nick
 * @param {string | number | null} [reportId]
 * @param {Say} [say]  where the outcome is told
 * @param {(question: string, answer: string) => string | null} [ask]  the browser's prompt unless given
 * @returns {Promise<boolean>}
 */
export async function banFromServer(client, nick, reportId = null, say = () => {}, ask = (q, a) => prompt(q, a)) {
  const answer = ask(t('mod.banDuration', { nick }), '1d');
  if (answer === null) return false;
  const reason = reportId !== null && reportId !== undefined && reportId !== '' ? `Report #${reportId}` : 'Banned by an operator';
  try {
    await client.banUser(nick, banDuration(answer), reason);
  } catch (e) {
    const code = e instanceof Error ? e.message : '';
    say('error', t(code === 'NO_SUCH_USER' ? 'mod.notConnected' : 'mod.failed', { nick }));
    return false;
  }
  say('info', t('mod.banned', { nick }));
  return true;
}
