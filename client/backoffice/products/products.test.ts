import { describe, expect, it } from 'vitest';
import { entities } from '../../app/features';
import { parseCsv } from '../../core';
import type { LocalDb } from '../../storage';
import { openMemoryDb } from '../../storage/testing';
import type { Fields, SyncPort } from '../../sync';
import { unreachableSyncEngine } from '../../sync/testing';
import {
  correctStock,
  emptyForm,
  formOf,
  inventoryFigures,
  listProducts,
  readProduct,
  saveProduct,
  type ProductForm,
} from './catalog';
import { exportProductsCsv, importProducts, type ImportProgress } from './csv-io';

const DEVICE = '0190a1b2-c3d4-7e5f-8a9b-00000000pr01';

async function fixture(products: [string, string, string | null, number, number][] = []) {
  const db = await openMemoryDb();
  const sync = unreachableSyncEngine(db, entities, DEVICE);
  for (const [uuid, name, sku, price, stock] of products)
    await db.execute(
      'INSERT INTO products (uuid, name, sku, price, stock, cost_price, stock_alert, is_active, deleted, dirty, local_updated_at) ' +
        "VALUES (?, ?, ?, ?, ?, 1, 2, 1, 0, 0, '2026-01-01T00:00:00Z')",
      [uuid, name, sku, price, stock],
    );
  return { db, sync };
}

const stored = (db: LocalDb, uuid: string) =>
  db
    .select('SELECT name, sku, price, cost_price, stock, stock_alert, type, is_active FROM products WHERE uuid = ?', [
      uuid,
    ])
    .then((r) => r[0]);
const adjustments = (db: LocalDb) => db.select('SELECT product_uuid, delta, reason FROM stock_adjustments');
const queued = (db: LocalDb, entity: string) =>
  db
    .select<{ data_json: string }>('SELECT data_json FROM outbox WHERE entity = ? ORDER BY seq', [entity])
    .then((r) => r.map((o) => JSON.parse(o.data_json) as Fields));

describe('product list search', () => {
  it('finds names and SKUs through folded letter forms, diacritics, case and LIKE wildcards', async () => {
    const { db, sync } = await fixture([
      ['p1', 'أحمد شاي', 'TEA-01', 5, 3],
      ['p2', 'مستشفى ٱلنور', null, 1, 0],
      ['p3', 'Milk 50%', 'ml_1', 2, 0],
      ['p4', 'Milk 500', 'mlx1', 2, 0],
      ['p5', 'قَهْوَة', null, 9, 1],
    ]);
    const names = async (q: string) => (await listProducts(db, q)).map((r) => r.uuid);
    expect(await names('')).toEqual(['p3', 'p4', 'p1', 'p5', 'p2']);
    expect(await names('احمد')).toEqual(['p1']);
    expect(await names('مستشفي النور')).toEqual(['p2']);
    expect(await names('قهوه')).toEqual([]); // teh marbuta stays itself
    expect(await names('قهوة')).toEqual(['p5']);
    expect(await names('tea-0')).toEqual(['p1']);
    expect(await names('50%')).toEqual(['p3']);
    expect(await names('l_1')).toEqual(['p3']);
    // A name changed by any writer (here a pull would) is searched by its new spelling.
    await db.execute("UPDATE products SET name = 'إسماعيل' WHERE uuid = 'p4'");
    expect(await names('اسماعيل')).toEqual(['p4']);
    expect(await names('500')).toEqual([]);
    // A product saved from the form is found at once.
    const uuid = await saveProduct(sync, { ...emptyForm(), name: 'Çay Türk', sku: 'ÇT' });
    expect(await names('çay')).toEqual([uuid]);
  });

  it('shows available stock: stored stock less unconfirmed holds', async () => {
    const { db } = await fixture([['p1', 'Tea', null, 5, 10]]);
    await db.execute(
      "INSERT INTO stock_holds (sale_uuid, product_uuid, quantity) VALUES ('s1', 'p1', 2), ('s2', 'p1', 1)",
    );
    expect((await listProducts(db, 'tea'))[0]!.stock).toBe(7);
  });
});

