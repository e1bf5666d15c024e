// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { entities } from '../../app/features';
import { applyLanguage } from '../../shell';
import type { LocalDb } from '../../storage';
import { openMemoryDb } from '../../storage/testing';
import { SyncEngine } from '../../sync';
import { unreachableSyncEngine } from '../../sync/testing';
import {
  ABOVE_REMAINING,
  ageing,
  ageingBucket,
  BELOW_PAID,
  listPayables,
  NOT_POSITIVE,
  paymentHistory,
  payableTotals,
  recordPayment,
  savePayable,
  type PayableRow,
} from './payables';
import { debtPaymentReceipt } from './receipt';

const DEVICE = '0190a1b2-c3d4-7e5f-8a9b-00000000fa01';

let db: LocalDb;
let sync: SyncEngine;

beforeEach(async () => {
  db = await openMemoryDb();
  sync = unreachableSyncEngine(db, entities, DEVICE);
});

async function payable(uuid: string, fields: Partial<PayableRow> & { version?: string } = {}): Promise<void> {
  const row = {
    version: null as string | null,
    creditor_name: 'Supplier',
    description: null,
    currency_code: 'LYD',
    total_amount: 100,
    paid_amount: 0,
    due_date: null,
    status: 'open',
    payments_json: '[]',
    ...fields,
  };
  await db.execute(
    'INSERT INTO payables (uuid, version, creditor_name, description, currency_code, total_amount, paid_amount, due_date, status, ' +
      "payments_json, dirty, deleted, local_updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, '2026-01-01T00:00:00Z')",
    [
      uuid,
      row.version,
      row.creditor_name,
      row.description,
      row.currency_code,
      row.total_amount,
      row.paid_amount,
      row.due_date,
      row.status,
      row.payments_json,
    ],
  );
}

const stored = async (uuid: string) =>
  (await db.select<PayableRow>('SELECT * FROM payables WHERE uuid = ?', [uuid]))[0]!;
const queued = () =>
  db.select<{ entity: string; data_json: string }>('SELECT entity, data_json FROM outbox ORDER BY seq');

describe('the day a payable falls due', () => {
  it.each([
    [null, 0],
    ['2026-04-01', 0],
    ['2026-03-31', 1], // due today: 0 days old
    ['2026-03-30', 1],
    ['2026-03-01', 1], // 30 days
    ['2026-02-28', 2], // 31 days
    ['2026-01-30', 2], // 60 days
    ['2026-01-29', 3],
    ['2025-12-31', 3], // 90 days
    ['2025-12-30', 4],
    ['not a date', 0],
  ])('due %s lands in bucket %i on 2026-03-31', (due, bucket) => {
    expect(ageingBucket(due, '2026-03-31')).toBe(bucket);
  });

  it('keeps a payable due today out of the overdue list and totals until the local day has passed', async () => {
    await payable('a', { due_date: '2026-03-31' });
    expect(await listPayables(db, 'overdue', '', '2026-03-31')).toEqual([]);
    expect((await payableTotals(db, '2026-03-31'))[0]).toMatchObject({ owed: 100, overdue: 0 });
    expect((await listPayables(db, 'overdue', '', '2026-04-01')).map((r) => r.uuid)).toEqual(['a']);
    expect((await payableTotals(db, '2026-04-01'))[0]).toMatchObject({ owed: 100, overdue: 100 });
  });
});

