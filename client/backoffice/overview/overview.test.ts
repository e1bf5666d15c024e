import { describe, expect, it } from 'vitest';
import type { LocalDb } from '../../storage';
import { openMemoryDb } from '../../storage/testing';
import {
  barHeights,
  bestSellers,
  boardBarHeights,
  boardMoney,
  ringDash,
  sparkline,
  syncProgress,
  trend,
} from './figures';
import { cardAmounts, loadBoard, loadHome } from './overview-data';

describe('figures', () => {
  it.each([
    [15000, 10000, 50],
    [5000, 10000, -50],
    [10000, 10000, 0],
    [1, 3, -66.7],
    [500, 0, null],
  ])('trend of %i against %i cents is %s', (today, yesterday, expected) => {
    expect(trend(today, yesterday)).toBe(expected);
  });

  it.each([
    [
      'equal values lie flat at half height',
      [5, 5, 5, 5, 5, 5, 5],
      'M6.0 45.0 L57.3 45.0 L108.7 45.0 L160.0 45.0 L211.3 45.0 L262.7 45.0 L314.0 45.0',
    ],
    ['one value stands at half height', [42], 'M6.0 45.0'],
    ['no values draw nothing', [], ''],
    ['min at the foot and max at the top margin', [0, 10, 5], 'M6.0 84.0 L160.0 6.0 L314.0 45.0'],
  ])('sparkline: %s', (_, values, line) => {
    const drawn = sparkline(values);
    expect(drawn.line).toBe(line);
    if (values.length) expect(drawn.area).toBe(`${line} L${values.length > 1 ? '314.0' : '6.0'} 90 L6.0 90 Z`);
    else expect(drawn.area).toBe('');
  });

  it('bars: home bars never under 4 %, board bars 3 % when empty and 6 % at least otherwise', () => {
    expect(barHeights([0, 1, 100])).toEqual([4, 4, 100]);
    expect(barHeights([0, 0])).toEqual([4, 4]);
    expect(boardBarHeights([0, 2, 100])).toEqual([3, 6, 100]);
  });

  it('best sellers: by product or name, unreadable lines skipped, amounts in cents', () => {
    const sales = [
      JSON.stringify([
        { product_uuid: 'p1', name: ' Tea ', quantity: 2, unit_price: 1.1 },
        { product_uuid: 'p2', name: 'Coffee', quantity: '1', total_price: 5 },
        { item_name: 'Loose bread', quantity: 3, total_price: 0.3 },
        { quantity: 9, total_price: 99 },
        { name: 'Bad', quantity: 'x', unit_price: 'y' },
      ]),
      '{not json',
      JSON.stringify({ name: 'not a list' }),
      null,
      JSON.stringify([
        { product_uuid: 'p1', name: 'Tea renamed', quantity: 0.1, total_price: 0.11 },
        { name: 'loose BREAD', quantity: 0.2, total_price: 0.2 },
      ]),
    ];
    expect(bestSellers(sales)).toEqual([
      { name: 'Coffee', quantity: 1, cents: 500 },
      { name: 'Tea', quantity: 2.1, cents: 231 },
      { name: 'Loose bread', quantity: 3.2, cents: 50 },
      { name: 'Bad', quantity: 0, cents: 0 },
    ]);
    expect(
      bestSellers([JSON.stringify([1, 2, 3].map((n) => ({ name: `P${n}`, quantity: n, total_price: 10 })))], 2),
    ).toEqual([
      { name: 'P3', quantity: 3, cents: 1000 },
      { name: 'P2', quantity: 2, cents: 1000 },
    ]);
  });

  it('rings and the sync bar', () => {
    expect(ringDash(0)).toEqual({ length: '106.8', offset: '106.8' });
    expect(ringDash(100)).toEqual({ length: '106.8', offset: '0.0' });
    expect(ringDash(30).offset).toBe('74.8');
    expect([0, 3, 25, 400].map(syncProgress)).toEqual([100, 85, 5, 5]);
  });

  it('board money: an Arabic symbol keeps its digits after it, in either direction of the page', () => {
    const arabic = [{ code: 'LYD', symbol: 'د.ل', rate: 1, base: true }];
    expect([17800, -250].map((c) => boardMoney(c, arabic))).toEqual(['د.ل\u200E178.00', '\u2212د.ل\u200E2.50']);
    expect(boardMoney(123456, [{ code: 'USD', rate: 1, base: true }])).toBe('USD\u200E1,234.56');
    expect(boardMoney(5, [])).toBe('0.05');
  });
});

