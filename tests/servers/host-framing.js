// How the desktop host turns a server's byte stream into "irc:line" events, for tests that run the client or the
// interface without the host: lines up to 8706 bytes with their CR LF, longer ones skipped up to their LF, CR and LF
// trimmed from the end, empty lines and lines holding NUL dropped, and the rest decoded as UTF-8 with U+FFFD for
// every invalid sequence.

/** Longest received line the host delivers, CR LF included. */
export const HOST_MAX_LINE = 8706;

/**
 * @param {(line: string) => void} onLine
 * @returns {(chunk: Buffer) => void} feeds received bytes; lines are delivered as they complete
 */
export function hostLineReader(onLine) {
  const decoder = new TextDecoder('utf-8', { fatal: false });
  /** @type {Buffer[]} */
  let parts = [];
  let kept = 0;
  let skipping = false;
  const finish = (/** @type {Buffer} */ bytes) => {
    let end = bytes.length;
    while (end > 0 && (bytes[end - 1] === 0x0a || bytes[end - 1] === 0x0d)) end--;
    if (end === 0) return;
    const line = bytes.subarray(0, end);
    if (line.includes(0)) return;
    onLine(decoder.decode(line));
  };
  return (chunk) => {
    let at = 0;
    while (at < chunk.length) {
      const lf = chunk.indexOf(0x0a, at);
      const stop = lf < 0 ? chunk.length : lf + 1;
      const piece = chunk.subarray(at, stop);
      at = stop;
      if (skipping) {
        if (lf >= 0) skipping = false;
        continue;
      }
      if (kept + piece.length > HOST_MAX_LINE) {
        // Longer than the host keeps: everything up to the next LF goes.
        parts = [];
        kept = 0;
        skipping = lf < 0;
        continue;
      }
      parts.push(Buffer.from(piece));
      kept += piece.length;
      if (lf >= 0) {
        const line = Buffer.concat(parts);
        parts = [];
        kept = 0;
        finish(line);
      }
    }
  };
}