describe('what is owed', () => {
  it('totals each currency once, null and empty codes together, leaving paid payables out', async () => {
    await payable('a', { currency_code: null, total_amount: 10, due_date: '2026-01-01' });
    await payable('b', { currency_code: '', total_amount: 5.1, paid_amount: 0.1, status: 'partial' });
    await payable('c', { currency_code: 'USD', total_amount: 20 });
    await payable('d', {
      currency_code: 'USD',
      total_amount: 30,
      paid_amount: 30,
      status: 'paid',
      due_date: '2026-01-01',
    });
    expect(await payableTotals(db, '2026-03-31')).toEqual([
      { currency: '', owed: 15, overdue: 10 },
      { currency: 'USD', owed: 20, overdue: 0 },
    ]);
    await db.execute('DELETE FROM payables');
    expect(await payableTotals(db, '2026-03-31')).toEqual([]);
  });

  it('ages the listed rows per currency in list order and skips what is settled', async () => {
    await payable('a', { currency_code: 'USD', total_amount: 50, paid_amount: 20, due_date: '2026-02-15' });
    await payable('b', { currency_code: null, total_amount: 7, due_date: '2026-03-31' });
    await payable('c', { currency_code: 'USD', total_amount: 10, due_date: null });
    await payable('d', {
      creditor_name: 'Tailor',
      currency_code: 'LYD',
      total_amount: 9,
      paid_amount: 9,
      status: 'paid',
    });
    const rows = await listPayables(db, 'all', '');
    expect(rows.map((r) => r.uuid)).toEqual(['a', 'b', 'c', 'd']); // dated first, undated last
    expect(ageing(rows, '2026-03-31')).toEqual([
      { currency: 'USD', buckets: [10, 0, 30, 0, 0] },
      { currency: '', buckets: [0, 7, 0, 0, 0] },
    ]);
  });

  it.each([
    ['open', '', ['a', 'b']],
    ['paid', '', ['c']],
    ['all', 'rent', ['b']],
    ['all', '50%', ['c']],
    ['all', '_', []],
  ] as const)('filter %s with search "%s" lists %j', async (filter, search, uuids) => {
    await payable('a', { creditor_name: 'Atlas Foods' });
    await payable('b', { creditor_name: 'Landlord', description: 'Rent for March' });
    await payable('c', { creditor_name: 'Bank', description: 'Loan, 50% down', paid_amount: 100, status: 'paid' });
    expect((await listPayables(db, filter, search)).map((r) => r.uuid)).toEqual(uuids);
  });
});

describe('saving a payable', () => {
  it('records a new payable in the base currency, open, with its fields trimmed', async () => {
    const uuid = await savePayable(
      db,
      sync,
      { creditor_name: '  Atlas ', description: ' ', total_amount: '120.005' },
      'LYD',
    );
    expect(await stored(uuid)).toMatchObject({
      creditor_name: 'Atlas',
      description: null,
      total_amount: 120.01,
      currency_code: 'LYD',
      paid_amount: 0,
      status: 'open',
      due_date: null,
    });
  });

  it.each([
    ['', 10, 'Enter who is owed and an amount'],
    ['Atlas', 0, 'Enter who is owed and an amount'],
    ['Atlas', 'abc', 'Enter who is owed and an amount'],
    ['Atlas', 0.004, 'Enter who is owed and an amount'],
  ])('refuses creditor "%s" with amount %s', async (creditor, amount, message) => {
    await expect(savePayable(db, sync, { creditor_name: creditor, total_amount: amount }, 'LYD')).rejects.toThrow(
      message,
    );
    expect(await queued()).toEqual([]);
  });

  it.each([
    // total, then the status a payable with 40 paid gets
    [39.99, null],
    [39.996, 'paid'],
    [40, 'paid'],
    [55, 'partial'],
  ])('an edit of a partly paid payable to %f leaves it %s', async (total, status) => {
    await payable('p', { paid_amount: 40, status: 'partial', currency_code: 'USD', payments_json: '[{"amount":40}]' });
    const edit = savePayable(
      db,
      sync,
      { uuid: 'p', creditor_name: 'Supplier', total_amount: total, currency_code: 'LYD' },
      'LYD',
    );
    if (status === null) {
      await expect(edit).rejects.toThrow(BELOW_PAID);
      expect(await queued()).toEqual([]);
      expect((await stored('p')).total_amount).toBe(100);
      return;
    }
    await edit;
    expect(await stored('p')).toMatchObject({
      status,
      paid_amount: 40,
      currency_code: 'USD',
      payments_json: '[{"amount":40}]',
    });
    // The currency is the payable's for good, and what the server owns is not sent.
    const sent = JSON.parse((await queued())[0]!.data_json) as Record<string, unknown>;
    expect(Object.keys(sent).sort()).toEqual(['creditor_name', 'description', 'due_date', 'total_amount']);
  });

  it('brings a paid payable back to the open list when its total is raised', async () => {
    await payable('p', { paid_amount: 100, status: 'paid' });
    await savePayable(db, sync, { uuid: 'p', creditor_name: 'Supplier', total_amount: 150 }, 'LYD');
    expect((await listPayables(db, 'open', '')).map((r) => [r.uuid, r.status])).toEqual([['p', 'partial']]);
    expect(await payableTotals(db)).toEqual([{ currency: 'LYD', owed: 50, overdue: 0 }]);
  });
});

