// Records the lines the scripted network server sends to the IRC client during the interop scenarios (over TCP)
// into fuzz/corpus/irc-lines/scripted.txt, the real-lines part of the line-handler fuzz corpus:
//   node --test tests/fuzz/capture-lines.mjs
import test from 'node:test';
import { writeFileSync } from 'node:fs';
import { IrcClient } from '../../assets/js/irc/client.js';
import { startScriptedServer } from '../servers/scripted-server.js';
import { tcpTransport } from '../servers/tcp-transport.js';
import { RawClient } from '../servers/raw-client.js';
import { commonScenarios, conversationScenarios } from '../interop/scenarios.js';
import { networkScenarios } from '../interop/network-scenarios.js';

test('capture the scripted server\'s lines', async (t) => {
  const server = await startScriptedServer();
  t.after(() => server.close());
  const seen = new Set();
  const handleLine = IrcClient.prototype.handleLine;
  IrcClient.prototype.handleLine = function (raw) {
    seen.add(raw);
    return handleLine.call(this, raw);
  };
  t.after(() => {
    IrcClient.prototype.handleLine = handleLine;
    writeFileSync(new URL('../../fuzz/corpus/irc-lines/scripted.txt', import.meta.url), [...seen].join('\n') + '\n');
  });
  const network = {
    raw: () => RawClient.open({ tcp: { host: server.host, port: server.tcpPort } }),
    operName: server.operName,
    operPassword: server.operPassword,
  };
  const route = { label: 'TCP', url: server.ircUrl, WebSocketImpl: tcpTransport() };
  await commonScenarios(t, route, network);
  await conversationScenarios(t, route, network);
  await networkScenarios(t, route, network);
});
