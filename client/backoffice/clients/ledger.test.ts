// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { entities } from '../../app/features';
import type { LocalDb } from '../../storage';
import { openMemoryDb } from '../../storage/testing';
import type { SyncEngine } from '../../sync';
import { unreachableSyncEngine } from '../../sync/testing';
import { creditOf, listClientDebts, listOpenInvoices, totalsByCurrency } from './debts';
import { clientPayload, listClients, saveClient } from './directory';
import { paymentReceiptText } from './receipt';
import { ABOVE_DEBT, AMOUNT_NOT_POSITIVE, settleClientDebt, WALLET_SHORT } from './settle';
import { zakatFigures, type ZakatInputs } from './zakat';

const LYD = 'LYD';
let serial = 0;

async function fixture(): Promise<{ db: LocalDb; sync: SyncEngine }> {
  const db = await openMemoryDb();
  return { db, sync: unreachableSyncEngine(db, entities, '0190a1b2-c3d4-7e5f-8a9b-00000000abcd') };
}

async function client(db: LocalDb, uuid: string, name: string, fields: Record<string, unknown> = {}) {
  const row = {
    uuid,
    name,
    phone: null,
    company: null,
    wallet_balance: 0,
    dirty: 0,
    local_updated_at: 'now',
    ...fields,
  };
  const columns = Object.keys(row);
  await db.execute(
    `INSERT INTO clients (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    Object.values(row) as (string | number | null)[],
  );
}

async function invoice(
  db: LocalDb,
  clientUuid: string,
  total: number,
  fields: Record<string, unknown> = {},
): Promise<string> {
  serial += 1;
  const uuid = `inv-${serial}`;
  const row = {
    uuid,
    client_uuid: clientUuid,
    total,
    paid_amount: 0,
    status: 'approved',
    currency_code: LYD,
    invoice_date: '2026-03-01',
    due_date: '2026-03-01',
    items_json: '[]',
    dirty: 0,
    local_updated_at: 'now',
    ...fields,
  };
  const columns = Object.keys(row);
  await db.execute(
    `INSERT INTO invoices (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    Object.values(row) as (string | number | null)[],
  );
  return uuid;
}

const invoices = (db: LocalDb) =>
  db.select<{ uuid: string; paid_amount: number; status: string; dirty: number }>(
    'SELECT uuid, paid_amount, status, dirty FROM invoices ORDER BY rowid',
  );
const count = async (db: LocalDb, table: string) =>
  (await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))[0]!.n;

describe('debt groups', () => {
  it('groups open invoices per customer and currency and skips what is not debt', async () => {
    const { db } = await fixture();
    await client(db, 'c-sara', 'سارة أحمد', { phone: '+218 91 111', wallet_balance: 12.5 });
    await client(db, 'c-omar', 'Omar', { company: 'Tripoli Traders' });
    await invoice(db, 'c-sara', 100, { invoice_date: '2026-03-05' });
    await invoice(db, 'c-sara', 40, { currency_code: null, invoice_date: '2026-02-01', paid_amount: 10 });
    await invoice(db, 'c-sara', 25, { currency_code: '', status: 'partially_paid', paid_amount: 5 });
    await invoice(db, 'c-sara', 30, { currency_code: 'USD', status: 'pending' });
    await invoice(db, 'c-omar', 15.005, { paid_amount: 15 }); // half a cent left: not debt
    await invoice(db, 'c-omar', 50, { deleted: 1 });
    for (const status of ['draft', 'pending_review', 'cancelled', 'paid']) await invoice(db, 'c-omar', 50, { status });
    await invoice(db, 'c-omar', 0.1 + 0.2, { paid_amount: 0.1 }); // float sum of 0.2 left

    const groups = await listClientDebts(db, '', LYD);
    expect(groups.map((g) => [g.client_uuid, g.currency, g.owed, g.invoices, g.oldest])).toEqual([
      ['c-sara', LYD, 150, 3, '2026-02-01'],
      ['c-sara', 'USD', 30, 1, '2026-03-01'],
      ['c-omar', LYD, 0.2, 1, '2026-03-01'],
    ]);
    expect(groups[0]!.wallet_balance).toBe(12.5);
    expect(totalsByCurrency(groups)).toEqual([
      { currency: LYD, owed: 150.2 },
      { currency: 'USD', owed: 30 },
    ]);

    // The search folds Arabic spellings and reads phone and company; the totals follow it.
    for (const [search, found] of [
      ['ساره احمد', []],
      ['سارة احمد', ['c-sara', 'c-sara']],
      ['91 111', ['c-sara', 'c-sara']],
      ['tripoli', ['c-omar']],
    ] as const)
      expect(
        (await listClientDebts(db, search, LYD)).map((g) => g.client_uuid),
        search,
      ).toEqual(found);
    expect(totalsByCurrency(await listClientDebts(db, 'omar', LYD))).toEqual([{ currency: LYD, owed: 0.2 }]);

    // Without a company currency, invoices without one form a group of their own.
    expect((await listClientDebts(db, 'سارة', '')).map((g) => [g.currency, g.owed])).toEqual([
      [LYD, 100],
      ['', 50],
      ['USD', 30],
    ]);
  });

  it('lists open invoices oldest first, insertion order breaking ties', async () => {
    const { db } = await fixture();
    await client(db, 'c1', 'A');
    const second = await invoice(db, 'c1', 10, { invoice_date: '2026-03-02' });
    const third = await invoice(db, 'c1', 10, { invoice_date: '2026-03-02' });
    const first = await invoice(db, 'c1', 10.004, { invoice_date: '2026-01-09', currency_code: null });
    const open = await listOpenInvoices(db, 'c1', LYD, LYD);
    expect(open.map((i) => [i.uuid, i.remaining])).toEqual([
      [first, 10],
      [second, 10],
      [third, 10],
    ]);
  });
});

