import { fillPlaceholder, type PosCopy } from '../../i18n';
import { cn } from '../../kit';
import { formatMoney } from '../../shell/format';
import type { LastSale } from '../workspaceState';

export interface SaleDoneScreenProps {
  copy: PosCopy;
  result: LastSale | null;
  busy: boolean;
  /** The sale waits in the offline queue: the back office has no receipt for it yet. */
  awaitingSend: boolean;
  onPrint(): void;
  onNext(): void;
}

/** The order number a booked sale's payload carries, or the empty text. */
function orderNumberOf(result: LastSale): string {
  const payload: unknown = 'payload' in result.sale ? result.sale.payload : undefined;
  if (typeof payload !== 'object' || payload === null) return '';
  const orderNumber = (payload as { orderNumber?: unknown }).orderNumber;
  return typeof orderNumber === 'string' ? orderNumber : '';
}

/** The line under the title: "Чек №{number}", then " · Заказ {order}" when there is one. */
export function receiptLine(copy: PosCopy, result: LastSale): string {
  const receipt = fillPlaceholder(copy.sale.receiptNumber, 'number', result.sale.receiptNumber);
  const order = orderNumberOf(result);
  return order === '' ? receipt : `${receipt} · ${copy.done.order} ${order}`;
}

/** After a sale: its receipt number, the change to hand back, print and the next sale. */
export function SaleDoneScreen({
  copy,
  result,
  busy,
  awaitingSend,
  onPrint,
  onNext,
}: SaleDoneScreenProps) {
  if (!result) return null;
  return (
    <div
      data-testid="pos-done"
      className="mx-auto flex w-full max-w-2xl flex-1 flex-col justify-center gap-5 p-6 text-center"
    >
      <h2 className="text-2xl font-semibold">{copy.done.title}</h2>
      <p data-testid="pos-done-receipt" className="text-muted-foreground text-base">
        {receiptLine(copy, result)}
      </p>
      {result.change > 0 && (
        <div className="bg-card border-card-line flex flex-col gap-1 rounded-2xl border p-6">
          <span className="text-muted-foreground text-base">{copy.done.change}</span>
          <span data-testid="pos-done-change" className="text-5xl font-semibold tabular-nums">
            {formatMoney(result.change)}
          </span>
        </div>
      )}
      {awaitingSend && (
        <p data-testid="pos-done-print-later" className="text-muted-foreground text-base">
          {copy.done.printAfterSend}
        </p>
      )}
      <div className="flex gap-3">
        <button
          type="button"
          data-testid="pos-print"
          disabled={busy || awaitingSend}
          onClick={onPrint}
          className={cn(
            'border-card-line bg-card h-16 flex-1 touch-manipulation rounded-xl border text-lg select-none active:brightness-95 disabled:opacity-50',
          )}
        >
          {copy.done.print}
        </button>
        <button
          type="button"
          data-testid="pos-next-sale"
          onClick={onNext}
          className="bg-primary text-primary-foreground active:bg-primary-active h-16 flex-[2] touch-manipulation rounded-xl text-lg font-semibold select-none"
        >
          {copy.done.newSale}
        </button>
      </div>
    </div>
  );
}
