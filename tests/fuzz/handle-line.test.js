// A short run of the line-handler fuzz (the soak command runs a million lines): nothing thrown but the codec's own
// refusals, and the client's bounds hold.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fuzzHandleLine } from "./handle-line-fuzz.js";

test("20,000 random and mutated lines leave a welcomed client sound", () => {
  const result = fuzzHandleLine({ lines: 20_000, seed: 20240501 });
  assert.deepEqual(result.faults, []);
  console.log(`${Math.round(result.lines / result.seconds)} lines/s`);
});
