import { jsonList } from '../../core';
import type { LocalDb } from '../../storage';
import { discountOf, roundCents, type DiscountType } from './amounts';
import type { SaleResult } from '../receipts';

// A till sale read back from its invoices row, for the "Previous" list and a
// reprint. The row keeps what the receipt needs except the cash handed over,
// so a reprint shows no cash received and no change.

export interface PastSaleRow {
  uuid: string;
  reference: string;
  day: string;
  method: string;
  total: number;
  currency: string;
  offline: boolean;
}

const WALK_IN = 'Walk-in Customer';

/** The sales listed under "Previous", newest first. */
export async function recentSales(db: LocalDb, limit = 15): Promise<PastSaleRow[]> {
  const rows = await db.select<{
    uuid: string;
    invoice_number: string | null;
    offline_reference: string | null;
    total: number | null;
    pos_method: string;
    invoice_date: string | null;
    server_id: number | null;
    currency_code: string | null;
  }>(
    'SELECT uuid, invoice_number, offline_reference, total, pos_method, invoice_date, server_id, currency_code FROM invoices ' +
      'WHERE pos_method IS NOT NULL AND deleted = 0 ORDER BY local_updated_at DESC LIMIT ?',
    [limit],
  );
  return rows.map((r) => ({
    uuid: r.uuid,
    reference: r.invoice_number || r.offline_reference || '',
    day: r.invoice_date ?? '',
    method: r.pos_method,
    total: Number(r.total) || 0,
    currency: r.currency_code ?? '',
    offline: r.server_id == null,
  }));
}

type StoredLine = {
  name?: unknown;
  description?: unknown;
  product_name?: unknown;
  quantity?: unknown;
  unit_price?: unknown;
};

function storedLines(text: unknown): SaleResult['lines'] {
  return (jsonList(text) as StoredLine[]).map((item) => ({
    name: String(item.name ?? item.product_name ?? item.description ?? ''),
    quantity: Number(item.quantity) || 0,
    unit_price: Number(item.unit_price) || 0,
  }));
}

/**
 * The sale as its receipt reads it, or null when it is not a till sale
 * here. The time is the row's own when it was written that day, else the day.
 */
export async function pastSale(db: LocalDb, uuid: string): Promise<SaleResult | null> {
  const [row] = await db.select(
    'SELECT i.uuid, i.invoice_number, i.offline_reference, i.items_json, i.taxes_json, i.discount_amount, i.discount_type, ' +
      'i.subtotal, i.tax, i.total, i.pos_method, i.invoice_date, i.local_updated_at, i.currency_code, i.redeem_points, ' +
      'i.server_id, c.name AS client_name ' +
      'FROM invoices i LEFT JOIN clients c ON c.uuid = i.client_uuid WHERE i.uuid = ? AND i.pos_method IS NOT NULL',
    [uuid],
  );
  if (!row) return null;
  const subtotal = Number(row.subtotal) || 0;
  const tax = Number(row.tax) || 0;
  const total = Number(row.total) || 0;
  // The till's discount covers the points too; the points are what the typed discount leaves unexplained.
  const typed = discountOf(
    subtotal,
    Number(row.discount_amount) || 0,
    row.discount_type === 'percentage' ? 'percentage' : ('fixed' as DiscountType),
  );
  const discount = Math.max(0, roundCents(subtotal + tax - total));
  const pointsValue = Math.max(0, roundCents(discount - typed));
  const day = typeof row.invoice_date === 'string' ? row.invoice_date.slice(0, 10) : '';
  const written = typeof row.local_updated_at === 'string' ? row.local_updated_at : '';
  const soldAt = written && (!day || new Date(written).toLocaleDateString('sv') === day) ? written : day || written;
  const clientName = typeof row.client_name === 'string' && row.client_name !== WALK_IN ? row.client_name : null;
  return {
    uuid: String(row.uuid),
    reference: String(row.invoice_number || row.offline_reference || ''),
    soldAt,
    lines: storedLines(row.items_json),
    formal: true,
    subtotal,
    discount,
    tax,
    total,
    pointsUsed: Number(row.redeem_points) || 0,
    pointsValue,
    method: String(row.pos_method),
    tendered: null,
    change: 0,
    client: clientName ? { name: clientName } : null,
    offline: row.server_id == null,
    currency: typeof row.currency_code === 'string' ? row.currency_code : '',
  };
}
