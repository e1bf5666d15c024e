import type { SyncPort } from '../../sync';

/** Recording, and dropping a refused change with what it still held on this device. */
export type DocumentsSyncPort = SyncPort & { dismiss(opId: string): Promise<void> };

let provided: DocumentsSyncPort | null = null;

/** The app hands the document screens the sync engine they record through, once at start-up. */
export function provideDocumentsSyncPort(port: DocumentsSyncPort): void {
  provided = port;
}

/** The documents' way to record changes; null until the app has provided it. */
export function documentsSyncPort(): DocumentsSyncPort | null {
  return provided;
}
