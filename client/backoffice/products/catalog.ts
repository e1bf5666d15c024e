// The product catalogue's engine: the list and its search, the product form's
// save, stock corrections and the inventory figures. Plain TypeScript over a
// LocalDb and the sync port; the screens only adapt it.
import { foldSearchText, roundCents } from '../../core';
import type { LocalDb, SqlStatement } from '../../storage';
import type { SyncPort } from '../../sync';

/** The stored stock less what unconfirmed sales hold. */
export const AVAILABLE_STOCK =
  '(p.stock - IFNULL((SELECT SUM(h.quantity) FROM stock_holds h WHERE h.product_uuid = p.uuid), 0))';

export const LIST_LIMIT = 300;

export type ProductRow = {
  uuid: string;
  name: string;
  sku: string | null;
  price: number;
  cost_price: number | null;
  stock: number;
  stock_alert: number | null;
  category: string | null;
  unit: string | null;
  dirty: number;
};

const LIST_COLUMNS =
  'p.uuid, p.name, p.sku, p.price, p.cost_price, p.stock_alert, p.category, p.unit, p.dirty, ' +
  `${AVAILABLE_STOCK} AS stock`;

/** The text stored in `search_fold`: name and codes folded, one per line so a search never spans two. */
export function productFold(row: { name: unknown; sku?: unknown; box_barcode?: unknown }): string {
  const text = (v: unknown) => (typeof v === 'string' ? foldSearchText(v) : '');
  return `${text(row.name)}\n${text(row.sku)}\n${text(row.box_barcode)}`;
}

/**
 * Fills `search_fold` where it is missing (new rows, and rows whose name or
 * codes changed since, which a trigger clears), a few thousand rows per
 * statement list. A row changed again meanwhile is left for the next call.
 */
export async function refreshSearchFold(db: LocalDb, chunk = 2000): Promise<number> {
  let filled = 0;
  for (;;) {
    const rows = await db.select<{ uuid: string; name: string; sku: string | null; box_barcode: string | null }>(
      'SELECT uuid, name, sku, box_barcode FROM products WHERE search_fold IS NULL LIMIT ?',
      [chunk],
    );
    if (!rows.length) return filled;
    const statements: SqlStatement[] = rows.map((r) => ({
      sql: 'UPDATE products SET search_fold = ? WHERE uuid = ? AND name IS ? AND sku IS ? AND box_barcode IS ?',
      params: [productFold(r), r.uuid, r.name, r.sku, r.box_barcode],
    }));
    await db.batch(statements);
    filled += rows.length;
    if (rows.length < chunk) return filled;
  }
}

/** A LIKE pattern that finds `text` anywhere in a folded column (with ESCAPE '\'); '' for no search. */
export function foldedPattern(text: string): string {
  const folded = foldSearchText(text);
  return folded ? `%${folded.replace(/[\\%_]/g, (c) => `\\${c}`)}%` : '';
}

/**
 * Products whose folded name or SKU holds the search, by name, at most 300,
 * with their available stock. The page of rows is picked through the search
 * index first, so the held stock is summed for those rows only.
 */
export async function listProducts(db: LocalDb, search: string, limit = LIST_LIMIT): Promise<ProductRow[]> {
  await refreshSearchFold(db);
  const pattern = foldedPattern(search);
  return db.select<ProductRow>(
    `SELECT ${LIST_COLUMNS} FROM products p WHERE p.rowid IN (SELECT rowid FROM products p WHERE p.deleted = 0 ` +
      `AND (?1 = '' OR p.search_fold LIKE ?1 ESCAPE '\\') ORDER BY p.name LIMIT ${Math.max(1, Math.floor(limit))}) ORDER BY p.name`,
    [pattern],
  );
}

export async function readProduct(db: LocalDb, uuid: string): Promise<ProductRow | null> {
  const [row] = await db.select<ProductRow>(
    `SELECT ${LIST_COLUMNS} FROM products p WHERE p.uuid = ? AND p.deleted = 0`,
    [uuid],
  );
  return row ?? null;
}

/** A product's low-stock state in the list: available stock at or under its alert (none counts as 0). */
export function isLow(row: Pick<ProductRow, 'stock' | 'stock_alert'>): boolean {
  return row.stock <= (row.stock_alert ?? 0);
}

