// @vitest-environment happy-dom
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { entities } from '../../app/features';
import { applyLanguage } from '../../shell';
import type { LocalDb } from '../../storage';
import { openMemoryDb } from '../../storage/testing';
import { unreachableSyncEngine } from '../../sync/testing';
import {
  DISCOUNT_ABOVE_SUBTOTAL,
  DocumentDraft,
  documentCurrencies,
  LINE_NEEDS_NAME,
  type DocumentKind,
  type DraftLine,
} from './draft';
import { arrangeEntries, documentDetail, LIST_QUERY, listEntry, type DocumentRow } from './list-rows';
import { downloadFailureText, OFFLINE_PDF, pdfFileName } from './pdf';

const DEVICE = '0190a1b2-c3d4-7e5f-8a9b-00000000dc01';
const NOW = new Date('2026-03-30T22:30:00Z');

// Documents are dated on the local day: the expected dates below are those of a UTC wall clock.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'UTC';
});
afterAll(() => {
  process.env.TZ = zone;
});

async function fixture() {
  const db = await openMemoryDb();
  const sync = unreachableSyncEngine(db, entities, DEVICE);
  await db.execute(
    'INSERT INTO products (uuid, name, price, stock, is_active, deleted, dirty, local_updated_at) VALUES ' +
      "('p-pen', 'Pen', 2.5, 10, 1, 0, 0, '2026-01-01T00:00:00Z'), ('p-ink', 'Ink', 4, 5, 1, 0, 0, '2026-01-01T00:00:00Z')",
  );
  return { db, sync };
}

const line = (name: string, quantity: number, unit_price: number, product_uuid: string | null = null): DraftLine => ({
  product_uuid,
  name,
  quantity,
  unit_price,
});

function draft(kind: DocumentKind, lines: DraftLine[], fields: Partial<DocumentDraft> = {}): DocumentDraft {
  return Object.assign(new DocumentDraft(kind, NOW), { clientUuid: 'c-1', lines }, fields);
}

const stock = async (db: LocalDb) =>
  Object.fromEntries(
    (await db.select<{ uuid: string; stock: number }>('SELECT uuid, stock FROM products ORDER BY uuid')).map((r) => [
      r.uuid,
      r.stock,
    ]),
  );

const queued = (db: LocalDb) =>
  db.select<{ entity: string; uuid: string; data_json: string }>('SELECT entity, uuid, data_json FROM outbox');

