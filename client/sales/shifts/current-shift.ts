import { META, type LocalDb } from '../../storage';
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
  const [own] = await db.select<Shift>(`${OPEN} AND uuid = (SELECT value FROM meta WHERE key = ?)`, [META.posShiftUuid]);
  return own ?? null;
}

/** Opens the register with the counted cash (never negative) and makes it this till's shift. */
export async function openShift(db: LocalDb, sync: SyncPort, cash: number, now = new Date()): Promise<Shift> {
  const [device] = await db.select<{ value: string | null }>('SELECT value FROM meta WHERE key = ?', [META.deviceId]);
  const record = {
    opened_at: now.toISOString(),
    opening_cash: Math.max(0, Number.isFinite(cash) ? cash : 0),
    closed_at: null,
    counted_cash: null,
    notes: null,
  };
  const uuid = await sync.save('pos_shift', { ...record, device_id: device?.value ?? null }, (id, db) =>
    db.execute('INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)', [META.posShiftUuid, id]),
  );
  return { uuid, ...record };
}
