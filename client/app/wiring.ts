import {
  provideClientsSyncPort,
  provideNotesSyncPort,
  provideOverviewSections,
  providePayablesSyncPort,
  provideProductsSyncPort,
} from '../backoffice';
import { provideDocumentsSyncPort, provideTillSyncPort } from '../sales';
import { saveToDocuments } from '../shell';
import { openLocalDb } from '../storage';
import {
  apiFetch,
  dataEpochCheck,
  deviceId,
  registerSessionHooks,
  session,
  sessionCallbacks,
  storedDataEpoch,
  SyncEngine,
  type KeptChange,
  type Send,
} from '../sync';
import { catalogue, entities, keepOnReset } from './features';
import { homeModule, moduleLabel, moduleOf, visibleModules } from './navigation/modules';

// Where the pieces meet: the app creates the process's one sync engine with
// its ports (the database, the device, the transport, the features'
// entities, the session's callbacks), plugs it and the features into the
// session, and gives the features that record changes its saving face.

let engine: SyncEngine | null = null;

/** The process's sync engine, once `wireClient` has created it. */
export function syncEngine(): SyncEngine | null {
  return engine;
}

export const sendThroughApi: Send = (path, init) => apiFetch(path, init);

function tenant(): Record<string, unknown> {
  const value = session.profile?.tenant;
  return value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
}

/**
 * Keeps the sales and refunds a data reset caught unsent in a file in
 * Documents too: the attention list lives in this device's database, which a
 * later reset or a reinstall could lose.
 */
async function exportKept(kept: readonly KeptChange[]): Promise<void> {
  const at = new Date().toISOString();
  const text = JSON.stringify(
    {
      reset_at: at,
      company_id: session.profile?.company_id ?? null,
      changes: kept.map((c) => ({
        entity: c.entity,
        uuid: c.uuid,
        data: c.data === null ? null : (JSON.parse(c.data) as unknown),
      })),
    },
    null,
    2,
  );
  // The attention list holds them already; a file that could not be written is no reason to fail the session.
  await saveToDocuments(
    'TOVIK pro',
    `unsent-before-reset-${at.replace(/[:.]/g, '-')}.json`,
    new TextEncoder().encode(text),
  ).catch(() => {});
}

/** Runs once before boot. */
export function wireClient(): void {
  engine ??= new SyncEngine({ ...sessionCallbacks(), db: openLocalDb, deviceId, send: sendThroughApi, entities });
  provideTillSyncPort(engine);
  provideDocumentsSyncPort(engine);
  provideClientsSyncPort(engine);
  providePayablesSyncPort(engine);
  provideProductsSyncPort(engine);
  provideNotesSyncPort(engine);
  provideOverviewSections(() =>
    visibleModules(session.profile).map((key) => ({
      key,
      label: moduleLabel(key, session.profile),
      icon: moduleOf(key)?.route?.icon ?? '',
    })),
  );
  registerSessionHooks({
    homeModule,
    syncEngine: engine,
    companyTables: catalogue.companyTables,
    async dataEpochCheck() {
      const companyId = String(session.profile?.company_id ?? '');
      const db = await openLocalDb();
      const kept = await dataEpochCheck(
        db,
        catalogue.companyTables,
        tenant().id,
        tenant().data_epoch,
        companyId,
        keepOnReset,
      );
      if (kept?.length) await exportKept(kept);
      return kept ? kept.length : null;
    },
    async dataEpoch() {
      return storedDataEpoch(await openLocalDb(), tenant().id);
    },
  });
}
