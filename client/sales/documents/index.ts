// Invoices and quotations.
import { deleteMeta, META, syncedTable, type LocalDb } from '../../storage';
import type { EntityDescriptor, FeatureManifest } from '../../sync';

export { provideDocumentsSyncPort } from './port';

const LINES = [
  { column: 'items_json', field: 'items', fallback: [], send: true },
  { column: 'taxes_json', field: 'taxes', fallback: [], send: true },
] as const;

const document = (name: string, table: string): EntityDescriptor => ({
  name,
  table,
  pulled: true,
  resendable: false,
  jsonColumns: LINES,
});

/** The next pull brings every record down again: the products' stock as the server has it. */
async function refetchAll(db: LocalDb): Promise<void> {
  await deleteMeta(db, META.pullCursor);
}

/**
 * An invoice lowers its products' stock here when it is saved, without an
 * operation of their own; a refused one must give that stock back, and only
 * the server's products say what it is.
 */
const invoiceEntity: EntityDescriptor = {
  ...document('invoice', 'invoices'),
  onRefused: (context) => context.refetch(),
  // A refused invoice the server never numbered is dropped with its letter.
  async onDismissed(db, uuid) {
    await db.execute('DELETE FROM invoices WHERE uuid = ? AND dirty = 1 AND server_id IS NULL', [uuid]);
    await refetchAll(db);
  },
};

// A refused quotation the server never numbered goes with its letter; it took no stock.
const quotationEntity: EntityDescriptor = {
  ...document('quotation', 'quotations'),
  async onDismissed(db, uuid) {
    await db.execute('DELETE FROM quotations WHERE uuid = ? AND dirty = 1 AND server_id IS NULL', [uuid]);
  },
};

export const documents: FeatureManifest = {
  name: 'documents',
  modules: [
    {
      key: 'invoices',
      label: 'Invoices',
      roles: ['owner'],
      verticalLabel: true,
      route: { name: 'invoices', icon: 'receipt' },
      screen: () => import('./InvoicesView.vue'),
    },
    { key: 'quotes', label: 'Quotations', roles: ['owner'], screen: () => import('./QuotesView.vue') },
  ],
  // The lists open their form on these requests.
  paletteActions: [
    { key: 'invoice', title: 'New invoice', module: 'invoices', focus: { kind: 'new-invoice', uuid: '' } },
    { key: 'quotation', title: 'New quotation', module: 'quotes', focus: { kind: 'new-quotation', uuid: '' } },
  ],
  search: [
    {
      kind: 'invoice',
      module: 'invoices',
      icon: '🧾',
      sql: `SELECT 'invoice' AS kind, i.uuid AS uuid, COALESCE(i.invoice_number, i.offline_reference) AS title,
     c.name AS sub, i.total AS amount,
     COALESCE(i.invoice_number, '') || ' ' || COALESCE(i.offline_reference, '') || ' ' || COALESCE(c.name, '') AS hay
   FROM invoices i LEFT JOIN clients c ON c.uuid = i.client_uuid WHERE i.deleted = 0`,
    },
    {
      kind: 'quotation',
      module: 'quotes',
      icon: '📄',
      sql: `SELECT 'quotation' AS kind, q.uuid AS uuid, COALESCE(q.quotation_number, '…') AS title, c.name AS sub,
     q.total AS amount, COALESCE(q.quotation_number, '') || ' ' || COALESCE(c.name, '') AS hay
   FROM quotations q LEFT JOIN clients c ON c.uuid = q.client_uuid WHERE q.deleted = 0`,
    },
  ],
  tables: [
    syncedTable(
      'invoices',
      [
        'invoice_number',
        'offline_reference',
        'status',
        'client_uuid',
        'currency_code',
        'invoice_date',
        'due_date',
        'notes',
        'discount_amount',
        'discount_type',
        'items_json',
        'taxes_json',
        'subtotal',
        'tax',
        'total',
        'paid_amount',
      ],
      ['pos_method', 'shift_uuid', 'wallet_card_uuid', 'redeem_points'],
    ),
    syncedTable('quotations', [
      'quotation_number',
      'status',
      'client_uuid',
      'currency_code',
      'reference_number',
      'quotation_date',
      'valid_until',
      'notes',
      'terms',
      'discount_amount',
      'discount_type',
      'tax_rate',
      'items_json',
      'taxes_json',
      'subtotal',
      'tax',
      'total',
    ]),
  ],
  entities: [invoiceEntity, quotationEntity],
};