describe('product form', () => {
  it('creates with stock, and an edit keeps stock and sets it active and of type product', async () => {
    const { db, sync } = await fixture();
    const uuid = await saveProduct(sync, {
      ...emptyForm(),
      name: '  Tea ',
      sku: ' ',
      price: 2.5,
      stock: 12,
      stock_alert: 3,
    });
    expect(await stored(db, uuid)).toEqual({
      name: 'Tea',
      sku: null,
      price: 2.5,
      cost_price: 0,
      stock: 12,
      stock_alert: 3,
      type: 'product',
      is_active: 1,
    });
    await db.execute("UPDATE products SET is_active = 0, type = 'service' WHERE uuid = ?", [uuid]);
    await db.execute('DELETE FROM outbox'); // as if the create had been sent
    const form: ProductForm = { ...formOf((await readProduct(db, uuid))!), name: 'Green tea', stock: 99, price: 3 };
    await saveProduct(sync, form);
    expect(await stored(db, uuid)).toMatchObject({
      name: 'Green tea',
      price: 3,
      stock: 12,
      type: 'product',
      is_active: 1,
    });
    expect((await queued(db, 'product'))[0]).not.toHaveProperty('stock');
  });

  it.each<[string, Partial<ProductForm>]>([
    ['empty name', { name: '  ' }],
    ['negative price', { price: -1 }],
    ['unreadable cost', { cost_price: Number.NaN }],
    ['fractional alert', { stock_alert: 1.5 }],
    ['SKU over 60 characters', { sku: 'x'.repeat(61) }],
  ])('refuses %s and writes nothing', async (_, change) => {
    const { db, sync } = await fixture();
    await expect(saveProduct(sync, { ...emptyForm(), name: 'Tea', ...change })).rejects.toThrow();
    expect(await db.select('SELECT uuid FROM products')).toEqual([]);
  });
});

describe('stock correction', () => {
  it.each<[string, number, number, number, number | null, number]>([
    // name, stored stock, held, count, delta written, stored after
    ['a count equal to the stock writes nothing', 7, 0, 7, null, 7],
    ['a lower count writes the negative difference', 7, 0, 5, -2, 5],
    ['holds stay held: available 7 counted 6', 10, 3, 6, -1, 9],
    ['a delivery of a fraction rounds to grams', 1, 0, 3.12345, 2.123, 3.123],
  ])('%s', async (_, stock, held, count, delta, after) => {
    const { db, sync } = await fixture([['p1', 'Tea', null, 1, stock]]);
    if (held)
      await db.execute("INSERT INTO stock_holds (sale_uuid, product_uuid, quantity) VALUES ('s1', 'p1', ?)", [held]);
    const result = await correctStock(db, sync, 'p1', count, 'recount');
    expect(result.delta).toBe(delta ?? 0);
    expect(await adjustments(db)).toEqual(delta === null ? [] : [{ product_uuid: 'p1', delta, reason: 'recount' }]);
    expect((await stored(db, 'p1'))!.stock).toBe(after);
    expect(await queued(db, 'product')).toEqual([]); // the stock move is local; the server applies the adjustment
  });

  it('takes the difference against the stock as it is when saving, after a pull moved it', async () => {
    const { db, sync } = await fixture([['p1', 'Tea', null, 1, 10]]);
    let pulled = false;
    // A pull lands between reading the stock and saving the adjustment.
    const racing: Pick<SyncPort, 'save'> = {
      async save(entity, data, within) {
        if (!pulled) {
          pulled = true;
          await db.execute("UPDATE products SET stock = 15 WHERE uuid = 'p1'");
        }
        return sync.save(entity, data, within);
      },
    };
    expect((await correctStock(db, racing, 'p1', 12, 'delivery')).delta).toBe(-3);
    expect(await adjustments(db)).toEqual([{ product_uuid: 'p1', delta: -3, reason: 'delivery' }]);
    expect((await stored(db, 'p1'))!.stock).toBe(12);
  });
});

