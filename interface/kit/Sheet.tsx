import { useEffect, useId, type InputHTMLAttributes, type ReactNode } from 'react';

/** The tall input of sheets and the lock screen. */
export const sheetInputClass =
  'h-14 w-full rounded-xl border border-card-line bg-background-1 px-4 text-lg outline-none focus:border-primary';

/** The main action of a sheet. */
export const sheetPrimaryButtonClass =
  'h-14 w-full touch-manipulation rounded-xl bg-primary text-base font-semibold text-primary-foreground active:bg-primary-active disabled:opacity-50';

/** A second action of a sheet. */
export const sheetSecondaryButtonClass =
  'h-14 w-full touch-manipulation rounded-xl border border-card-line text-base font-medium active:bg-muted-active';

/** A sheet's text field under its label. */
export function SheetField({
  label,
  ...input
}: { label: ReactNode } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="flex flex-col gap-1 text-sm font-medium">
      {label}
      <input type="text" autoComplete="off" className={sheetInputClass} {...input} />
    </label>
  );
}

export interface SheetProps {
  title: string;
  /** Called on a click on the backdrop, on the close button and on Escape. */
  onClose: () => void;
  testId?: string;
  children?: ReactNode;
}

/**
 * A modal panel over the whole window. It never hides itself: the owner stops
 * rendering it when `onClose` tells it to.
 */
export function Sheet({ title, onClose, testId, children }: SheetProps) {
  const titleId = useId();

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  return (
    <div
      data-testid={testId}
      className="fixed inset-0 z-40 flex items-start justify-center bg-foreground/30 p-4 pt-16"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="flex max-h-full w-full max-w-lg flex-col rounded-2xl border border-card-line bg-card p-5 text-foreground"
      >
        <div className="mb-4 flex shrink-0 items-center justify-between gap-3">
          <h2 id={titleId} className="text-xl font-semibold">
            {title}
          </h2>
          <button
            type="button"
            aria-label={title}
            onClick={onClose}
            className="inline-flex size-12 shrink-0 items-center justify-center rounded-xl text-2xl text-muted-foreground hover:bg-muted-hover"
          >
            ×
          </button>
        </div>
        {/* Never taller than the window: a list inside marked to shrink
            ("min-h-0 shrink!") gives up its room first, then the rest
            scrolls under the title, its scrollbar in the panel's padding. */}
        <div className="-me-3 flex min-h-0 flex-col overflow-y-auto pe-3 *:shrink-0">
          {children}
        </div>
      </div>
    </div>
  );
}