describe('settling a debt', () => {
  const pay = (sync: SyncEngine, db: LocalDb, amount: number, method = 'cash', currency = LYD) =>
    settleClientDebt(db, sync, {
      clientUuid: 'c1',
      currency,
      amount,
      method,
      reference: '  receipt 7  ',
      companyCurrency: LYD,
      shiftUuid: 'shift-1',
      now: new Date('2026-03-10T09:00:00Z'),
    });

  it.each([
    [
      'all three, oldest first',
      60,
      [
        ['paid', 10],
        ['paid', 20],
        ['paid', 30],
      ],
    ],
    [
      'part of the oldest',
      4,
      [
        ['partially_paid', 4],
        ['approved', 0],
        ['approved', 0],
      ],
    ],
    [
      'the oldest and part of the next',
      25,
      [
        ['paid', 10],
        ['partially_paid', 15],
        ['approved', 0],
      ],
    ],
  ])('%s', async (_name, amount, expected) => {
    const { db, sync } = await fixture();
    await client(db, 'c1', 'Buyer');
    await invoice(db, 'c1', 20, { invoice_date: '2026-03-02' });
    await invoice(db, 'c1', 30, { invoice_date: '2026-03-02' });
    await invoice(db, 'c1', 10, { invoice_date: '2026-03-01' });
    await pay(sync, db, amount);
    const byDate = await db.select<{ status: string; paid_amount: number }>(
      'SELECT status, paid_amount FROM invoices ORDER BY invoice_date, rowid',
    );
    expect(byDate.map((r) => [r.status, r.paid_amount])).toEqual(expected);
    // Local writes only: the invoices keep their dirty flag and queue nothing.
    expect((await invoices(db)).every((i) => i.dirty === 0)).toBe(true);
    const queued = await db.select<{ entity: string; data_json: string }>('SELECT entity, data_json FROM outbox');
    expect(queued.map((q) => q.entity)).toEqual(['client_payment']);
    expect(JSON.parse(queued[0]!.data_json)).toEqual({
      client_uuid: 'c1',
      currency_code: LYD,
      amount,
      method: 'cash',
      reference: 'receipt 7',
      paid_at: '2026-03-10T09:00:00.000Z',
      shift_uuid: 'shift-1',
    });
  });

  it.each([
    ['1.005 is recorded as 1.01 and pays an invoice of 1.01', 1.01, 1.005, 1.01, 'paid'],
    ['10.00 pays an invoice of 10.004', 10.004, 10, 10, 'paid'],
    ['10.00 leaves an invoice of 10.01 open', 10.01, 10, 10, 'partially_paid'],
  ])('%s', async (_name, total, amount, recorded, status) => {
    const { db, sync } = await fixture();
    await client(db, 'c1', 'Buyer');
    await invoice(db, 'c1', total);
    await pay(sync, db, amount);
    expect((await db.select('SELECT amount FROM settlements'))[0]).toEqual({ amount: recorded });
    expect((await invoices(db))[0]).toMatchObject({ paid_amount: recorded, status });
  });

  it('saves the group of the company currency with its code and an empty currency as null', async () => {
    const { db, sync } = await fixture();
    await client(db, 'c1', 'Buyer');
    await invoice(db, 'c1', 10, { currency_code: null });
    await pay(sync, db, 10);
    expect(await invoices(db)).toMatchObject([{ status: 'paid' }]);
    await invoice(db, 'c1', 10, { currency_code: null });
    await settleClientDebt(db, sync, {
      clientUuid: 'c1',
      currency: '',
      amount: 5,
      method: 'card',
      companyCurrency: '',
      shiftUuid: null,
    });
    expect(await db.select('SELECT currency_code, reference FROM settlements ORDER BY rowid')).toEqual([
      { currency_code: LYD, reference: 'receipt 7' },
      { currency_code: null, reference: null },
    ]);
  });

  it.each([
    ['zero', 0, 'cash', 0, AMOUNT_NOT_POSITIVE],
    ['below half a cent', 0.004, 'cash', 0, AMOUNT_NOT_POSITIVE],
    ['above the debt', 30.01, 'cash', 0, ABOVE_DEBT],
    ['from an empty wallet', 5, 'wallet', 0, WALLET_SHORT],
    ['beyond the wallet', 20.01, 'wallet', 20, WALLET_SHORT],
  ])('refuses %s and writes nothing', async (_name, amount, method, wallet, message) => {
    const { db, sync } = await fixture();
    await client(db, 'c1', 'Buyer', { wallet_balance: wallet });
    await invoice(db, 'c1', 10.004);
    await invoice(db, 'c1', 20);
    await expect(pay(sync, db, amount, method)).rejects.toThrow(message);
    expect([await count(db, 'settlements'), await count(db, 'outbox')]).toEqual([0, 0]);
    expect((await invoices(db)).map((i) => i.paid_amount)).toEqual([0, 0]);
  });

  it('counts unsent wallet payments and wallet sales against the wallet', async () => {
    const { db, sync } = await fixture();
    await client(db, 'c1', 'Buyer', { wallet_balance: 30 });
    await invoice(db, 'c1', 100);
    await invoice(db, 'c1', 8, { pos_method: 'wallet', status: 'paid', paid_amount: 8, dirty: 1 });
    await pay(sync, db, 12, 'wallet');
    await expect(pay(sync, db, 10.01, 'wallet')).rejects.toThrow(WALLET_SHORT);
    await pay(sync, db, 10, 'wallet');
    expect(await count(db, 'settlements')).toBe(2);
  });

  it('re-reads the invoices inside its transaction: a pull that paid them meanwhile refuses the payment', async () => {
    const { db, sync } = await fixture();
    await client(db, 'c1', 'Buyer');
    const paidElsewhere = await invoice(db, 'c1', 50);
    // The pull lands between the first check and the save.
    const racing: typeof sync = Object.create(sync) as SyncEngine;
    racing.save = async (entity, data, within) => {
      await db.execute("UPDATE invoices SET paid_amount = 50, status = 'paid' WHERE uuid = ?", [paidElsewhere]);
      return sync.save(entity, data, within);
    };
    await expect(pay(racing, db, 50)).rejects.toThrow(ABOVE_DEBT);
    expect([await count(db, 'settlements'), await count(db, 'outbox')]).toEqual([0, 0]);
  });

  it('brings the server invoices back when a refused payment is dismissed', async () => {
    const { db, sync } = await fixture();
    await client(db, 'c1', 'Buyer');
    await invoice(db, 'c1', 50);
    await db.execute("INSERT INTO meta (key, value) VALUES ('pull_cursor', 'c-42')");
    const uuid = await pay(sync, db, 50);
    await db.execute(
      "INSERT INTO dead_letter (op_id, entity, uuid, reason) VALUES ('op-1', 'client_payment', ?, 'invalid')",
      [uuid],
    );
    await sync.dismiss('op-1');
    expect(await count(db, 'settlements')).toBe(0);
    expect(await db.select("SELECT value FROM meta WHERE key = 'pull_cursor'")).toEqual([]);
  });

  it('shows what the server kept beyond the debt as credit', async () => {
    const { db } = await fixture();
    for (const [uuid, currency, unallocated] of [
      ['p1', null, 5.5],
      ['p2', LYD, 0.25],
      ['p3', 'USD', 3],
    ] as const)
      await db.execute(
        "INSERT INTO settlements (uuid, client_uuid, currency_code, amount, method, paid_at, unallocated, local_updated_at) VALUES (?, 'c1', ?, 10, 'cash', 'now', ?, 'now')",
        [uuid, currency, unallocated],
      );
    expect(await creditOf(db, 'c1', LYD, LYD)).toBe(5.75);
    expect(await creditOf(db, 'c1', 'USD', LYD)).toBe(3);
  });
});

