// Waiting for a state, the one way every layer does it (the client under Node, Chromium, the program through
// WebDriver): read again until the value is the one expected, and answer it. Pages draw once per animation frame
// and hosts answer on their own threads, so what an action changes is seen a little later, never at a known time.
// The limit is not a measure of speed: it only turns a state that never comes into a clear failure, and it is
// generous because a loaded machine can be many times slower than an idle one.
import { AssertionError } from 'node:assert';
import { inspect, isDeepStrictEqual } from 'node:util';

/** Milliseconds a wait may take before its state counts as never coming; WISP_WAIT_LIMIT_MS overrides it. */
export const WAIT_LIMIT = Number(process.env.WISP_WAIT_LIMIT_MS) || 60000;

// Between reads: soon at first (most states come within a frame or two), then less often.
const PAUSES = [1, 5, 10, 20, 50];
const LAST_PAUSE = 100;

/** @param {number} ms */
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * @param {Function} read
 * @returns {string} the read's own source, short enough for a message
 */
function describe(read) {
  const source = String(read).replace(/\s+/g, ' ');
  return source.length > 160 ? source.slice(0, 157) + '...' : source;
}

/**
 * Reads until the value equals `expected` (deeply and strictly) or, when `expected` is a function, until it
 * answers true for the value; answers the value. A failure names what was awaited and the last value read.
 * @template T
 * @param {() => T | Promise<T>} read
 * @param {T | ((value: Awaited<T>) => unknown)} expected
 * @param {string | { what?: string, limit?: number }} [options]  what is awaited, in words (default: the read's
 *   source), and the limit in milliseconds
 * @returns {Promise<Awaited<T>>}
 */
export async function eventually(read, expected, options = {}) {
  const { what = describe(read), limit = WAIT_LIMIT } = typeof options === 'string' ? { what: options } : options;
  const test = typeof expected === 'function'
    ? /** @type {(value: Awaited<T>) => unknown} */ (expected)
    : (/** @type {Awaited<T>} */ value) => isDeepStrictEqual(value, expected);
  const start = Date.now();
  for (let round = 0; ; round++) {
    const value = await read();
    if (test(value)) return value;
    if (Date.now() - start >= limit) {
      const wanted = expected === Boolean ? 'truthy'
        : typeof expected === 'function' ? `a value for which ${describe(expected)}` : inspect(expected);
      throw new AssertionError({
        message: `waited ${Math.round((Date.now() - start) / 1000)} s for ${what} to be ${wanted}; ` +
          `last read: ${inspect(value, { depth: 4, breakLength: Infinity })}`,
        actual: value,
        expected: typeof expected === 'function' ? undefined : expected,
        operator: 'eventually',
      });
    }
    await pause(PAUSES[round] ?? LAST_PAUSE);
  }
}

/**
 * Reads until the value is truthy and answers it: a wait for a condition.
 * @template T
 * @param {() => T | Promise<T>} read
 * @param {string} [what]  the condition, in words (default: the read's source)
 * @param {number} [limit]
 * @returns {Promise<Awaited<T>>}
 */
export function until(read, what = describe(read), limit = WAIT_LIMIT) {
  return /** @type {Promise<Awaited<T>>} */ (eventually(read, Boolean, { what: what || describe(read), limit }));
}

/**
 * Waits until a page has drawn the frame that shows what has changed so far, and the one after it: a page renders
 * in an animation frame, and a layout change (a new window size, an unfolded section) is drawn in the next. A page
 * that never draws again (stuck in a loop) fails after the limit.
 * @param {{ evaluate: (script: () => Promise<unknown>) => Promise<unknown> }} page  a Playwright page
 * @param {number} [limit]
 */
export async function framesDrawn(page, limit = WAIT_LIMIT) {
  /** @type {NodeJS.Timeout | undefined} */
  let timer;
  const never = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new AssertionError({ message: `no frame drawn within ${limit / 1000} s` })), limit);
  });
  try {
    await Promise.race([
      page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(undefined))))),
      never,
    ]);
  } finally {
    clearTimeout(timer);
  }
}
