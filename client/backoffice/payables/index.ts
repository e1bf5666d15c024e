// Payables: what the business owes, and its payments.
import { deleteMeta, META, syncedTable, type LocalDb } from '../../storage';
import type { FeatureManifest } from '../../sync';

export { providePayablesSyncPort } from './port';

/**
 * A refused payment raised its payable's paid amount and history here with a
 * plain local write; only the server's copy of the payable says what they are.
 * The next pull brings every record down again.
 */
async function forgetPullCursor(db: LocalDb): Promise<void> {
  await deleteMeta(db, META.pullCursor);
}

export const payables: FeatureManifest = {
  name: 'payables',
  modules: [
    {
      key: 'payables',
      label: 'Payables',
      roles: ['owner'],
      screen: () => import('./PayablesView.vue'),
    },
  ],
  paletteActions: [
    { key: 'payable', title: 'Record a payable', module: 'payables', focus: { kind: 'new-payable', uuid: '' } },
  ],
  search: [
    {
      kind: 'payable',
      module: 'payables',
      icon: '📌',
      sql: `SELECT 'payable' AS kind, uuid, creditor_name AS title, description AS sub,
     ROUND(total_amount - paid_amount, 2) AS amount, creditor_name || ' ' || IFNULL(description, '') AS hay
   FROM payables WHERE deleted = 0`,
    },
  ],
  tables: [
    syncedTable('payables', [
      'creditor_name',
      'description',
      'currency_code',
      'total_amount',
      'paid_amount',
      'due_date',
      'status',
      'payments_json',
    ]),
    syncedTable('payable_payments', ['payable_uuid', 'amount', 'method', 'reference', 'paid_at']),
  ],
  entities: [
    {
      name: 'payable',
      table: 'payables',
      pulled: true,
      resendable: false,
      jsonColumns: [{ column: 'payments_json', field: 'payments', fallback: [] }],
      // The status was worked out here on save; the server's payable says what stands.
      onRefused: (context) => context.refetch(),
    },
    {
      name: 'payable_payment',
      table: 'payable_payments',
      pulled: false,
      resendable: false,
      onRefused: (context) => context.refetch(),
      // The payment never reached the server: nothing of it is kept, and its payable is fetched again.
      onDismissed: async (db, uuid) => {
        await db.execute('DELETE FROM payable_payments WHERE uuid = ?', [uuid]);
        await forgetPullCursor(db);
      },
    },
  ],
};
