import type { NegativeStockItem, ShiftTotals } from '../../api/wire';
import { fillPlaceholder, type PosCopy } from '../../i18n';
import { Keypad, WaitNote, cn } from '../../kit';
import { formatMoney } from '../../shell/format';
import { appendDigit } from '../helpers';
import { countedCashText } from './shiftClose';
import { keypadBackspace, keypadNumber } from './ShiftOpenScreen';
import { takingsTiles } from './ShiftReportSheet';
import { SummaryTile } from './SummaryTile';

export interface ShiftCloseScreenProps {
  copy: PosCopy;
  /** The open shift's totals, or null when none are held for it. */
  totals: ShiftTotals | null;
  negativeStock: NegativeStockItem[];
  queuedCount: number;
  /** Keypad text of the counted cash; null while the cashier has not typed (the expected cash counts). */
  countedCash: string | null;
  busy: boolean;
  /**
   * Money is on its way (a step of this page, the money record, the queue):
   * the close waits for it.
   */
  moneyMoving: boolean;
  /** What the running close waits for; empty while it does not run. */
  waiting?: string;
  onCountedCash(text: string): void;
  onBack(): void;
  onSubmit(): void;
}

const noticeClass = 'rounded-xl border px-4 py-3';
/** The amber notices' text is drawn in the text colour: amber text on its amber box reads poorly in the light theme. */
const warningNoticeClass = 'border-warning-line bg-warning-subtle text-foreground';

/** The shift's close: the takings, the counted cash on the keypad, the difference and the close. */
export function ShiftCloseScreen(props: ShiftCloseScreenProps) {
  const { copy, totals, negativeStock, queuedCount, busy, moneyMoving } = props;
  const { onCountedCash, onBack, onSubmit } = props;
  const expected = totals?.expectedCash ?? 0;
  const countedCash = countedCashText(props.countedCash, totals);
  const counted = keypadNumber(countedCash);
  const difference = counted - expected;

  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      <div
        data-testid="pos-shift-close"
        className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-4 sm:p-6 lg:max-w-5xl"
      >
        <h2 className="text-2xl font-semibold">{copy.shift.closeTitle}</h2>

        {/* Two columns on a wide window (the takings and the difference; the
            count on its keypad), so the keypad and the close stay in view on
            the till's 1280 x 800 screen. */}
        <div className="grid grid-cols-1 gap-4 lg:grid-cols-2 lg:items-start">
          <div className="flex min-w-0 flex-col gap-4">
            {queuedCount > 0 && (
              <div
                role="alert"
                data-testid="pos-close-blocked"
                className={cn(
                  noticeClass,
                  'border-destructive-line bg-destructive-subtle text-destructive',
                )}
              >
                <p className="font-medium">
                  {fillPlaceholder(copy.offline.queued, 'count', queuedCount)}
                </p>
                <p className="text-sm">{copy.offline.closeBlocked}</p>
              </div>
            )}

            {queuedCount === 0 && moneyMoving && !props.waiting && (
              <p
                role="status"
                data-testid="pos-close-money-moving"
                className={cn(noticeClass, warningNoticeClass)}
              >
                {copy.shift.moneyOnItsWay}
              </p>
            )}

            {negativeStock.length > 0 && (
              <div
                role="alert"
                data-testid="pos-negative-stock"
                className={cn(noticeClass, warningNoticeClass)}
              >
                <p className="font-medium">
                  {fillPlaceholder(
                    copy.offline.negativeStock,
                    'items',
                    negativeStock.map((item) => item.title ?? item.productId).join(', '),
                  )}
                </p>
                <p className="text-sm">{copy.offline.negativeStockHint}</p>
              </div>
            )}

            {totals && (
              <dl className="grid grid-cols-1 gap-2 sm:grid-cols-3 lg:grid-cols-2">
                {takingsTiles(copy, totals, 'pos-close').map((tile) => (
                  <SummaryTile
                    key={tile.testId}
                    data-testid={tile.testId}
                    label={tile.label}
                    value={formatMoney(tile.value)}
                  />
                ))}
              </dl>
            )}

            <div className="bg-card border-card-line text-foreground flex flex-col gap-4 rounded-2xl border p-5">
              <div className="flex items-baseline justify-between gap-3">
                <span className="text-muted-foreground text-base">{copy.shift.expectedCash}</span>
                <span
                  data-testid="pos-close-expected"
                  className="text-2xl font-semibold tabular-nums"
                >
                  {formatMoney(expected)}
                </span>
              </div>
              <div className="flex items-baseline justify-between gap-3">
                <span className="text-base">{copy.shift.difference}</span>
                <span
                  data-testid="pos-difference"
                  data-tone={difference === 0 ? 'ok' : 'warn'}
                  className={cn(
                    'text-2xl font-semibold tabular-nums',
                    difference === 0 ? 'text-foreground' : 'text-warning',
                  )}
                >
                  {formatMoney(difference)}
                </span>
              </div>
            </div>
          </div>

          <div className="bg-card border-card-line text-foreground rounded-2xl border p-5">
            <p className="text-base font-medium">{copy.shift.countedCash}</p>
            <div
              data-testid="pos-counted-cash"
              className="border-card-line mt-2 rounded-xl border px-4 py-3 text-end text-3xl font-semibold tabular-nums"
            >
              {formatMoney(counted)}
            </div>
            <Keypad
              className="mx-auto mt-3 w-full max-w-80"
              onDigit={(key) => onCountedCash(appendDigit(countedCash, key))}
              onBackspace={() => onCountedCash(keypadBackspace(countedCash))}
              onClear={() => onCountedCash('0')}
            />
          </div>
        </div>

        <WaitNote text={props.waiting ?? ''} testId="pos-step-wait" />
        <div className="flex gap-3">
          <button
            type="button"
            data-testid="pos-close-back"
            className="border-card-line h-16 flex-1 touch-manipulation rounded-xl border text-base font-medium active:bg-muted-active"
            onClick={onBack}
          >
            {copy.payment.back}
          </button>
          <button
            type="button"
            data-testid="pos-close-shift"
            disabled={busy || moneyMoving || queuedCount > 0}
            className="bg-primary text-primary-foreground active:bg-primary-active h-16 flex-[2] touch-manipulation rounded-xl text-base font-semibold disabled:opacity-50"
            onClick={onSubmit}
          >
            {copy.shift.confirmClose}
          </button>
        </div>
      </div>
    </div>
  );
}
