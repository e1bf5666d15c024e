import type { LocalDb } from '../../storage';
import type { KeptChange } from '../../sync';
import { salePayloadFromRow } from './sale-entity';

/**
 * The company's till sales the server has not taken: queued, or refused and
 * waiting in the attention list. A reset of the business's data must not
 * drop them unseen.
 */
export async function unsentSales(db: LocalDb, companyId: string): Promise<KeptChange[]> {
  const mine = '(company_id = ? OR company_id IS NULL)';
  const queued = await db.select<{ uuid: string; data_json: string | null }>(
    `SELECT uuid, data_json FROM outbox WHERE entity = 'pos_sale' AND action = 'upsert' AND ${mine} ORDER BY seq`,
    [companyId],
  );
  const refused = await db.select<{ uuid: string; data_json: string | null }>(
    `SELECT uuid, data_json FROM dead_letter WHERE entity = 'pos_sale' AND ${mine} ORDER BY created_at`,
    [companyId],
  );
  const byUuid = new Map<string, string | null>();
  for (const { uuid, data_json } of [...refused, ...queued]) byUuid.set(uuid, data_json ?? byUuid.get(uuid) ?? null);
  const kept: KeptChange[] = [];
  for (const [uuid, data] of byUuid) {
    if (data !== null) {
      kept.push({ entity: 'pos_sale', uuid, data });
      continue;
    }
    const [row] = await db.select('SELECT * FROM invoices WHERE uuid = ?', [uuid]);
    kept.push({ entity: 'pos_sale', uuid, data: row ? JSON.stringify(salePayloadFromRow(row)) : null });
  }
  return kept;
}
