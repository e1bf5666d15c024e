// What the home screen and the operations board read from the local
// database. Sums are taken by SQL per day and currency in whole cents, so the
// figures hold however many invoices a month has; only lists are limited.
import { addDays, daysUpTo, localDay, monthStartOf } from '../../core';
import { AVAILABLE_STOCK } from '../../sales';
import { META, readMeta, type LocalDb } from '../../storage';
import {
  baseCurrency,
  bestSellers,
  dayBuckets,
  toBaseCents,
  toCents,
  type BestSeller,
  type ColumnKey,
  type Currency,
  type DayBucket,
} from './figures';

/** An amount column as whole cents, rounded half away from zero as the decimal text reads. */
const cents = (x: string) => `CAST(ROUND((${x}) * 100 + (CASE WHEN (${x}) < 0 THEN -1e-7 ELSE 1e-7 END)) AS INTEGER)`;

/** The day an invoice counts on: its date, else the day of its last local change. */
const INVOICE_DAY = 'substr(COALESCE(i.invoice_date, i.local_updated_at), 1, 10)';

const OPEN_DEBT = "('approved', 'partially_paid', 'pending')";

export type LowStock = {
  uuid: string;
  name: string;
  stock: number;
  stock_alert?: number | null;
};

export type LatestSale = {
  uuid: string;
  invoice_number: string | null;
  offline_reference: string | null;
  total: number | null;
  pos_method: string | null;
  local_updated_at: string | null;
};

export interface Home {
  days: DayBucket[];
  today: DayBucket;
  yesterday: DayBucket;
  weekCents: number;
  weekCount: number;
  best: BestSeller[];
  latest: LatestSale[];
  low: LowStock[];
  /** What customers owe, one entry per currency (never added across currencies). */
  owed: { code: string; cents: number }[];
  lastSyncAt: string | null;
}

/** The home screen's figures as of `now`. */
export async function loadHome(db: LocalDb, now: Date, currencies: readonly Currency[]): Promise<Home> {
  const days = daysUpTo(localDay(now), 7);
  const [sales, latest, low, owed, sync] = await Promise.all([
    db.select<{ day: string | null; total: number | null; items_json: string | null }>(
      'SELECT substr(invoice_date, 1, 10) AS day, total, items_json FROM invoices ' +
        "WHERE pos_method IS NOT NULL AND deleted = 0 AND status != 'cancelled' AND invoice_date >= ?",
      [days[0]!],
    ),
    db.select<LatestSale>(
      'SELECT uuid, invoice_number, offline_reference, total, pos_method, local_updated_at FROM invoices ' +
        "WHERE deleted = 0 AND status != 'cancelled' ORDER BY local_updated_at DESC LIMIT 6",
    ),
    db.select<LowStock>(
      `SELECT p.uuid, p.name, ${AVAILABLE_STOCK} AS stock FROM products p WHERE p.deleted = 0 AND p.is_active = 1 ` +
        `AND IFNULL(p.type, 'product') = 'product' AND ${AVAILABLE_STOCK} <= IFNULL(p.stock_alert, 0) ORDER BY stock LIMIT 8`,
    ),
    db.select<{ code: string | null; cents: number | null }>(
      `SELECT i.currency_code AS code, SUM(${cents('IFNULL(i.total, 0) - IFNULL(i.paid_amount, 0)')}) AS cents ` +
        `FROM invoices i WHERE i.deleted = 0 AND i.status IN ${OPEN_DEBT} GROUP BY i.currency_code`,
    ),
    readMeta(db, META.lastSyncAt),
  ]);
  const buckets = dayBuckets(days, sales);
  const today = buckets[6]!;
  const yesterday = buckets[5]!;
  return {
    days: buckets,
    today,
    yesterday,
    weekCents: buckets.reduce((sum, b) => sum + b.cents, 0),
    weekCount: buckets.reduce((sum, b) => sum + b.count, 0),
    best: bestSellers(sales.map((s) => s.items_json)),
    latest,
    low,
    owed: byCurrency(owed, currencies),
    lastSyncAt: sync,
  };
}

