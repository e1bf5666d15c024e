import { reactive } from 'vue';

/**
 * Whether the platform server answered lately. The web view's online flag
 * only says that a network is up: with the server stopped it stays true.
 * Every call through `apiFetch` (the sync engine's included) reports here.
 */
export const serverReach = reactive({
  /** Time of the last answer (any status), 0 before the first. */
  answeredAt: 0,
  /** Time of the last call that got no answer at all. */
  failedAt: 0,
});

/** An answer this old no longer counts: the sync engine calls at least once a minute while signed in. */
export const REACH_WINDOW_MS = 150_000;

// Calls that end within the same millisecond still count in the order they ended.
export function noteServerAnswered(at = Date.now()): void {
  serverReach.answeredAt = Math.max(at, serverReach.failedAt);
}

export function noteServerUnreachable(at = Date.now()): void {
  serverReach.failedAt = Math.max(at, serverReach.answeredAt + 1);
}

/** The server answered recently and no call has failed to reach it since. */
export function serverReachable(now = Date.now()): boolean {
  if (globalThis.navigator && globalThis.navigator.onLine === false) return false;
  const { answeredAt, failedAt } = serverReach;
  return answeredAt > 0 && answeredAt >= failedAt && now - answeredAt <= REACH_WINDOW_MS;
}

/** A failure that means the call never reached the server (fetch's own failure). */
export function isUnreachableError(error: unknown): boolean {
  return error instanceof TypeError;
}
