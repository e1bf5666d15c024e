import type { LocalDb } from './local-db';
import { openLocalDb } from './open';

/**
 * The keys of the `meta` key/value table. Every reader and writer names its
 * key through this table, so a key is spelt once and the wipe lists can be
 * checked against it.
 */
export const META = {
  schemaVersion: 'schema_version',
  language: 'lang',
  theme: 'theme',
  deviceId: 'device_id',
  serverUrl: 'server_url',
  profile: 'profile',
  companyId: 'company_id',
  updateRequired: 'update_required',
  pullCursor: 'pull_cursor',
  lastSyncAt: 'last_sync_at',
  offlineSeq: 'offline_seq',
  notificationsLastId: 'notif_last_id',
  posVatRate: 'pos_vat_rate',
  posVatOn: 'pos_vat_on',
  posTerminalId: 'pos_terminal_id',
  posHeld: 'pos_held',
  posShiftUuid: 'pos_shift_uuid',
  kioskActive: 'kiosk_active',
  customerDisplayActive: 'cds_active',
  printer: 'printer',
  lastEmail: 'last_email',
} as const;

type NamedKey = (typeof META)[keyof typeof META];
export type MetaKey = NamedKey | `data_epoch:${string}`;

/**
 * How long a key lives: `device` keys stay through sign-outs and company
 * switches; `user` keys go at sign-out; `company` keys go at sign-out and at
 * a company switch. Every named key must say, so a new key cannot slip past
 * the wipes.
 */
export type MetaScope = 'device' | 'user' | 'company';

export const META_SCOPES: Readonly<Record<NamedKey, MetaScope>> = {
  schema_version: 'device',
  lang: 'device',
  theme: 'device',
  device_id: 'device',
  server_url: 'device',
  update_required: 'device',
  offline_seq: 'device',
  // Kept through a forced sign-out so the next sign-in reopens the same
  // company (when that user belongs to it); the voluntary sign-out drops it.
  company_id: 'device',
  // The till's VAT choice belongs to the machine at the counter.
  pos_vat_rate: 'device',
  pos_vat_on: 'device',
  profile: 'user',
  notif_last_id: 'company',
  pull_cursor: 'company',
  last_sync_at: 'company',
  pos_terminal_id: 'company',
  pos_held: 'company',
  // The drawer this till opened: another company's shift is never this till's.
  pos_shift_uuid: 'company',
  kiosk_active: 'company',
  // A display was paired from this machine: it keeps following the till.
  cds_active: 'device',
  // The receipt printer is plugged into this machine.
  printer: 'device',
  // The sign-in form offers the e-mail of the last account signed in here.
  last_email: 'device',
};

/** The keys that end with a sign-out (`user`) or with a company switch (`company`). */
export function metaKeysEndingWith(end: 'user' | 'company'): MetaKey[] {
  const ending = (scope: MetaScope) => scope === 'company' || (end === 'user' && scope === 'user');
  return (Object.keys(META_SCOPES) as NamedKey[]).filter((key) => ending(META_SCOPES[key]));
}

/** The data epoch last seen for one tenant is kept per tenant. */
export const dataEpochKey = (tenantId: unknown): MetaKey => `data_epoch:${String(tenantId)}`;

type MetaReader = Pick<LocalDb, 'select'>;
type MetaWriter = Pick<LocalDb, 'execute'>;

// The forms without a database open the global one; they remain for the
// sync layer's callers until those pass the database they were given.
async function using<D extends object>(a: D | MetaKey, b: MetaKey | undefined): Promise<[D | LocalDb, MetaKey]> {
  if (typeof a === 'string') return [await openLocalDb(), a];
  return [a, b!];
}

/** One stored meta value; null when the key is not set. */
export function readMeta(db: MetaReader, key: MetaKey): Promise<string | null>;
export function readMeta(key: MetaKey): Promise<string | null>;
export async function readMeta(a: MetaReader | MetaKey, b?: MetaKey): Promise<string | null> {
  const [db, key] = await using(a, b);
  const rows = await db.select<{ value: string | null }>('SELECT value FROM meta WHERE key = ?', [key]);
  return rows[0]?.value ?? null;
}

/** Several meta values at once: key -> value, null for a key not set. */
export async function readMetas<K extends MetaKey>(
  db: MetaReader,
  keys: readonly K[],
): Promise<Record<K, string | null>> {
  const found = keys.length
    ? await db.select<{ key: string; value: string | null }>(
        `SELECT key, value FROM meta WHERE key IN (${keys.map(() => '?').join(', ')})`,
        [...keys],
      )
    : [];
  const out = {} as Record<K, string | null>;
  for (const key of keys) out[key] = found.find((r) => r.key === key)?.value ?? null;
  return out;
}

export function writeMeta(db: MetaWriter, key: MetaKey, value: string): Promise<void>;
export function writeMeta(key: MetaKey, value: string): Promise<void>;
export async function writeMeta(a: MetaWriter | MetaKey, b: MetaKey | string, c?: string): Promise<void> {
  const [db, key, value] = typeof a === 'string' ? [await openLocalDb(), a, b] : [a, b as MetaKey, c!];
  await db.execute('INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)', [key, value]);
}

/** Several meta values in one statement, so they are stored together or not at all. */
export async function writeMetas(db: MetaWriter, entries: Partial<Record<MetaKey, string>>): Promise<void> {
  const pairs = Object.entries(entries) as [MetaKey, string][];
  if (!pairs.length) return;
  await db.execute(
    `INSERT OR REPLACE INTO meta (key, value) VALUES ${pairs.map(() => '(?, ?)').join(', ')}`,
    pairs.flat(),
  );
}

export function deleteMeta(db: MetaWriter, key: MetaKey): Promise<void>;
export function deleteMeta(key: MetaKey): Promise<void>;
export async function deleteMeta(a: MetaWriter | MetaKey, b?: MetaKey): Promise<void> {
  const [db, key] = await using(a, b);
  await db.execute('DELETE FROM meta WHERE key = ?', [key]);
}
