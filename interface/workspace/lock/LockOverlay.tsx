import { useEffect, useRef, useState } from 'react';
import type { PosCopy } from '../../i18n';
import { sheetInputClass, sheetPrimaryButtonClass } from '../../kit';

export interface LockOverlayProps {
  copy: PosCopy;
  open: boolean;
  error: string;
  busy: boolean;
  onUnlock(password: string): void;
}

const lockedKeyEvents = ['keydown', 'keypress', 'keyup'] as const;

const focusableSelector = 'input, button, select, textarea, [tabindex]:not([tabindex="-1"])';

/**
 * The cover of a locked workspace: only the cashier's password lifts it. The
 * keyboard focus cannot leave it while it is shown, and no key typed under
 * it reaches what it covers.
 */
export function LockOverlay({ copy, open, error, busy, onUnlock }: LockOverlayProps) {
  const [password, setPassword] = useState('');
  const layer = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);

  // The typed password goes when the overlay closes.
  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    setWasOpen(open);
    if (!open) setPassword('');
  }

  useEffect(() => {
    if (!open) return;
    field.current?.focus();
    const keepInside = (event: FocusEvent) => {
      const target = event.target;
      const inside = layer.current;
      if (!inside || (target instanceof Node && inside.contains(target))) return;
      const first = inside.querySelector<HTMLElement>(focusableSelector);
      first?.focus();
    };
    document.addEventListener('focusin', keepInside);
    // Nothing under the lock receives keys: a key aimed outside the overlay
    // (at the page's body once the field lost the focus) stops before it
    // reaches anything and brings the focus back to the field; keys inside
    // it stop at the overlay (below), so a sheet's Escape never sees them.
    const keepKeys = (event: KeyboardEvent) => {
      const inside = layer.current;
      if (!inside || (event.target instanceof Node && inside.contains(event.target))) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      field.current?.focus();
    };
    for (const type of lockedKeyEvents) window.addEventListener(type, keepKeys, true);
    return () => {
      document.removeEventListener('focusin', keepInside);
      for (const type of lockedKeyEvents) window.removeEventListener(type, keepKeys, true);
    };
  }, [open]);

  if (!open) return null;

  const canUnlock = !busy && password !== '';
  const submit = () => {
    if (canUnlock) onUnlock(password);
  };

  return (
    <div
      ref={layer}
      role="dialog"
      aria-modal="true"
      aria-labelledby="pos-lock-title"
      data-testid="pos-lock"
      className="bg-background/95 fixed inset-0 z-50 flex items-center justify-center p-4"
      // The overlay's keys go no further than the overlay: Escape in the
      // password field must not close the sheet that lies under the lock.
      onKeyDown={(event) => event.stopPropagation()}
      onKeyUp={(event) => event.stopPropagation()}
    >
      <div className="border-card-line bg-card w-full max-w-md rounded-2xl border p-6">
        <h2 id="pos-lock-title" className="text-2xl font-semibold">
          {copy.lock.title}
        </h2>
        <p className="text-muted-foreground mt-2 text-base">{copy.lock.hint}</p>
        <label htmlFor="pos-lock-password" className="text-muted-foreground mt-5 block text-sm">
          {copy.lock.password}
        </label>
        <input
          ref={field}
          id="pos-lock-password"
          type="password"
          autoComplete="current-password"
          data-testid="pos-lock-password"
          className={`${sheetInputClass} mt-1`}
          value={password}
          onChange={(event) => setPassword(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              submit();
            }
          }}
        />
        {error !== '' && (
          <p role="alert" data-testid="pos-lock-error" className="text-destructive mt-2 text-sm">
            {error}
          </p>
        )}
        <button
          type="button"
          data-testid="pos-unlock"
          className={`${sheetPrimaryButtonClass} mt-4`}
          disabled={!canUnlock}
          onClick={submit}
        >
          {copy.lock.unlock}
        </button>
      </div>
    </div>
  );
}
