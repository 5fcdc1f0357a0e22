// The host's raw IRC connections (irc_connect / irc_send / irc_close of the core library) against the loopback
// InspIRCd + Anope network, over plain TCP and over TLS with the run's test CA. The host's own interop program
// (built with the host tests) does the talking; this harness starts the network, hands the program its addresses
// in the environment, and checks that it passed and that the network stopped cleanly afterwards.
//
// Environment given to the program: WISP_TESTNET_HOST, WISP_TESTNET_PLAIN_PORT, WISP_TESTNET_TLS_PORT,
// WISP_TESTNET_CA (path of the test CA's PEM file), WISP_TESTNET_OPER_NAME, WISP_TESTNET_OPER_PASS.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startTestnet } from '../servers/testnet.js';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const PROGRAM = process.env.WISP_HOST_INTEROP ?? join(ROOT, 'build', 'apps', 'desktop', 'host', 'wisp_host_interop');

test('the host core connects to the loopback network over TCP and TLS', { skip: !existsSync(PROGRAM) && 'the host interop program is not built' }, async (t) => {
  const net = await startTestnet();
  t.after(() => net.stop());
  const { stdout } = await promisify(execFile)(PROGRAM, [], {
    timeout: 120000,
    env: {
      ...process.env,
      WISP_TESTNET_HOST: net.host,
      WISP_TESTNET_PLAIN_PORT: String(net.plainPort),
      WISP_TESTNET_TLS_PORT: String(net.tlsPort),
      WISP_TESTNET_CA: net.caFile,
      WISP_TESTNET_OPER_NAME: net.operName,
      WISP_TESTNET_OPER_PASS: net.operPassword,
    },
  });
  assert.match(stdout, /^\d+ passed, 0 failed$/m);
  for (const line of stdout.trim().split('\n')) t.diagnostic(line);
});
