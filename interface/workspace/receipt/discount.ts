/**
 * The receipt discount as the discount sheet edits it: the value field keeps
 * a whole number (`wholeAmountText`), and the preview and the record follow
 * what was typed.
 */
import type { ReceiptDiscount } from '../../api/wire';
import { discountAmount } from '../../shell/format';
import { wholeAmount, wholeAmountText } from '../helpers';

export type DiscountKind = ReceiptDiscount['kind'];

/** The longest value text kept, as on the keypads: exact, and far above any receipt. */
export const discountValueLength = 9;

/**
 * What the value field keeps of a change (`wholeAmountText`); a fraction, or
 * more than `discountValueLength` whole digits, keeps the previous text.
 */
export function discountValueText(previous: string, typed: string): string {
  const text = wholeAmountText(typed);
  if (text === null || text.split(/[.,]/)[0].length > discountValueLength) return previous;
  return text;
}

/** The value field's text as a whole decimal number (0 when empty). */
export const discountNumber = wholeAmount;

/** The discount the sheet previews: 0 unless the number is above 0. */
export function previewDiscount(
  kind: DiscountKind,
  number: number,
  reason: string,
  subtotal: number,
): number {
  return number > 0 ? discountAmount({ kind, value: number, reason }, subtotal) : 0;
}

/** The record "Применить" gives: the value as typed (150 % stays 150), the reason trimmed. */
export function appliedDiscount(
  kind: DiscountKind,
  number: number,
  reason: string,
): ReceiptDiscount {
  return { kind, value: number, reason: reason.trim() };
}

/** The sheet's fields filled from the discount in force. */
export function discountFields(current: ReceiptDiscount | null): {
  kind: DiscountKind;
  value: string;
  reason: string;
} {
  return {
    kind: current?.kind ?? 'percent',
    value: current ? String(current.value) : '',
    reason: current?.reason ?? '',
  };
}
