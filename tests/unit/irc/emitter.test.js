import { test } from "node:test";
import assert from "node:assert/strict";
import { Emitter } from "../../../assets/js/irc/emitter.js";

test("an emission reaches the listeners present when it began, whatever they change meanwhile", () => {
  const emitter = new Emitter();
  const calls = [];
  const late = () => calls.push("late");
  let offSecond = () => {};
  emitter.on("x", () => {
    calls.push("first");
    offSecond();
    emitter.on("x", late);
  });
  offSecond = emitter.on("x", () => calls.push("second"));
  emitter.emit("x", null);
  assert.deepEqual(calls, ["first", "second"]);
  calls.length = 0;
  emitter.emit("x", null);
  assert.deepEqual(calls, ["first", "late"]);
});

test("listens follows subscriptions; removing an unknown listener changes nothing", () => {
  const emitter = new Emitter();
  assert.equal(emitter.listens("change"), false);
  const listener = () => {};
  const off = emitter.on("change", listener);
  emitter.off("change", () => {});
  assert.equal(emitter.listens("change"), true);
  off();
  off();
  assert.equal(emitter.listens("change"), false);
  const details = [];
  emitter.on("change", (detail) => details.push(detail));
  emitter.emit("change", { key: "#a" });
  assert.deepEqual(details, [{ key: "#a" }]);
});

test("a throwing listener does not stop the others; its error is rethrown on a task of its own", () => {
  const emitter = new Emitter();
  const seen = [];
  emitter.on("x", () => {
    throw new Error("boom");
  });
  emitter.on("x", (detail) => seen.push(detail));
  const queued = [];
  const original = globalThis.queueMicrotask;
  globalThis.queueMicrotask = (task) => queued.push(task);
  try {
    emitter.emit("x", 1);
  } finally {
    globalThis.queueMicrotask = original;
  }
  assert.deepEqual(seen, [1]);
  assert.equal(queued.length, 1);
  assert.throws(queued[0], /boom/);
});