describe('document totals come from the items that are saved', () => {
  it.each([
    [
      'unnamed and zero lines count for nothing',
      'invoice',
      [line('A', 2, 10), line('  ', 5, 99), line('B', 0, 99)],
      0,
      0,
      [2],
      { subtotal: 20, discount: 0, tax: 0, total: 20 },
    ],
    [
      'an invoice counts 2.6 as 3 and drops 0.4',
      'invoice',
      [line('A', 2.6, 1.1), line('B', 0.4, 50)],
      0,
      0,
      [3],
      { subtotal: 3.3, discount: 0, tax: 0, total: 3.3 },
    ],
    [
      'a quotation keeps 2.6',
      'quotation',
      [line('A', 2.6, 1.1)],
      0,
      0,
      [2.6],
      { subtotal: 2.86, discount: 0, tax: 0, total: 2.86 },
    ],
    [
      'VAT on the amount after the discount, rounded half up',
      'invoice',
      [line('A', 3, 3.35)],
      1,
      15,
      [3],
      { subtotal: 10.05, discount: 1, tax: 1.36, total: 10.41 },
    ],
    [
      'a discount above the subtotal stops at it',
      'quotation',
      [line('A', 1, 20)],
      50,
      10,
      [1],
      { subtotal: 20, discount: 20, tax: 0, total: 0 },
    ],
  ] as const)('%s', (_, kind, lines, discount, vatPercent, quantities, totals) => {
    const d = draft(
      kind,
      lines.map((l) => ({ ...l })),
      { discount, vatPercent },
    );
    expect(d.items.map((i) => i.quantity)).toEqual(quantities);
    expect(d.totals).toEqual(totals);
  });

  it('shows an invoice quantity rounded as soon as it is entered, a quotation quantity as entered', () => {
    const invoice = draft('invoice', [line('A', 1, 2)]);
    invoice.setQuantity(invoice.lines[0]!, '2.6');
    expect(invoice.lines[0]!.quantity).toBe(3);
    expect(invoice.lineAmount(invoice.lines[0]!)).toBe(6);
    const quote = draft('quotation', [line('A', 1, 2)]);
    quote.setQuantity(quote.lines[0]!, '2.6');
    expect(quote.lines[0]!.quantity).toBe(2.6);
  });

  it.each([
    [
      'an unnamed line with an amount needs a name',
      [line('A', 1, 5), line(' ', 2, 3)],
      0,
      [null, LINE_NEEDS_NAME],
      null,
    ],
    [
      'an unnamed line with no amount is left out quietly',
      [line('A', 1, 5), line('', 1, 0), line('', 0, 9)],
      0,
      [null, null, null],
      null,
    ],
    ['a discount equal to the subtotal is allowed', [line('A', 2, 5)], 10, [null], null],
    ['a discount above the subtotal is refused, not cut', [line('A', 2, 5)], 10.01, [null], DISCOUNT_ABOVE_SUBTOTAL],
  ] as const)('%s', async (_, lines, discount, lineProblems, discountProblem) => {
    const d = draft(
      'invoice',
      lines.map((l) => ({ ...l })),
      { discount },
    );
    expect(d.lines.map((l) => d.lineProblem(l))).toEqual(lineProblems);
    expect(d.discountProblem).toBe(discountProblem);
    const problem = lineProblems.find((p) => p !== null) ?? discountProblem;
    expect(d.canSave).toBe(problem === null);
    if (problem) {
      const { db, sync } = await fixture();
      await expect(d.save(sync, NOW)).rejects.toThrow(problem);
      expect(await queued(db)).toEqual([]);
    }
  });

  it.each([
    ['a weighed product keeps grams on an invoice', 'invoice', 'kg', '1.2504', 1.25, 0.001],
    ['a counted product is whole on an invoice', 'invoice', 'piece', '1.2504', 1, 1],
    ['a product without a unit is whole on an invoice', 'invoice', null, '2.6', 3, 1],
    ['a quotation keeps what is typed', 'quotation', 'piece', '1.25', 1.25, 0.01],
  ] as const)('%s', (_, kind, unit, typed, quantity, step) => {
    const d = draft(kind, [line('', 1, 0)]);
    const l = d.lines[0]!;
    d.chooseProduct(l, { uuid: 'p-rice', name: 'Rice', price: 4, stock: 50, unit });
    d.setQuantity(l, typed);
    expect([l.quantity, d.quantityStep(l), d.items[0]!.quantity]).toEqual([quantity, step, quantity]);
  });

  it('saves only with a client and at least one item', () => {
    expect(draft('invoice', [line('A', 1, 1)], { clientUuid: '' }).canSave).toBe(false);
    expect(draft('invoice', [line('', 1, 1)]).canSave).toBe(false);
    expect(draft('invoice', [line('A', 1, 1)]).canSave).toBe(true);
  });
});