it('counts inventory figures over every product, not only the listed 500', async () => {
  const { db } = await fixture();
  const values: string[] = [];
  // 600 products with stock 1..600 at cost 2; alert 5.
  for (let i = 1; i <= 600; i++) values.push(`('u${i}', 'P${i}', 1, ${i}, 2, 5, 0, 0, 'x')`);
  values.push("('out', 'Out', 1, -4, 2, 5, 0, 0, 'x')", "('gone', 'Gone', 1, 50, 2, 5, 1, 0, 'x')");
  await db.execute(
    `INSERT INTO products (uuid, name, price, stock, cost_price, stock_alert, deleted, dirty, local_updated_at) VALUES ${values.join(', ')}`,
  );
  await db.execute("INSERT INTO stock_holds (sale_uuid, product_uuid, quantity) VALUES ('s', 'u600', 100)");
  expect(await inventoryFigures(db)).toEqual({
    products: 601,
    units: 180300 - 100,
    low: 5,
    out: 1,
    value: (180300 - 100) * 2,
  });
});

describe('CSV import', () => {
  async function imported(csv: string, products: [string, string, string | null, number, number][] = []) {
    const { db, sync } = await fixture(products);
    const result = await importProducts(db, sync, csv, { batchSize: 2 });
    const rows = await db.select(
      'SELECT name, sku, price, cost_price, stock, stock_alert FROM products ORDER BY rowid',
    );
    return { result, rows, db };
  }

  it("matches by SKU before name, case-insensitively, and keeps an updated product's stock", async () => {
    const { result, rows } = await imported('name,sku,price\nTEA,x-9,4\nother name,SKU-2,5\n', [
      ['a', 'Tea', 'SKU-1', 1, 3],
      ['b', 'Coffee', 'sku-2', 1, 8],
    ]);
    expect(result).toMatchObject({ created: 0, updated: 2, skipped: 0, failed: null });
    expect(rows).toEqual([
      { name: 'TEA', sku: 'x-9', price: 4, cost_price: 1, stock: 3, stock_alert: 2 },
      { name: 'other name', sku: 'SKU-2', price: 5, cost_price: 1, stock: 8, stock_alert: 2 },
    ]);
  });

  it("folds a new product's name and SKU as it saves it, and never sends the folded text", async () => {
    const { db } = await imported('name,sku,price\nشاي أخضر,T-1,4\n');
    expect(await db.select('SELECT search_fold FROM products')).toEqual([{ search_fold: 'شاي اخضر\nt-1\n' }]);
    const [sent] = await queued(db, 'product');
    expect(sent).toMatchObject({ name: 'شاي أخضر', sku: 'T-1' });
    expect(sent).not.toHaveProperty('search_fold');
  });

  it.each<[string, string, number, number]>([
    ['empty name', 'name,price\n ,3', 0, 1],
    ['negative price', 'name,price\nTea,-1', 0, 1],
    ['price as text', 'name,price\nTea,cheap', 0, 1],
    ['no price column at all', 'name,sku\nTea,T1', 0, 1],
    ['unreadable cost in a present column', 'name,price,cost_price\nTea,1,abc', 0, 1],
    ['empty price reads as 0', 'name,price\nTea,', 1, 0],
    ['blank lines are not rows', 'name,price\n\n,\nTea,1\n\n', 1, 0],
  ])('%s', async (_, csv, created, skipped) => {
    const { result } = await imported(csv);
    expect(result).toMatchObject({ created, updated: 0, skipped });
  });

  it('leaves fields of columns the file lacks as they are, and clears those it has empty', async () => {
    const { rows } = await imported('price,NAME\n9,Tea\n', [['a', 'Tea', 'T-1', 1, 3]]);
    expect(rows).toEqual([{ name: 'Tea', sku: 'T-1', price: 9, cost_price: 1, stock: 3, stock_alert: 2 }]);
    const cleared = await imported('name,sku,price,cost_price\nTea,,9,\n', [['a', 'Tea', 'T-1', 1, 3]]);
    expect(cleared.rows).toEqual([{ name: 'Tea', sku: null, price: 9, cost_price: null, stock: 3, stock_alert: 2 }]);
  });

  it('makes one product of a name or SKU repeated in the file, the last row winning', async () => {
    const { result, rows } = await imported(
      'name,sku,price,stock\nTea,,1,5\ntea,,2,9\nCola,C1,1,4\nCola Zero,c1,3,\nTea,,4,1\n',
    );
    expect(result).toMatchObject({ created: 2, updated: 3, skipped: 0 });
    expect(rows).toEqual([
      { name: 'Tea', sku: null, price: 4, cost_price: null, stock: 5, stock_alert: null },
      { name: 'Cola Zero', sku: 'c1', price: 3, cost_price: null, stock: 4, stock_alert: null },
    ]);
  });

  it('reads semicolon files with decimal commas, quotes and guarded names', async () => {
    const { rows } = await imported(
      '\uFEFFname;sku;price;cost_price\r\n"=cmd|x;y";\'+1;2,5;١٫٥\r\n"say ""hi""\nthere";;3;',
    );
    expect(rows).toEqual([
      { name: '=cmd|x;y', sku: '+1', price: 2.5, cost_price: 1.5, stock: 0, stock_alert: null },
      { name: 'say "hi"\nthere', sku: null, price: 3, cost_price: null, stock: 0, stock_alert: null },
    ]);
  });

  it('ends at a row that fails to save, keeping every row before it', async () => {
    const { db, sync } = await fixture();
    const picky: Pick<SyncPort, 'save' | 'saveAll'> = {
      save: (entity, data, within) =>
        data.name === 'Bad' ? Promise.reject(new Error('disk full')) : sync.save(entity, data, within),
      saveAll: (entity, records) =>
        records.some((r) => r.name === 'Bad') ? Promise.reject(new Error('disk full')) : sync.saveAll(entity, records),
    };
    const result = await importProducts(db, picky, 'name,price\nA,1\nB,1\nC,1\nBad,1\nE,1\nF,1\n', { batchSize: 3 });
    expect(result).toMatchObject({ created: 3, failed: { row: 5, message: 'disk full' } });
    expect((await db.select<{ name: string }>('SELECT name FROM products ORDER BY name')).map((r) => r.name)).toEqual([
      'A',
      'B',
      'C',
    ]);
  });

  it('reports progress per batch and stops between batches when cancelled', async () => {
    const { db, sync } = await fixture();
    const control = new AbortController();
    const seen: ImportProgress[] = [];
    const csv = `name,price\n${Array.from({ length: 10 }, (_, i) => `P${i},1`).join('\n')}`;
    const result = await importProducts(db, sync, csv, {
      batchSize: 4,
      signal: control.signal,
      onProgress: (p) => {
        seen.push(p);
        if (p.saved === 4) control.abort();
      },
    });
    expect(seen).toEqual([
      { read: 0, saved: 0, total: 10 },
      { read: 4, saved: 4, total: 10 },
    ]);
    expect(result).toMatchObject({ created: 4, cancelled: true });
    expect(await db.select('SELECT uuid FROM products')).toHaveLength(4);
  });

  it('queues one upsert per product, in batches, each as the form would', async () => {
    const { db } = await imported('name,sku,price,stock\nTea,T,1,3\nTea,T,2,\nCola,,1,\n');
    expect(await queued(db, 'product')).toEqual([
      { type: 'product', is_active: 1, name: 'Tea', price: 2, sku: 'T', stock: 3 },
      { type: 'product', is_active: 1, name: 'Cola', price: 1, sku: null, stock: 0 },
    ]);
  });
});

describe('CSV export', () => {
  it('guards text only, writes available stock, and comes back the same after a round', async () => {
    const { db, sync } = await fixture([
      ['a', '=HYPERLINK("x")', 'S,1', 1.5, -2],
      ['b', 'خبز؛ عربي', null, 0.1, 4],
      ['c', 'Tea; green', '-7', 3, 0],
    ]);
    await db.execute("INSERT INTO stock_holds (sale_uuid, product_uuid, quantity) VALUES ('s', 'b', 1)");
    const text = await exportProductsCsv(db);
    expect(text).toBe(
      '\uFEFFname,sku,price,cost_price,stock,stock_alert\r\n' +
        `"'=HYPERLINK(""x"")","S,1",1.5,1,-2,2\r\n` +
        '"Tea; green",\'-7,3,1,0,2\r\n' +
        'خبز؛ عربي,,0.1,1,3,2',
    );
    expect(parseCsv(text)).toHaveLength(4);
    const other = await fixture();
    const result = await importProducts(other.db, other.sync, text);
    expect(result).toMatchObject({ created: 3, skipped: 0 });
    expect(await exportProductsCsv(other.db)).toBe(text);
    void sync;
  });
});
