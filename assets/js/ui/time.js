// Times as the interfaces show them. Message times are ISO 8601 texts in UTC; a text that is no time shows as
// nothing rather than as "Invalid Date".

/**
 * The clock of a language: hours and minutes on the 24-hour cycle, in the device's time zone.
 * @param {string} [lang]  a language code; without one, the platform's own local time
 * @returns {(iso: string) => string}
 */
export function clockFormatter(lang) {
  if (!lang) {
    return (iso) => {
      const date = new Date(iso);
      return Number.isNaN(date.getTime()) ? '' : date.toTimeString().slice(0, 5);
    };
  }
  const clock = new Intl.DateTimeFormat(lang, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  return (iso) => {
    const date = new Date(iso);
    return Number.isNaN(date.getTime()) ? '' : clock.format(date);
  };
}
