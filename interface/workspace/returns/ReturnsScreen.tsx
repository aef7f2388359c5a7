import { useState } from 'react';
import type { PaymentKind, PosReturnRequest, ReturnableSale, ReturnReceipt } from '../../api/wire';
import { fillPlaceholder, type PosCopy } from '../../i18n';
import { sheetInputClass } from '../../kit';
import { formatMoney } from '../../shell/format';
import { ReturnSaleForm, saleHeadline } from './ReturnSaleForm';
import {
  formatSoldAtTime,
  requestQuantities,
  returnTotal,
  type ReturnForm,
  type ReturnQuantities,
} from './returns';

export interface ReturnsScreenProps {
  copy: PosCopy;
  sales: ReturnableSale[];
  searching: boolean;
  picked: ReturnableSale | null;
  busy: boolean;
  /** What the return being sent waits for; empty while none is. */
  waiting?: string;
  error: string;
  done: ReturnReceipt | null;
  /** A return sent whose answer left it unclear: the form shows it as sent and can't change. */
  held?: PosReturnRequest | null;
  onQuery(text: string): void;
  onPick(sale: ReturnableSale | null): void;
  onSubmit(form: ReturnForm): void;
  onBack(): void;
  onAgain(): void;
}

const emptyQuantities: ReturnQuantities = Object.freeze({});

/** The second line of a sale row: the customer and the time, those that are there. */
function saleDetails(copy: PosCopy, sale: ReturnableSale): string {
  const time = sale.createdAt ? formatSoldAtTime(sale.createdAt) : '';
  return [
    sale.customerName ?? '',
    time === '' ? '' : fillPlaceholder(copy.returns.soldAt, 'time', time),
  ]
    .filter((part) => part !== '')
    .join(' · ');
}

/** Returns against a past sale: the search, the picked sale's form, and the booked return. */
export function ReturnsScreen(props: ReturnsScreenProps) {
  const { copy, sales, searching, picked, busy, error, done, held = null } = props;
  const [text, setText] = useState('');
  const [quantities, setQuantities] = useState<ReturnQuantities>(emptyQuantities);
  const [refundKind, setRefundKind] = useState<PaymentKind | null>(null);
  const [reason, setReason] = useState('');

  // Another sale (or none) starts the form afresh; the search text stays.
  const pickedId = picked?.id ?? null;
  const [formFor, setFormFor] = useState(pickedId);
  if (formFor !== pickedId) {
    setFormFor(pickedId);
    setQuantities(emptyQuantities);
    setRefundKind(null);
    setReason('');
  }

  if (done) {
    return (
      <div
        data-testid="pos-return-done"
        className="mx-auto flex w-full max-w-2xl flex-1 flex-col items-center justify-center gap-4 p-6 text-center"
      >
        <h2 className="text-3xl font-semibold">{copy.returns.done}</h2>
        <span data-testid="pos-return-done-total" className="text-5xl font-semibold tabular-nums">
          {formatMoney(done.total)}
        </span>
        <p className="text-muted-foreground text-lg">{copy.returns.doneHint}</p>
        <button
          type="button"
          data-testid="pos-return-again"
          onClick={props.onAgain}
          className="bg-primary text-primary-foreground active:bg-primary-active mt-4 h-16 w-full max-w-sm touch-manipulation rounded-xl text-lg font-semibold select-none"
        >
          {copy.returns.back}
        </button>
      </div>
    );
  }

  return (
    <div data-testid="pos-return" className="min-h-0 flex-1 overflow-y-auto">
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-4 sm:p-6">
        <div className="flex items-center justify-between gap-3">
          <h2 data-testid="pos-return-title" className="text-2xl font-semibold">
            {copy.returns.title}
          </h2>
          <button
            type="button"
            data-testid="pos-return-back"
            onClick={props.onBack}
            className="text-muted-foreground shrink-0 touch-manipulation text-base select-none"
          >
            {copy.returns.back}
          </button>
        </div>

        {picked && held ? (
          <ReturnSaleForm
            copy={copy}
            sale={picked}
            quantities={requestQuantities(held)}
            refundKind={held.payments?.[0]?.kind ?? null}
            reason={held.reason ?? ''}
            total={returnTotal(picked, requestQuantities(held))}
            busy={busy}
            waiting={props.waiting}
            error={error}
            locked
            onQuantity={() => {}}
            onRefundKind={() => {}}
            onReason={() => {}}
            onDrop={() => {}}
            onSubmit={() => props.onSubmit({ quantities, refundKind, reason })}
          />
        ) : picked ? (
          <ReturnSaleForm
            copy={copy}
            sale={picked}
            quantities={quantities}
            refundKind={refundKind}
            reason={reason}
            total={returnTotal(picked, quantities)}
            busy={busy}
            waiting={props.waiting}
            error={error}
            onQuantity={(key, quantity) =>
              setQuantities((current) => ({ ...current, [key]: quantity }))
            }
            onRefundKind={setRefundKind}
            onReason={setReason}
            onDrop={() => props.onPick(null)}
            onSubmit={() => props.onSubmit({ quantities, refundKind, reason })}
          />
        ) : (
          <>
            <div className="flex flex-col gap-2">
              <input
                data-testid="pos-return-search"
                type="text"
                inputMode="search"
                autoFocus
                autoComplete="off"
                spellCheck={false}
                value={text}
                placeholder={copy.returns.searchPlaceholder}
                aria-label={copy.returns.searchPlaceholder}
                onChange={(event) => {
                  setText(event.target.value);
                  props.onQuery(event.target.value);
                }}
                className={sheetInputClass}
              />
              <p data-testid="pos-return-search-line" className="text-muted-foreground text-sm">
                {text.trim() !== '' ? copy.returns.searchHint : copy.returns.recent}
              </p>
            </div>
            {error !== '' && (
              <p role="alert" className="text-destructive text-sm">
                {error}
              </p>
            )}
            {searching && <p className="text-muted-foreground text-center text-base">…</p>}
            {!searching && sales.length === 0 && (
              <p
                data-testid="pos-return-not-found"
                className="text-muted-foreground text-center text-base"
              >
                {copy.returns.notFound}
              </p>
            )}
            <div data-testid="pos-return-sales" className="flex flex-col">
              {sales.map((sale) => (
                <button
                  key={sale.id}
                  type="button"
                  data-testid="pos-return-sale"
                  onClick={() => props.onPick(sale)}
                  className="border-card-line flex min-h-16 w-full touch-manipulation items-center gap-3 border-b py-2 text-start select-none active:brightness-95"
                >
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="truncate text-base font-medium">
                      {saleHeadline(copy, sale)}
                    </span>
                    <span className="text-muted-foreground truncate text-sm">
                      {saleDetails(copy, sale)}
                    </span>
                  </span>
                  <span className="shrink-0 text-lg font-semibold tabular-nums">
                    {formatMoney(sale.total)}
                  </span>
                </button>
              ))}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