describe('saving', () => {
  it('queues an invoice once and takes its products from stock at once', async () => {
    const { db, sync } = await fixture();
    const d = draft('invoice', [line('Pen', 2.6, 2.5, 'p-pen'), line('Pen', 1, 2.5, 'p-pen'), line('Labour', 1, 30)], {
      vatPercent: 10,
      notes: '  ',
    });
    const uuid = await d.save(sync, NOW);

    expect(await stock(db)).toEqual({ 'p-ink': 5, 'p-pen': 6 });
    const ops = await queued(db);
    expect(ops.map((o) => [o.entity, o.uuid])).toEqual([['invoice', uuid]]);
    const [row] = await db.select('SELECT * FROM invoices WHERE uuid = ?', [uuid]);
    expect(row).toMatchObject({
      status: 'pending_review',
      client_uuid: 'c-1',
      invoice_date: '2026-03-30',
      due_date: '2026-04-13',
      notes: null,
      subtotal: 40,
      tax: 4,
      total: 44,
      dirty: 1,
    });
    expect(String(row!.offline_reference)).toMatch(/^OFF-/);
    expect(JSON.parse(String(row!.items_json))).toEqual([
      { product_uuid: 'p-pen', name: 'Pen', quantity: 3, unit_price: 2.5 },
      { product_uuid: 'p-pen', name: 'Pen', quantity: 1, unit_price: 2.5 },
      { name: 'Labour', quantity: 1, unit_price: 30 },
    ]);
    expect(JSON.parse(String(row!.taxes_json))).toEqual([{ name: 'VAT', type: 'percentage', value: 10 }]);
  });

  it('stores a quotation without touching stock, its VAT as a rate, and an invoice without VAT with no taxes', async () => {
    const { db, sync } = await fixture();
    const quote = await draft('quotation', [line('Ink', 2.5, 4, 'p-ink')], { vatPercent: 5, terms: 'Net 30' }).save(
      sync,
      NOW,
    );
    const invoice = await draft('invoice', [line('Labour', 1, 30)]).save(sync, NOW);

    expect(await stock(db)).toEqual({ 'p-ink': 5, 'p-pen': 10 });
    const [q] = await db.select('SELECT * FROM quotations WHERE uuid = ?', [quote]);
    expect(q).toMatchObject({
      status: 'pending',
      tax_rate: 5,
      taxes_json: '[]',
      terms: 'Net 30',
      valid_until: '2026-04-29',
      total: 10.5,
    });
    const [i] = await db.select('SELECT taxes_json FROM invoices WHERE uuid = ?', [invoice]);
    expect(i!.taxes_json).toBe('[]');
  });

  it('dates an invoice and a quotation on the shop’s day, as the till does, not the UTC date', async () => {
    process.env.TZ = 'Africa/Tripoli'; // 22:30 UTC is half past midnight the next day
    try {
      const { db, sync } = await fixture();
      const invoice = await draft('invoice', [line('Labour', 1, 30)]).save(sync, NOW);
      const quote = await draft('quotation', [line('Labour', 1, 30)]).save(sync, NOW);
      const [i] = await db.select('SELECT invoice_date, due_date FROM invoices WHERE uuid = ?', [invoice]);
      const [q] = await db.select('SELECT quotation_date, valid_until FROM quotations WHERE uuid = ?', [quote]);
      expect([i, q]).toEqual([
        { invoice_date: '2026-03-31', due_date: '2026-04-14' },
        { quotation_date: '2026-03-31', valid_until: '2026-04-30' },
      ]);
    } finally {
      process.env.TZ = 'UTC';
    }
  });

  it('stores the chosen currency, the base by default', async () => {
    const { db, sync } = await fixture();
    const usd = Object.assign(new DocumentDraft('invoice', NOW, ['LYD', 'USD']), {
      clientUuid: 'c-1',
      lines: [line('A', 1, 5)],
    });
    expect(usd.currency).toBe('LYD');
    usd.currency = 'USD';
    const invoice = await usd.save(sync, NOW);
    const quote = await draft('quotation', [line('A', 1, 5)]).save(sync, NOW);
    expect((await db.select('SELECT currency_code FROM invoices WHERE uuid = ?', [invoice]))[0]).toEqual({
      currency_code: 'USD',
    });
    expect((await db.select('SELECT currency_code FROM quotations WHERE uuid = ?', [quote]))[0]).toEqual({
      currency_code: null,
    });
  });

  it.each([
    [
      'the base first, bad entries skipped',
      { currencies: [{ code: 'USD' }, { code: 'LYD', base: true }, { code: '' }, null, { code: 'USD' }] },
      ['LYD', 'USD'],
    ],
    ['an old profile with one code', { currency: 'EUR' }, ['EUR']],
    ['no profile', undefined, []],
  ])('the currencies offered: %s', (_, tenant, codes) => {
    expect(documentCurrencies(tenant)).toEqual(codes);
  });

  it('removes a refused, never numbered document from the device with its letter; a numbered one stays', async () => {
    const { db, sync } = await fixture();
    const quote = await draft('quotation', [line('A', 1, 5)]).save(sync, NOW);
    const numbered = await draft('quotation', [line('B', 1, 5)]).save(sync, NOW);
    await db.execute("UPDATE quotations SET server_id = 7, quotation_number = 'QUO-7' WHERE uuid = ?", [numbered]);
    await db.execute('DELETE FROM outbox');
    for (const [op, uuid] of [
      ['op-q', quote],
      ['op-n', numbered],
    ] as const)
      await db.execute("INSERT INTO dead_letter (op_id, entity, uuid, reason) VALUES (?, 'quotation', ?, 'refused')", [
        op,
        uuid,
      ]);

    const rows = await db.select<DocumentRow>(LIST_QUERY.quotation);
    expect(rows.map((r) => listEntry('quotation', r).removable).sort()).toEqual([null, 'op-q']);
    await sync.dismiss('op-q');
    await sync.dismiss('op-n');
    expect((await db.select<{ uuid: string }>('SELECT uuid FROM quotations')).map((r) => r.uuid)).toEqual([numbered]);
  });

  it('keeps the draft and lets it save again after a failure', async () => {
    const d = draft('invoice', [line('A', 1, 1)]);
    const failing = {
      save: () => Promise.reject(new Error('disk full')),
      saveAll: () => Promise.reject(new Error('disk full')),
      remove: () => Promise.resolve(),
      nextOfflineReference: () => Promise.resolve('OFF-1'),
    };
    await expect(d.save(failing, NOW)).rejects.toThrow('disk full');
    expect(d.lines).toHaveLength(1);
    expect(d.canSave).toBe(true);
  });
});

