// What the business owes: the list and its totals, the ageing of what is
// still owed, saving a payable and recording a payment against it. Plain
// TypeScript over LocalDb and the sync port, so it runs in Node under tests.
import { daysBetween, jsonList, localDay, roundCents } from '../../core';
import type { LocalDb } from '../../storage';
import type { SyncPort } from '../../sync';

const TOLERANCE = 0.005;

/** How many payments a payable keeps locally, newest first. */
export const KEPT_PAYMENTS = 20;

export const PAYMENT_METHODS = ['cash', 'bank_transfer', 'card', 'cheque', 'other'] as const;
export type PaymentMethod = (typeof PAYMENT_METHODS)[number];

export const FILTERS = ['open', 'overdue', 'paid', 'all'] as const;
export type PayableFilter = (typeof FILTERS)[number];

export type PayableStatus = 'open' | 'partial' | 'paid';

export type PayableRow = {
  uuid: string;
  creditor_name: string;
  description: string | null;
  currency_code: string | null;
  total_amount: number;
  paid_amount: number;
  due_date: string | null;
  status: string;
  payments_json: string | null;
  dirty: number;
};

export interface PayablePayment {
  amount: number;
  method: string;
  reference: string | null;
  paid_at: string;
}

/** An English message key; the screens show its translation. */
export class PayableError extends Error {}

export const NEEDS_CREDITOR_AND_AMOUNT = 'Enter who is owed and an amount';
export const BELOW_PAID = 'The amount cannot be less than what has already been paid';
export const NOT_POSITIVE = 'The amount must be greater than zero.';
export const ABOVE_REMAINING = 'That is more than what is still owed';
export const BAD_DUE_DATE = 'Enter the due date as a calendar date';
export const UNKNOWN_PAYABLE = 'This payable is no longer here';
export const UNKNOWN_METHOD = 'Choose how it was paid';

export function remainingOf(row: Pick<PayableRow, 'total_amount' | 'paid_amount'>): number {
  return roundCents(Math.max(0, (row.total_amount ?? 0) - (row.paid_amount ?? 0)));
}

export function isOverdue(row: Pick<PayableRow, 'status' | 'due_date'>, today: string): boolean {
  return row.status !== 'paid' && !!row.due_date && row.due_date < today;
}

/** What a payable's figures make of it, whatever status it carried before. */
export function statusOf(paid: number, total: number): PayableStatus {
  if (paid <= TOLERANCE) return 'open';
  return paid + TOLERANCE >= total ? 'paid' : 'partial';
}

// ---------------------------------------------------------------- the list

const likePattern = (text: string) => `%${text.replace(/[\\%_]/g, (ch) => `\\${ch}`)}%`;

/** The payables of one filter whose creditor or description holds the search text. */
export async function listPayables(
  db: LocalDb,
  filter: PayableFilter,
  search: string,
  today: string = localDay(),
): Promise<PayableRow[]> {
  const where = ['deleted = 0'];
  const params: (string | number)[] = [];
  if (filter === 'open') where.push("status != 'paid'");
  else if (filter === 'paid') where.push("status = 'paid'");
  else if (filter === 'overdue') {
    where.push("status != 'paid' AND due_date IS NOT NULL AND due_date < ?");
    params.push(today);
  }
  const text = search.trim();
  if (text) {
    where.push("(creditor_name LIKE ? ESCAPE '\\' OR IFNULL(description, '') LIKE ? ESCAPE '\\')");
    params.push(likePattern(text), likePattern(text));
  }
  return db.select<PayableRow>(
    `SELECT * FROM payables WHERE ${where.join(' AND ')} ORDER BY due_date IS NULL, due_date, creditor_name LIMIT 500`,
    params,
  );
}

export interface PayableTotal {
  /** The currency code; empty text for both the null and the empty currency groups. */
  currency: string;
  owed: number;
  overdue: number;
}

/**
 * What is still owed per currency, and how much of it is past its due day.
 * A payable without a currency and one with an empty code are one group:
 * both show as "—", and two such lines could not be told apart.
 */
