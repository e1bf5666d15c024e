// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { askConfirm } from './confirm';

describe('askConfirm', () => {
  const original = window.confirm;
  afterEach(() => (window.confirm = original));

  // The host answers with a promise; a promise of false must not count as yes.
  it.each([
    ['the host says no', () => Promise.resolve(false), false],
    ['the host says yes', () => Promise.resolve(true), true],
    ['the host fails', () => Promise.reject(new Error('gone')), false],
    ['a browser says no', () => false, false],
    ['a browser says yes', () => true, true],
  ])('%s', async (_, answer, expected) => {
    window.confirm = answer as unknown as typeof window.confirm;
    expect(await askConfirm('Cancel this sale?')).toBe(expected);
  });
});
