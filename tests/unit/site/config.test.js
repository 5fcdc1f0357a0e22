// The checks of the site configuration file: one row per member and value, with what the pages get.
import test from 'node:test';
import assert from 'node:assert/strict';
import { DAYS, MEMBERS, checkConfig } from '../../../assets/js/config.js';

const CASES = [
  // member, value, page name, cleaned value (undefined: refused)
  ['operatorName', '  Ada  ', 'operator_name', 'Ada'],
  ['operatorName', 'x'.repeat(120), 'operator_name', 'x'.repeat(120)],
  ['operatorName', 'x'.repeat(121), 'operator_name', undefined],
  ['operatorName', 42, 'operator_name', undefined],
  ['operatorUrl', '', 'operator_url', ''],
  ['operatorUrl', ' https://ada.example/ ', 'operator_url', 'https://ada.example/'],
  ['operatorUrl', 'http://ada.example/', 'operator_url', undefined],
  ['operatorUrl', '/about/', 'operator_url', undefined],
  ['operatorAddress', 'a'.repeat(201), 'operator_address', undefined],
  ['operatorNumber', ' BE 0123.456.789 ', 'operator_number', 'BE 0123.456.789'],
  ['operatorNumber', 'KvK 12/34-56', 'operator_number', 'KvK 12/34-56'],
  ['operatorNumber', '123_456', 'operator_number', undefined],
  ['operatorNumber', '1'.repeat(41), 'operator_number', undefined],
  ['contactEmail', '', 'contact_email', ''],
  ['contactEmail', ' hello@wisp.example ', 'contact_email', 'hello@wisp.example'],
  ['contactEmail', 'hello@localhost', 'contact_email', undefined],
  ['contactEmail', 'a b@wisp.example', 'contact_email', undefined],
  ['contactEmail', 'a@b@wisp.example', 'contact_email', undefined],
  ['contactEmail', '"a"@wisp.example', 'contact_email', undefined],
  ['contactEmail', 'a@wisp.example>', 'contact_email', undefined],
  ['donationUrl', 'https://donate.example/wisp', 'donation_url', 'https://donate.example/wisp'],
  ['donationUrl', 'javascript:alert(1)', 'donation_url', undefined],
  ['ircHost', '', 'irc_host', ''],
  ['ircHost', ' irc.wisp.example ', 'irc_host', 'irc.wisp.example'],
  ['ircHost', 'irc example', 'irc_host', undefined],
  ['ircHost', 'a'.repeat(254), 'irc_host', undefined],
  ['ircTlsPort', 6697, 'irc_tls_port', '6697'],
  ['ircTlsPort', 0, 'irc_tls_port', undefined],
  ['ircTlsPort', 65536, 'irc_tls_port', undefined],
  ['ircTlsPort', '6697', 'irc_tls_port', undefined],
  ['historyDays', 0, 'history_days', '0'],
  ['historyDays', 3651, 'history_days', undefined],
  ['backupDays', 14.5, 'backup_days', undefined],
  ['minAge', 12, 'min_age', undefined],
  ['minAge', 13, 'min_age', '13'],
  ['minAge', 18, 'min_age', '18'],
  ['minAge', 100, 'min_age', undefined],
  ['statsMinOnline', 0, 'stats_min_online', 0],
  ['statsMinOnline', 100001, 'stats_min_online', undefined],
  ['hangoutDay', 'Friday', 'hangout_day', 'friday'],
  ['hangoutDay', '', 'hangout_day', ''],
  ['hangoutDay', 'fri', 'hangout_day', undefined],
  ['hangoutTime', '09:05', 'hangout_time', '09:05'],
  ['hangoutTime', '24:00', 'hangout_time', undefined],
  ['hangoutTime', '9:05', 'hangout_time', undefined],
  ['hangoutTimezone', 'America/New_York', 'hangout_timezone', 'America/New_York'],
  ['hangoutTimezone', 'Mars/Olympus', 'hangout_timezone', undefined],
  ['hangoutRoom', '#café', 'hangout_room', '#café'],
  ['hangoutRoom', '#' + 'a'.repeat(63), 'hangout_room', '#' + 'a'.repeat(63)],
  ['hangoutRoom', '#' + 'a'.repeat(64), 'hangout_room', undefined],
  ['hangoutRoom', '#a,b', 'hangout_room', undefined],
  ['hangoutRoom', 'lobby', 'hangout_room', undefined],
  ['appsVersion', '', 'apps_version', ''],
  ['appsVersion', ' 1.2.3 ', 'apps_version', '1.2.3'],
  ['appsVersion', '1.2', 'apps_version', undefined],
  ['appsVersion', '1.2.34567', 'apps_version', undefined],
];

test('each member is checked and cleaned as the pages expect', () => {
  for (const [member, value, name, want] of CASES) {
    /** @type {string[]} */
    const warned = [];
    const got = checkConfig({ [member]: value }, (m) => warned.push(m));
    const label = `${member} = ${JSON.stringify(value)}`;
    if (want === undefined) {
      assert.deepEqual(got, {}, label);
      assert.deepEqual(warned, [member], label);
    } else {
      assert.deepEqual(got, { [name]: want }, label);
      assert.deepEqual(warned, [], label);
    }
  }
});

test('absent and unknown members are skipped; every member of the table has a case', () => {
  assert.deepEqual(checkConfig({ colour: 'red' }), {});
  assert.deepEqual(DAYS, ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday']);
  const tested = new Set(CASES.map((c) => c[0]));
  assert.deepEqual(MEMBERS.map(([m]) => m).filter((m) => !tested.has(m)), []);
});
