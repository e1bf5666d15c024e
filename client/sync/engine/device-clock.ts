import { reactive } from 'vue';

/**
 * What the server said of this device's clock in its last push reply. A
 * clock set wrong dates sales and shifts on the wrong day; the server then
 * records them on its own time, and the cashier is told to set the clock.
 */
export const deviceClock = reactive({
  wrong: false,
  /** Device time less server time, in seconds; null when unknown. */
  skewSeconds: null as number | null,
});

/** Reads the `clock` part of a push reply; a reply without one (an older server) changes nothing. */
export function noteDeviceClock(clock: unknown): void {
  if (!clock || typeof clock !== 'object' || Array.isArray(clock)) return;
  const { wrong, skew_seconds: skew } = clock as Record<string, unknown>;
  deviceClock.wrong = wrong === true;
  deviceClock.skewSeconds = typeof skew === 'number' && Number.isFinite(skew) ? Math.round(skew) : null;
}
