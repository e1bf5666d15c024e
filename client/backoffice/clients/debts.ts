// What customers owe: open invoices grouped per customer and currency. Every
// amount that decides "paid" or "open" is compared as an exact integer
// (millionths, or cents once rounded), never as a float difference, so an
// invoice of 10.004 and a payment of 1.005 behave the same on every path.
import { foldSearchText, parseScaled, roundCents } from '../../core';
import type { LocalDb } from '../../storage';

/** Millionths of a unit: the exact decimal value of an amount as stored. */
const MICRO = 1_000_000;
/** Half a cent: a remainder this small is rounding, not debt. */
export const HALF_CENT = 5_000;

export const micro = (value: unknown): number =>
  Number(parseScaled(typeof value === 'number' ? value : Number(value) || 0, 6) ?? 0n);
/** An amount as whole cents, rounded half up on the exact decimal text. */
export const cents = (value: unknown): number =>
  Number(parseScaled(typeof value === 'number' ? value : Number(value) || 0, 2) ?? 0n);
const fromMicro = (value: number) => roundCents(value / MICRO);

export const OPEN_STATUSES = ['approved', 'partially_paid', 'pending'] as const;

export interface OpenInvoice {
  uuid: string;
  invoice_number: string | null;
  offline_reference: string | null;
  invoice_date: string | null;
  total: number;
  paid_amount: number;
  pos_method: string | null;
  /** What is still unpaid, rounded to cents. */
  remaining: number;
}

export interface DebtGroup {
  client_uuid: string;
  name: string;
  phone: string | null;
  company: string | null;
  wallet_balance: number;
  currency: string;
  /** The group's debt, rounded to cents. */
  owed: number;
  invoices: number;
  oldest: string | null;
}

type InvoiceRow = {
  uuid: string;
  client_uuid: string;
  invoice_number: string | null;
  offline_reference: string | null;
  invoice_date: string | null;
  total: number | null;
  paid_amount: number | null;
  pos_method: string | null;
  currency: string;
};

const OPEN_SET = `(${OPEN_STATUSES.map((s) => `'${s}'`).join(', ')})`;
// The currency of an invoice: its own, else the company's.
const CURRENCY = "COALESCE(NULLIF(i.currency_code, ''), ?)";

/** Unpaid millionths of an invoice when it is open (more than half a cent left), else null. */
function openRemainder(row: { total: number | null; paid_amount: number | null }): number | null {
  const left = micro(row.total ?? 0) - micro(row.paid_amount ?? 0);
  return left > HALF_CENT ? left : null;
}

function openInvoice(row: InvoiceRow, left: number): OpenInvoice {
  return {
    uuid: row.uuid,
    invoice_number: row.invoice_number,
    offline_reference: row.offline_reference,
    invoice_date: row.invoice_date,
    total: Number(row.total ?? 0),
    paid_amount: Number(row.paid_amount ?? 0),
    pos_method: row.pos_method,
    remaining: fromMicro(left),
  };
}

/**
 * A customer's open invoices in one currency, oldest first (insertion order
 * breaks ties). `companyCurrency` is what an invoice without a currency is in.
 */
export async function listOpenInvoices(
  db: LocalDb,
  clientUuid: string,
  currency: string,
  companyCurrency: string,
): Promise<OpenInvoice[]> {
  const rows = await db.select<InvoiceRow>(
    `SELECT i.uuid, i.client_uuid, i.invoice_number, i.offline_reference, i.invoice_date, i.total, i.paid_amount, i.pos_method,
       ${CURRENCY} AS currency
     FROM invoices i WHERE i.deleted = 0 AND i.client_uuid = ? AND ${CURRENCY} = ? AND i.status IN ${OPEN_SET}
     ORDER BY i.invoice_date, i.rowid`,
    [companyCurrency, clientUuid, companyCurrency, currency],
  );
  const open: OpenInvoice[] = [];
  for (const row of rows) {
    const left = openRemainder(row);
    if (left !== null) open.push(openInvoice(row, left));
  }
  return open;
}

