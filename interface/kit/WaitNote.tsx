import { useEffect, useState } from 'react';
import { cn } from './cn';

/** How long a step may run before it says what it waits for: a quick answer shows nothing. */
export const waitNoteDelayMs = 1000;

/** Whether `active` has held for `delayMs` without a break; false again as soon as it ends. */
export function useLasted(active: boolean, delayMs: number = waitNoteDelayMs): boolean {
  const [lasted, setLasted] = useState(false);
  // An end forgets the wait, so the next start waits afresh.
  const [seenActive, setSeenActive] = useState(active);
  if (seenActive !== active) {
    setSeenActive(active);
    if (!active) setLasted(false);
  }
  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => setLasted(true), delayMs);
    return () => clearTimeout(timer);
  }, [active, delayMs]);
  return active && lasted;
}

export interface WaitNoteProps {
  /** What the running step waits for; the empty text while nothing waits. */
  text: string;
  testId?: string;
  className?: string;
  delayMs?: number;
}

/**
 * A line that says what a step waits for, shown once a step has run for
 * `delayMs` and gone when it ends: a quick answer shows nothing.
 */
export function WaitNote({ text, testId, className, delayMs }: WaitNoteProps) {
  const shown = useLasted(text !== '', delayMs);
  if (!shown) return null;
  return (
    <p
      role="status"
      data-testid={testId}
      className={cn('text-muted-foreground flex items-center gap-2 text-base', className)}
    >
      <span
        aria-hidden
        className="inline-block size-4 shrink-0 animate-spin rounded-full border-2 border-current border-t-transparent"
      />
      {text}
    </p>
  );
}
