import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  keyRulesFrom, checkKeyList, checkCatalogue, checkAll, duplicateMembers, untranslatedReason, loadKeyRules,
} from '../../../tools/check-i18n.mjs';

// A miniature key list with one key of each kind that the rules treat differently.
const rules = keyRulesFrom({
  placeholders: { runtime: ['nick', 'count', 'account', 'code'], page: ['min_age', 'lang_prefix'] },
  markupKeys: ['chat.welcome.accept'],
  linkTargets: ['rules', 'terms', 'privacy'],
  multilineKeys: ['recovery.fileText'],
  sameInEveryLanguage: ['Wisp', 'IRC', 'TLS'],
  families: {
    chat: ['chat.unread', 'chat.welcome.accept'],
    event: ['event.join'],
    recovery: ['recovery.fileText'],
    app: ['app.pick', 'app.network.port'],
  },
});

const link = (page, text) => `<a href="{lang_prefix}/${page}/" target="_blank" rel="noopener">${text}</a>`;
const EN = {
  'chat.unread': '{count} unread',
  'chat.welcome.accept': `I am at least {min_age} and accept the ${link('rules', 'rules')} and the ${link('privacy', 'privacy notice')}.`,
  'event.join': '{nick} joined the room',
  'recovery.fileText': 'Wisp recovery kit\n\nAccount: {account}\nCode: {code}\n',
  'app.pick': 'Wisp',
  'app.network.port': 'TLS port',
};
const NL = {
  'chat.unread': '{count} ongelezen',
  'chat.welcome.accept': `Ik ben minstens {min_age} en aanvaard de ${link('rules', 'regels')} en de ${link('privacy', 'privacyverklaring')}.`,
  'event.join': '{nick} kwam binnen',
  'recovery.fileText': 'Wisp-herstelkit\n\nAccount: {account}\nCode: {code}\n',
  'app.pick': 'Wisp',
  'app.network.port': 'TLS-poort',
};

/** Checks the Dutch fixture with some members changed (undefined removes a member). */
function checkNl(changes = {}, raw = null) {
  const data = { ...NL, ...changes };
  for (const [k, v] of Object.entries(changes)) if (v === undefined) delete data[k];
  return checkCatalogue('nl', raw ?? JSON.stringify(data), rules, EN);
}

describe('the fixtures themselves', () => {
  test('English and a correct translation pass without errors or warnings', () => {
    assert.deepEqual(checkCatalogue('en', JSON.stringify(EN), rules, null).errors, []);
    const nl = checkNl();
    assert.deepEqual(nl.errors, []);
    assert.deepEqual(nl.warnings, []);
  });
});

describe('hard violations', () => {
  const cases = [
    ['not JSON', null, '{"chat.unread": "x",}', /not valid JSON/],
    ['a list instead of an object', null, '["x"]', /one JSON object/],
    ['a nested object', { 'chat.unread': { one: '1', other: '{count}' } }, null, /must be a text, not object/],
    ['a number as value', { 'app.pick': 5 }, null, /must be a text, not number/],
    ['a missing key', { 'event.join': undefined }, null, /missing key "event.join"/],
    ['an unknown key', { 'event.joined': '{nick} kwam binnen' }, null, /unknown key "event.joined"/],
    ['an empty text', { 'app.pick': '' }, null, /"app.pick" is empty/],
    ['a text of blanks only', { 'app.pick': '  ' }, null, /"app.pick" is empty/],
    ['a lost placeholder', { 'chat.unread': 'ongelezen' }, null, /placeholders none, English has \{count\}/],
    ['an extra placeholder', { 'event.join': '{nick} kwam binnen in {room}' }, null, /unknown placeholder \{room\}/],
    ['a renamed placeholder', { 'event.join': '{naam} kwam binnen' }, null, /has placeholders \{naam\}, English has \{nick\}/],
    ['a translated placeholder name of a page value', {
      'chat.welcome.accept': NL['chat.welcome.accept'].replace('{min_age}', '{minimum_leeftijd}'),
    }, null, /placeholders/],
    ['markup in a plain text', { 'event.join': '<b>{nick}</b> kwam binnen' }, null, /"event.join" holds markup/],
    ['an HTML entity in a plain text', { 'event.join': '{nick}&nbsp;kwam binnen' }, null, /holds markup/],
    ['a link in a plain text', { 'app.pick': link('rules', 'Wisp') }, null, /"app.pick" holds markup/],
    ['a link to another page', {
      'chat.welcome.accept': NL['chat.welcome.accept'].replace('/privacy/', '/about/'),
    }, null, /markup other than the allowed links/],
    ['a link to an outside address', {
      'chat.welcome.accept': NL['chat.welcome.accept'].replace('{lang_prefix}/rules/', 'https://example.org/'),
    }, null, /markup other than the allowed links/],
    ['a link without target and rel', {
      'chat.welcome.accept': NL['chat.welcome.accept'].replace(' target="_blank" rel="noopener"', ''),
    }, null, /markup other than the allowed links/],
    ['a link with an extra attribute', {
      'chat.welcome.accept': NL['chat.welcome.accept'].replace('<a href', '<a onclick="x()" href'),
    }, null, /markup other than the allowed links/],
    ['other markup beside the links', {
      'chat.welcome.accept': `<b>Ik</b> ${NL['chat.welcome.accept']}`,
    }, null, /markup other than the allowed links/],
    ['a link left out', {
      'chat.welcome.accept': `Ik ben minstens {min_age} en aanvaard de ${link('rules', 'regels')} en de privacyverklaring.`,
    }, null, /links to rules, English to rules, privacy/],
    ['a line break in a one-line text', { 'event.join': '{nick}\nkwam binnen' }, null, /"event.join" holds a line break/],
    ['a missing line in the recovery file', {
      'recovery.fileText': 'Wisp-herstelkit\nAccount: {account}\nCode: {code}\n',
    }, null, /has 3 line breaks, English has 4/],
    ['Windows line breaks in the recovery file', {
      'recovery.fileText': 'Wisp-herstelkit\r\n\r\nAccount: {account}\r\nCode: {code}\r\n',
    }, null, /with \\n only/],
    ['a tab character', { 'app.network.port': 'TLS-\tpoort' }, null, /control character/],
    ['a key written twice', null,
      JSON.stringify(NL).replace('{', '{"app.pick": "Wisp (oud)", '), /"app.pick" appears more than once/],
  ];
  for (const [what, changes, raw, expected] of cases) {
    test(what, () => {
      const { errors } = checkNl(changes ?? {}, raw);
      assert.ok(errors.some((e) => expected.test(e)), `expected ${expected} in:\n${errors.join('\n')}`);
    });
  }

  test('placeholders may change order, and markup keys may not have been translated at all', () => {
    const nl = checkNl({ 'event.join': 'Welkom {nick}' });
    assert.deepEqual(nl.errors, []);
  });

  test('English is checked too: placeholder names nobody fills, markup, empty texts', () => {
    const bad = { ...EN, 'event.join': '{user} joined', 'app.pick': '<i>Wisp</i>', 'chat.unread': '' };
    const { errors } = checkCatalogue('en', JSON.stringify(bad), rules, null);
    assert.equal(errors.length, 3, errors.join('\n'));
  });

  test('the key list itself must be free of duplicates and malformed names', () => {
    assert.deepEqual(checkKeyList(['a.b', 'a.b.c.d', 'adm.action.OPER_FAILED', 'links.hours.24']), []);
    assert.equal(checkKeyList(['a.b', 'a.b']).length, 1);
    for (const bad of ['nav', 'Nav.skip', 'a.b.c.d.e', 'a..b', 'a.b ']) {
      assert.equal(checkKeyList([bad]).length, 1, bad);
    }
  });

  test('duplicateMembers looks at the top level only and reads escaped names', () => {
    assert.deepEqual(duplicateMembers('{"a": {"x": 1, "x": 2}, "b": "\\"a\\": no"}'), []);
    assert.deepEqual(duplicateMembers('{"a\\u0062": 1, "ab": 2}'), ['ab']);
  });
});