/** The debt of a list of open invoices, rounded to cents. */
export const debtOf = (invoices: readonly OpenInvoice[]): number =>
  fromMicro(invoices.reduce((sum, inv) => sum + micro(inv.total) - micro(inv.paid_amount), 0));

/** Whether a customer matches the folded search text (empty matches everyone). */
export function matchesClient(needle: string, client: { name?: unknown; phone?: unknown; company?: unknown }): boolean {
  if (!needle) return true;
  return [client.name, client.phone, client.company].some(
    (field) => typeof field === 'string' && foldSearchText(field).includes(needle),
  );
}

/**
 * Who owes what: one group per customer and currency over their open
 * invoices, largest debt first, filtered by the search text (name, phone or
 * company, Arabic-aware).
 */
export async function listClientDebts(db: LocalDb, search: string, companyCurrency: string): Promise<DebtGroup[]> {
  const rows = await db.select<
    InvoiceRow & { name: string | null; phone: string | null; company: string | null; wallet_balance: number }
  >(
    `SELECT i.uuid, i.client_uuid, i.total, i.paid_amount, i.invoice_date, ${CURRENCY} AS currency,
       c.name, c.phone, c.company, IFNULL(c.wallet_balance, 0) AS wallet_balance
     FROM invoices i JOIN clients c ON c.uuid = i.client_uuid
     WHERE i.deleted = 0 AND i.status IN ${OPEN_SET} AND i.total - i.paid_amount > 0.004`,
    [companyCurrency],
  );
  const needle = foldSearchText(search);
  const groups = new Map<string, DebtGroup & { owedMicro: number }>();
  for (const row of rows) {
    const left = openRemainder(row);
    if (left === null || !matchesClient(needle, row)) continue;
    const key = `${row.client_uuid}\u0000${row.currency}`;
    let group = groups.get(key);
    if (!group) {
      group = {
        client_uuid: row.client_uuid,
        name: row.name ?? '',
        phone: row.phone,
        company: row.company,
        wallet_balance: Number(row.wallet_balance) || 0,
        currency: row.currency,
        owed: 0,
        owedMicro: 0,
        invoices: 0,
        oldest: null,
      };
      groups.set(key, group);
    }
    group.owedMicro += left;
    group.invoices += 1;
    if (row.invoice_date && (group.oldest === null || row.invoice_date < group.oldest)) group.oldest = row.invoice_date;
  }
  return [...groups.values()]
    .map(({ owedMicro, ...group }) => ({ ...group, owed: fromMicro(owedMicro) }))
    .sort((a, b) => b.owed - a.owed || a.name.localeCompare(b.name));
}

/** The header's figures: one sum per currency among the listed groups, in first-seen order. */
export function totalsByCurrency(groups: readonly DebtGroup[]): { currency: string; owed: number }[] {
  const sums = new Map<string, number>();
  for (const group of groups) sums.set(group.currency, (sums.get(group.currency) ?? 0) + cents(group.owed));
  return [...sums].map(([currency, total]) => ({ currency, owed: total / 100 }));
}

/**
 * Credit the server kept for a customer in one currency: what their payments
 * brought beyond what was owed when the server applied them.
 */
export async function creditOf(
  db: LocalDb,
  clientUuid: string,
  currency: string,
  companyCurrency: string,
): Promise<number> {
  const rows = await db.select<{ unallocated: number | null }>(
    `SELECT unallocated FROM settlements
     WHERE deleted = 0 AND client_uuid = ? AND COALESCE(NULLIF(currency_code, ''), ?) = ? AND unallocated > 0`,
    [clientUuid, companyCurrency, currency],
  );
  return rows.reduce((sum, row) => sum + cents(row.unallocated), 0) / 100;
}
