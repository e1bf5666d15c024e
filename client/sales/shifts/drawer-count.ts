import { countedAmount, roundCents } from './cents';
import { cashDenominations } from './denominations';

/** One currency's count in the drawer: pieces per denomination, and a total typed over them. */
export interface DrawerCount {
  pieces: Record<string, unknown>;
  typed: unknown;
}

export const emptyCount = (): DrawerCount => ({ pieces: {}, typed: '' });

const ARABIC_DIGITS = /[\u0660-\u0669\u06f0-\u06f9]/g;

/**
 * A count of pieces as typed: only its digits, Arabic-Indic ones read as
 * Western, and nothing after a decimal mark (half a note does not exist).
 */
export function wholeCount(typed: string): string {
  const western = typed.replace(ARABIC_DIGITS, (d) => String((d.charCodeAt(0) - 0x0660) % 0x90));
  return (/^[^.,\u066b]*/.exec(western)?.[0] ?? '').replace(/\D/g, '');
}

/** The notes and coins counted; a count that is not a whole number of pieces counts 0. */
export function notesTotal(code: string, count: DrawerCount): number {
  let total = 0;
  for (const value of cashDenominations(code)) {
    const pieces = Number(count.pieces[String(value)]);
    if (Number.isInteger(pieces) && pieces > 0) total += value * pieces;
  }
  return roundCents(total);
}

/**
 * The amount counted: a typed total wins over the rows; a total typed and
 * then erased falls back to the rows, as its placeholder shows.
 */
export function countedTotal(code: string, count: DrawerCount): number {
  const typed = count.typed;
  const hasTyped =
    typeof typed === 'number' ? Number.isFinite(typed) : typeof typed === 'string' && typed.trim() !== '';
  return hasTyped ? countedAmount(typed) : notesTotal(code, count);
}
