import type { SyncPort } from '../../sync';

let provided: SyncPort | null = null;

/** The app hands the customer screens the sync engine they record through, once at start-up. */
export function provideClientsSyncPort(port: SyncPort): void {
  provided = port;
}

/** The customer screens' way to record changes; null until the app has provided it. */
export function clientsSyncPort(): SyncPort | null {
  return provided;
}
