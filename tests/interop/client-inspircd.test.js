// The IRC client against the loopback InspIRCd + Anope network: over plain TCP, over TLS with the run's test CA, and
// from a WebSocket (the `ws` client as the transport) through the development server's /webirc gateway.
import test from 'node:test';
import { startTestnet } from '../servers/testnet.js';
import { tcpTransport } from '../servers/tcp-transport.js';
import { RawClient } from '../servers/raw-client.js';
import { startDevServer } from '../../tools/dev-server.mjs';
import { pageWebSocket } from '../servers/page-websocket.js';
import { commonScenarios, conversationScenarios, killInFlightScenario } from './scenarios.js';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

test('the IRC client against InspIRCd + Anope', async (t) => {
  const net = await startTestnet();
  t.after(() => net.stop());
  const root = mkdtempSync(join(tmpdir(), 'wisp-site-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const gateway = await startDevServer({ root, irc: { host: net.host, port: net.tlsPort, tls: true, ca: net.ca } });
  t.after(() => new Promise((ok) => gateway.close(() => ok(undefined))));
  const gatewayPort = /** @type {import('node:net').AddressInfo} */ (gateway.address()).port;

  const network = {
    raw: () => RawClient.open({ tcp: { host: net.host, port: net.plainPort } }),
    operName: net.operName,
    operPassword: net.operPassword,
  };
  const Tcp = tcpTransport({ ca: net.ca });
  const routes = [
    { label: 'TCP', url: `irc://${net.host}:${net.plainPort}`, WebSocketImpl: Tcp },
    { label: 'TLS', url: `ircs://localhost:${net.tlsPort}`, WebSocketImpl: Tcp },
    { label: 'WebSocket gateway (TLS upstream)', url: `ws://127.0.0.1:${gatewayPort}/webirc`, WebSocketImpl: pageWebSocket(`http://127.0.0.1:${gatewayPort}`) },
  ];
  for (const route of routes) await commonScenarios(t, route, network);
  for (const route of routes) await conversationScenarios(t, route, network);
  const gate = { hold: false };
  const gated = { label: 'TCP (gated)', url: `irc://${net.host}:${net.plainPort}`, WebSocketImpl: tcpTransport({ ca: net.ca, gate }), gate };
  await killInFlightScenario(t, gated, network);
});
