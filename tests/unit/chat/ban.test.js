// How long a server-wide ban lasts, from the answer typed into the question.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { banDuration } from '../../../assets/js/chat/ban.js';

test('only digits followed by m, h or d give a duration; anything else bans without end', () => {
  const cases = [
    ['1d', '1d'], [' 90m ', '90m'], ['12h', '12h'], ['2w', ''], ['', ''], ['d', ''], ['1.5h', ''], ['1D', ''],
    ['-1d', ''], ['1d 2h', ''], ['7d\n', '7d'],
  ];
  for (const [answer, duration] of cases) assert.equal(banDuration(answer), duration, JSON.stringify(answer));
});
