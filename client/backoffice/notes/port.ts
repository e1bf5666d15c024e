import type { SyncPort } from '../../sync';

let provided: SyncPort | null = null;

/** The app hands the notepad the sync engine it records through, once at start-up. */
export function provideNotesSyncPort(port: SyncPort): void {
  provided = port;
}

/** The notepad's way to record changes; null until the app has provided it. */
export function notesSyncPort(): SyncPort | null {
  return provided;
}
