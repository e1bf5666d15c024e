// The till's keyboard: which key does what, apart from the screen that acts on it.

export type TillCommand =
  | { kind: 'next-sale' }
  | { kind: 'charge' }
  | { kind: 'return' }
  | { kind: 'hold' }
  | { kind: 'previous' }
  | { kind: 'focus-scan' }
  | { kind: 'new-sale' }
  | { kind: 'escape' }
  | { kind: 'cash-received' }
  | { kind: 'method'; step: 1 | -1 }
  | { kind: 'method-at'; index: number }
  | { kind: 'type-into-scan' };

export type KeyPress = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

export interface KeyContext {
  /** The sale-complete dialog is shown. */
  saleDone: boolean;
  /** A panel (order, previous, display) is open. */
  panel: boolean;
  /** The key was typed into an input, a text area or a selector. */
  inField: boolean;
}

/**
 * What a key press asks of the till, or null. Letters and digits go by the
 * physical key, so the shortcuts work with an Arabic layout too.
 */
export function tillCommand(event: KeyPress, context: KeyContext): TillCommand | null {
  const { key, code, altKey, shiftKey } = event;
  const command = event.ctrlKey || event.metaKey;
  if (context.saleDone) return key === 'Enter' || key === 'Escape' ? { kind: 'next-sale' } : null;
  if (key === 'F12' || (command && key === 'Enter')) return context.panel ? null : { kind: 'charge' };
  if (key === 'F9') return { kind: 'return' };
  if (key === 'F8') return { kind: 'hold' };
  if (key === 'F7') return { kind: 'previous' };
  if (key === 'F2' || key === 'F4' || (command && !altKey && code === 'KeyB')) return { kind: 'focus-scan' };
  if ((altKey || command) && code === 'KeyN') return { kind: 'new-sale' };
  if (key === 'Escape') return { kind: 'escape' };
  if (context.panel) return null;
  if (key === 'F6') return { kind: 'cash-received' };
  if (key === 'F3') return { kind: 'method', step: shiftKey ? -1 : 1 };
  const digit = /^Digit([1-9])$/.exec(code);
  if (altKey && !command && digit) return { kind: 'method-at', index: Number(digit[1]) - 1 };
  if (key.length === 1 && !command && !altKey && !context.inField) return { kind: 'type-into-scan' };
  return null;
}

/**
 * A quantity typed before the code: "3*" then the code (or "3×"). The
 * quantity is a number above 0 with at most three decimals (weights); text
 * that does not start that way is all code.
 */
export function parseQuantityPrefix(text: string): { quantity: number; code: string } {
  const trimmed = text.trim();
  const match = /^(\d{1,6}(?:[.,]\d{1,3})?)\s*[*×]\s*(.*)$/.exec(trimmed);
  if (!match) return { quantity: 1, code: trimmed };
  const quantity = Number(match[1]!.replace(',', '.'));
  if (!(quantity > 0)) return { quantity: 1, code: trimmed };
  return { quantity, code: match[2]!.trim() };
}

/** The next highlighted row of a list of `count` rows, for an arrow key; -1 is none. */
export function moveHighlight(current: number, count: number, step: 1 | -1): number {
  if (count <= 0) return -1;
  if (current < 0) return step === 1 ? 0 : count - 1;
  return Math.min(count - 1, Math.max(0, current + step));
}

/** Text in the scan field that is only a quantity waiting for its code ("3*"). */
export function isQuantityPrefix(text: string): boolean {
  return /^\d{1,6}(?:[.,]\d{1,3})?\s*[*×]\s*$/.test(text.trim());
}
