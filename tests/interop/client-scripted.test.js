// The IRC client against the scripted network server: the common scenarios over TCP, over a direct WebSocket and
// through the development server's /webirc gateway, plus what only the maker's network speaks (network-scenarios.js)
// over the direct WebSocket.
import test from 'node:test';
import WebSocket from 'ws';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startScriptedServer } from '../servers/scripted-server.js';
import { tcpTransport } from '../servers/tcp-transport.js';
import { RawClient } from '../servers/raw-client.js';
import { startDevServer } from '../../tools/dev-server.mjs';
import { pageWebSocket } from '../servers/page-websocket.js';
import { commonScenarios, conversationScenarios, killInFlightScenario } from './scenarios.js';
import { networkScenarios } from './network-scenarios.js';

test('the IRC client against the scripted network server', async (t) => {
  const server = await startScriptedServer();
  t.after(() => server.close());
  const root = mkdtempSync(join(tmpdir(), 'wisp-site-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const gateway = await startDevServer({ root, irc: { host: server.host, port: server.tcpPort, tls: false } });
  t.after(() => new Promise((ok) => gateway.close(() => ok(undefined))));
  const gatewayPort = /** @type {import('node:net').AddressInfo} */ (gateway.address()).port;

  const network = {
    raw: () => RawClient.open({ tcp: { host: server.host, port: server.tcpPort } }),
    operName: server.operName,
    operPassword: server.operPassword,
  };
  const routes = [
    { label: 'TCP', url: server.ircUrl, WebSocketImpl: tcpTransport() },
    { label: 'WebSocket', url: server.wsUrl, WebSocketImpl: WebSocket },
    { label: 'WebSocket gateway', url: `ws://127.0.0.1:${gatewayPort}/webirc`, WebSocketImpl: pageWebSocket(`http://127.0.0.1:${gatewayPort}`) },
  ];
  for (const route of routes) await commonScenarios(t, route, network);
  for (const route of routes) await conversationScenarios(t, route, network);
  const gate = { hold: false };
  const gated = { label: 'TCP (gated)', url: server.ircUrl, WebSocketImpl: tcpTransport({ gate }), gate };
  await killInFlightScenario(t, gated, network);
  await networkScenarios(t, routes[1], network);
});
