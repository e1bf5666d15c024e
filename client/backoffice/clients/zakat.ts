// Business zakat: zakatable wealth and what is due on it. Exact to the cent:
// the inputs are added as decimals and rounded once, halves upward.
import { parseScaled } from '../../core';

export type YearBasis = 'hijri' | 'gregorian';

/** The rate in percent for each year basis, and in ten-thousandths of a percent for exact sums. */
export const ZAKAT_RATES: Record<YearBasis, { percent: number; scaled: bigint }> = {
  hijri: { percent: 2.5, scaled: 25_000n },
  gregorian: { percent: 2.5775, scaled: 25_775n },
};

export interface ZakatInputs {
  cash: unknown;
  receivables: unknown;
  inventory: unknown;
  liabilities: unknown;
  nisab: unknown;
  basis: YearBasis;
}

export interface ZakatFigures {
  wealth: number;
  due: boolean;
  zakat: number;
  rate: number;
}

// Millionths of an input; empty or unreadable counts as 0.
const field = (value: unknown): bigint => parseScaled(value, 6) ?? 0n;

/** Half-up division of integers (toward +infinity on a half). */
function divideHalfUp(value: bigint, by: bigint): bigint {
  const doubled = value * 2n + by;
  const twice = by * 2n;
  return doubled >= 0n ? doubled / twice : -((-doubled + twice - 1n) / twice);
}

export function zakatFigures(inputs: ZakatInputs): ZakatFigures {
  const rate = ZAKAT_RATES[inputs.basis] ?? ZAKAT_RATES.hijri;
  const sum = field(inputs.cash) + field(inputs.receivables) + field(inputs.inventory) - field(inputs.liabilities);
  const wealthCents = divideHalfUp(sum, 10_000n);
  const nisabMicro = field(inputs.nisab);
  const due = wealthCents > 0n && wealthCents * 10_000n >= nisabMicro;
  // cents × (percent × 10^4) / (100 × 10^4) gives cents.
  const zakatCents = due ? divideHalfUp(wealthCents * rate.scaled, 1_000_000n) : 0n;
  return { wealth: Number(wealthCents) / 100, due, zakat: Number(zakatCents) / 100, rate: rate.percent };
}
