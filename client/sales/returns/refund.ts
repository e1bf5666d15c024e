import { uuidv7 } from '../../core';
import type { LocalDb } from '../../storage';
import { apiFetch, isUnreachableError, jsonBody } from '../../sync';
import { linesToSend, returnAmount, type ReturnableView } from './return-view';

export const OFFLINE_MESSAGE = 'Returns need a connection: only the server knows what was already returned.';
export const NOTHING_ENTERED = 'Enter how many of each item come back.';
export const UNSYNCED_SALE = 'This sale has not reached the server yet. Sync, then try again.';
export const UNREACHABLE = 'Cannot reach the server';

export class ReturnError extends Error {
  constructor(
    message: string,
    readonly needsPin = false,
  ) {
    super(message);
    this.name = 'ReturnError';
  }
}

export type RecordedReturn = { uuid: string; number: string; shift_uuid: string | null; method: string; total: number };

export type RefundRequest = {
  view: ReturnableView;
  qty: Record<number, number>;
  method: string;
  uuid: string;
  reason: string | null;
  pin: string | null;
  shiftUuid: string | null;
  /** The refunded sale's own currency: reports group refunds by it. */
  currency: string | null;
};

async function failure(reply: Response): Promise<ReturnError> {
  const body = await jsonBody(reply);
  const message = typeof body.message === 'string' && body.message ? body.message : `HTTP ${reply.status}`;
  return new ReturnError(message, body.needs_pin === true);
}

/** A call to the server; one that never reached it fails with a message a cashier can read. */
async function call(path: string, init?: RequestInit): Promise<Response> {
  try {
    return await apiFetch(path, init);
  } catch (error) {
    if (isUnreachableError(error)) throw new ReturnError(UNREACHABLE);
    throw error;
  }
}

/** What the server still takes back of a sale. */
export async function returnable(saleUuid: string): Promise<ReturnableView> {
  const reply = await call(`/pos/sales/${encodeURIComponent(saleUuid)}/returnable`);
  if (!reply.ok) throw await failure(reply);
  return (await reply.json()) as ReturnableView;
}

const REFUND_COLUMNS = '(uuid, number, invoice_uuid, shift_uuid, method, amount, currency_code, created_at)';

/**
 * The uuid of a return of this sale that was sent and never confirmed: the
 * server may have recorded it, so a new attempt must be the same return.
 */
export async function unconfirmedReturn(db: LocalDb, saleUuid: string): Promise<string | null> {
  const [row] = await db.select<{ uuid: string }>(
    'SELECT uuid FROM pos_refunds WHERE invoice_uuid = ? AND number IS NULL ORDER BY created_at DESC LIMIT 1',
    [saleUuid],
  );
  return row?.uuid ?? null;
}

/**
 * Sends a return and mirrors it locally for the shift report. Before it goes
 * out it is written down unconfirmed (no number), so that its uuid outlives
 * the program and a shift closed before the reply still counts the money; the
 * server's reply confirms the row, its refusal removes it. A resend after a
 * lost reply or a PIN prompt is the same return on the server and the same row here.
 */
export async function refund(db: LocalDb, request: RefundRequest, now = new Date()): Promise<RecordedReturn> {
  const lines = linesToSend(request.view, request.qty);
  if (lines.length === 0) throw new ReturnError(NOTHING_ENTERED);
  const expected = Number(returnAmount(request.view, request.qty, 2)) / 100;
  await db.transaction(async (db) => {
    await db.execute('DELETE FROM pos_refunds WHERE uuid = ? AND number IS NULL', [request.uuid]);
    await db.execute(`INSERT OR IGNORE INTO pos_refunds ${REFUND_COLUMNS} VALUES (?, NULL, ?, ?, ?, ?, ?, ?)`, [
      request.uuid,
      request.view.invoice.uuid,
      request.shiftUuid,
      request.method,
      expected,
      request.currency,
      now.toISOString(),
    ]);
  });
  const reply = await call('/pos/returns', {
    method: 'POST',
    body: JSON.stringify({
      invoice_uuid: request.view.invoice.uuid,
      lines,
      refund_method: request.method,
      uuid: request.uuid,
      reason: request.reason || null,
      shift_uuid: request.shiftUuid,
      override_pin: request.pin || null,
    }),
  });
  if (!reply.ok) {
    // Refused: nothing was returned, nothing is counted.
    const refusal = await failure(reply);
    await db.execute('DELETE FROM pos_refunds WHERE uuid = ? AND number IS NULL', [request.uuid]);
    throw refusal;
  }
  const recorded = (await jsonBody(reply)).return as RecordedReturn;
  await db.transaction(async (db) => {
    await db.execute('DELETE FROM pos_refunds WHERE uuid = ? AND number IS NULL', [request.uuid]);
    await db.execute(`INSERT OR IGNORE INTO pos_refunds ${REFUND_COLUMNS} VALUES (?, ?, ?, ?, ?, ?, ?, ?)`, [
      recorded.uuid,
      recorded.number,
      request.view.invoice.uuid,
      recorded.shift_uuid,
      recorded.method,
      recorded.total,
      request.currency,
      now.toISOString(),
    ]);
  });
  return recorded;
}

/** The return uuid of the panel: new per sale picked, kept across retries until one succeeds. */
export class ReturnUuid {
  private current = uuidv7();

  get value(): string {
    return this.current;
  }

  /** Takes up a return that was sent and never confirmed. */
  resume(uuid: string): void {
    this.current = uuid;
  }

  renew(): string {
    this.current = uuidv7();
    return this.current;
  }
}
