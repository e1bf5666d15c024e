import type { LocalDb } from '../../storage';
import { findCardHolder, type CardClient, type StoreCard } from './barcodes';
import type { TillProduct, UnitKind } from './engine';
import { findByCode, searchProducts } from './lookup';

export type ScanResult =
  | { kind: 'product'; product: TillProduct; quantity: number; unit: UnitKind }
  | { kind: 'card'; client: CardClient; card: StoreCard }
  | { kind: 'miss' };

/**
 * What a scanned or typed code names, in this order: a product by its code
 * (SKU, box barcode, weighed PLU), for typed text only a name search with a
 * single result, then a store card's holder. `quantity` is the count the
 * code was prefixed with.
 */
export async function resolveScan(
  db: LocalDb,
  tenantId: unknown,
  code: string,
  typed: boolean,
  quantity = 1,
): Promise<ScanResult> {
  const match = await findByCode(db, code.toLowerCase());
  if (match) return { kind: 'product', product: match.product, quantity: match.quantity * quantity, unit: match.unit };
  if (typed) {
    const rows = await searchProducts(db, code);
    if (rows.length === 1) return { kind: 'product', product: rows[0]!, quantity, unit: 'piece' };
  }
  const holder = await findCardHolder(db, tenantId, code);
  return holder ? { kind: 'card', ...holder } : { kind: 'miss' };
}