// The database side: a few days of a shop with two currencies.
const CURRENCIES = [
  { code: 'LYD', symbol: 'LD', rate: 1, base: true },
  { code: 'USD', symbol: '$', rate: 5 },
];
let serial = 0;
const id = () => `00000000-0000-7000-a000-${String(++serial).padStart(12, '0')}`;

interface Inv {
  day: string | null;
  total: number;
  paid?: number;
  pos?: string | null;
  status?: string;
  currency?: string | null;
  number?: string | null;
  dirty?: number;
  at?: string;
  items?: string;
  deleted?: number;
  client?: string;
}
async function invoice(db: LocalDb, i: Inv): Promise<string> {
  const uuid = id();
  await db.execute(
    'INSERT INTO invoices (uuid, client_uuid, due_date, items_json, total, paid_amount, pos_method, currency_code, status, ' +
      'invoice_date, invoice_number, dirty, deleted, local_updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [
      uuid,
      i.client ?? '',
      '2026-12-31',
      i.items ?? '[]',
      i.total,
      i.paid ?? i.total,
      i.pos === undefined ? 'cash' : i.pos,
      i.currency === undefined ? 'LYD' : i.currency,
      i.status ?? 'paid',
      i.day,
      i.number === undefined ? `INV-${serial}` : i.number,
      i.dirty ?? 0,
      i.deleted ?? 0,
      i.at ?? `${i.day ?? '2026-12-10'}T09:00:00.000Z`,
    ],
  );
  return uuid;
}
/** `n` paid till sales of one day in one statement; `total` is SQL over the row number n. */
async function bulk(db: LocalDb, n: number, day: string, total: string, at = `${day}T09:00:00.000Z`) {
  await db.execute(
    'WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < ?) ' +
      'INSERT INTO invoices (uuid, client_uuid, due_date, items_json, total, paid_amount, pos_method, currency_code, status, ' +
      `invoice_date, invoice_number, local_updated_at) SELECT 'bulk-' || ? || '-' || n, '', ?, '[]', ${total}, ${total}, 'cash', ` +
      "'LYD', 'paid', ?, 'B-' || n, ? FROM c",
    [n, day, day, day, at],
  );
}
async function product(db: LocalDb, name: string, stock: number, alert: number | null, held = 0) {
  const uuid = id();
  await db.execute(
    'INSERT INTO products (uuid, name, price, stock, stock_alert, local_updated_at) VALUES (?, ?, 1, ?, ?, ?)',
    [uuid, name, stock, alert, '2026-01-01T00:00:00Z'],
  );
  if (held)
    await db.execute('INSERT INTO stock_holds (sale_uuid, product_uuid, quantity) VALUES (?, ?, ?)', [
      id(),
      uuid,
      held,
    ]);
}

