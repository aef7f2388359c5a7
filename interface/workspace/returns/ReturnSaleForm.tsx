import type { PaymentKind, ReturnableSale } from '../../api/wire';
import { fillPlaceholder, type PosCopy } from '../../i18n';
import { WaitNote, sheetInputClass } from '../../kit';
import { formatMoney } from '../../shell/format';
import { paymentKinds } from '../records';
import { StepButton, ToggleChip } from './returnControls';
import { returnableLines, returnLineKey, steppedQuantity, type ReturnQuantities } from './returns';

export interface ReturnSaleFormProps {
  copy: PosCopy;
  sale: ReturnableSale;
  quantities: ReturnQuantities;
  refundKind: PaymentKind | null;
  reason: string;
  total: number;
  busy: boolean;
  /** What the return being sent waits for; empty while none is. */
  waiting?: string;
  error: string;
  /** Sent and held until the back office answers it clearly: shown as sent, nothing editable. */
  locked?: boolean;
  onQuantity(lineKey: string, quantity: number): void;
  onRefundKind(kind: PaymentKind | null): void;
  onReason(reason: string): void;
  onDrop(): void;
  onSubmit(): void;
}

/** "Чек №…", then " · Заказ …" when the sale has an order number. */
export function saleHeadline(copy: PosCopy, sale: ReturnableSale): string {
  const receipt = fillPlaceholder(copy.returns.receipt, 'number', sale.receiptNumber);
  return sale.orderNumber
    ? `${receipt} · ${fillPlaceholder(copy.returns.order, 'number', sale.orderNumber)}`
    : receipt;
}

/** The picked sale: how many of each line come back, how the money goes back and why. */
export function ReturnSaleForm(props: ReturnSaleFormProps) {
  const { copy, sale, quantities, refundKind, total, busy, error, locked = false } = props;
  const lines = returnableLines(sale);
  const refunded =
    sale.refundedTotal > 0
      ? ` · ${fillPlaceholder(copy.returns.alreadyReturned, 'amount', formatMoney(sale.refundedTotal))}`
      : '';
  return (
    <div data-testid="pos-return-picked" className="flex flex-col gap-4">
      <div className="border-card-line bg-background-1 flex items-start gap-3 rounded-xl border px-4 py-3">
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-base font-medium">{saleHeadline(copy, sale)}</span>
          <span className="text-muted-foreground text-sm">
            {formatMoney(sale.total)}
            {refunded}
          </span>
        </div>
        <button
          type="button"
          data-testid="pos-return-drop"
          aria-label="×"
          disabled={locked}
          onClick={props.onDrop}
          className="text-muted-foreground -m-2 touch-manipulation p-2 text-sm select-none"
        >
          ×
        </button>
      </div>

      {lines.length === 0 ? (
        <p className="text-muted-foreground text-center text-lg">{copy.returns.nothingLeft}</p>
      ) : (
        <>
          <fieldset disabled={locked} className="flex min-w-0 flex-col gap-4">
            <div className="flex flex-col">
              <h3 className="text-muted-foreground text-sm font-medium">
                {copy.returns.pickItems}
              </h3>
              {lines.map((item) => {
                const key = returnLineKey(item);
                const quantity = Object.hasOwn(quantities, key) ? quantities[key] : 0;
                return (
                  <div key={key} className="border-card-line flex items-center gap-3 border-b py-3">
                    <div className="flex min-w-0 flex-1 flex-col">
                      <span className="truncate text-base">{item.title ?? item.productId}</span>
                      <span className="text-muted-foreground text-sm">
                        {formatMoney(item.price)} ·{' '}
                        {fillPlaceholder(copy.returns.returnable, 'count', item.returnable)}
                      </span>
                    </div>
                    <StepButton
                      label={'\u2212'}
                      disabled={quantity <= 0}
                      onClick={() =>
                        props.onQuantity(key, steppedQuantity(quantity, item.returnable, -1))
                      }
                      testId={`pos-return-minus-${item.productId}`}
                    />
                    <span
                      data-testid={`pos-return-qty-${item.productId}`}
                      className="w-10 text-center text-lg font-semibold tabular-nums"
                    >
                      {quantity}
                    </span>
                    <StepButton
                      label="+"
                      disabled={quantity >= item.returnable}
                      onClick={() =>
                        props.onQuantity(key, steppedQuantity(quantity, item.returnable, 1))
                      }
                      testId={`pos-return-plus-${item.productId}`}
                    />
                  </div>
                );
              })}
            </div>

            <div className="flex flex-col gap-2">
              <h3 className="text-muted-foreground text-sm font-medium">
                {copy.returns.refundVia}
              </h3>
              <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
                <ToggleChip
                  active={refundKind === null}
                  label={copy.returns.refundSame}
                  onClick={() => props.onRefundKind(null)}
                  testId="pos-return-kind-same"
                />
                {paymentKinds.map((kind) => (
                  <ToggleChip
                    key={kind}
                    active={refundKind === kind}
                    label={copy.payment.kinds[kind]}
                    onClick={() => props.onRefundKind(kind)}
                    testId={`pos-return-kind-${kind}`}
                  />
                ))}
              </div>
            </div>

            <label className="flex flex-col gap-2">
              <span className="text-muted-foreground text-sm">{copy.returns.reason}</span>
              <input
                data-testid="pos-return-reason"
                type="text"
                autoComplete="off"
                value={props.reason}
                placeholder={copy.returns.reasonPlaceholder}
                onChange={(event) => props.onReason(event.target.value)}
                className={sheetInputClass}
              />
            </label>
          </fieldset>

          {error !== '' && (
            <p role="alert" className="text-destructive text-sm">
              {error}
            </p>
          )}

          {/* Held at the foot of the screen while the lines scroll under it:
              the total and the button stay in view however long the receipt. */}
          <div className="bg-card border-card-line sticky bottom-0 flex flex-col gap-4 rounded-2xl border p-4 shadow-lg sm:flex-row sm:flex-wrap sm:items-center">
            <div className="flex items-baseline justify-between gap-3 sm:flex-col sm:items-start sm:gap-0">
              <span className="text-muted-foreground text-base">{copy.returns.total}</span>
              <span data-testid="pos-return-total" className="text-3xl font-semibold tabular-nums">
                {formatMoney(total)}
              </span>
            </div>
            <button
              type="button"
              data-testid="pos-return-submit"
              disabled={busy || total <= 0}
              onClick={props.onSubmit}
              className="bg-primary text-primary-foreground active:bg-primary-active h-16 w-full touch-manipulation rounded-xl text-lg font-semibold select-none disabled:opacity-50 sm:w-auto sm:flex-1"
            >
              {copy.returns.confirm}
            </button>
            <WaitNote text={props.waiting ?? ''} testId="pos-step-wait" className="sm:basis-full" />
          </div>
        </>
      )}
    </div>
  );
}
