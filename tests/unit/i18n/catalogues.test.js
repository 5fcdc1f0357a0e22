// Runs the catalogue checker over the shipped catalogues. A language whose file has not been written yet is
// reported as skipped here; `node tools/check-i18n.mjs` is the strict form that requires all four.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { checkAll, LANGS } from '../../../tools/check-i18n.mjs';

const dir = new URL('../../../i18n/', import.meta.url);

for (const lang of LANGS) {
  const present = existsSync(new URL(`${lang}.json`, dir));
  test(`i18n/${lang}.json passes the catalogue checks`, { skip: !present && `i18n/${lang}.json is not written yet` },
    () => {
      const { errors, warnings } = checkAll({ dir: dir.pathname, langs: [lang] });
      assert.deepEqual(errors, []);
      // Suspected English left in a translation is for a person to confirm, so it is shown, not failed.
      for (const w of warnings) console.log(`review: ${w}`);
    });
}