describe('PDF file names', () => {
  it.each([
    [
      'a percent-encoded Arabic name',
      `attachment; filename="INV-7.pdf"; filename*=UTF-8''%D9%81%D8%A7%D8%AA%D9%88%D8%B1%D8%A9%207.pdf`,
      'فاتورة 7.pdf',
    ],
    ['a quoted plain name', 'attachment; filename="INV-0007.pdf"', 'INV-0007.pdf'],
    ['an unquoted plain name', 'inline; filename=Q-12.pdf', 'Q-12.pdf'],
    ['no header', null, 'INV-0007.pdf'],
    ['no name in the header', 'attachment', 'INV-0007.pdf'],
    [
      'a broken encoding falls back to the plain name',
      `attachment; filename*=UTF-8''%E0%A4%A; filename="plain.pdf"`,
      'plain.pdf',
    ],
    ['folders are dropped', 'attachment; filename="../../.config/autostart/x.pdf"', 'configautostartx.pdf'],
    [
      'control characters and a leading dot are dropped',
      `attachment; filename*=UTF-8''.%0Ahidden%00.pdf`,
      'hidden.pdf',
    ],
    ['a name of only dots and slashes becomes the number', 'attachment; filename="../.."', 'INV-0007.pdf'],
    ['another type is still saved as a PDF', 'attachment; filename="run.exe"', 'run.exe.pdf'],
  ])('%s', (_, header, expected) => {
    expect(pdfFileName(header, 'INV-0007')).toBe(expected);
  });
});

describe('PDF download failures', () => {
  it.each([
    ['offline', new Error('x'), false, OFFLINE_PDF],
    ['online but the server cannot be reached', new TypeError('Load failed'), true, OFFLINE_PDF],
    ['online but the server did not answer in time', new DOMException('timed out', 'TimeoutError'), true, OFFLINE_PDF],
    ['the server answered with a reason', new Error('Not found'), true, 'Not found'],
  ])('%s', (_, failure, online, text) => {
    expect(downloadFailureText(failure, online)).toBe(text);
  });
});

