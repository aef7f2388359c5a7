import { useEffect, useRef, useState } from 'react';
import type { CashMovement, CashMovementRequest } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import { Sheet, WaitNote, cn, sheetInputClass, sheetPrimaryButtonClass } from '../../kit';
import { formatMoney, formatShopTime } from '../../shell/format';
import {
  amountFieldText,
  cashMovementRequest,
  isCashFormValid,
  type CashCheck,
} from './cashDrawer';

export interface CashDrawerSheetProps {
  copy: PosCopy;
  open: boolean;
  expectedCash: number;
  movements: CashMovement[];
  busy: boolean;
  /** What the movement being recorded waits for; empty while none is. */
  waiting?: string;
  error: string;
  /** What is known of a movement whose answer was lost; null when nothing is in question. */
  check: CashCheck | null;
  /** Movements seen recorded: each change starts the form afresh. */
  recorded: number;
  onSubmit(request: CashMovementRequest): void;
  onCheckAgain(): void;
  onClose(): void;
}

type Direction = 'in' | 'out';

/**
 * The drawer's form and the shift's movements; the form starts afresh at
 * every opening, on the direction of the last movement sent.
 */
export function CashDrawerSheet(props: CashDrawerSheetProps) {
  // Kept while the sheet is closed: the direction last used, for the next opening.
  const [lastDirection, setLastDirection] = useState<Direction>('in');
  if (!props.open) return null;
  return (
    <CashDrawerPanel {...props} lastDirection={lastDirection} onDirectionUsed={setLastDirection} />
  );
}

function CashDrawerPanel({
  copy,
  expectedCash,
  movements,
  busy,
  waiting = '',
  error,
  check,
  recorded,
  lastDirection,
  onDirectionUsed,
  onSubmit,
  onCheckAgain,
  onClose,
}: CashDrawerSheetProps & {
  lastDirection: Direction;
  onDirectionUsed(direction: Direction): void;
}) {
  const [direction, setDirection] = useState<Direction>(lastDirection);
  const [amount, setAmount] = useState('');
  const [reason, setReason] = useState('');
  // A recorded movement empties the form, so a second press records nothing;
  // the direction stays for the next one.
  const [recordedSeen, setRecordedSeen] = useState(recorded);
  if (recordedSeen !== recorded) {
    setRecordedSeen(recorded);
    setAmount('');
    setReason('');
  }
  const amountField = useRef<HTMLInputElement>(null);
  useEffect(() => amountField.current?.focus(), [recorded]);
  const valid = isCashFormValid(amount, reason);

  const directions: { value: Direction; label: string }[] = [
    { value: 'in', label: copy.cash.deposit },
    { value: 'out', label: copy.cash.withdraw },
  ];

  return (
    <Sheet title={copy.cash.title} testId="pos-cash-panel" onClose={onClose}>
      <div className="border-card-line bg-background-1 mb-4 rounded-xl border px-4 py-3">
        <p className="text-muted-foreground text-sm">{copy.cash.inDrawer}</p>
        <p data-testid="pos-cash-expected" className="text-xl font-semibold tabular-nums">
          {formatMoney(expectedCash)}
        </p>
      </div>
      <div className="grid grid-cols-2 gap-2">
        {directions.map((entry) => (
          <button
            key={entry.value}
            type="button"
            data-testid={`pos-cash-direction-${entry.value}`}
            aria-pressed={direction === entry.value}
            className={cn(
              'h-12 touch-manipulation rounded-xl border text-base font-medium',
              direction === entry.value
                ? 'border-primary bg-primary text-primary-foreground'
                : 'border-card-line',
            )}
            onClick={() => setDirection(entry.value)}
          >
            {entry.label}
          </button>
        ))}
      </div>
      <label className="mt-3 block">
        <span className="text-muted-foreground text-sm">{copy.cash.amount}</span>
        <input
          ref={amountField}
          data-testid="pos-cash-amount"
          inputMode="numeric"
          autoComplete="off"
          className={cn(sheetInputClass, 'mt-1 tabular-nums')}
          value={amount}
          onChange={(event) => setAmount(amountFieldText(amount, event.target.value))}
        />
      </label>
      <label className="mt-3 block">
        <span className="text-muted-foreground text-sm">{copy.cash.reason}</span>
        <input
          data-testid="pos-cash-reason"
          autoComplete="off"
          className={cn(sheetInputClass, 'mt-1')}
          placeholder={copy.cash.reasonPlaceholder}
          value={reason}
          onChange={(event) => setReason(event.target.value)}
        />
      </label>
      {check !== null && <CheckNotice copy={copy} check={check} />}
      {error !== '' && (
        <p role="alert" data-testid="pos-cash-error" className="text-destructive mt-3 text-sm">
          {error}
        </p>
      )}
      {check === 'unknown' && (
        <button
          type="button"
          data-testid="pos-cash-check"
          disabled={busy}
          className="border-card-line active:bg-muted-active mt-3 h-12 w-full touch-manipulation rounded-xl border text-base font-medium disabled:opacity-50"
          onClick={onCheckAgain}
        >
          {copy.cash.checkAgain}
        </button>
      )}
      <WaitNote text={waiting} testId="pos-step-wait" className="mt-3" />
      <button
        type="button"
        data-testid="pos-cash-submit"
        disabled={busy || !valid}
        className={cn(sheetPrimaryButtonClass, 'mt-4')}
        onClick={() => {
          onDirectionUsed(direction);
          onSubmit(cashMovementRequest(direction, amount, reason));
        }}
      >
        {copy.cash.submit}
      </button>
      <h3 className="text-muted-foreground mt-6 text-sm font-medium">{copy.cash.history}</h3>
      {movements.length === 0 ? (
        <p className="text-muted-foreground mt-2 text-center text-base">{copy.cash.empty}</p>
      ) : (
        <ul
          data-testid="pos-cash-history"
          className="mt-2 max-h-56 min-h-0 shrink! overflow-y-auto pe-3"
        >
          {movements.map((movement, index) => (
            <li
              key={`${movement.id}-${index}`}
              data-testid="pos-cash-movement"
              className="border-card-line flex items-center justify-between gap-3 border-b py-2 last:border-b-0"
            >
              <div className="min-w-0">
                <p className="min-h-6 truncate text-base">{movement.reason ?? ''}</p>
                <p className="text-muted-foreground text-sm">
                  {formatShopTime(movement.createdAt)}
                </p>
              </div>
              <span
                className={cn(
                  'shrink-0 text-base font-semibold tabular-nums',
                  movement.direction === 'in' ? 'text-success' : 'text-destructive',
                )}
              >
                {movement.direction === 'in' ? '+' : '\u2212'}
                {formatMoney(movement.amount)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </Sheet>
  );
}

const checkTexts = {
  checking: { key: 'checking', tone: 'text-muted-foreground' },
  unknown: { key: 'unknown', tone: 'text-warning' },
  waiting: { key: 'waiting', tone: 'text-warning' },
  recorded: { key: 'recorded', tone: 'text-success' },
  notRecorded: { key: 'notRecorded', tone: 'text-warning' },
} as const;

/** What the drawer knows of a movement whose answer was lost. */
function CheckNotice({ copy, check }: { copy: PosCopy; check: CashCheck }) {
  const { key, tone } = checkTexts[check];
  return (
    <p
      role="status"
      data-testid="pos-cash-check-status"
      data-check={check}
      className={cn('mt-3 text-sm font-medium', tone)}
    >
      {copy.cash[key]}
    </p>
  );
}
