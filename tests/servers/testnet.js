// Start and stop the loopback InspIRCd + Anope network (tools/testnet/) from tests. Every network gets its own state
// folder and free ports; stopping signals only the recorded pids and checks that they are gone.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const TOOLS = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'testnet');

/**
 * Whether a process runs (a zombie waiting to be reaped does not count).
 * @param {number} pid
 */
export function processAlive(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const state = /^State:\s*([A-Z])/m.exec(status)?.[1];
    return state !== undefined && state !== 'Z' && state !== 'X';
  } catch {
    return false;
  }
}

/**
 * @typedef {object} Testnet
 * @property {string} state
 * @property {string} host
 * @property {number} plainPort
 * @property {number} tlsPort
 * @property {string} caFile
 * @property {string} ca PEM text of the run's test CA
 * @property {string} operName
 * @property {string} operPassword
 * @property {string} webircPassword what the web gateway sends in WEBIRC (taken from 127.0.0.1 only)
 * @property {{ inspircd: number, anope: number }} pids
 * @property {() => Promise<void>} stop stops the daemons (by pid) and removes the state folder
 */

/** @returns {Promise<Testnet>} */
export async function startTestnet() {
  const { stdout } = await run(join(TOOLS, 'start.sh'), [], { timeout: 60000 });
  const state = /state (\/\S+)\s*$/.exec(stdout.trim())?.[1];
  if (!state) throw new Error('unexpected output of start.sh: ' + stdout);
  const info = JSON.parse(readFileSync(join(state, 'network.json'), 'utf8'));
  return {
    state,
    host: info.host,
    plainPort: info.plainPort,
    tlsPort: info.tlsPort,
    caFile: info.ca,
    ca: readFileSync(info.ca, 'utf8'),
    operName: info.operName,
    operPassword: info.operPassword,
    webircPassword: info.webircPassword,
    pids: info.pids,
    async stop() {
      await run(join(TOOLS, 'stop.sh'), [state, '--clean'], { timeout: 30000 });
      const left = Object.entries(info.pids).filter(([, pid]) => processAlive(Number(pid)));
      if (left.length) throw new Error('still running after stop: ' + JSON.stringify(left));
    },
  };
}
