import { fillPlaceholder, type PosCopy } from '../../i18n';
import { Sheet, cn, sheetSecondaryButtonClass } from '../../kit';
import { formatMoney } from '../../shell/format';
import type { QueuedSale } from '../money';
import { refusalReason } from '../queue';
import { restartOutcomeOf, type RestartItem, type RestartOutcome } from '../restartReport';

/** Which text tells each kind's outcome ("sending" stands for whatever is not listed). */
const restartTexts: Record<
  RestartItem['kind'],
  Partial<Record<RestartOutcome, keyof PosCopy['restart']>> & { sending: keyof PosCopy['restart'] }
> = {
  sale: {
    booked: 'saleBooked',
    refused: 'saleRefused',
    queued: 'saleQueued',
    sending: 'saleSending',
  },
  return: {
    booked: 'returnBooked',
    refused: 'returnRefused',
    mayBeBooked: 'returnMayBeBooked',
    sending: 'returnSending',
  },
  provider: {
    booked: 'providerBooked',
    cancelled: 'providerCancelled',
    notKnown: 'providerNotKnown',
    sending: 'providerSending',
  },
  movement: { booked: 'movementFound', refused: 'movementMissing', sending: 'movementSending' },
};

/** The line the cashier reads for one item; a queued sale's refusal is read from `queue`. */
export function restartItemText(
  item: RestartItem,
  copy: PosCopy,
  queue: readonly QueuedSale[] = [],
): string {
  const refusedSale = queue.find((entry) => entry.id === item.id && entry.refusal);
  const shown = restartOutcomeOf(item, queue);
  const texts = restartTexts[shown.kind];
  const template = copy.restart[texts[shown.outcome] ?? texts.sending];
  const values: [string, string][] = [
    ['number', String(shown.receiptNumber ?? '')],
    ['reason', refusedSale ? refusalReason(refusedSale, copy) : shown.reason],
  ];
  return values.reduce((text, [name, value]) => fillPlaceholder(text, name, value), template);
}

export interface RestartSheetProps {
  copy: PosCopy;
  open: boolean;
  items: readonly RestartItem[];
  /** The name the money record's file was kept under when it could not be read, or null. */
  setAside?: string | null;
  /** The stored queue: a queued sale's refusal is read from it. */
  queue: readonly QueuedSale[];
  /** Print is offered for a booked sale while nothing else is printing. */
  canPrint: boolean;
  onPrint(saleId: string): void;
  onAcknowledge(): void;
}

/**
 * The money steps an earlier run left, each with what became of it. It has
 * no close button of its own: it goes only when the cashier acknowledges it.
 */
export function RestartSheet(props: RestartSheetProps) {
  const { copy, open, items, setAside = null, queue, canPrint, onPrint, onAcknowledge } = props;
  if (!open) return null;
  return (
    <Sheet title={copy.restart.title} onClose={onAcknowledge} testId="pos-restart-panel">
      {setAside !== null && (
        <p
          role="alert"
          data-testid="pos-restart-set-aside"
          className="border-destructive-line bg-destructive-subtle text-destructive mb-3 rounded-xl border p-3 text-base break-words"
        >
          {fillPlaceholder(copy.restart.recordSetAside, 'name', setAside)}
        </p>
      )}
      {items.length > 0 && (
        <p className="text-muted-foreground mb-3 text-sm">{copy.restart.hint}</p>
      )}
      <ul className="flex max-h-[448px] flex-col gap-3 overflow-y-auto">
        {items.map((item) => {
          const shown = restartOutcomeOf(item, queue);
          return (
            <li
              key={item.id}
              data-testid="pos-restart-item"
              data-kind={shown.kind}
              data-outcome={shown.outcome}
              className="border-card-line flex flex-col gap-2 rounded-xl border p-3"
            >
              <div className="flex items-baseline justify-between gap-3">
                <p className="text-base break-words">{restartItemText(item, copy, queue)}</p>
                {shown.amount !== null && (
                  <span className="shrink-0 text-lg font-semibold whitespace-nowrap tabular-nums">
                    {formatMoney(shown.amount)}
                  </span>
                )}
              </div>
              {shown.outcome === 'booked' && shown.saleId !== null && (
                <button
                  type="button"
                  data-testid="pos-restart-print"
                  disabled={!canPrint}
                  onClick={() => onPrint(shown.saleId!)}
                  className={cn(sheetSecondaryButtonClass, 'disabled:opacity-50')}
                >
                  {copy.done.print}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <button
        type="button"
        data-testid="pos-restart-acknowledge"
        onClick={onAcknowledge}
        className={cn(sheetSecondaryButtonClass, 'mt-4 w-full')}
      >
        {copy.restart.acknowledge}
      </button>
    </Sheet>
  );
}