/** Sums per currency code, a row without a code under the base currency; empty sums dropped. */
function byCurrency(rows: readonly { code: string | null; cents: number | null }[], currencies: readonly Currency[]) {
  const base = baseCurrency(currencies)?.code ?? '';
  const sums = new Map<string, number>();
  for (const row of rows) {
    const code = row.code || base;
    sums.set(code, (sums.get(code) ?? 0) + (row.cents ?? 0));
  }
  return [...sums]
    .filter(([, c]) => c !== 0)
    .sort(([a], [b]) => (a === base ? -1 : b === base ? 1 : a.localeCompare(b)))
    .map(([code, c]) => ({ code, cents: c }));
}

export type BoardInvoice = {
  uuid: string;
  invoice_number: string | null;
  offline_reference: string | null;
  client: string | null;
  currency_code: string | null;
  total: number;
  paid_amount: number;
};

export interface BoardColumn {
  key: ColumnKey;
  count: number;
  /** The newest four. */
  first: BoardInvoice[];
}

export interface Board {
  today: string;
  /** All in base-currency cents. */
  salesToday: number;
  countToday: number;
  collectedToday: number;
  expensesToday: number;
  monthSales: number;
  monthCollected: number;
  quotes: { total: number; won: number };
  week: { day: string; cents: number }[];
  columns: BoardColumn[];
  low: LowStock[];
}

const COLUMN =
  `CASE WHEN i.dirty = 1 OR IFNULL(i.invoice_number, '') = '' THEN 'waiting' ` +
  "WHEN i.status IN ('draft', 'pending_review') THEN 'review' " +
  `WHEN i.status <> 'paid' AND ${cents('IFNULL(i.paid_amount, 0)')} < ${cents('IFNULL(i.total, 0)')} THEN 'unpaid' ` +
  `WHEN i.status = 'paid' OR (${cents('IFNULL(i.total, 0)')} > 0 AND ${cents('IFNULL(i.paid_amount, 0)')} >= ${cents('IFNULL(i.total, 0)')}) THEN 'paid' END`;

const COLUMNS: readonly ColumnKey[] = ['waiting', 'review', 'unpaid', 'paid'];