describe('customer directory', () => {
  it('saves the form without the server-owned fields, with empties as null and the locked company kept', async () => {
    const { db, sync } = await fixture();
    await client(db, 'c1', 'Old name', { company: 'Kept Ltd', wallet_balance: 40, phone: '091' });
    const [row] = await db.select('SELECT * FROM clients');
    const form = { ...row!, name: ' New name ', company: 'Changed', phone: '', uuid: 'c1' };
    expect(await saveClient(sync, form, row!)).toBe('c1');
    const [queued] = await db.select<{ data_json: string }>('SELECT data_json FROM outbox');
    const sent = JSON.parse(queued!.data_json) as Record<string, unknown>;
    expect(sent).toMatchObject({ name: 'New name', company: 'Kept Ltd', phone: null });
    for (const owned of ['wallet_balance', 'loyalty_points', 'wallet_cards', 'uuid', 'dirty'])
      expect(sent).not.toHaveProperty(owned);
    expect(await db.select('SELECT name, wallet_balance, dirty FROM clients')).toEqual([
      { name: 'New name', wallet_balance: 40, dirty: 1 },
    ]);
    expect(clientPayload({}, { name: 'x', wallet_balance: 1, loyalty_points: 2 })).toEqual({ name: 'x' });
    await expect(saveClient(sync, { name: '  ' }, null)).rejects.toThrow("Enter the customer's name.");
  });

  it('finds customers by folded name, phone or company, by name, at most 300', async () => {
    const { db } = await fixture();
    await client(db, 'c1', 'إيمان', { phone: '0925550000' });
    await client(db, 'c2', 'Ahmed', { company: 'Zawiya Foods' });
    for (let i = 0; i < 305; i++) await client(db, `bulk-${i}`, `Bulk ${String(i).padStart(3, '0')}`);
    expect((await listClients(db, 'ايمان')).map((c) => c.uuid)).toEqual(['c1']);
    expect((await listClients(db, '٥٥٥')).map((c) => c.uuid)).toEqual(['c1']);
    expect((await listClients(db, 'zawiya')).map((c) => c.uuid)).toEqual(['c2']);
    const all = await listClients(db, '');
    expect([all.length, all[0]!.name, all[299]!.name]).toEqual([300, 'Ahmed', 'Bulk 298']);
  });
});

