// The overview's words for times, days and payment methods, in the interface language.
import { noonOf, relativeTime } from '../../core';
import { language, translate as t } from '../../shell';
import { greetingOf } from './figures';

// Arabic with Western digits, as every amount on screen.
const locale = () => (language.value === 'ar' ? 'ar-LY-u-nu-latn' : 'en-GB');

/** "just now", "5 min ago", "3 h ago", else the local date and time; "Never" without a time. */
export function relativeText(value: unknown, now: Date): string {
  const r = relativeTime(value, now);
  switch (r.kind) {
    case 'never':
      return t('Never');
    case 'now':
      return t('just now');
    case 'minutes':
      return `${r.value} ${t('min ago')}`;
    case 'hours':
      return `${r.value} ${t('h ago')}`;
    case 'date':
      return r.at.toLocaleString(locale(), { dateStyle: 'medium', timeStyle: 'short' });
  }
}

/** Weekday, day and month, long form. */
export const longDate = (at: Date): string =>
  at.toLocaleDateString(locale(), { weekday: 'long', day: 'numeric', month: 'long' });

/** A day's short weekday name, read at local noon. */
export const shortWeekday = (day: string): string => noonOf(day).toLocaleDateString(locale(), { weekday: 'short' });

/** The greeting, with the first word of the user's name when there is one. */
export function greeting(at: Date, name: unknown): string {
  const first = typeof name === 'string' ? name.trim().split(/\s+/)[0] : '';
  const hello = t(greetingOf(at));
  return first ? `${hello}${language.value === 'ar' ? '، ' : ', '}${first}` : hello;
}

/** A payment method's label: its `pay.` code's text, else the method itself. */
export function methodText(method: string): string {
  const key = `pay.${method}`;
  const text = t(key);
  return text === key ? method : text;
}
