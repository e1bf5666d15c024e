// Products in and out of spreadsheets. Export writes the list as CSV; import
// reads one back, matching rows to products by SKU, then by name, and saves
// them a few hundred per transaction so that a shop's whole catalogue goes
// in within seconds.
import { parseCsv, uuidv7, writeCsv, csvDelimiter, unguardCsvCell } from '../../core';
import type { LocalDb } from '../../storage';
import type { SyncPort } from '../../sync';
import { AVAILABLE_STOCK, productFold } from './catalog';

export const CSV_COLUMNS = ['name', 'sku', 'price', 'cost_price', 'stock', 'stock_alert'] as const;

type ExportRow = {
  name: string;
  sku: string | null;
  price: number | null;
  cost_price: number | null;
  stock: number | null;
  stock_alert: number | null;
};

/** Every live product as CSV text (BOM, CR LF), stock as available stock, by name. */
export async function exportProductsCsv(db: LocalDb): Promise<string> {
  const rows = await db.select<ExportRow>(
    `SELECT p.name, p.sku, p.price, p.cost_price, ${AVAILABLE_STOCK} AS stock, p.stock_alert FROM products p ` +
      'WHERE p.deleted = 0 ORDER BY p.name',
  );
  return writeCsv(
    CSV_COLUMNS,
    (function* () {
      for (const r of rows) yield [r.name, r.sku, r.price, r.cost_price, r.stock, r.stock_alert];
    })(),
  );
}

/** `products-YYYY-MM-DD.csv`, the UTC date. */
export function exportFileName(now: Date): string {
  return `products-${now.toISOString().slice(0, 10)}.csv`;
}

// --- import -------------------------------------------------------------------

export interface ImportProgress {
  /** Records decided (saved or skipped). */
  read: number;
  saved: number;
  total: number;
}

export interface ImportResult {
  created: number;
  updated: number;
  skipped: number;
  cancelled: boolean;
  /** The save that ended the run: its row in the file (the header is row 1) and the message. */
  failed: { row: number; message: string } | null;
}

export interface ImportOptions {
  batchSize?: number;
  onProgress?(progress: ImportProgress): void;
  signal?: AbortSignal;
}

type Cell = string | undefined;

const ARABIC_DIGIT = /[\u0660-\u0669\u06F0-\u06F9]/g;
const PLAIN_NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

/**
 * A number as a spreadsheet writes it: ASCII or Arabic-Indic digits, a point,
 * or a decimal comma in a semicolon file. NaN for anything else, so text
 * such as "12 kg" or "0x1F" is never read as a number.
 */
export function readNumber(cell: string, delimiter: string): number {
  let text = cell
    .trim()
    .replace(ARABIC_DIGIT, (d) => String(d.charCodeAt(0) & 0xf))
    .replace('\u066B', '.');
  if (delimiter === ';' && /^[+-]?\d+,\d+$/.test(text)) text = text.replace(',', '.');
  return PLAIN_NUMBER.test(text) ? Number(text) : NaN;
}

type Decision = { kind: 'skip' } | { kind: 'save'; row: number; isNew: boolean; record: Record<string, unknown> };

interface Indexed {
  uuid: string;
}

/**
 * Reads `text` (a leading BOM is dropped) and saves its products. A column
 * the file does not have leaves that field as it is; a present number cell
 * that is not a number skips the row, as do an empty name and a missing or
 * negative price. A repeated SKU or name later in the file updates the
 * product made earlier in it. Batches go one transaction each; when one
 * fails its rows are saved one by one, and the failing row ends the run with
 * every earlier row saved. Cancelling stops between batches.
 */