describe('payment receipt', () => {
  it('lists company, customer, amount with method, what is left (never below zero) and thanks', () => {
    const t = (key: string) => ({ 'pay.wallet': 'Wallet' })[key] ?? key;
    const text = paymentReceiptText(
      {
        company: 'Demo Shop',
        customer: 'Sara',
        amount: 1234.5,
        currency: LYD,
        method: 'wallet',
        left: -0.01,
        at: new Date(0),
      },
      t,
    );
    const lines = text.split('\n');
    expect([...lines.slice(0, 4), lines[5]]).toEqual([
      '*Demo Shop*',
      'Payment received from Sara',
      'Amount: 1,234.50 LYD (Wallet)',
      'Remaining balance: 0.00 LYD',
      'Thank you!',
    ]);
    expect(lines).toHaveLength(6);
  });
});

describe('zakat', () => {
  const none: ZakatInputs = { cash: '', receivables: '', inventory: '', liabilities: '', nisab: '', basis: 'hijri' };
  it.each([
    ['all empty', {}, { wealth: 0, due: false, zakat: 0 }],
    ['cash 10000, hijri', { cash: '10000' }, { wealth: 10000, due: true, zakat: 250, rate: 2.5 }],
    [
      'cash 10000, gregorian',
      { cash: '10000', basis: 'gregorian' },
      { wealth: 10000, due: true, zakat: 257.75, rate: 2.5775 },
    ],
    ['liabilities above assets', { cash: '100', liabilities: '250.5' }, { wealth: -150.5, due: false, zakat: 0 }],
    [
      'exactly the nisab',
      { cash: '5000', receivables: '1000', inventory: '500', nisab: '6500' },
      { wealth: 6500, due: true, zakat: 162.5 },
    ],
    ['a cent below the nisab', { cash: '6499.99', nisab: '6500' }, { wealth: 6499.99, due: false, zakat: 0 }],
    ['halves round up', { cash: '1.005', basis: 'gregorian' }, { wealth: 1.01, due: true, zakat: 0.03 }],
    ['non-numeric counts as 0', { cash: 'abc', inventory: '20' }, { wealth: 20, due: true, zakat: 0.5 }],
  ])('%s', (_name, inputs, expected) => {
    expect(zakatFigures({ ...none, ...inputs } as ZakatInputs)).toMatchObject(expected);
  });
});
