// The overview's arithmetic: plain functions over already-read rows. Money is
// added in integer cents so that a week is exactly the sum of its days.
import { formatAmount, jsonList, parseScaled } from '../../core';

/** An amount as whole cents; anything but a number counts 0. */
export function toCents(value: unknown): number {
  if (value === null || value === undefined || value === '') return 0;
  if (typeof value === 'number' && !Number.isFinite(value)) return 0;
  return Number(parseScaled(value, 2) ?? 0n);
}

export const fromCents = (cents: number): number => cents / 100;

/** Percent of a over b, at most 100; 0 without a b. */
export function percent(a: number, b: number): number {
  return b > 0 ? Math.min(100, Math.round((a / b) * 100)) : 0;
}

/** Change of today against yesterday in percent with one decimal; null when yesterday sold nothing. */
export function trend(todayCents: number, yesterdayCents: number): number | null {
  if (yesterdayCents === 0) return null;
  return Math.round(((todayCents - yesterdayCents) / Math.abs(yesterdayCents)) * 1000) / 10;
}

export interface DayBucket {
  day: string;
  /** Whole cents. */
  cents: number;
  count: number;
}

/** One bucket per day; rows of other days are ignored. */
export function dayBuckets(days: readonly string[], sales: readonly { day: unknown; total: unknown }[]): DayBucket[] {
  const buckets = days.map((day) => ({ day, cents: 0, count: 0 }));
  const byDay = new Map(buckets.map((b) => [b.day, b]));
  for (const sale of sales) {
    const bucket = typeof sale.day === 'string' ? byDay.get(sale.day.slice(0, 10)) : undefined;
    if (!bucket) continue;
    bucket.cents += toCents(sale.total);
    bucket.count += 1;
  }
  return buckets;
}

const WIDTH = 320;
const HEIGHT = 90;
const MARGIN = 6;

