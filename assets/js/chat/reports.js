// Reporting a message or a person to the server's administrators. Only the message's id goes to the server,
// which attaches its own copy: the text quoted in the dialog is the visitor's to see, not evidence.
import { t } from '../i18n.js';
import { stripFormatting } from '../irc/message.js';
import { $ } from '../ui/dom.js';
import { closeDialog, openDialog } from '../ui/dialog.js';
import { current } from './state.js';
import { toast } from './page.js';

/** @typedef {{ nick: string, context: string, msgid: string, excerpt: string }} ReportTarget */

/** @type {Record<string, string>} the server's refusal codes and what the visitor reads */
const ERRORS = { RATE_LIMITED: 'report.error.rate', INVALID_TARGET: 'report.error.target' };

const dialog = () => /** @type {HTMLDialogElement} */ ($('report-dialog'));

/** @type {ReportTarget | null} */
let reportTarget = null;

/** @param {ReportTarget} target */
export function openReport(target) {
  reportTarget = target;
  const message = Boolean(target.msgid);
  $('report-about').textContent = t(message ? 'report.aboutMessage' : 'report.aboutPerson', { nick: target.nick });
  const quote = $('report-quote');
  quote.textContent = message ? stripFormatting(target.excerpt) : '';
  quote.hidden = !message;
  $('report-disclosure').textContent = t(message ? 'report.disclosureMessage' : 'report.disclosurePerson');
  /** @type {HTMLSelectElement} */ ($('report-category')).value = 'harassment';
  /** @type {HTMLTextAreaElement} */ ($('report-note')).value = '';
  $('report-error').textContent = '';
  /** @type {HTMLButtonElement} */ ($('report-submit')).disabled = false;
  openDialog(dialog());
}

/** @param {Event} ev */
export async function onReportSubmit(ev) {
  ev.preventDefault();
  const client = current.client;
  const target = reportTarget;
  if (!client || !target) return;
  const submit = /** @type {HTMLButtonElement} */ ($('report-submit'));
  const error = $('report-error');
  submit.disabled = true;
  error.textContent = '';
  try {
    await client.report({
      nick: target.nick,
      context: target.context,
      msgid: target.msgid,
      category: /** @type {HTMLSelectElement} */ ($('report-category')).value,
      note: /** @type {HTMLTextAreaElement} */ ($('report-note')).value.trim(),
    });
  } catch (e) {
    if (reportTarget === target) error.textContent = t(ERRORS[e instanceof Error ? e.message : ''] ?? 'report.error.generic');
    return;
  } finally {
    submit.disabled = false;
  }
  closeDialog(dialog());
  toast(t('report.thanks'), { level: 'success' });
}

export function bindReports() {
  $('report-form').addEventListener('submit', onReportSubmit);
}
