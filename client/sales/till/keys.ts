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

interface TillKey {
  /** The keys as the shortcuts help shows them, alternatives split by " · ". */
  keys: string;
  /** What they do, as the help says it (a translation key). */
  help: string;
  /** Whether the key still acts while a panel is open. */
  overPanel: boolean;
  /** The command for a press, or null when the press is not this key; absent for keys the fields handle. */
  command?: (event: KeyPress, command: boolean) => TillCommand | null;
}

const when = (hit: boolean, command: TillCommand): TillCommand | null => (hit ? command : null);

/**
 * The till's keys, in the order the shortcuts help lists them. The same
 * table decides what a key does, so the help cannot drift from the keys.
 */
export const TILL_KEYS: readonly TillKey[] = [
  {
    keys: 'F4 · F2 · Ctrl B',
    help: 'Focus the scan field (till)',
    overPanel: true,
    command: ({ key, code, altKey }, command) =>
      when(key === 'F2' || key === 'F4' || (command && !altKey && code === 'KeyB'), { kind: 'focus-scan' }),
  },
  {
    keys: 'F12 · Ctrl Enter',
    help: 'Charge the sale (till)',
    overPanel: false,
    command: ({ key }, command) => when(key === 'F12' || (command && key === 'Enter'), { kind: 'charge' }),
  },
  {
    keys: 'F9',
    help: 'Return items (till)',
    overPanel: true,
    command: ({ key }) => when(key === 'F9', { kind: 'return' }),
  },
  {
    keys: 'F8',
    help: 'Hold the sale (till)',
    overPanel: true,
    command: ({ key }) => when(key === 'F8', { kind: 'hold' }),
  },
  {
    keys: 'F7',
    help: 'Held and previous sales (till)',
    overPanel: true,
    command: ({ key }) => when(key === 'F7', { kind: 'previous' }),
  },
  {
    keys: 'F6',
    help: 'Cash received (till)',
    overPanel: false,
    command: ({ key }) => when(key === 'F6', { kind: 'cash-received' }),
  },
  {
    keys: 'F3 · Alt 1–9',
    help: 'Choose how the customer pays (till)',
    overPanel: false,
    command: ({ key, code, altKey, shiftKey }, command) => {
      if (key === 'F3') return { kind: 'method', step: shiftKey ? -1 : 1 };
      const digit = /^Digit([1-9])$/.exec(code);
      return altKey && !command && digit ? { kind: 'method-at', index: Number(digit[1]) - 1 } : null;
    },
  },
  { keys: '↑ ↓ Enter', help: 'Pick from the search results (till)', overPanel: false },
  { keys: '3*', help: 'Quantity before the code (till)', overPanel: false },
  {
    keys: 'Alt N',
    help: 'New sale — the current one is held (till)',
    overPanel: true,
    command: ({ code, altKey }, command) => when((altKey || command) && code === 'KeyN', { kind: 'new-sale' }),
  },
];

/**
 * What a key press asks of the till, or null. Letters and digits go by the
 * physical key, so the shortcuts work with an Arabic layout too.
 */
export function tillCommand(event: KeyPress, context: KeyContext): TillCommand | null {
  const { key, altKey } = event;
  const command = event.ctrlKey || event.metaKey;
  if (context.saleDone) return key === 'Enter' || key === 'Escape' ? { kind: 'next-sale' } : null;
  for (const entry of TILL_KEYS) {
    if (context.panel && !entry.overPanel) continue;
    const found = entry.command?.(event, command);
    if (found) return found;
  }
  if (key === 'Escape') return { kind: 'escape' };
  if (context.panel) return null;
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

/** The text after a quantity typed before a code ("3*"); the text itself when there is none. */
export function withoutQuantityPrefix(text: string): string {
  return text.replace(/^\s*\d{1,6}(?:[.,]\d{1,3})?\s*[*×]/, '');
}
