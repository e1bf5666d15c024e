// Local calendar days for the overview. Days are stepped on the calendar,
// never as multiples of 24 hours, so a daylight-saving change neither skips
// nor repeats a day.

const pad = (n: number) => String(n).padStart(2, '0');

/** The local calendar day of a moment, as YYYY-MM-DD. */
export function localDay(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** Local noon of a YYYY-MM-DD day: a time every local day has. */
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
