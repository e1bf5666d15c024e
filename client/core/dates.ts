// Calendar days as the shop's wall clock shows them. Days are stepped on the
// calendar, never as multiples of 24 hours, so a daylight-saving change
// neither skips nor repeats a day. Days are YYYY-MM-DD text throughout.

const pad = (n: number) => String(n).padStart(2, '0');
const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The local calendar day of a moment. */
export function localDay(at: Date = new Date()): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/**
 * The local calendar day a stored value belongs to. A bare date is already a
 * local day (the till and the forms write local dates); a time stamp is UTC
 * and lands on the day the clock on the wall showed.
 */
export function localDayOf(value: unknown): string | null {
  if (typeof value !== 'string' || value.length < 10) return null;
  if (value.length === 10) return value;
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return value.slice(0, 10);
  return localDay(at);
}

/** The UTC dates a local day's time stamps can carry, for a coarse filter in SQL before `localDayOf`. */
export function utcDatesAround(day: string): [string, string] {
  const at = new Date(`${day}T12:00:00Z`);
  const shift = (days: number) => new Date(at.getTime() + days * 86_400_000).toISOString().slice(0, 10);
  return [shift(-1), shift(1)];
}

/** Local noon of a day: a time every local day has. */
export function noonOf(day: string): Date {
  const [y = 0, m = 1, d = 1] = day.split('-').map(Number);
  return new Date(y, m - 1, d, 12);
}

/** The day `k` calendar days after `day` (before, when negative). */
export function addDays(day: string, k: number): string {
  const at = noonOf(day);
  at.setDate(at.getDate() + k);
  return localDay(at);
}

/** The `n` days up to and including `today`, oldest first. */
export function daysUpTo(today: string, n: number): string[] {
  return Array.from({ length: n }, (_, i) => addDays(today, i - n + 1));
}

/** The first day of the month `day` falls in. */
export const monthStartOf = (day: string): string => `${day.slice(0, 8)}01`;

/** Whole calendar days from `from` to `to`, or null when either is not a date. */
export function daysBetween(from: string, to: string): number | null {
  const a = DAY_TEXT.exec(from);
  const b = DAY_TEXT.exec(to);
  if (!a || !b) return null;
  const utc = (m: RegExpExecArray) => Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Math.round((utc(b) - utc(a)) / 86_400_000);
}

export type RelativeTime =
  { kind: 'never' } | { kind: 'now' } | { kind: 'minutes' | 'hours'; value: number } | { kind: 'date'; at: Date };

/** How long ago a stored time was, in the coarsest unit that still reads well. */
export function relativeTime(value: unknown, now: Date): RelativeTime {
  if (typeof value !== 'string' || !value) return { kind: 'never' };
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return { kind: 'never' };
  const minutes = Math.max(0, Math.round((now.getTime() - at.getTime()) / 60000));
  if (minutes < 1) return { kind: 'now' };
  if (minutes < 60) return { kind: 'minutes', value: minutes };
  const hours = Math.round(minutes / 60);
  if (hours < 24) return { kind: 'hours', value: hours };
  return { kind: 'date', at };
}
