import { language, type Language } from './language';

// Dates and times as the interface language writes them, the same on screen
// and on paper: Libyan Arabic or British English, whatever locale the web
// view itself runs in.

export function dateLocale(lang: Language = language.value): string {
  return lang === 'ar' ? 'ar-LY' : 'en-GB';
}

const STYLES = {
  dateTime: { dateStyle: 'medium', timeStyle: 'short' },
  date: { dateStyle: 'medium' },
  // Hours and minutes, two digits each, on the 24-hour clock.
  time: { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
} as const satisfies Record<string, Intl.DateTimeFormatOptions>;

type Style = keyof typeof STYLES;
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(style: Style): Intl.DateTimeFormat {
  const locale = dateLocale();
  const key = `${locale}:${style}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(locale, STYLES[style]);
    formatters.set(key, found);
  }
  return found;
}

const BARE_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * A stored value as a moment: a bare date (YYYY-MM-DD) is that local calendar
 * day, never UTC midnight, which west of Greenwich falls on the day before.
 */
function moment(value: unknown): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === 'number') return Number.isFinite(value) ? new Date(value) : null;
  if (typeof value !== 'string' || !value.trim()) return null;
  const bare = BARE_DATE.exec(value.trim());
  const at = bare ? new Date(Number(bare[1]), Number(bare[2]) - 1, Number(bare[3]), 12) : new Date(value);
  return Number.isNaN(at.getTime()) ? null : at;
}

function format(value: unknown, style: Style): string {
  const at = moment(value);
  return at ? formatter(style).format(at) : '';
}

/** Date and time (medium date, short time); empty for a value that is no time. */
export const formatDateTime = (value: unknown): string => format(value, 'dateTime');

/** The date alone (medium style). */
export const formatDate = (value: unknown): string => format(value, 'date');

/** Hours and minutes. */
export const formatTime = (value: unknown): string => format(value, 'time');

/** A stored value that may be a bare date or a time stamp: a date alone for the first, both for the second. */
export function formatWhen(value: unknown): string {
  return typeof value === 'string' && BARE_DATE.test(value.trim()) ? formatDate(value) : formatDateTime(value);
}