/** The seven-day line and the area under it, in a 320 × 90 box. */
export function sparkline(values: readonly number[]): { line: string; area: string } {
  const n = values.length;
  if (n === 0) return { line: '', area: '' };
  const max = Math.max(...values);
  const min = Math.min(...values);
  const range = max - min || 1;
  const step = n > 1 ? (WIDTH - 2 * MARGIN) / (n - 1) : 0;
  const points = values.map((value, i) => {
    const x = MARGIN + i * step;
    const y = max === min ? HEIGHT / 2 : HEIGHT - MARGIN - ((value - min) / range) * (HEIGHT - 2 * MARGIN);
    return [x, y] as const;
  });
  const line = points.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(1)} ${y.toFixed(1)}`).join(' ');
  const first = points[0]![0].toFixed(1);
  const last = points[n - 1]![0].toFixed(1);
  return { line, area: `${line} L${last} ${HEIGHT} L${first} ${HEIGHT} Z` };
}

/** Bar heights in percent of the tallest: never under `floor` (the home screen's bars). */
export function barHeights(values: readonly number[], floor = 4): number[] {
  const max = Math.max(1, ...values);
  return values.map((v) => Math.max(floor, (v / max) * 100));
}

/** The board's day bars: empty days stand at 3 %, others at least at 6 %. */
export function boardBarHeights(values: readonly number[]): number[] {
  const max = Math.max(1, ...values);
  return values.map((v) => (v > 0 ? Math.max(6, (v / max) * 100) : 3));
}

export interface BestSeller {
  name: string;
  quantity: number;
  /** Whole cents. */
  cents: number;
}

const numeric = (value: unknown): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
};

// Quantities are summed at a fixed scale too, so 0.1 + 0.2 reads 0.3.
const QTY = 1000;

/** The best sellers of the given sales' lines: by amount, then quantity; `limit` of them. */
export function bestSellers(itemsJson: readonly unknown[], limit = 5): BestSeller[] {
  const groups = new Map<string, { name: string; qty: number; cents: number }>();
  for (const json of itemsJson) {
    for (const raw of jsonList(json)) {
      if (!raw || typeof raw !== 'object') continue;
      const item = raw as Record<string, unknown>;
      const named = typeof item.name === 'string' && item.name.trim() ? item.name : item.item_name;
      const name = typeof named === 'string' ? named.trim() : '';
      if (!name) continue;
      const quantity = numeric(item.quantity);
      const amount =
        item.total_price !== undefined && item.total_price !== null
          ? numeric(item.total_price)
          : quantity * numeric(item.unit_price);
      const key =
        typeof item.product_uuid === 'string' && item.product_uuid
          ? `u:${item.product_uuid}`
          : `n:${name.toLowerCase()}`;
      const group = groups.get(key) ?? { name, qty: 0, cents: 0 };
      group.qty += Math.round(quantity * QTY);
      group.cents += Number.isFinite(amount) ? toCents(amount) : 0;
      groups.set(key, group);
    }
  }
  return [...groups.values()]
    .sort((a, b) => b.cents - a.cents || b.qty - a.qty)
    .slice(0, limit)
    .map((g) => ({ name: g.name, quantity: g.qty / QTY, cents: g.cents }));
}

/** "Good morning" before noon, "Good afternoon" before six, else "Good evening". */
export function greetingOf(at: Date): 'Good morning' | 'Good afternoon' | 'Good evening' {
  const hour = at.getHours();
  return hour < 12 ? 'Good morning' : hour < 18 ? 'Good afternoon' : 'Good evening';
}

export interface Currency {
  code: string;
  symbol?: string;
  rate?: number;
  base?: boolean;
}

/** The company's currencies from the profile's tenant; malformed entries are skipped. */
export function currenciesOf(tenant: unknown): Currency[] {
  const list = tenant && typeof tenant === 'object' ? (tenant as { currencies?: unknown }).currencies : null;
  if (!Array.isArray(list)) return [];
  return list.flatMap((c) => {
    if (!c || typeof c !== 'object') return [];
    const r = c as Record<string, unknown>;
    if (typeof r.code !== 'string' || !r.code) return [];
    return [
      {
        code: r.code,
        symbol: typeof r.symbol === 'string' ? r.symbol : undefined,
        rate: typeof r.rate === 'number' ? r.rate : Number(r.rate) || undefined,
        base: r.base === true,
      },
    ];
  });
}

export const baseCurrency = (currencies: readonly Currency[]): Currency | undefined => currencies.find((c) => c.base);

/** Base units per unit of `code`: 1 for the base, for unknown codes and for a zero rate. */
export function rateOf(currencies: readonly Currency[], code: unknown): number {
  const found = currencies.find((c) => c.code === code);
  return found && !found.base && found.rate ? found.rate : 1;
}

/** Cents of `code` as base-currency cents. */
export const toBaseCents = (currencies: readonly Currency[], code: unknown, cents: number): number =>
  Math.round(cents * rateOf(currencies, code));

/**
 * The board's money: a true minus sign, the base symbol (else code) and the amount.
 * A left-to-right mark after the symbol keeps an Arabic symbol from pulling the
 * digits into its run, which shows "a / b" as "b / a" in English.
 */
export function boardMoney(cents: number, currencies: readonly Currency[]): string {
  const base = baseCurrency(currencies);
  const mark = base?.symbol || base?.code || '';
  return `${cents < 0 ? '\u2212' : ''}${mark}${mark ? '\u200E' : ''}${formatAmount(Math.abs(cents) / 100, 2)}`;
}

export type ColumnKey = 'waiting' | 'review' | 'unpaid' | 'paid';

export const RING_RADIUS = 17;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

/** An efficiency ring's dash: its full length and the offset that leaves `value` % drawn. */
export function ringDash(value: number): { length: string; offset: string } {
  const clamped = Math.max(0, Math.min(100, value));
  return { length: RING_LENGTH.toFixed(1), offset: (RING_LENGTH * (1 - clamped / 100)).toFixed(1) };
}

/** The sync bar: 100 when nothing waits, else down by 5 per change and never under 5. */
export function syncProgress(pending: number): number {
  return pending > 0 ? Math.max(5, 100 - Math.min(95, pending * 5)) : 100;
}
