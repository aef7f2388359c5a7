import { useEffect } from 'react';

/** The longest delay a window timer holds; a longer one fires at once. */
export const longestTimerMs = 2 ** 31 - 1;

/** The idle time used when the configured one is not a number. */
export const defaultIdleLockMs = 30 * 60_000;

/** Inputs that count as the cashier being at the till; pointer movement alone does not. */
export const idleActivityEvents = ['pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

/**
 * The delay the idle timer is armed with: a time that is not a finite
 * positive number counts as the default, and a longer one than a timer can
 * hold waits the longest a timer can (else it would fire at once).
 */
export function idleTimerDelay(idleLockMs: number): number {
  if (!Number.isFinite(idleLockMs) || idleLockMs <= 0) return defaultIdleLockMs;
  return Math.min(idleLockMs, longestTimerMs);
}

/**
 * Calls `onIdle` once the window has had no input for `idleLockMs` while
 * `armed`; every counted input starts the period afresh. Disarming (or
 * leaving) cancels the timer and stops listening.
 */
export function useIdleTimer(armed: boolean, idleLockMs: number, onIdle: () => void): void {
  useEffect(() => {
    if (!armed) return;
    const delay = idleTimerDelay(idleLockMs);
    let timer = window.setTimeout(onIdle, delay);
    const restart = () => {
      window.clearTimeout(timer);
      timer = window.setTimeout(onIdle, delay);
    };
    for (const type of idleActivityEvents) {
      window.addEventListener(type, restart, { passive: true });
    }
    return () => {
      window.clearTimeout(timer);
      for (const type of idleActivityEvents) window.removeEventListener(type, restart);
    };
  }, [armed, idleLockMs, onIdle]);
}
