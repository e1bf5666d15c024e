// Random bytes are drawn a few thousand at a time: an import makes two
// identifiers per row, and asking the system for 16 bytes each time dominates.
const POOL_BYTES = 4096;
let pool = new Uint8Array(0);
let used = 0;

const HEX = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, '0'));

/** A time-ordered UUID (version 7): sorts by creation time, random in the rest. */
export function uuidv7(now = Date.now()): string {
  if (used + 16 > pool.length) {
    pool = crypto.getRandomValues(new Uint8Array(POOL_BYTES));
    used = 0;
  }
  // A copy: the pool's bytes are never handed out twice.
  const bytes = pool.slice(used, used + 16);
  used += 16;
  let time = now;
  for (let i = 5; i >= 0; i--) {
    bytes[i] = time % 256;
    time = Math.floor(time / 256);
  }
  bytes[6] = (bytes[6]! & 0x0f) | 0x70;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  let hex = '';
  for (const b of bytes) hex += HEX[b];
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
