import { useLayoutEffect, useRef } from 'react';
import type { PosProduct } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import { fillPlaceholder } from '../../i18n';
import { CloseIcon, cn } from '../../kit';
import { formatMoney } from '../../shell/format';
import type { NotAddedCode } from '../workspaceState';

export interface NotAddedListProps {
  copy: PosCopy;
  /** Oldest first, as kept; drawn newest first. */
  entries: readonly NotAddedCode[];
  titleOf(product: PosProduct): string;
  onAdd(id: number, product: PosProduct): void;
  onDismiss(id: number): void;
}

const pressable = 'touch-manipulation active:bg-muted-active';

/**
 * The scanned codes that went into no receipt, newest first: each with the
 * products found for it, one touch adding one, and its dismiss button.
 * Nothing is drawn while there are none.
 */
export function NotAddedList({ copy, entries, titleOf, onAdd, onDismiss }: NotAddedListProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const newest = entries.at(-1)?.id;
  // A new code comes in at the top, in view.
  useLayoutEffect(() => {
    if (newest !== undefined && box.current) box.current.scrollTop = 0;
  }, [newest]);
  if (entries.length === 0) return null;
  return (
    <section
      data-testid="pos-not-added"
      className="border-warning-line bg-warning-subtle flex max-h-60 min-h-0 shrink-0 flex-col rounded-2xl border"
    >
      <h2 className="shrink-0 px-4 pt-2 pb-1 text-sm font-semibold">
        {fillPlaceholder(copy.sale.notAdded, 'count', String(entries.length))}
      </h2>
      {/* Isolated, as the product lists: its overlay scrollbar stays under the sheets. */}
      <div ref={box} className="isolate min-h-0 overflow-y-auto px-2 pb-2">
        <ul className="flex flex-col gap-1">
          {[...entries].reverse().map((entry) => (
            <li
              key={entry.id}
              data-testid="pos-not-added-entry"
              data-code={entry.code}
              className="bg-card border-card-line flex items-center gap-2 rounded-xl border py-1 ps-3 pe-1"
            >
              {/* The code whole (a 13-digit barcode and longer), cut only past half the row. */}
              <span className="max-w-[45%] min-w-32 shrink-0 truncate font-mono text-base font-semibold">
                {entry.code}
              </span>
              <span className="flex min-w-0 flex-1 flex-wrap items-center gap-1">
                {entry.products.length === 0 ? (
                  <span className="text-muted-foreground text-sm">{copy.sale.notFound}</span>
                ) : (
                  entry.products.map((product) => (
                    <button
                      key={product.id}
                      type="button"
                      data-testid="pos-not-added-product"
                      data-product-id={product.id}
                      onClick={() => onAdd(entry.id, product)}
                      className={cn(
                        'border-card-line flex min-h-12 max-w-full items-center gap-2 rounded-lg border px-3 text-start text-sm',
                        pressable,
                      )}
                    >
                      <span className="truncate font-medium">{titleOf(product)}</span>
                      <span className="text-muted-foreground whitespace-nowrap tabular-nums">
                        {formatMoney(product.price)}
                      </span>
                    </button>
                  ))
                )}
                {entry.more > 0 && (
                  <span className="text-muted-foreground text-sm">
                    {fillPlaceholder(copy.sale.notAddedMore, 'count', String(entry.more))}
                  </span>
                )}
              </span>
              <button
                type="button"
                data-testid="pos-not-added-dismiss"
                aria-label={copy.sale.notAddedDismiss}
                title={copy.sale.notAddedDismiss}
                onClick={() => onDismiss(entry.id)}
                className={cn(
                  'text-muted-foreground flex size-12 shrink-0 items-center justify-center rounded-lg',
                  pressable,
                )}
              >
                <CloseIcon size={20} />
              </button>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