describe('home and board over the database', () => {
  const NOW = new Date(2026, 11, 10, 15, 0); // local afternoon of 2026-12-10

  it('home: day buckets in cents, trend inputs, owed per currency, low stock counting a missing threshold as 0', async () => {
    const db = await openMemoryDb();
    // 0.1 + 0.2 three hundred times: a float sum drifts, cents do not.
    await bulk(db, 300, '2026-12-10', 'CASE WHEN n % 2 THEN 0.1 ELSE 0.2 END');
    await invoice(db, { day: '2026-12-04', total: 10.005 });
    await invoice(db, { day: '2026-12-03', total: 1000 }); // before the week
    await invoice(db, { day: '2026-12-09', total: 77, status: 'cancelled' });
    await invoice(db, { day: '2026-12-09', total: 66, deleted: 1 });
    await invoice(db, { day: '2026-12-09', total: 55, pos: null }); // an office invoice, not a till sale
    await invoice(db, { day: '2026-12-08', total: 100, paid: 30, status: 'partially_paid', pos: null });
    await invoice(db, { day: '2026-12-08', total: 20, paid: 0, status: 'approved', pos: null, currency: 'USD' });
    await invoice(db, { day: '2026-12-08', total: 5, paid: 0, status: 'pending', pos: null, currency: null });
    await invoice(db, { day: '2026-12-08', total: 9, paid: 0, status: 'draft', pos: null });
    await product(db, 'No threshold, none left', 0, null);
    await product(db, 'Held below alert', 10, 5, 6);
    await product(db, 'Plenty', 50, 5);
    const home = await loadHome(db, NOW, CURRENCIES);
    expect(home.days.map((d) => [d.day, d.cents, d.count])).toEqual([
      ['2026-12-04', 1001, 1],
      ['2026-12-05', 0, 0],
      ['2026-12-06', 0, 0],
      ['2026-12-07', 0, 0],
      ['2026-12-08', 0, 0],
      ['2026-12-09', 0, 0],
      ['2026-12-10', 4500, 300],
    ]);
    expect(home.weekCents).toBe(5501);
    expect(home.weekCount).toBe(301);
    expect(trend(home.today.cents, home.yesterday.cents)).toBeNull();
    expect(home.owed).toEqual([
      { code: 'LYD', cents: 7500 },
      { code: 'USD', cents: 2000 },
    ]);
    expect(home.low.map((p) => [p.name, p.stock])).toEqual([
      ['No threshold, none left', 0],
      ['Held below alert', 4],
    ]);
    expect(home.latest).toHaveLength(6);
  });

  it('board: today and month in base cents past thousands of invoices, columns, expenses, quotations, low stock', async () => {
    const db = await openMemoryDb();
    // More invoices this month than the old 3,000-row window held, all changed after today's.
    await bulk(db, 3200, '2026-12-02', '1', '2026-12-10T12:00:00.000Z');
    await invoice(db, { day: '2026-12-10', total: 10, paid: 10, currency: 'USD', at: '2026-12-10T08:00:00.000Z' });
    await invoice(db, {
      day: '2026-12-10',
      total: 100,
      paid: 30,
      status: 'partially_paid',
      pos: null,
      client: 'c1',
      at: '2026-12-10T07:00:00.000Z',
    });
    await invoice(db, {
      day: null,
      total: 7,
      dirty: 1,
      number: null,
      status: 'approved',
      at: '2026-12-10T06:00:00.000Z',
    });
    await invoice(db, {
      day: '2026-12-10',
      total: 4,
      status: 'draft',
      pos: null,
      number: 'D-1',
      at: '2026-12-10T05:00:00.000Z',
    });
    await invoice(db, { day: '2026-11-30', total: 50, at: '2026-12-10T04:00:00.000Z' }); // last month: in neither the month nor the week
    await db.execute(
      "INSERT INTO clients (uuid, name, local_updated_at) VALUES ('c1', 'Salma', '2026-01-01T00:00:00Z')",
    );
    await db.execute(
      'INSERT INTO expenses (uuid, title, category, amount, currency_code, base_amount, expense_date, local_updated_at) VALUES ' +
        "('e1', 'Rent', 'rent', 3, 'USD', NULL, '2026-12-10', 'x'), ('e2', 'Fuel', 'fuel', 2, 'USD', 9.5, '2026-12-10', 'x'), " +
        "('e3', 'Old', 'fuel', 1000, 'LYD', NULL, '2026-12-09', 'x')",
    );
    for (const status of ['accepted', 'converted', 'rejected', 'pending'])
      await db.execute(
        "INSERT INTO quotations (uuid, client_uuid, status, items_json, local_updated_at) VALUES (?, 'c1', ?, '[]', 'x')",
        [id(), status],
      );
    await product(db, 'No threshold', 0, null);
    await product(db, 'At threshold', 5, 5);
    const board = await loadBoard(db, NOW, CURRENCIES);
    expect(board.salesToday).toBe(5000 + 10000 + 700 + 400); // USD 10 at rate 5 counts 50
    expect(board.countToday).toBe(4);
    expect(board.collectedToday).toBe(5000 + 3000 + 700 + 400);
    expect(board.monthSales).toBe(320000 + 16100);
    expect(board.expensesToday).toBe(1500 + 950);
    expect(board.quotes).toEqual({ total: 4, won: 2 });
    expect(board.week.map((w) => w.cents)).toEqual([0, 0, 0, 0, 0, 0, 16100]);
    const columns = Object.fromEntries(board.columns.map((c) => [c.key, c]));
    expect(columns.waiting!.count).toBe(1);
    expect(columns.review!.first.map((i) => i.invoice_number)).toEqual(['D-1']);
    const unpaid = columns.unpaid!.first[0]!;
    expect([columns.unpaid!.count, unpaid.client]).toEqual([1, 'Salma']);
    expect(cardAmounts(unpaid, CURRENCIES)).toEqual({ value: 10000, collected: 3000, partly: true });
    expect(columns.paid!.count).toBe(3202);
    expect(columns.paid!.first).toHaveLength(4);
    expect(board.low.map((p) => p.name)).toEqual(['At threshold']);
  });
});