export async function payableTotals(db: LocalDb, today: string = localDay()): Promise<PayableTotal[]> {
  const rows = await db.select<{ currency: string; owed: number | null; overdue: number | null }>(
    "SELECT IFNULL(currency_code, '') AS currency, SUM(total_amount - paid_amount) AS owed, " +
      'SUM(CASE WHEN due_date IS NOT NULL AND due_date < ? THEN total_amount - paid_amount ELSE 0 END) AS overdue ' +
      "FROM payables WHERE deleted = 0 AND status != 'paid' GROUP BY IFNULL(currency_code, '') ORDER BY currency",
    [today],
  );
  return rows.map((r) => ({
    currency: r.currency,
    owed: roundCents(r.owed ?? 0),
    overdue: roundCents(r.overdue ?? 0),
  }));
}

// ------------------------------------------------------------------ ageing

export const AGEING_BUCKETS = ['Not due', '1–30', '31–60', '61–90', '90+'] as const;

/** 0 "Not due" for no due date or one still ahead; a payable due today is 0 days old and in "1–30". */
export function ageingBucket(dueDate: string | null, today: string): number {
  const days = dueDate ? daysBetween(dueDate, today) : null;
  if (days === null || days < 0) return 0;
  if (days <= 30) return 1;
  if (days <= 60) return 2;
  if (days <= 90) return 3;
  return 4;
}

export interface AgeingRow {
  currency: string;
  buckets: [number, number, number, number, number];
}

/** The rows' remaining amounts per currency and age, currencies in the order the list first shows them. */
export function ageing(rows: readonly PayableRow[], today: string): AgeingRow[] {
  const byCurrency = new Map<string, AgeingRow>();
  for (const row of rows) {
    const remaining = remainingOf(row);
    if (remaining <= 0) continue;
    const currency = row.currency_code ?? '';
    let entry = byCurrency.get(currency);
    if (!entry) byCurrency.set(currency, (entry = { currency, buckets: [0, 0, 0, 0, 0] }));
    const bucket = ageingBucket(row.due_date, today);
    entry.buckets[bucket] = roundCents((entry.buckets[bucket] ?? 0) + remaining);
  }
  return [...byCurrency.values()];
}

// ---------------------------------------------------------------- payments

function parsePayments(text: string | null | undefined): PayablePayment[] {
  return jsonList(text).flatMap((p: unknown) => {
    if (!p || typeof p !== 'object') return [];
    const { amount, method, reference, paid_at } = p as Record<string, unknown>;
    const value = typeof amount === 'number' ? amount : Number(amount);
    if (!Number.isFinite(value)) return [];
    return [
      {
        amount: value,
        method: typeof method === 'string' ? method : 'other',
        reference: typeof reference === 'string' && reference ? reference : null,
        paid_at: typeof paid_at === 'string' ? paid_at : '',
      },
    ];
  });
}

export interface PaymentHistory {
  payments: PayablePayment[];
  /** False when the server holds payments that are not kept here. */
  complete: boolean;
}

/**
 * The payments kept with a payable, newest first. Only the latest are kept,
 * so the list is complete only when it accounts for everything paid.
 */
export function paymentHistory(row: Pick<PayableRow, 'payments_json' | 'paid_amount'>): PaymentHistory {
  const all = parsePayments(row.payments_json);
  const payments = all.slice(0, KEPT_PAYMENTS);
  const listed = roundCents(payments.reduce((sum, p) => sum + p.amount, 0));
  const complete = all.length <= KEPT_PAYMENTS && Math.abs(listed - (row.paid_amount ?? 0)) <= TOLERANCE;
  return { payments, complete };
}

// ------------------------------------------------------------------ saving

export interface PayableForm {
  uuid?: string | null;
  creditor_name: string;
  description?: string | null;
  total_amount: number | string | null;
  currency_code?: string | null;
  due_date?: string | null;
}

const amountOf = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim() || NaN);
  return Number.isFinite(n) ? roundCents(n) : 0;
};

