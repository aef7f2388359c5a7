import type { PaymentGroup, PaymentKind, PaymentMethod, ProviderPayment } from '../../api/wire';
import { fillPlaceholder, type PosCopy } from '../../i18n';
import { Keypad, WaitNote, cn } from '../../kit';
import { formatMoney } from '../../shell/format';
import { isConnectedProviderMethod } from '../helpers';
import { applicableCash, canConfirm, isOverpaid, quickCashAmounts, type PadKey } from './payment';
import { QrPaymentPanel } from './QrPaymentPanel';
import type { PaymentsByKind } from '../workspaceState';

export interface PaymentScreenProps {
  copy: PosCopy;
  total: number;
  groups: PaymentGroup[] | null;
  payments: PaymentsByKind;
  activeKind: PaymentKind;
  tendered: string;
  left: number;
  change: number;
  busy: boolean;
  providerPayment: ProviderPayment | null;
  providerError: string;
  /**
   * The receipt is being paid or waits for a clear answer: the amounts can't
   * change and "Назад" waits.
   */
  locked?: boolean;
  /** The sale was sent and its answer left it unclear: confirming sends the same receipt again. */
  held?: boolean;
  /** Another money step is under way: provider (QR) methods wait. */
  providerBlocked?: boolean;
  /** What this screen's running step waits for (the sale, a QR invoice); empty while none runs. */
  waiting?: string;
  onMethod(method: PaymentMethod): void;
  onKey(key: PadKey): void;
  onExact(): void;
  onAddCash(amount: number): void;
  onApplyCash(): void;
  onCancelProvider(): void;
  /** Given after a failed booking of a paid provider payment: books it again. */
  onRetryProvider?: () => void;
  onBack(): void;
  onSubmit(): void;
}

const pressable = 'touch-manipulation select-none active:brightness-95 disabled:opacity-50';
const groupedDigits = new Intl.NumberFormat('ru-KZ', { maximumFractionDigits: 0 });

function kindName(copy: PosCopy, kind: PaymentKind): string {
  return copy.payment.kinds[kind];
}

