import { META, readMeta, writeMeta, type LocalDb } from '../../storage';
import type { SyncPort } from '../../sync';

export type Shift = {
  uuid: string;
  opened_at: string;
  opening_cash: number;
  closed_at: string | null;
  counted_cash: number | null;
  notes: string | null;
};

const OPEN = 'SELECT * FROM shifts WHERE closed_at IS NULL AND deleted = 0';

/**
 * The open shift of this till, or none: shifts of other tills arrive with
 * every pull, and a till never joins another's drawer; with its own closed,
 * it opens a new one.
 */
export async function loadCurrentShift(db: LocalDb): Promise<Shift | null> {
  const uuid = await readMeta(db, META.posShiftUuid);
  if (!uuid) return null;
  const [own] = await db.select<Shift>(`${OPEN} AND uuid = ?`, [uuid]);
  return own ?? null;
}

/** Opens the register with the counted cash (never negative) and makes it this till's shift. */
export async function openShift(db: LocalDb, sync: SyncPort, cash: number, now = new Date()): Promise<Shift> {
  const device = await readMeta(db, META.deviceId);
  const record = {
    opened_at: now.toISOString(),
    opening_cash: Math.max(0, Number.isFinite(cash) ? cash : 0),
    closed_at: null,
    counted_cash: null,
    notes: null,
  };
  const uuid = await sync.save('pos_shift', { ...record, device_id: device }, (id, db) =>
    writeMeta(db, META.posShiftUuid, id),
  );
  return { uuid, ...record };
}