/**
 * Records a new payable or edits one. An edit never lowers the total below
 * what is paid, checked inside the save's transaction against the stored
 * figure, and the status follows the new total there (a local write: the
 * server works the status out itself). The currency of an existing payable
 * is never sent again: it is fixed once the payable exists.
 */
export async function savePayable(
  db: LocalDb,
  sync: SyncPort,
  form: PayableForm,
  baseCurrency: string | null,
): Promise<string> {
  const creditor = (form.creditor_name ?? '').trim();
  const total = amountOf(form.total_amount);
  if (!creditor || total <= 0) throw new PayableError(NEEDS_CREDITOR_AND_AMOUNT);
  const due = (form.due_date ?? '').trim();
  if (due && daysBetween(due, due) === null) throw new PayableError(BAD_DUE_DATE);
  const record: Record<string, unknown> = {
    creditor_name: creditor,
    description: (form.description ?? '').trim() || null,
    total_amount: total,
    due_date: due || null,
  };
  const editing = form.uuid ?? '';
  if (editing) {
    const [current] = await db.select<{ paid_amount: number }>(
      'SELECT paid_amount FROM payables WHERE uuid = ? AND deleted = 0',
      [editing],
    );
    if (!current) throw new PayableError(UNKNOWN_PAYABLE);
    if (total + TOLERANCE < current.paid_amount) throw new PayableError(BELOW_PAID);
    record.uuid = editing;
  } else {
    record.currency_code = (form.currency_code ?? '').trim() || baseCurrency || null;
    record.paid_amount = 0;
    record.status = 'open';
  }
  return sync.save('payable', record, async (uuid, tx) => {
    if (!editing) return;
    // A payment pulled in since the form was read counts as well.
    const [row] = await tx.select<{ paid_amount: number }>('SELECT paid_amount FROM payables WHERE uuid = ?', [uuid]);
    const paid = row?.paid_amount ?? 0;
    if (total + TOLERANCE < paid) throw new PayableError(BELOW_PAID);
    await tx.execute('UPDATE payables SET status = ? WHERE uuid = ?', [statusOf(paid, total), uuid]);
  });
}

export interface RecordedPayment extends PayablePayment {
  payableUuid: string;
  uuid: string;
}

/**
 * Records a payment and raises the payable's paid amount in the same
 * transaction. The payable is read again inside it: a payment pulled in
 * from another device since the screen read the row must count against
 * what is still owed.
 */
export async function recordPayment(
  sync: SyncPort,
  payableUuid: string,
  amountInput: number | string | null,
  method: string,
  referenceInput: string | null,
  now: Date = new Date(),
): Promise<RecordedPayment> {
  const amount = amountOf(amountInput);
  if (amount <= 0) throw new PayableError(NOT_POSITIVE);
  if (!(PAYMENT_METHODS as readonly string[]).includes(method)) throw new PayableError(UNKNOWN_METHOD);
  const reference = (referenceInput ?? '').trim() || null;
  const payment: PayablePayment = { amount, method, reference, paid_at: now.toISOString() };
  const uuid = await sync.save('payable_payment', { payable_uuid: payableUuid, ...payment }, async (_uuid, tx) => {
    const [row] = await tx.select<Pick<PayableRow, 'total_amount' | 'paid_amount' | 'payments_json'>>(
      'SELECT total_amount, paid_amount, payments_json FROM payables WHERE uuid = ? AND deleted = 0',
      [payableUuid],
    );
    if (!row) throw new PayableError(UNKNOWN_PAYABLE);
    if (amount > remainingOf(row) + TOLERANCE) throw new PayableError(ABOVE_REMAINING);
    const paid = roundCents(row.paid_amount + amount);
    const payments = [payment, ...parsePayments(row.payments_json)].slice(0, KEPT_PAYMENTS);
    await tx.execute('UPDATE payables SET paid_amount = ?, status = ?, payments_json = ? WHERE uuid = ?', [
      paid,
      statusOf(paid, row.total_amount),
      JSON.stringify(payments),
      payableUuid,
    ]);
  });
  return { ...payment, payableUuid, uuid };
}
