import { language } from './language';

/**
 * Text that reads left to right (an amount, a phone, a code, a date) kept
 * whole inside Arabic text: without the isolate a minus or a plus drifts to
 * the far end and neighbouring fields run together. English needs nothing,
 * and plain ASCII keeps the printer's text mode.
 */
export function ltr(text: string): string {
  return language.value === 'ar' && text ? `\u2066${text}\u2069` : text;
}
