import { uuidv7 } from '../../core';
import { dataEpochKey, META, wipeCompanyData, type LocalDb } from '../../storage';
import type { EntityRegistry, Fields } from './entities';
import { Merge } from './merge';
import type { Account } from './ports';

export const PULL_PAGE = 500;

/** The pull request's path; the cursor only once one is stored. */
export function pullPath(entities: EntityRegistry, cursor: string | null): string {
  const query = new URLSearchParams({ limit: String(PULL_PAGE), entities: entities.pulled.join(',') });
  if (cursor !== null) query.set('cursor', cursor);
  return `/sync/pull?${query.toString()}`;
}

/** The cursor a page leaves behind, as it is stored. */
export function pageCursor(page: Record<string, unknown>): string | null {
  return typeof page.cursor === 'string' || typeof page.cursor === 'number' ? String(page.cursor) : null;
}

export class MalformedPageError extends Error {
  constructor() {
    super('The server sent an incomplete sync page.');
    this.name = 'MalformedPageError';
  }
}

export interface PageTally {
  adopted: number;
  deleted: number;
  hasMore: boolean;
}

/**
 * Applies one page: changes, then deletions, then the cursor, all inside the
 * caller's transaction so the cursor never moves without its data.
 */
export async function applyPage(
  db: LocalDb,
  entities: EntityRegistry,
  page: Record<string, unknown>,
  account: Account | null,
): Promise<PageTally> {
  const { changes, deleted } = page;
  if (!changes || typeof changes !== 'object' || Array.isArray(changes) || !Array.isArray(deleted))
    throw new MalformedPageError();
  const tally: PageTally = { adopted: 0, deleted: 0, hasMore: page.has_more === true };
  const merge = new Merge(db, entities, account);
  const pulled = entities.pulled;
  for (const [entity, records] of Object.entries(changes as Record<string, unknown>)) {
    if (!pulled.includes(entity) || !Array.isArray(records)) continue;
    const valid = records.filter((r): r is Fields => !!r && typeof r === 'object' && !Array.isArray(r));
    await merge.prepare(
      entity,
      valid.map((r) => r.uuid).filter((u): u is string => typeof u === 'string' && u !== ''),
    );
    for (const record of valid) if (merge.adopt(entity, record, false)) tally.adopted++;
  }
  for (const gone of deleted as unknown[]) {
    const { entity, uuid } = (gone ?? {}) as Fields;
    if (!entities.has(entity) || typeof uuid !== 'string') continue;
    merge.rows.removeQueued(entity, uuid);
    merge.remove(entity, uuid);
    tally.deleted++;
  }
  const cursor = pageCursor(page);
  if (cursor !== null)
    merge.rows.also({
      sql: 'INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)',
      params: [META.pullCursor, cursor],
    });
  await merge.flush();
  return tally;
}

export async function readCursor(db: LocalDb): Promise<string | null> {
  const [row] = await db.select<{ value: string | null }>('SELECT value FROM meta WHERE key = ?', [META.pullCursor]);
  return row?.value ?? null;
}

const present = (value: unknown) => value !== undefined && value !== null && value !== '';

/** The data epoch last seen for a tenant, or null. */
export async function storedDataEpoch(db: LocalDb, tenantId: unknown): Promise<string | null> {
  if (!present(tenantId)) return null;
  const [row] = await db.select<{ value: string | null }>('SELECT value FROM meta WHERE key = ?', [
    dataEpochKey(tenantId),
  ]);
  return row?.value ?? null;
}

/** Unsent work a data reset must not lose, read just before the wipe. */
export interface KeptChange {
  entity: string;
  uuid: string;
  /** The change as JSON text, as it would have been sent. */
  data: string | null;
}

/** Reads the company's unsent work that must outlive a reset. */
export type KeepOnReset = (db: LocalDb, companyId: string) => Promise<KeptChange[]>;

/** The dead letters' reason for work kept through a reset. */
export const RESET_REASON = 'reset';

/**
 * Compares the platform's data epoch with the one last seen. A different one
 * means the platform replaced the business's data: the local copy, the
 * company's queued changes made against the old data and its dead letters
 * go; other companies' queued work stays. What `keep` reads first survives
 * as dead letters (nobody's yet: the next account to sync claims them), so
 * a sale is never dropped unseen. Returns null without a reset, else the
 * kept changes.
 */
export async function dataEpochCheck(
  db: LocalDb,
  companyTables: readonly string[],
  tenantId: unknown,
  epoch: unknown,
  companyId: string,
  keep?: KeepOnReset,
): Promise<KeptChange[] | null> {
  if (!present(tenantId) || !present(epoch)) return null;
  const text = String(epoch);
  return db.transaction(async (db) => {
    const [row] = await db.select<{ value: string | null }>('SELECT value FROM meta WHERE key = ?', [
      dataEpochKey(tenantId),
    ]);
    const stored = row?.value ?? null;
    if (stored === text) return null;
    const kept = stored !== null && keep ? await keep(db, companyId) : [];
    if (stored !== null)
      await wipeCompanyData(db, {
        tables: companyTables,
        metaKeys: [META.pullCursor, META.lastSyncAt],
        queueOf: companyId,
      });
    const at = new Date().toISOString();
    for (const change of kept)
      await db.execute(
        'INSERT INTO dead_letter (op_id, entity, uuid, reason, detail_json, created_at, data_json, company_id, user_id) ' +
          'VALUES (?, ?, ?, ?, ?, ?, ?, NULL, NULL)',
        [uuidv7(), change.entity, change.uuid, RESET_REASON, '{}', at, change.data],
      );
    await db.execute('INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)', [dataEpochKey(tenantId), text]);
    return stored !== null ? kept : null;
  });
}