/** The payment screen: methods, the amount pad, the summary and the confirm button. */
export function PaymentScreen(props: PaymentScreenProps) {
  const { copy, total, groups, payments, activeKind, tendered, left, change, busy } = props;
  const { locked = false, held = false, providerBlocked = false } = props;
  const providerHeld = props.providerPayment !== null;
  const paid = payments.cash + payments.card + payments.mobile;
  const overpaid = isOverpaid(paid, total);
  const offeredGroups = (groups ?? [])
    .map((group) => ({
      group,
      methods: group.methods.filter((method) => method.enabled !== false),
    }))
    .filter((entry) => entry.methods.length > 0);
  const ready = canConfirm({ busy, left, paid, total, groups, providerHeld });
  const cash = activeKind === 'cash';
  const tenderedNumber = Number(tendered === '' ? '0' : tendered) || 0;

  return (
    <div
      data-testid="pos-payment"
      className="mx-auto flex min-h-0 w-full max-w-5xl flex-1 flex-col gap-3 p-4"
    >
      {/* The total and what is left or the change side by side, above the
          columns they belong to: the methods, the pad and the buttons stay
          in view on the till's 1280 x 800 screen. */}
      <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
        <div
          className={cn(
            'bg-card border-card-line flex items-baseline justify-between rounded-2xl border px-5 py-3',
            providerHeld && 'lg:col-span-2',
          )}
        >
          <span className="text-muted-foreground text-lg">{copy.sale.total}</span>
          <span data-testid="pos-payment-total" className="text-4xl font-semibold tabular-nums">
            {formatMoney(total)}
          </span>
        </div>
        {/* While a provider payment is held the panel shows its amount, status and error. */}
        {!providerHeld && (
          <div className="bg-card border-card-line flex flex-col justify-center gap-1 rounded-2xl border px-5 py-3">
            <div className="flex items-baseline justify-between gap-3">
              <span className="text-muted-foreground text-base">
                {left > 0 ? copy.payment.left : copy.payment.change}
              </span>
              <span
                data-testid="pos-change"
                className={cn(
                  'text-3xl font-semibold tabular-nums',
                  overpaid ? 'text-destructive' : left > 0 ? 'text-warning' : undefined,
                )}
              >
                {formatMoney(left > 0 ? left : change)}
              </span>
            </div>
            {overpaid && (
              <p data-testid="pos-overpaid" className="text-destructive text-sm">
                {copy.payment.overpaid}
              </p>
            )}
            {props.providerError !== '' && (
              <p role="alert" className="text-destructive text-sm">
                {props.providerError}
              </p>
            )}
            {held && (
              <p role="status" data-testid="pos-payment-held" className="text-warning text-sm">
                {copy.payment.held}
              </p>
            )}
          </div>
        )}
      </div>

      <div className="grid min-h-0 flex-1 grid-cols-1 gap-3 overflow-y-auto lg:grid-cols-2">
        {/* A held provider payment takes the whole width: the methods wait behind it. */}
        <fieldset
          data-testid="pos-payment-methods"
          disabled={locked}
          className={cn('flex min-w-0 flex-col gap-3', providerHeld && 'hidden')}
        >
          {groups === null ? (
            <p data-testid="pos-payment-methods-unknown" className="text-muted-foreground">
              {copy.payment.methodsUnknown}
            </p>
          ) : offeredGroups.length === 0 ? (
            <div
              role="alert"
              data-testid="pos-payment-no-methods"
              className="border-destructive-line bg-destructive-subtle text-destructive rounded-xl border px-4 py-3"
            >
              {copy.payment.noMethods}
            </div>
          ) : (
            offeredGroups.map(({ group, methods }, index) => (
              <div key={`${group.id}-${index}`} className="flex flex-col gap-3">
                {group.title && (
                  <h3
                    data-testid="pos-payment-group"
                    className="text-muted-foreground text-sm font-medium tracking-wider uppercase"
                  >
                    {group.title}
                  </h3>
                )}
                {methods.map((method, methodIndex) => {
                  const active = method.fiscalKind === activeKind;
                  const provider = isConnectedProviderMethod(method);
                  return (
                    <button
                      key={`${method.id}-${methodIndex}`}
                      type="button"
                      data-testid="pos-payment-method"
                      data-method-id={method.id}
                      data-provider={provider ? 'true' : undefined}
                      disabled={provider && providerBlocked}
                      title={provider && providerBlocked ? copy.payment.providerWaits : undefined}
                      aria-pressed={active}
                      onClick={() => props.onMethod(method)}
                      className={cn(
                        'bg-card flex min-h-16 items-center justify-between gap-3 rounded-xl border px-5 text-left text-lg',
                        active
                          ? 'border-primary bg-primary-subtle font-medium'
                          : 'border-card-line',
                        pressable,
                      )}
                    >
                      <span className="min-w-0 truncate">
                        {method.title || kindName(copy, method.fiscalKind)}
                      </span>
                      <span className="tabular-nums">
                        {formatMoney(payments[method.fiscalKind])}
                      </span>
                    </button>
                  );
                })}
              </div>
            ))
          )}
          {cash && (
            <button
              type="button"
              data-testid="pos-cash-exact"
              onClick={props.onExact}
              className={cn(
                'border-card-line min-h-12 self-start rounded-lg border px-4 text-base',
                pressable,
              )}
            >
              {copy.payment.exact}
            </button>
          )}
          {/* While this receipt's own payment runs every method waits and the
              wait line says why: the note would only push the pad out of view. */}
          {providerBlocked &&
            !locked &&
            offeredGroups.some(({ methods }) => methods.some(isConnectedProviderMethod)) && (
              <p data-testid="pos-provider-waits" className="text-muted-foreground text-sm">
                {copy.payment.providerWaits}
              </p>
            )}
        </fieldset>

        {props.providerPayment ? (
          <QrPaymentPanel
            className="lg:col-span-2"
            copy={copy}
            payment={props.providerPayment}
            busy={busy}
            error={props.providerError}
            onCancel={props.onCancelProvider}
            onRetry={props.onRetryProvider}
          />
        ) : (
          <fieldset
            disabled={locked}
            className="bg-card border-card-line flex min-w-0 flex-col gap-3 self-start rounded-2xl border p-4"
          >
            <div className="flex items-baseline justify-between gap-3">
              <span className="text-muted-foreground text-base">
                {cash ? copy.payment.tendered : kindName(copy, activeKind)}
              </span>
              <span data-testid="pos-pad-value" className="text-3xl font-semibold tabular-nums">
                {formatMoney(cash ? tenderedNumber : payments[activeKind])}
              </span>
            </div>
            {/* Shorter keys than the shift screens': an error line above the
                screen still leaves the pad and its cash buttons in view. */}
            <Keypad
              keyClassName="h-12"
              onDigit={(key) => props.onKey(key)}
              onBackspace={() => props.onKey('backspace')}
              onClear={() => props.onKey('clear')}
            />
            {/* The quick amounts add to the tendered cash shown above them. */}
            {cash && (
              <div className="grid grid-cols-5 gap-2">
                {quickCashAmounts.map((amount) => (
                  <button
                    key={amount}
                    type="button"
                    data-testid="pos-cash-quick"
                    data-amount={amount}
                    onClick={() => props.onAddCash(amount)}
                    className={cn(
                      'border-card-line min-h-12 rounded-lg border px-1 text-base tabular-nums',
                      pressable,
                    )}
                  >
                    +{groupedDigits.format(amount)}
                  </button>
                ))}
              </div>
            )}
            {cash && (
              <button
                type="button"
                data-testid="pos-apply-cash"
                onClick={props.onApplyCash}
                className={cn(
                  'border-card-line min-h-12 rounded-lg border px-4 text-base',
                  pressable,
                )}
              >
                {fillPlaceholder(
                  copy.payment.applyCash,
                  'amount',
                  formatMoney(applicableCash(total, payments, tendered)),
                )}
              </button>
            )}
          </fieldset>
        )}
      </div>

      <WaitNote text={props.waiting ?? ''} testId="pos-step-wait" />
      <div className="flex gap-3">
        <button
          type="button"
          data-testid="pos-payment-back"
          // A paid provider payment is booked, never taken back to the sale; nor is a
          // receipt being paid or waiting for a clear answer.
          disabled={props.providerPayment?.paid === true || locked}
          onClick={props.onBack}
          className={cn(
            'border-card-line bg-card h-16 flex-1 rounded-xl border text-lg',
            pressable,
          )}
        >
          {copy.payment.back}
        </button>
        <button
          type="button"
          data-testid="pos-confirm"
          disabled={!ready}
          onClick={props.onSubmit}
          className={cn(
            'bg-primary text-primary-foreground active:bg-primary-active h-16 flex-[2] rounded-xl text-lg font-semibold',
            pressable,
          )}
        >
          {copy.payment.confirm}
        </button>
      </div>
    </div>
  );
}
