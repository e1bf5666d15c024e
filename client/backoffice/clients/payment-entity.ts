import { deleteMeta, META, type LocalDb } from '../../storage';
import type { EntityDescriptor, Fields } from '../../sync';

/**
 * Has the next pull bring every record down again. A payment marked
 * invoices paid here without an operation of their own; once the server
 * refused it, only the server's invoices say what stands.
 */
async function refetchAll(db: LocalDb): Promise<void> {
  await deleteMeta(db, META.pullCursor);
}

/** A customer's payment: allocated here at once, applied by the server when it arrives. */
export const paymentEntity: EntityDescriptor = {
  name: 'client_payment',
  table: 'settlements',
  pulled: true,
  resendable: true,
  toPayload(_data: Fields, base: Fields) {
    // The server's figure of what it could not allocate.
    delete base.unallocated;
    return base;
  },
  onRefused: (context) => context.refetch(),
  // Dropping a refused payment: it never reached the server, so its row goes,
  // and the invoices it paid here come back as the server has them.
  async onDismissed(db, uuid) {
    await db.execute('DELETE FROM settlements WHERE uuid = ? AND dirty = 1', [uuid]);
    await refetchAll(db);
  },
};
