import type { ParkedReceipt } from '../../api/wire';
import { fillPlaceholder, type PosCopy } from '../../i18n';
import { Sheet, cn } from '../../kit';
import { formatMoney, formatShopTime } from '../../shell/format';
import { parkedTitle, parkedTotal } from './parked';
import type { ParkedDiscounts } from '../workspaceState';

export interface ParkedSheetProps {
  copy: PosCopy;
  open: boolean;
  receipts: readonly ParkedReceipt[];
  /** The receipts' kept discounts: each entry shows what its customer will pay. */
  discounts: ParkedDiscounts;
  /** The open receipt has lines: no entry is taken back, with a word why. */
  receiptOpen: boolean;
  onResume(receipt: ParkedReceipt): void;
  onClose(): void;
}

/** The shift's parked receipts; pressing one takes it back into the empty cart. */
export function ParkedSheet({
  copy,
  open,
  receipts,
  discounts,
  receiptOpen,
  onResume,
  onClose,
}: ParkedSheetProps) {
  if (!open) return null;
  return (
    <Sheet title={copy.parked.title} onClose={onClose} testId="pos-parked-panel">
      {receiptOpen && receipts.length > 0 && (
        <p data-testid="pos-parked-blocked" className="text-warning pb-3 text-base">
          {copy.settings.languageBlocked}
        </p>
      )}
      {receipts.length === 0 ? (
        <p
          data-testid="pos-parked-empty"
          className="text-muted-foreground py-6 text-center text-lg"
        >
          {copy.parked.empty}
        </p>
      ) : (
        <ul className="flex max-h-[448px] flex-col gap-1 overflow-y-auto">
          {receipts.map((receipt) => (
            <li key={receipt.id}>
              <button
                type="button"
                data-testid="pos-parked-entry"
                data-parked-id={receipt.id}
                disabled={receiptOpen}
                onClick={() => onResume(receipt)}
                className={cn(
                  'flex min-h-16 w-full items-center gap-3 rounded-xl px-3 py-2 text-start',
                  'active:bg-muted-active touch-manipulation disabled:opacity-50',
                )}
              >
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="truncate text-base font-medium">{parkedTitle(receipt)}</span>
                  <span className="text-muted-foreground truncate text-sm">
                    {fillPlaceholder(copy.parked.at, 'time', formatShopTime(receipt.createdAt))}
                  </span>
                </span>
                <span className="shrink-0 text-lg font-semibold whitespace-nowrap tabular-nums">
                  {formatMoney(parkedTotal(receipt, discounts.get(receipt.id)))}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Sheet>
  );
}