/** The operations board's figures as of `now`, in the base currency. */
export async function loadBoard(db: LocalDb, now: Date, currencies: readonly Currency[]): Promise<Board> {
  const today = localDay(now);
  const week = daysUpTo(today, 7);
  const monthStart = monthStartOf(today);
  const since40 = addDays(today, -40);
  const since = [monthStart, week[0]!].sort()[0]!;
  const [sums, expenses, quotes, columns, low] = await Promise.all([
    db.select<{ day: string; code: string | null; n: number; sales: number; collected: number }>(
      `SELECT ${INVOICE_DAY} AS day, i.currency_code AS code, COUNT(*) AS n, SUM(${cents('IFNULL(i.total, 0)')}) AS sales, ` +
        `SUM(${cents('MIN(IFNULL(i.paid_amount, 0), IFNULL(i.total, 0))')}) AS collected FROM invoices i ` +
        `WHERE i.deleted = 0 AND i.status <> 'cancelled' AND ${INVOICE_DAY} >= ? GROUP BY day, code`,
      [since],
    ),
    db
      .select<{ code: string | null; based: number | null; raw: number | null }>(
        `SELECT currency_code AS code, SUM(CASE WHEN base_amount IS NOT NULL THEN ${cents('base_amount')} END) AS based, ` +
          `SUM(CASE WHEN base_amount IS NULL THEN ${cents('amount')} END) AS raw ` +
          'FROM expenses WHERE deleted = 0 AND expense_date = ? GROUP BY currency_code',
        [today],
      )
      .catch(() => []),
    db.select<{ status: string | null; n: number }>(
      'SELECT status, COUNT(*) AS n FROM quotations WHERE deleted = 0 GROUP BY status',
    ),
    db.select<BoardInvoice & { col: ColumnKey; count: number }>(
      'SELECT f.uuid, f.invoice_number, f.offline_reference, c.name AS client, f.currency_code, f.total, f.paid_amount, ' +
        'f.col, f.count FROM (SELECT i.uuid, i.invoice_number, i.offline_reference, i.client_uuid, i.currency_code, ' +
        `IFNULL(i.total, 0) AS total, IFNULL(i.paid_amount, 0) AS paid_amount, ${COLUMN} AS col, ` +
        `ROW_NUMBER() OVER (PARTITION BY ${COLUMN} ORDER BY i.local_updated_at DESC) AS rank, ` +
        `COUNT(*) OVER (PARTITION BY ${COLUMN}) AS count FROM invoices i ` +
        `WHERE i.deleted = 0 AND i.status <> 'cancelled' AND ${INVOICE_DAY} >= ?) f ` +
        'LEFT JOIN clients c ON c.uuid = f.client_uuid WHERE f.col IS NOT NULL AND f.rank <= 4 ORDER BY f.rank',
      [since40],
    ),
    db.select<LowStock>(
      `SELECT p.uuid, p.name, ${AVAILABLE_STOCK} AS stock, p.stock_alert FROM products p WHERE p.deleted = 0 ` +
        "AND p.is_active = 1 AND IFNULL(p.type, 'product') = 'product' AND p.stock_alert IS NOT NULL " +
        `AND ${AVAILABLE_STOCK} <= p.stock_alert ORDER BY ${AVAILABLE_STOCK} ASC LIMIT 6`,
    ),
  ]);
  const board: Board = {
    today,
    salesToday: 0,
    countToday: 0,
    collectedToday: 0,
    expensesToday: 0,
    monthSales: 0,
    monthCollected: 0,
    quotes: { total: 0, won: 0 },
    week: week.map((day) => ({ day, cents: 0 })),
    columns: COLUMNS.map((key) => ({ key, count: 0, first: [] })),
    low,
  };
  const weekDay = new Map(board.week.map((w) => [w.day, w]));
  for (const row of sums) {
    const sales = toBaseCents(currencies, row.code, row.sales ?? 0);
    const collected = toBaseCents(currencies, row.code, row.collected ?? 0);
    if (row.day === today) {
      board.salesToday += sales;
      board.collectedToday += collected;
      board.countToday += row.n;
    }
    if (row.day >= monthStart && row.day <= today) {
      board.monthSales += sales;
      board.monthCollected += collected;
    }
    const bar = weekDay.get(row.day);
    if (bar) bar.cents += sales;
  }
  for (const row of expenses) board.expensesToday += (row.based ?? 0) + toBaseCents(currencies, row.code, row.raw ?? 0);
  for (const row of quotes) {
    board.quotes.total += row.n;
    if (row.status === 'accepted' || row.status === 'converted') board.quotes.won += row.n;
  }
  for (const row of columns) {
    const column = board.columns.find((c) => c.key === row.col);
    if (!column) continue;
    column.count = row.count;
    const { col: _col, count: _count, ...invoice } = row;
    column.first.push({ ...invoice, total: Number(invoice.total) || 0, paid_amount: Number(invoice.paid_amount) || 0 });
  }
  return board;
}

/** An invoice's value and collected part in base cents, for a column card. */
export function cardAmounts(invoice: BoardInvoice, currencies: readonly Currency[]) {
  const total = toCents(invoice.total);
  const paid = Math.min(toCents(invoice.paid_amount), total);
  return {
    value: toBaseCents(currencies, invoice.currency_code, total),
    collected: toBaseCents(currencies, invoice.currency_code, paid),
    partly: paid > 0 && paid < total,
  };
}
