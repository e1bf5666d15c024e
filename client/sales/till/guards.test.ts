import { describe, expect, it } from 'vitest';
import { clockSkew } from './clock-warning';
import { oneAtATime } from './one-at-a-time';
import { scannedIntoHeldText } from './scanner';

describe('one action at a time', () => {
  it('ignores a second press while the first runs, and reports a failure', async () => {
    let runs = 0;
    let release = () => {};
    const failures: unknown[] = [];
    const approve = oneAtATime(
      async () => {
        runs += 1;
        await new Promise<void>((resolve) => (release = resolve));
        if (runs === 2) throw new Error('stock not saved');
      },
      (error) => failures.push(error),
    );
    const first = approve();
    await approve();
    expect([runs, approve.running.value]).toEqual([1, true]);
    release();
    await first;
    expect(approve.running.value).toBe(false);
    const second = approve();
    release();
    await second;
    expect(runs).toBe(2);
    expect(failures).toEqual([new Error('stock not saved')]);
    expect(approve.running.value).toBe(false);
  });
});

describe('a burst into a field holding text', () => {
  it.each([
    ['a search left in the field', 'milk6111234567890', '6111234567890', true],
    ['an empty field', '6111234567890', '6111234567890', false],
    ['the slowed head of the same code', '6111234567890', '234567890', false],
    ['text that does not end with the code', 'milk', '6111', false],
    ['a quantity typed before the code', '3*6111234567890', '6111234567890', false],
    ['a quantity and the slowed head of the code', '2*6191000001018', '0001018', false],
    ['a search after a quantity', '2*milk6111234567890', '6111234567890', true],
  ])('%s', (_, text, code, expected) => {
    expect(scannedIntoHeldText(text, code)).toBe(expected);
  });
});

describe('the clock warning', () => {
  it.each([
    [-86_400, { direction: 'Behind by', amount: 1, unit: 'days' }],
    [7_300, { direction: 'Ahead by', amount: 2, unit: 'hours' }],
    [-420, { direction: 'Behind by', amount: 7, unit: 'minutes' }],
  ])('%d seconds', (seconds, expected) => {
    expect(clockSkew(seconds)).toEqual(expected);
  });
});