// --- the product form -------------------------------------------------------

export interface ProductForm {
  uuid: string | null;
  name: string;
  sku: string;
  price: number;
  cost_price: number;
  stock: number;
  stock_alert: number;
}

export function emptyForm(): ProductForm {
  return { uuid: null, name: '', sku: '', price: 0, cost_price: 0, stock: 0, stock_alert: 0 };
}

export function formOf(row: ProductRow): ProductForm {
  return {
    uuid: row.uuid,
    name: row.name,
    sku: row.sku ?? '',
    price: row.price,
    cost_price: row.cost_price ?? 0,
    stock: row.stock,
    stock_alert: row.stock_alert ?? 0,
  };
}

/** A failure the form shows beside its fields; the message is an English key. */
export class ProductFormError extends Error {}

const SKU_MAX = 60;

function checkedNumber(value: unknown, message: string, integer = false): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n) || n < 0 || (integer && !Number.isInteger(n))) throw new ProductFormError(message);
  return n;
}

/**
 * Saves the form as a product: always active and of type product; stock only
 * for a new one (it changes later only through adjustments). Resolves to the uuid.
 */
export async function saveProduct(sync: Pick<SyncPort, 'save'>, form: ProductForm): Promise<string> {
  const name = form.name.trim();
  if (!name) throw new ProductFormError("Enter the product's name.");
  const sku = form.sku.trim();
  if (sku.length > SKU_MAX) throw new ProductFormError('The SKU is at most 60 characters.');
  const record: Record<string, unknown> = {
    type: 'product',
    is_active: 1,
    name,
    sku: sku || null,
    price: roundCents(checkedNumber(form.price, 'The price must be zero or more.')),
    cost_price: roundCents(checkedNumber(form.cost_price, 'The cost must be zero or more.')),
    stock_alert: checkedNumber(form.stock_alert, 'The alert must be a whole number, zero or more.', true),
  };
  if (form.uuid) record.uuid = form.uuid;
  else record.stock = checkedNumber(form.stock, 'The stock must be zero or more.');
  return sync.save('product', record, async (uuid, db) => {
    await db.execute('UPDATE products SET search_fold = ? WHERE uuid = ?', [productFold({ name, sku }), uuid]);
  });
}

// --- stock corrections ------------------------------------------------------

export const STOCK_REASONS = ['recount', 'delivery', 'wastage'] as const;
export type StockReason = (typeof STOCK_REASONS)[number];

/** Rounds half up to three decimals. */
export function roundQuantity(value: number): number {
  return Math.round((value + Math.sign(value) * Number.EPSILON) * 1000) / 1000 || 0;
}

async function availableStock(db: LocalDb, uuid: string): Promise<number | null> {
  const [row] = await db.select<{ stock: number }>(
    `SELECT ${AVAILABLE_STOCK} AS stock FROM products p WHERE p.uuid = ? AND p.deleted = 0`,
    [uuid],
  );
  return row ? row.stock : null;
}

class StockMoved extends Error {}

export interface Correction {
  delta: number;
  /** The adjustment's uuid, or null when the count equals the stock and nothing was written. */
  uuid: string | null;
}

/**
 * Sets a product's available stock to `count`: saves an adjustment of the
 * difference, and moves the stored stock by it in the same transaction. The
 * difference is checked inside that transaction against the stock as it is
 * then: a pull landing between reading and saving would otherwise make it
 * wrong, so the correction starts over against the new figure.
 */
export async function correctStock(
  db: LocalDb,
  sync: Pick<SyncPort, 'save'>,
  productUuid: string,
  count: number,
  reason: StockReason,
): Promise<Correction> {
  if (!Number.isFinite(count) || count < 0) throw new ProductFormError('The count must be zero or more.');
  if (!STOCK_REASONS.includes(reason)) throw new ProductFormError('Choose a reason.');
  for (let attempt = 0; ; attempt++) {
    const before = await availableStock(db, productUuid);
    if (before === null) throw new ProductFormError('That product does not exist.');
    const delta = roundQuantity(count - before);
    if (delta === 0) return { delta: 0, uuid: null };
    try {
      const uuid = await sync.save(
        'stock_adjustment',
        { product_uuid: productUuid, delta, reason },
        async (_uuid, tx) => {
          if ((await availableStock(tx, productUuid)) !== before) throw new StockMoved();
          await tx.execute('UPDATE products SET stock = stock + ? WHERE uuid = ?', [delta, productUuid]);
        },
      );
      return { delta, uuid };
    } catch (error) {
      if (!(error instanceof StockMoved) || attempt >= 5) throw error;
    }
  }
}

