import { afterEach, describe, expect, it } from 'vitest';
import { addDays, daysBetween, daysUpTo, localDay, localDayOf, relativeTime } from './dates';

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

describe('local days', () => {
  it.each([
    ['Africa/Tripoli', '2026-03-30T22:30:00Z', '2026-03-31'], // two hours ahead of UTC
    ['America/Chicago', '2026-03-31T03:00:00Z', '2026-03-30'],
  ])('in %s, %s is on the wall clock’s day %s, not the UTC date', (tz, at, day) => {
    process.env.TZ = tz;
    expect(localDay(new Date(at))).toBe(day);
    expect(localDayOf(at)).toBe(day);
  });

  it.each([
    ['2026-03-31', '2026-03-31'], // a bare date is already local
    ['garbage-text', 'garbage-te'],
    ['short', null],
    [null, null],
  ])('the stored value %j belongs to %j', (value, day) => {
    process.env.TZ = 'Africa/Tripoli';
    expect(localDayOf(value)).toBe(day);
  });

  // Minus k × 24 hours skips a day after the spring change and repeats one after the autumn change.
  it.each([
    [
      [2026, 2, 30, 0, 30],
      ['2026-03-24', '2026-03-25', '2026-03-26', '2026-03-27', '2026-03-28', '2026-03-29', '2026-03-30'],
    ],
    [
      [2026, 9, 25, 23, 30],
      ['2026-10-19', '2026-10-20', '2026-10-21', '2026-10-22', '2026-10-23', '2026-10-24', '2026-10-25'],
    ],
    [
      [2027, 0, 2, 0, 5],
      ['2026-12-27', '2026-12-28', '2026-12-29', '2026-12-30', '2026-12-31', '2027-01-01', '2027-01-02'],
    ],
  ])('seven days up to the local moment %j are seven calendar days across a clock change', (at, days) => {
    process.env.TZ = 'Europe/Berlin';
    const [y = 0, m = 0, d = 0, h = 0, min = 0] = at;
    const now = new Date(y, m, d, h, min);
    expect(daysUpTo(localDay(now), 7)).toEqual(days);
  });

  it('steps forward across a month end and a clock change, and counts days between', () => {
    process.env.TZ = 'Europe/Berlin';
    expect(addDays('2026-03-20', 14)).toBe('2026-04-03');
    expect(daysBetween('2026-03-20', '2026-04-03')).toBe(14);
    expect(daysBetween('2026-03-20', 'soon')).toBeNull();
  });
});

describe('relative time', () => {
  const now = new Date('2026-03-31T12:00:00Z');
  it.each([
    [null, { kind: 'never' }],
    ['not a time', { kind: 'never' }],
    ['2026-03-31T12:00:20Z', { kind: 'now' }], // a clock slightly ahead is not negative
    ['2026-03-31T11:55:00Z', { kind: 'minutes', value: 5 }],
    ['2026-03-31T09:00:00Z', { kind: 'hours', value: 3 }],
    ['2026-03-30T11:00:00Z', { kind: 'date', at: new Date('2026-03-30T11:00:00Z') }],
  ])('%j reads as %j', (value, expected) => {
    expect(relativeTime(value, now)).toEqual(expected);
  });
});