describe('untranslated suspects (warnings only)', () => {
  const cases = [
    ['a text equal to English', '{nick} joined the room', '{nick} joined the room', /same as English/],
    ['English words left in a translation', '{nick} kwam in the room with you', '{nick} joined the room', /English words/],
    ['a name alone', 'Wisp', 'Wisp', null],
    ['names, codes and placeholders', 'TLS {count}', 'TLS {count}', null],
    ['a room name and a duration code', '#lobby 1h', '#lobby 1h', null],
    ['a host name', 'irc.example.org', 'irc.example.org', null],
    ['a translation sharing one word', 'Het account van {nick}', 'The account of {nick}', null],
    ['French "message" is French', 'Envoyer un message à {nick}', 'Send a message to {nick}', null],
    ['a Dutch "of" and German "will" are no English', 'Wil je dit of dat? Er will es.', 'Do you want this or that?', null],
  ];
  for (const [what, value, english, expected] of cases) {
    test(what, () => {
      const reason = untranslatedReason(value, english, ['Wisp', 'IRC', 'TLS']);
      if (expected) assert.match(reason, expected);
      else assert.equal(reason, '');
    });
  }

  test('suspects are warnings and do not count as errors', () => {
    const { errors, warnings } = checkNl({ 'event.join': EN['event.join'] });
    assert.deepEqual(errors, []);
    assert.equal(warnings.length, 1);
    assert.match(warnings[0], /"event.join" may be untranslated/);
  });
});

describe('checking a folder', () => {
  const folder = (files) => (file) => files[file.split('/').pop()] ?? null;
  const en = JSON.stringify(EN);
  const nl = JSON.stringify(NL);

  test('the strict form needs all four files; the lenient one reports the missing ones', () => {
    const strict = checkAll({ dir: '/x', rules, read: folder({ 'en.json': en, 'nl.json': nl }) });
    assert.deepEqual(strict.errors, ['fr.json: missing', 'de.json: missing']);
    const lenient = checkAll({ dir: '/x', rules, allowMissing: true, read: folder({ 'en.json': en, 'nl.json': nl }) });
    assert.deepEqual(lenient.errors, []);
    assert.deepEqual(lenient.missing, ['fr', 'de']);
  });

  test('a missing English file is always an error, and translations are still read', () => {
    const { errors } = checkAll({ dir: '/x', rules, allowMissing: true, read: folder({ 'nl.json': '[]' }) });
    assert.ok(errors.some((e) => /en.json: missing/.test(e)));
    assert.ok(errors.some((e) => /nl.json: must be one JSON object/.test(e)));
  });

  test('the real key list has 939 well-formed keys', () => {
    const real = loadKeyRules();
    assert.equal(real.keys.length, 939);
    assert.equal(new Set(real.keys).size, 939);
    assert.deepEqual(checkKeyList(real.keys), []);
  });
});