export async function importProducts(
  db: LocalDb,
  sync: Pick<SyncPort, 'save' | 'saveAll'>,
  text: string,
  options: ImportOptions = {},
): Promise<ImportResult> {
  const result: ImportResult = { created: 0, updated: 0, skipped: 0, cancelled: false, failed: null };
  const body = text.replace(/^\uFEFF/, '');
  const delimiter = csvDelimiter(body);
  const rows = parseCsv(body, delimiter).filter((cells) => cells.some((c) => c.trim() !== ''));
  const [header, ...data] = rows;
  if (!header) return result;
  const keys = header.map((c) => c.trim().toLowerCase());
  const has = (key: string) => keys.includes(key);
  const at = (cells: string[], key: string): Cell => {
    const i = keys.indexOf(key);
    if (i < 0) return undefined;
    return unguardCsvCell((cells[i] ?? '').trim());
  };

  const bySku = new Map<string, Indexed>();
  const byName = new Map<string, Indexed>();
  for (const p of await db.select<{ uuid: string; name: string; sku: string | null }>(
    'SELECT uuid, name, sku FROM products WHERE deleted = 0 ORDER BY rowid',
  )) {
    // The first of several products sharing a name or SKU is the one matched.
    if (p.sku && !bySku.has(p.sku.toLowerCase())) bySku.set(p.sku.toLowerCase(), p);
    if (!byName.has(p.name.toLowerCase())) byName.set(p.name.toLowerCase(), p);
  }

  // Optional numbers: empty or missing gives null; unreadable text makes the row unusable.
  const optional = (cell: Cell, min: number | null, integer = false): number | null | undefined => {
    if (cell === undefined || cell === '') return null;
    const n = readNumber(cell, delimiter);
    if (!Number.isFinite(n) || (min !== null && n < min) || (integer && !Number.isInteger(n))) return undefined;
    return n;
  };

  const decide = (cells: string[], row: number): Decision => {
    const name = at(cells, 'name') ?? '';
    const priceCell = at(cells, 'price');
    const price = priceCell === undefined ? NaN : priceCell === '' ? 0 : readNumber(priceCell, delimiter);
    if (!name || !Number.isFinite(price) || price < 0) return { kind: 'skip' };
    const sku = at(cells, 'sku');
    const cost = optional(at(cells, 'cost_price'), 0);
    const alert = optional(at(cells, 'stock_alert'), 0, true);
    const stock = optional(at(cells, 'stock'), null);
    if (cost === undefined || alert === undefined || stock === undefined) return { kind: 'skip' };

    const match = (sku ? bySku.get(sku.toLowerCase()) : undefined) ?? byName.get(name.toLowerCase());
    const record: Record<string, unknown> = { type: 'product', is_active: 1, name, price };
    if (sku !== undefined) record.sku = sku || null;
    if (has('cost_price')) record.cost_price = cost;
    if (has('stock_alert')) record.stock_alert = alert;
    const uuid = match?.uuid ?? uuidv7();
    record.uuid = uuid;
    if (!match) {
      record.stock = stock ?? 0;
      // Folded here, so the list after a large import need not fold every new row first.
      record.search_fold = productFold({ name, sku: sku || null });
      // Later rows of this file with the same SKU or name update this product.
      const made = { uuid };
      if (sku) bySku.set(sku.toLowerCase(), made);
      byName.set(name.toLowerCase(), made);
    }
    return { kind: 'save', row, isNew: !match, record };
  };

  const size = Math.max(1, options.batchSize ?? 500);
  let read = 0;
  let saved = 0;
  const report = () => options.onProgress?.({ read, saved, total: data.length });
  report();
  for (let start = 0; start < data.length; start += size) {
    if (options.signal?.aborted) {
      result.cancelled = true;
      break;
    }
    const batch: Extract<Decision, { kind: 'save' }>[] = [];
    let skipped = 0;
    data.slice(start, start + size).forEach((cells, i) => {
      const decision = decide(cells, start + i + 2);
      if (decision.kind === 'skip') skipped++;
      else batch.push(decision);
    });
    try {
      await sync.saveAll(
        'product',
        batch.map((d) => d.record),
      );
    } catch {
      // Find the row that fails; the ones before it are kept.
      for (const decision of batch) {
        try {
          await sync.save('product', decision.record);
        } catch (error) {
          result.failed = { row: decision.row, message: error instanceof Error ? error.message : String(error) };
          return result;
        }
        count(result, decision);
        saved++;
      }
      result.skipped += skipped;
      read += batch.length + skipped;
      report();
      continue;
    }
    for (const decision of batch) count(result, decision);
    result.skipped += skipped;
    saved += batch.length;
    read += batch.length + skipped;
    report();
    // Let the window paint and take input between batches.
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  return result;
}

function count(result: ImportResult, decision: { isNew: boolean }): void {
  if (decision.isNew) result.created++;
  else result.updated++;
}
