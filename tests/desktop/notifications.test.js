// What the program hands to the session's notification service (Debian's notification-daemon, which renders Pango
// markup and links in a notification's body): text from outside, such as a message or a nickname a server sent, must
// arrive as text, never as markup that could draw a link of any scheme.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, startProgram } from '../support/desktop.js';

/** @type {Awaited<ReturnType<typeof startDesktop>>} */
let desktop;
/** @type {Awaited<ReturnType<typeof startProgram>>} */
let program;

before(async () => {
  desktop = await startDesktop();
  program = await startProgram(desktop);
  await program.waitFor('return document.documentElement.dataset.ready === "true"');
});
after(async () => {
  await program?.close();
  await desktop?.close();
});

/**
 * The Notify calls in a dbus-monitor log: summary and body of each (its arguments are app name, replaced id, icon,
 * summary, body, actions, hints, time-out; the texts of these cases hold no line break).
 * @param {string} log
 */
function notifyCalls(log) {
  return log
    .split(/\n(?=method call )/)
    .filter((block) => /member=Notify\b/.test(block))
    .map((block) => {
      const strings = block
        .split('\n')
        .filter((line) => /^ {3}string "/.test(line))
        .map((line) => line.slice(line.indexOf('"') + 1, line.lastIndexOf('"')));
      return { summary: strings[2], body: strings[3] };
    });
}

/** What a markup renderer shows for `text`: its entities read back as characters. @param {string} text */
function rendered(text) {
  const named = /** @type {Record<string, string>} */ ({ amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" });
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (entity, name) => {
    if (name[0] !== '#') return named[name] ?? entity;
    return String.fromCodePoint(name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : Number(name.slice(1)));
  });
}

/** @param {number} count */
async function waitForCalls(count) {
  const end = Date.now() + 10000;
  for (;;) {
    const calls = notifyCalls(program.notifications());
    if (calls.length >= count) return calls;
    if (Date.now() > end) throw new Error(`${calls.length} of ${count} notifications reached the service`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('title and body reach the notification service as text: no markup, no links, every character kept', async () => {
  const cases = [
    { title: 'alice', body: '<a href="file:///etc/passwd">x</a>' },
    { title: '<a href="https://evil.example/">nick</a>', body: 'hi <b>there</b> & <i>bye</i>' },
    { title: 'Mention in #wisp & friends', body: `1 < 2 && 3 > 2, "quoted" and 'single' <span foreground="red">` },
    { title: 'Direct message', body: 'plain words stay plain' },
    { title: 'Only a title', body: '' },
  ];
  for (const sent of cases) {
    assert.equal(await program.execute('return wispHost.notifications.show(arguments[0])', [sent]), null);
  }
  const calls = await waitForCalls(cases.length);
  cases.forEach((sent, i) => {
    const { summary, body } = calls[i];
    // The summary is plain text to every notification service; it goes as it is.
    assert.equal(summary, sent.title, `summary of case ${i}`);
    // The body is markup to this service: what it shows is exactly the text sent, and nothing in it is a tag.
    assert.doesNotMatch(body, /[<>"]/, `body of case ${i}: ${body}`);
    assert.equal(rendered(body), sent.body, `body of case ${i}: ${body}`);
  });
});
