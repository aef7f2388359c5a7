import { fillPlaceholder, type PosCopy } from '../../i18n';
import { Sheet, cn, sheetSecondaryButtonClass } from '../../kit';
import { formatMoney, withShopTimeZone, zonedInstant } from '../../shell/format';
import type { QueuedSale } from '../money';
import { refusalReason } from './refusedSales';

const saleTime = new Intl.DateTimeFormat(
  'ru-KZ',
  withShopTimeZone({
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  }),
);

/** The date and time of a sale in the shop's zone; "" when it cannot be read. */
function saleTimeText(createdAt: string): string {
  const instant = zonedInstant(createdAt);
  return instant ? saleTime.format(instant) : '';
}

export interface RefusedSalesSheetProps {
  copy: PosCopy;
  open: boolean;
  /** The queued sales the back office refused for good, in stored order. */
  sales: readonly QueuedSale[];
  /** The id of the sale being marked, or null. */
  marking: string | null;
  error: string;
  onHandled(id: string): void;
  onClose(): void;
}

/**
 * The sales the back office will not book: time, total and reason of each,
 * for one sent before without a clear answer that it may already be booked,
 * and its "handled" mark.
 */
export function RefusedSalesSheet(props: RefusedSalesSheetProps) {
  const { copy, open, sales, marking, error, onHandled, onClose } = props;
  if (!open) return null;
  return (
    <Sheet title={copy.refused.title} onClose={onClose} testId="pos-refused-panel">
      <p className="text-muted-foreground mb-3 text-sm">{copy.refused.hint}</p>
      {error !== '' && (
        <p
          role="alert"
          data-testid="pos-refused-error"
          className="border-destructive-line bg-destructive-subtle text-destructive mb-3 rounded-lg border px-3 py-2 text-sm"
        >
          {error}
        </p>
      )}
      {sales.length === 0 ? (
        <p
          data-testid="pos-refused-empty"
          className="text-muted-foreground py-6 text-center text-lg"
        >
          {copy.refused.empty}
        </p>
      ) : (
        <ul className="flex max-h-[448px] flex-col gap-3 overflow-y-auto">
          {sales.map((sale) => (
            <li
              key={sale.id}
              data-testid="pos-refused-entry"
              data-sale-id={sale.id}
              className="border-card-line flex flex-col gap-2 rounded-xl border p-3"
            >
              <div className="flex items-baseline justify-between gap-3">
                <span className="text-base font-medium">
                  {fillPlaceholder(copy.refused.at, 'time', saleTimeText(sale.createdAt))}
                </span>
                <span className="shrink-0 text-lg font-semibold whitespace-nowrap tabular-nums">
                  {formatMoney(sale.total)}
                </span>
              </div>
              <p data-testid="pos-refused-reason" className="text-destructive text-sm break-words">
                {fillPlaceholder(copy.refused.reason, 'reason', refusalReason(sale, copy))}
              </p>
              {sale.unclearAt !== undefined && (
                <p data-testid="pos-refused-unclear" className="text-sm font-medium break-words">
                  {fillPlaceholder(copy.refused.mayBeBooked, 'time', saleTimeText(sale.unclearAt))}
                </p>
              )}
              <button
                type="button"
                data-testid="pos-refused-handled"
                disabled={marking !== null}
                onClick={() => onHandled(sale.id)}
                className={cn(sheetSecondaryButtonClass, 'disabled:opacity-50')}
              >
                {copy.refused.handled}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Sheet>
  );
}
