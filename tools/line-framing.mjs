// How an IRC server's byte stream becomes lines, exactly as the desktop host frames it (its LineFramer), for every
// place that stands in for the host or relays a server to a page: the development server's WebSocket gateway, the
// tests' stand-in bridges and TCP transports. Lines up to 8706 bytes with their terminator (8704 bytes of text with
// CR LF, 8705 with LF alone), longer ones skipped up to their LF, CR and LF trimmed from the end, empty lines and
// lines holding NUL dropped, and the rest decoded as UTF-8 with U+FFFD for every invalid sequence. A build check
// feeds the host's fuzz corpus through both and compares (tests/build/line-framing.test.js).

/** Longest received line the host delivers, its terminator included. */
export const HOST_MAX_LINE = 8706;

/**
 * @param {(line: string) => void} onLine
 * @returns {(chunk: Uint8Array) => void} feeds received bytes; lines are delivered as they complete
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
