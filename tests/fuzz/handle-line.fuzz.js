// Feeds N lines (default 1,000,000) to a welcomed client's line handler and reports lines per second and every
// fault: node tests/fuzz/handle-line.fuzz.js [--lines N] [--seed S]. Exits non-zero on a fault.
import { parseArgs } from "node:util";
import { fuzzHandleLine } from "./handle-line-fuzz.js";

const { values } = parseArgs({ options: { lines: { type: "string" }, seed: { type: "string" } } });
const lines = Number(values.lines ?? 1_000_000);
const seed = Number(values.seed ?? Date.now() % 1_000_000);
const cpuBefore = process.cpuUsage();
const result = fuzzHandleLine({ lines, seed });
const cpu = process.cpuUsage(cpuBefore);
const cpuSeconds = (cpu.user + cpu.system) / 1e6;
for (const fault of result.faults) {
  console.log(`FAULT after ${JSON.stringify(fault.line.slice(0, 300))}:\n${fault.error}\n`);
}
console.log(
  `handle-line fuzz (seed ${seed}): ${result.lines} lines in ${result.seconds.toFixed(1)} s, ` +
    `${Math.round(result.lines / result.seconds)} lines/s (${Math.round(result.lines / cpuSeconds)} per CPU second); ` +
    `${result.refusals} refusals to build a line, ` +
    `${result.welcomes} welcomes, ${result.buffers} conversations (${result.outOfOrder} out of time order), ` +
    `${result.messages} messages kept; ` +
    `${result.faults.length} faults`,
);
process.exitCode = result.faults.length > 0 ? 1 : 0;
