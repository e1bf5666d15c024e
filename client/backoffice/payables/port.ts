import type { SyncPort } from '../../sync';

let provided: SyncPort | null = null;

/** The app hands the payables screen the sync engine it records through, once at start-up. */
export function providePayablesSyncPort(port: SyncPort): void {
  provided = port;
}

/** The payables' way to record changes; null until the app has provided it. */
export function payablesSyncPort(): SyncPort | null {
  return provided;
}
