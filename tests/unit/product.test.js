import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as product from '../../assets/js/product.js';
import { collect } from '../../site/build.mjs';

const settings = JSON.parse(readFileSync(new URL('../../product.json', import.meta.url), 'utf8'));

test('the document sets hold the product module written from the settings file, with the same constants', async () => {
  const docs = collect();
  for (const set of [docs.site, docs.desktop, docs.desktopTest]) {
    const written = set.get('assets/js/product.js');
    assert.ok(written && typeof written === 'object', 'a written module, not the source copied');
    assert.doesNotMatch(written.text, /import|readFileSync/);
    const loaded = await import(`data:text/javascript,${encodeURIComponent(written.text)}`);
    const { productFacts, productModule, ...constants } = product;
    assert.deepEqual({ ...loaded }, constants);
    assert.ok(Object.isFrozen(loaded.PRESET_SERVERS.wisp));
  }
  assert.equal(product.VERSION, settings.version);
  assert.equal(product.PRESET_SERVERS.libera.host, settings.presets.libera.host);
});

test('the maker names only reserved example hosts until real ones are chosen', () => {
  for (const host of [settings.webHost, settings.ircHost, settings.presets.wisp.host]) {
    assert.match(host, /(^|\.)example$/);
  }
  for (const key of ['libera', 'oftc']) assert.equal(settings.presets[key].port, 6697);
});