describe('recording a payment', () => {
  it.each([
    // already paid, amount, then the paid amount and status after, or the refusal
    [0, 0, NOT_POSITIVE],
    [0, 0.004, NOT_POSITIVE],
    [0, -5, NOT_POSITIVE],
    [0, 100.01, ABOVE_REMAINING],
    [60, 40.01, ABOVE_REMAINING],
    [0, 99.996, [100, 'paid']],
    [60, 40, [100, 'paid']],
    [60, 39.996, [100, 'paid']],
    [0, 99.996 - 0.004, [99.99, 'partial']],
    [60, 39.99, [99.99, 'partial']],
    [0, '25.5', [25.5, 'partial']],
  ] as const)('with %f paid, paying %s gives %j', async (paid, amount, outcome) => {
    await payable('p', { paid_amount: paid, status: paid ? 'partial' : 'open' });
    const recording = recordPayment(sync, 'p', amount, 'cash', null);
    if (typeof outcome === 'string') {
      await expect(recording).rejects.toThrow(outcome);
      expect(await queued()).toEqual([]);
      expect(await db.select('SELECT uuid FROM payable_payments')).toEqual([]);
      expect((await stored('p')).paid_amount).toBe(paid);
      return;
    }
    await recording;
    expect(await stored('p')).toMatchObject({ paid_amount: outcome[0], status: outcome[1] });
  });

  it('checks against the payable as it stands when it writes, not as the screen last read it', async () => {
    await payable('p');
    const shown = await stored('p');
    // Another device's payment arrives with a pull after the screen read the row.
    await db.execute("UPDATE payables SET paid_amount = 70, status = 'partial' WHERE uuid = 'p'");
    await expect(recordPayment(sync, shown.uuid, 100, 'cash', null)).rejects.toThrow(ABOVE_REMAINING);
    await recordPayment(sync, shown.uuid, 30, 'card', ' INV-9 ');
    expect(await stored('p')).toMatchObject({ paid_amount: 100, status: 'paid' });
    expect(JSON.parse((await queued())[0]!.data_json)).toMatchObject({
      payable_uuid: 'p',
      amount: 30,
      method: 'card',
      reference: 'INV-9',
    });
  });

  it('keeps the latest 20 payments and says when the list is not the whole history', async () => {
    await payable('p', { total_amount: 1000 });
    for (let i = 1; i <= 21; i++) await recordPayment(sync, 'p', i, 'cash', `R${i}`);
    const row = await stored('p');
    expect(row.paid_amount).toBe(231);
    const history = paymentHistory(row);
    expect(history.payments).toHaveLength(20);
    expect(history.payments[0]!.reference).toBe('R21');
    expect(history.payments[19]!.reference).toBe('R2');
    expect(history.complete).toBe(false);
    expect(await db.select("SELECT COUNT(*) AS n FROM outbox WHERE entity = 'payable_payment'")).toEqual([{ n: 21 }]);
    // A server record that lists every payment is complete up to 20 of them.
    expect(paymentHistory({ paid_amount: 3, payments_json: '[{"amount":1},{"amount":2}]' }).complete).toBe(true);
    expect(paymentHistory({ paid_amount: 3, payments_json: 'not json' })).toEqual({ payments: [], complete: false });
  });
});

