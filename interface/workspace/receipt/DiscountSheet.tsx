import { useState } from 'react';
import type { ReceiptDiscount } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import {
  Sheet,
  SheetField,
  cn,
  sheetInputClass,
  sheetPrimaryButtonClass,
  sheetSecondaryButtonClass,
} from '../../kit';
import { formatMoney } from '../../shell/format';
import {
  appliedDiscount,
  discountValueText,
  discountFields,
  discountNumber,
  previewDiscount,
  type DiscountKind,
} from './discount';

export interface DiscountSheetProps {
  copy: PosCopy;
  open: boolean;
  subtotal: number;
  current: ReceiptDiscount | null;
  onApply(discount: ReceiptDiscount): void;
  onClear(): void;
  onClose(): void;
}

/** The receipt discount, in percent or in tenge, with the total it leaves; draws nothing while closed. */
export function DiscountSheet(props: DiscountSheetProps) {
  return props.open ? <OpenDiscountSheet {...props} /> : null;
}

const kinds: readonly DiscountKind[] = ['percent', 'amount'];

function OpenDiscountSheet({
  copy,
  subtotal,
  current,
  onApply,
  onClear,
  onClose,
}: DiscountSheetProps) {
  const [fields, setFields] = useState(() => discountFields(current));
  // The fields follow the discount in force whenever it changes while open.
  const [shown, setShown] = useState(current);
  if (shown !== current) {
    setShown(current);
    setFields(discountFields(current));
  }
  const number = discountNumber(fields.value);
  const preview = previewDiscount(fields.kind, number, fields.reason, subtotal);
  const kindLabel = { percent: copy.sale.discountPercent, amount: copy.sale.discountAmount };

  return (
    <Sheet title={copy.sale.discountTitle} onClose={onClose} testId="pos-discount-panel">
      <div className="flex flex-col gap-3">
        <div className="flex gap-2">
          {kinds.map((kind) => (
            <button
              key={kind}
              type="button"
              data-testid={`pos-discount-kind-${kind}`}
              aria-pressed={fields.kind === kind}
              onClick={() => setFields((was) => ({ ...was, kind }))}
              className={cn(
                'h-12 min-w-0 flex-1 touch-manipulation rounded-xl border text-base font-medium',
                fields.kind === kind
                  ? 'bg-primary text-primary-foreground border-primary'
                  : 'border-card-line active:bg-muted-active',
              )}
            >
              {kindLabel[kind]}
            </button>
          ))}
        </div>
        <input
          data-testid="pos-discount-value"
          type="text"
          inputMode="numeric"
          autoFocus
          autoComplete="off"
          value={fields.value}
          aria-label={kindLabel[fields.kind]}
          onChange={(event) => {
            const typed = event.target.value;
            setFields((was) => ({ ...was, value: discountValueText(was.value, typed) }));
          }}
          className={cn(sheetInputClass, 'tabular-nums')}
        />
        <SheetField
          label={copy.sale.discountReason}
          data-testid="pos-discount-reason"
          value={fields.reason}
          placeholder={copy.sale.discountReasonPlaceholder}
          onChange={(event) => {
            const reason = event.target.value;
            setFields((was) => ({ ...was, reason }));
          }}
        />
        <div className="border-card-line bg-background-1 flex items-baseline justify-between gap-3 rounded-xl border px-4 py-3">
          <span className="text-muted-foreground text-base">{copy.sale.total}</span>
          <span data-testid="pos-discount-preview" className="text-xl font-semibold tabular-nums">
            {formatMoney(Math.max(0, subtotal - preview))}
          </span>
        </div>
        <button
          type="button"
          data-testid="pos-discount-apply"
          disabled={preview <= 0}
          onClick={() => onApply(appliedDiscount(fields.kind, number, fields.reason))}
          className={sheetPrimaryButtonClass}
        >
          {copy.sale.discountApply}
        </button>
        {current && (
          <button
            type="button"
            data-testid="pos-discount-clear"
            onClick={onClear}
            className={sheetSecondaryButtonClass}
          >
            {copy.sale.discountClear}
          </button>
        )}
      </div>
    </Sheet>
  );
}
