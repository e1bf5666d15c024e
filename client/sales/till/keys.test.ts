import { describe, expect, it } from 'vitest';
import {
  withoutQuantityPrefix,
  moveHighlight,
  parseQuantityPrefix,
  TILL_KEYS,
  tillCommand,
  type KeyContext,
  type KeyPress,
} from './keys';

const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code: extra.code ?? (key.length === 1 ? `Key${key.toUpperCase()}` : key),
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...extra,
});
const selling: KeyContext = { saleDone: false, panel: false, inField: false };

describe('till keys', () => {
  it.each([
    ['F12', press('F12'), selling, { kind: 'charge' }],
    ['Ctrl+Enter', press('Enter', { ctrlKey: true }), selling, { kind: 'charge' }],
    ['F12 with a panel open charges nothing', press('F12'), { ...selling, panel: true }, null],
    ['F9 returns', press('F9'), selling, { kind: 'return' }],
    ['F6 jumps to cash received', press('F6'), selling, { kind: 'cash-received' }],
    ['F6 does nothing over a panel', press('F6'), { ...selling, panel: true }, null],
    ['F3 steps to the next method', press('F3'), selling, { kind: 'method', step: 1 }],
    ['Shift+F3 steps back', press('F3', { shiftKey: true }), selling, { kind: 'method', step: -1 }],
    // The physical key, so an Arabic layout's digits or letters change nothing.
    [
      'Alt+2 picks the second method',
      press('٢', { code: 'Digit2', altKey: true }),
      selling,
      { kind: 'method-at', index: 1 },
    ],
    ['Alt+0 is no method', press('0', { code: 'Digit0', altKey: true }), selling, null],
    ['Alt+N on an Arabic layout', press('ى', { code: 'KeyN', altKey: true }), selling, { kind: 'new-sale' }],
    ['Ctrl+B focuses the scan field', press('b', { ctrlKey: true }), selling, { kind: 'focus-scan' }],
    ['Ctrl+Alt+B does not', press('b', { ctrlKey: true, altKey: true }), selling, null],
    ['Escape', press('Escape'), { ...selling, panel: true }, { kind: 'escape' }],
    ['a letter typed on nothing goes to the scan field', press('a'), selling, { kind: 'type-into-scan' }],
    ['a letter typed in a field stays there', press('a'), { ...selling, inField: true }, null],
    ['Enter after a sale starts the next', press('Enter'), { ...selling, saleDone: true }, { kind: 'next-sale' }],
    ['F12 after a sale does nothing', press('F12'), { ...selling, saleDone: true }, null],
  ])('%s', (_, event, context, command) => {
    expect(tillCommand(event, context)).toEqual(command);
  });
});

// The help is read off the key table: each key it names must do something, and
// over an open panel act exactly when the table says so.
describe('the shortcuts help', () => {
  const pressOf = (label: string): KeyPress => {
    const parts = label.split(' ');
    const key = parts.at(-1)!;
    const code = /^\d$/.test(key) ? `Digit${key}` : key.length === 1 ? `Key${key}` : key;
    return press(key.toLowerCase().length === 1 ? key.toLowerCase() : key, {
      code,
      ctrlKey: parts.includes('Ctrl'),
      altKey: parts.includes('Alt'),
    });
  };
  const acting = TILL_KEYS.filter((k) => k.command).flatMap((k) =>
    k.keys.split(' · ').map((label) => [label.replace('1–9', '1'), k.overPanel] as const),
  );
  it.each(acting)('%s acts, and over a panel only if the table says so', (label, overPanel) => {
    expect(tillCommand(pressOf(label), selling)).not.toBeNull();
    expect(tillCommand(pressOf(label), { ...selling, panel: true }) !== null).toBe(overPanel);
  });
});

describe('quantity before the code', () => {
  it.each([
    ['3*6191000000011', 3, '6191000000011'],
    [' 2 * milk ', 2, 'milk'],
    ['1.5×2000123', 1.5, '2000123'],
    ['0,25*cheese', 0.25, 'cheese'],
    ['3*', 3, ''],
    // Not a quantity: the whole text is the code.
    ['0*abc', 1, '0*abc'],
    ['abc*3', 1, 'abc*3'],
    ['6191000000011', 1, '6191000000011'],
    ['1.2345*x', 1, '1.2345*x'],
  ])('%s', (text, quantity, code) => {
    expect(parseQuantityPrefix(text)).toEqual({ quantity, code });
  });

  it('takes the quantity off the front of what the field holds', () => {
    expect(['3*', '12 × ', '0.5*61', '3*x'].map(withoutQuantityPrefix)).toEqual(['', ' ', '61', 'x']);
    expect(['3', 'milk*', ''].map(withoutQuantityPrefix)).toEqual(['3', 'milk*', '']);
  });
});

describe('arrow keys in the search results', () => {
  it.each([
    [-1, 5, 1, 0],
    [-1, 5, -1, 4],
    [0, 5, -1, 0],
    [4, 5, 1, 4],
    [2, 5, 1, 3],
    [0, 0, 1, -1],
  ] as const)('from %i of %i by %i gives %i', (from, count, step, to) => {
    expect(moveHighlight(from, count, step)).toBe(to);
  });
});
