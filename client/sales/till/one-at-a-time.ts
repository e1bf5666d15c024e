import { ref, type Ref } from 'vue';

export interface SingleAction<A extends unknown[]> {
  (...args: A): Promise<void>;
  /** The action is under way: its button shows disabled. */
  running: Ref<boolean>;
}

/**
 * An action that runs once at a time: a second press while it runs does
 * nothing (a double click must not add an item twice or open two shifts),
 * and a failure is handed to `failed` instead of vanishing.
 */
export function oneAtATime<A extends unknown[]>(
  action: (...args: A) => Promise<unknown>,
  failed: (error: unknown) => void,
): SingleAction<A> {
  const running = ref(false);
  const run = async (...args: A): Promise<void> => {
    if (running.value) return;
    running.value = true;
    try {
      await action(...args);
    } catch (error) {
      failed(error);
    } finally {
      running.value = false;
    }
  };
  return Object.assign(run, { running });
}