describe('list rows', () => {
  beforeAll(() => applyLanguage('en'));
  const row = (fields: Partial<DocumentRow>): DocumentRow => ({
    uuid: 'u',
    dirty: 0,
    status: 'paid',
    total: 5,
    currency_code: 'LYD',
    client_name: null,
    ...fields,
  });

  it.each([
    [
      'a numbered, clean invoice shows its status',
      'invoice',
      row({ invoice_number: 'INV-1', due_date: '2026-04-01' }),
      ['INV-1', 'Walk-in Customer', '2026-04-01', 'Due date', 'Paid', 'done', 'INV-1'],
    ],
    [
      'a dirty invoice is not synced yet',
      'invoice',
      row({ invoice_number: 'INV-1', dirty: 1 }),
      ['INV-1', 'Walk-in Customer', null, '', 'Not synced yet', 'unsynced', 'INV-1'],
    ],
    [
      'an unnumbered invoice shows its offline reference',
      'invoice',
      row({ offline_reference: 'OFF-1' }),
      ['OFF-1', 'Walk-in Customer', null, '', 'Not synced yet', 'unsynced', null],
    ],
    [
      'a refused, never numbered invoice says so',
      'invoice',
      row({ offline_reference: 'OFF-2', dirty: 1, refused: 1 }),
      ['OFF-2', 'Walk-in Customer', null, '', 'Refused by the server', 'off', null],
    ],
    [
      'a numbered invoice whose later change was refused keeps its status',
      'invoice',
      row({ invoice_number: 'INV-2', refused: 1 }),
      ['INV-2', 'Walk-in Customer', null, '', 'Paid', 'done', 'INV-2'],
    ],
    [
      'an unnumbered quotation is a draft',
      'quotation',
      row({ status: 'pending', client_name: 'Sara' }),
      ['Draft', 'Sara', null, '', 'Not synced yet', 'unsynced', null],
    ],
    [
      'a rejected quotation',
      'quotation',
      row({ status: 'rejected', quotation_number: 'Q-3', valid_until: '2026-05-01', client_name: 'Sara' }),
      ['Q-3', 'Sara', '2026-05-01', 'Valid until', 'Rejected', 'off', 'Q-3'],
    ],
  ] as const)('%s', (_, kind, given, [title, client, date, dateLabel, status, tone, number]) => {
    expect(listEntry(kind, given)).toMatchObject({ title, client, date, dateLabel, status, tone, number });
  });

  describe('arranged', () => {
    // Made in the test, once the language is set: the status filter compares shown texts.
    const entries = () =>
      [
        row({ uuid: 'a', invoice_number: 'INV-9', invoice_date: '2026-03-01', client_name: 'Sara' }),
        row({
          uuid: 'b',
          invoice_number: 'INV-10',
          invoice_date: '2026-02-01',
          client_name: 'Huda',
          status: 'pending_review',
        }),
        row({ uuid: 'c', invoice_number: 'INV-11', invoice_date: '2026-03-01', client_name: 'Omar' }),
        row({ uuid: 'd', offline_reference: 'OFF-3', invoice_date: '2026-01-01', dirty: 1 }),
      ].map((r) => listEntry('invoice', r));
    it.each([
      [
        'newest date first, the higher number first on a day, unnumbered on top',
        { order: 'date', search: '', status: '' },
        ['d', 'c', 'a', 'b'],
      ],
      ['by number, 10 after 9', { order: 'number', search: '', status: '' }, ['d', 'c', 'b', 'a']],
      ['searched by part of a number', { order: 'date', search: 'inv-1', status: '' }, ['c', 'b']],
      ['searched by customer, any case', { order: 'date', search: 'huDA', status: '' }, ['b']],
      ['filtered by status', { order: 'date', search: '', status: 'Paid' }, ['c', 'a']],
    ] as const)('%s', (_, view, uuids) => {
      expect(arrangeEntries(entries(), view).map((e) => e.uuid)).toEqual(uuids);
    });
  });

  it('opens a stored document read-only: its lines, the discount between them and the total, notes and terms', () => {
    const detail = documentDetail(
      row({
        items_json: JSON.stringify([
          { name: 'Rice', quantity: 1.25, unit_price: 4 },
          'junk',
          { name: 'Labour', quantity: 1, unit_price: 30 },
        ]),
        subtotal: 35,
        tax: 4.13,
        total: 29.13,
        notes: 'Back door',
        terms: null,
      }),
    );
    expect(detail).toEqual({
      lines: [
        { name: 'Rice', quantity: 1.25, unitPrice: 4, amount: 5 },
        { name: 'Labour', quantity: 1, unitPrice: 30, amount: 30 },
      ],
      subtotal: 35,
      discount: 10,
      tax: 4.13,
      total: 29.13,
      notes: 'Back door',
      terms: '',
    });
  });
});
