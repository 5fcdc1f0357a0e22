// Which modes take a member's operator ranks away, read from the server's PREFIX: owners and admins are modes of
// their own on servers that list them, and "-o" would leave them in place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { operatorModes } from '../../../assets/js/chat/members.js';
import { filterRooms } from '../../../assets/js/chat/rooms.js';

test('each operator rank the member holds is taken away by its own mode', () => {
  const full = { modes: 'qaohv', symbols: '~&@%+' };
  const other = { modes: 'Yqaohv', symbols: '!~&@%+' };
  const plain = { modes: 'ov', symbols: '@+' };
  /** @type {[{ modes: string, symbols: string }, string, string[]][]} */
  const cases = [
    [full, '~', ['q']], [full, '&', ['a']], [full, '@', ['o']], [full, '~@', ['q', 'o']], [full, '&@+', ['a', 'o']],
    [other, '~', ['q']], [other, '!&', ['a']],
    // A symbol the server does not list is an operator rank all the same.
    [plain, '~', ['o']], [plain, '@', ['o']],
  ];
  for (const [prefix, ranks, modes] of cases) assert.deepEqual(operatorModes(prefix, ranks), modes, `${prefix.symbols} ${ranks}`);
});

test('the room filter matches names and topics, ignoring case, blanks around it and formatting', () => {
  const rooms = [
    { name: '#Knitting', users: 3, topic: 'Wool \x0304and\x03 needles' },
    { name: '#chess', users: 2, topic: '' },
  ];
  const names = (/** @type {string} */ filter) => filterRooms(rooms, filter).map((r) => r.name);
  assert.deepEqual(names(''), ['#Knitting', '#chess']);
  assert.deepEqual(names('  KNIT '), ['#Knitting']);
  assert.deepEqual(names('wool and'), ['#Knitting']);
  assert.deepEqual(names('#'), ['#Knitting', '#chess']);
  assert.deepEqual(names('draughts'), []);
});
