import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as product from '../../assets/js/product.js';

const settings = JSON.parse(readFileSync(new URL('../../product.json', import.meta.url), 'utf8'));

test('script constants mirror the product settings file', () => {
  assert.equal(product.PRODUCT_NAME, settings.productName);
  assert.equal(product.VERSION, settings.version);
  assert.equal(product.WEB_HOST, settings.webHost);
  assert.equal(product.IRC_HOST, settings.ircHost);
  assert.equal(product.SITE_URL, settings.siteUrl);
  assert.equal(product.ANNOUNCE_TAG_DOMAIN, settings.announceTagDomain);
  assert.deepEqual(JSON.parse(JSON.stringify(product.PRESET_SERVERS)), settings.presets);
});

test('the maker names only reserved example hosts until real ones are chosen', () => {
  for (const host of [settings.webHost, settings.ircHost, settings.presets.wisp.host]) {
    assert.match(host, /(^|\.)example$/);
  }
  for (const key of ['libera', 'oftc']) assert.equal(settings.presets[key].port, 6697);
});