describe('a payment the server refuses', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] }));
  afterEach(() => vi.useRealTimers());

  it('gives the payable back the server’s figures, and dismissing it drops the payment', async () => {
    const server = {
      uuid: 'p',
      id: 7,
      version: '12',
      creditor_name: 'Supplier',
      currency_code: 'LYD',
      total_amount: 100,
      paid_amount: 80,
      status: 'partial',
      due_date: null,
      description: null,
      payments: [{ amount: 80, method: 'cash', reference: null, paid_at: '2026-03-30T09:00:00Z' }],
    };
    const pulls: (string | null)[] = [];
    const engine = new SyncEngine({
      db: () => Promise.resolve(db),
      entities,
      deviceId: () => Promise.resolve(DEVICE),
      token: () => Promise.resolve('token'),
      account: () => ({ companyId: '1', userId: '1' }),
      dataEpoch: () => Promise.resolve(null),
      onAuthLost: () => {},
      onStatus: () => {},
      onChanged: () => {},
      onPushed: () => {},
      online: () => true,
      random: () => 0.5,
      send: async (path, init) => {
        if (path === '/sync/push') {
          const ops = (JSON.parse(String(init.body)) as { operations: { op_id: string }[] }).operations;
          const results = ops.map((op) => ({
            op_id: op.op_id,
            status: 'rejected',
            reason: 'invalid',
            message: 'That is more than what is still owed.',
          }));
          return new Response(JSON.stringify({ results }));
        }
        const cursor = new URL(path, 'http://x').searchParams.get('cursor');
        pulls.push(cursor);
        const changes = cursor ? {} : { payable: [server] };
        return new Response(JSON.stringify({ changes, deleted: [], cursor: 'c9', has_more: false }));
      },
    });
    engine.resume();
    await payable('p', { version: '11' });
    await db.execute("INSERT INTO meta (key, value) VALUES ('pull_cursor', 'c8')");
    // This device pays 50 while another has already paid 80 of the 100.
    const payment = await recordPayment(engine, 'p', 50, 'cash', null);
    expect((await stored('p')).paid_amount).toBe(50);
    await engine.sync(true);
    expect(pulls).toEqual([null]); // the refusal made the pull start over
    expect(await stored('p')).toMatchObject({ paid_amount: 80, status: 'partial', dirty: 0 });
    expect(paymentHistory(await stored('p')).payments.map((p) => p.amount)).toEqual([80]);
    const [letter] = await db.select<{ op_id: string; entity: string }>('SELECT op_id, entity FROM dead_letter');
    expect(letter?.entity).toBe('payable_payment');

    await engine.dismiss(letter!.op_id);
    expect(await db.select('SELECT uuid FROM payable_payments WHERE uuid = ?', [payment.uuid])).toEqual([]);
    expect(await db.select("SELECT value FROM meta WHERE key = 'pull_cursor'")).toEqual([]);
  });
});

describe('the debt payment receipt', () => {
  afterEach(() => applyLanguage('en'));

  it('lays out the payment, the debt and what is still owed, leaving out empty rows', () => {
    applyLanguage('en');
    const row = {
      creditor_name: 'Atlas Foods',
      description: null,
      currency_code: null,
      total_amount: 12500,
      paid_amount: 7250.5,
    };
    const payment = { amount: 1250.5, method: 'bank_transfer', reference: null, paid_at: '2026-03-30T09:15:00Z' };
    const doc = debtPaymentReceipt(row, payment, { business: 'Tovik Demo Store', baseCurrency: 'LYD', language: 'en' });
    expect(doc.title).toBe('Debt payment receipt · Atlas Foods');
    expect(
      doc.lines.map((l) =>
        l.rule ? '—' : l.right === undefined ? l.text : `${l.text} | ${l.right.replace('\u200E', '')}`,
      ),
    ).toEqual([
      'Tovik Demo Store',
      'Debt payment receipt',
      doc.lines[2]!.text,
      '—',
      'Creditor | Atlas Foods',
      'Payment method | Bank transfer',
      '—',
      'Amount paid | 1,250.50 LYD',
      'Total of the debt | 12,500.00 LYD',
      'Still owed | 5,249.50 LYD',
      '—',
      'Received by: ____________',
    ]);
    expect(doc.lines[2]!.text).toMatch(/2026/);
    const withAll = debtPaymentReceipt(
      { ...row, description: 'Flour <March>', currency_code: 'USD' },
      { ...payment, reference: 'TRX-1' },
      { business: 'Shop', baseCurrency: 'LYD', language: 'en' },
    );
    expect(withAll.lines.map((l) => l.text)).toEqual(expect.arrayContaining(['Description', 'Reference']));
    expect(withAll.html).toContain('Flour &#60;March&#62;');
    expect(withAll.html).toContain('1,250.50 USD');
    expect(withAll.html.indexOf('Total of the debt')).toBeLessThan(withAll.html.indexOf('Amount paid'));
  });
});
