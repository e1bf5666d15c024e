import { askConfirm, translate as t } from '../../shell';
import { syncState } from '../../sync';
import { syncEngine } from '../wiring';

export interface SignOutGuardPorts {
  /** The signed-in account's changes still queued. */
  pending(): number;
  /** One sync run, resolved once it has ended. */
  sync(): Promise<void>;
  ask(message: string): Promise<boolean>;
}

/** "N changes not sent yet", in the interface language. */
export const unsentText = (count: number): string => `${count} ${t('changes not sent yet')}`;

/**
 * Whether to go on with a sign-out. Unsent changes stay on the device for
 * this account's next sign-in, but nobody else can send them: the user hears
 * of them first and may send them now.
 */
export async function confirmSignOut(ports: SignOutGuardPorts): Promise<boolean> {
  if (ports.pending() === 0) return true;
  if (await ports.ask(`${unsentText(ports.pending())}. ${t('Send them now before signing out?')}`)) {
    await ports.sync().catch(() => {});
    if (ports.pending() === 0) return true;
  }
  return ports.ask(
    `${unsentText(ports.pending())}. ${t('Sign out anyway? They stay on this device and are sent when this account signs in again.')}`,
  );
}

/** The guard over the process's sync engine and the host's confirm dialog. */
export function confirmAppSignOut(): Promise<boolean> {
  return confirmSignOut({
    pending: () => syncState.status.pending,
    sync: async () => {
      await syncEngine()?.sync(true);
    },
    ask: askConfirm,
  });
}