// --- inventory ----------------------------------------------------------------

export type InventoryRow = {
  uuid: string;
  name: string;
  sku: string | null;
  category: string | null;
  stock: number;
  alert: number;
  cost: number | null;
};

export const INVENTORY_LIMIT = 500;

/** The 500 products with the least available stock, lowest first. */
export function inventoryRows(db: LocalDb): Promise<InventoryRow[]> {
  return db.select<InventoryRow>(
    `SELECT p.uuid, p.name, p.sku, p.category, ${AVAILABLE_STOCK} AS stock, IFNULL(p.stock_alert, 0) AS alert, ` +
      "p.cost_price AS cost FROM products p WHERE p.deleted = 0 AND IFNULL(p.type, 'product') = 'product' " +
      `ORDER BY stock, p.name LIMIT ${INVENTORY_LIMIT}`,
  );
}

export interface InventoryFigures {
  products: number;
  units: number;
  low: number;
  out: number;
  value: number;
}

/** The inventory figures over every product, in one aggregate (not over the rows the list shows). */
export async function inventoryFigures(db: LocalDb): Promise<InventoryFigures> {
  const [row] = await db.select<{
    products: number;
    units: number | null;
    low: number | null;
    out: number | null;
    value: number | null;
  }>(
    'SELECT COUNT(*) AS products, SUM(MAX(0, a)) AS units, SUM(a > 0 AND a <= alert) AS low, SUM(a <= 0) AS out, ' +
      'SUM(MAX(0, a) * IFNULL(cost, 0)) AS value FROM (SELECT p.stock - IFNULL(h.held, 0) AS a, ' +
      'IFNULL(p.stock_alert, 0) AS alert, p.cost_price AS cost FROM products p LEFT JOIN ' +
      '(SELECT product_uuid, SUM(quantity) AS held FROM stock_holds GROUP BY product_uuid) h ON h.product_uuid = p.uuid ' +
      "WHERE p.deleted = 0 AND IFNULL(p.type, 'product') = 'product')",
  );
  return {
    products: row?.products ?? 0,
    units: roundQuantity(row?.units ?? 0),
    low: row?.low ?? 0,
    out: row?.out ?? 0,
    value: roundCents(row?.value ?? 0),
  };
}

/** The stock chip's tone in the inventory: out at or under 0, low at or under the alert. */
export function inventoryTone(row: Pick<InventoryRow, 'stock' | 'alert'>): 'off' | 'warn' | 'ok' {
  if (row.stock <= 0) return 'off';
  return row.stock <= row.alert ? 'warn' : 'ok';
}

/** The inventory's in-memory filter: name, SKU and category, lower-cased (folded), hold the text. */
export function filterInventory(rows: readonly InventoryRow[], search: string): InventoryRow[] {
  const needle = foldSearchText(search);
  if (!needle) return [...rows];
  return rows.filter((r) => foldSearchText([r.name, r.sku ?? '', r.category ?? ''].join(' ')).includes(needle));
}

export type GroupRow = {
  value: string;
  products: number;
  stock: number;
};

/** Products counted by category or unit, with their available stock. */
export function groupRows(db: LocalDb, by: 'category' | 'unit'): Promise<GroupRow[]> {
  const column = by === 'category' ? 'p.category' : 'p.unit';
  return db.select<GroupRow>(
    `SELECT TRIM(${column}) AS value, COUNT(*) AS products, IFNULL(SUM(${AVAILABLE_STOCK}), 0) AS stock ` +
      `FROM products p WHERE p.deleted = 0 AND IFNULL(TRIM(${column}), '') != '' GROUP BY TRIM(${column}) ORDER BY value`,
  );
}
