// Stored JSON text is written by older versions, other devices and the
// server; an unreadable value must cost the reader a default, never a crash.

/** The value of stored JSON text; `fallback` when it is missing or unreadable. */
export function parseJson(text: unknown, fallback: unknown = null): unknown {
  if (typeof text !== 'string' || text === '') return fallback;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return fallback;
  }
}

/** A stored list; empty when missing, unreadable or not a list. A list already parsed passes through. */
export function jsonList(text: unknown): unknown[] {
  const value = Array.isArray(text) ? text : parseJson(text);
  return Array.isArray(value) ? value : [];
}

/** A stored object (never a list); empty when missing, unreadable or not an object. */
export function jsonObject(text: unknown): Record<string, unknown> {
  const value = parseJson(text);
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}
