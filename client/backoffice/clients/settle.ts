// Recording a customer's payment against their debt in one currency, and
// spreading it over their open invoices, oldest first.
import { roundCents } from '../../core';
import type { LocalDb } from '../../storage';
import type { SyncPort } from '../../sync';
import { cents, debtOf, HALF_CENT, listOpenInvoices, micro } from './debts';

export const SETTLE_METHODS = ['cash', 'card', 'transfer', 'wallet'] as const;
export type SettleMethod = (typeof SETTLE_METHODS)[number];

export const AMOUNT_NOT_POSITIVE = 'The amount must be greater than zero.';
export const ABOVE_DEBT = 'That is more than the customer owes.';
export const WALLET_SHORT = 'Not enough wallet balance';
export const UNKNOWN_METHOD = 'Choose how the customer paid.';

/** A payment refused before anything was written; the message is an English text key. */
export class SettleError extends Error {}

export interface SettleRequest {
  clientUuid: string;
  /** The debt group's currency; empty text when neither the invoices nor the company name one. */
  currency: string;
  amount: number;
  method: string;
  reference?: string | null;
  /** What an invoice without a currency is in. */
  companyCurrency: string;
  shiftUuid: string | null;
  now?: Date;
}

const isMethod = (method: string): method is SettleMethod => (SETTLE_METHODS as readonly string[]).includes(method);

/**
 * Wallet money already spent on this device but not yet seen by the server:
 * unsent wallet payments and wallet sales of the customer. The stored balance
 * is lowered only by the server, so two offline payments must not both pass.
 */
export async function unsentWalletSpend(db: LocalDb, clientUuid: string, except = ''): Promise<number> {
  const [row] = await db.select<{ payments: number | null; sales: number | null }>(
    `SELECT (SELECT SUM(amount) FROM settlements
              WHERE client_uuid = ? AND method = 'wallet' AND dirty = 1 AND deleted = 0 AND uuid <> ?) AS payments,
            (SELECT SUM(total) FROM invoices WHERE client_uuid = ? AND pos_method = 'wallet' AND dirty = 1 AND deleted = 0) AS sales`,
    [clientUuid, except, clientUuid],
  );
  return (cents(row?.payments ?? 0) + cents(row?.sales ?? 0)) / 100;
}

async function walletAvailable(db: LocalDb, clientUuid: string, except: string): Promise<number> {
  const [client] = await db.select<{ wallet_balance: number }>(
    'SELECT IFNULL(wallet_balance, 0) AS wallet_balance FROM clients WHERE uuid = ?',
    [clientUuid],
  );
  return cents(client?.wallet_balance ?? 0) - cents(await unsentWalletSpend(db, clientUuid, except));
}

/** Refuses what may not be recorded; every check compares whole cents. */
async function check(db: LocalDb, request: SettleRequest, amountCents: number, uuid = ''): Promise<void> {
  const open = await listOpenInvoices(db, request.clientUuid, request.currency, request.companyCurrency);
  if (amountCents > cents(debtOf(open))) throw new SettleError(ABOVE_DEBT);
  if (request.method === 'wallet' && amountCents > (await walletAvailable(db, request.clientUuid, uuid)))
    throw new SettleError(WALLET_SHORT);
}

/**
 * Spreads `amountCents` over the customer's open invoices as they stand in
 * this transaction, oldest first: plain local writes that queue nothing and
 * keep each invoice's dirty flag; the server applies the payment to its own
 * invoices and the next pull brings them back.
 */
async function allocate(db: LocalDb, request: SettleRequest, amountCents: number): Promise<void> {
  let remaining = amountCents;
  for (const invoice of await listOpenInvoices(db, request.clientUuid, request.currency, request.companyCurrency)) {
    if (remaining <= 0) break;
    const part = Math.min(remaining, cents(invoice.remaining));
    const paid = roundCents(invoice.paid_amount + part / 100);
    const settled = micro(paid) >= micro(invoice.total) - HALF_CENT;
    await db.execute('UPDATE invoices SET paid_amount = ?, status = ? WHERE uuid = ?', [
      paid,
      settled ? 'paid' : 'partially_paid',
      invoice.uuid,
    ]);
    remaining -= part;
  }
}

/**
 * Records a customer's payment of one debt group and allocates it, both in
 * one transaction; resolves to the payment's uuid. The open invoices and the
 * wallet are checked before anything is written and again inside the
 * transaction, where a pull that landed meanwhile is seen.
 */
export async function settleClientDebt(db: LocalDb, sync: SyncPort, request: SettleRequest): Promise<string> {
  const amount = roundCents(Number.isFinite(request.amount) ? request.amount : 0);
  const amountCents = cents(amount);
  if (amountCents <= 0) throw new SettleError(AMOUNT_NOT_POSITIVE);
  if (!isMethod(request.method)) throw new SettleError(UNKNOWN_METHOD);
  await check(db, request, amountCents);
  const reference = (request.reference ?? '').trim().slice(0, 100);
  const record = {
    client_uuid: request.clientUuid,
    currency_code: request.currency || null,
    amount,
    method: request.method,
    reference: reference || null,
    paid_at: (request.now ?? new Date()).toISOString(),
    shift_uuid: request.shiftUuid,
  };
  return sync.save('client_payment', record, async (uuid, tx) => {
    await check(tx, request, amountCents, uuid);
    await allocate(tx, request, amountCents);
  });
}
