import type { SyncPort } from '../../sync';

let provided: SyncPort | null = null;

/** The app hands the product screens the sync engine they record through, once at start-up. */
export function provideProductsSyncPort(port: SyncPort): void {
  provided = port;
}

/** The product screens' way to record changes; null until the app has provided it. */
export function productsSyncPort(): SyncPort | null {
  return provided;
}
