/**
 * Small pure helpers shared by the workspace's flows: product titles, error
 * texts, keypad input, code matching, payment methods, the placeholder of a
 * queued sale, merging lists by product, and the receipt's running totals.
 */

import {
  apiErrorBody,
  apiErrorMessage,
  isApiError,
  isTextBody,
  UnreadableAnswer,
} from '../api/errors';
import type {
  PaymentAmount,
  PaymentKind,
  PaymentMethod,
  PosProduct,
  ReceiptDiscount,
} from '../api/wire';
import { errorCodeLabel, type PosCopy } from '../i18n';
import { discountAmount, pickTranslation, roundTenge } from '../shell/format';
import type { Locale } from '../shell/locale';

/** The two languages a product title is picked by. */
export interface TitleLocales {
  activeLocale: Locale;
  fallbackLocale: Locale;
}

/** A product's title in the active language, else the fallback language, else any title, else its sku. */
export function titleOf(
  product: Pick<PosProduct, 'titleTranslations' | 'sku'>,
  localization: TitleLocales,
): string {
  return pickTranslation(
    product.titleTranslations,
    localization.activeLocale,
    localization.fallbackLocale,
    product.sku,
  );
}

/** The dictionary's text for the back office's error `code` of a refusal, when the dictionary lists it. */
export function errorCodeText(failure: unknown, copy: PosCopy): string | null {
  return errorCodeLabel(copy, apiErrorBody(failure)?.code) ?? null;
}

/** The longest failure message the workspace shows; a longer one is cut and ends with "…". */
export const shownErrorLength = 200;

function shortened(text: string): string {
  const characters = Array.from(text);
  if (characters.length <= shownErrorLength) return text;
  return `${characters.slice(0, shownErrorLength - 1).join('')}…`;
}

/**
 * What the workspace shows for a failure: the dictionary's text for the back
 * office's code; else the refusal's own message (cut to `shownErrorLength`);
 * else `fallback`. A failure without an HTTP status (no connection, the HTTP
 * client's own error, an exception of the step) and a refusal whose answer
 * was not JSON (a proxy's error page) show `fallback`: their messages are
 * not written for the cashier, nor is a money answer that is not the back
 * office's (`UnreadableAnswer`). A refusal whose answer holds no message (an
 * empty answer, one without a text `message`) shows `fallback` followed by
 * its status in brackets, "Не удалось провести продажу (503)".
 */
export function errorText(failure: unknown, fallback: string, copy: PosCopy): string {
  if (!isApiError(failure) || failure instanceof UnreadableAnswer) return fallback;
  const coded = errorCodeText(failure, copy);
  if (coded !== null) return coded;
  if (isTextBody(failure.body) || failure.message === '') return fallback;
  if (apiErrorMessage(failure.body) === null) return `${fallback} (${failure.status})`;
  return shortened(failure.message);
}

/**
 * The text for a failed step that needs the back office: the offline text
 * when no answer came (a failure without an HTTP status), else `errorText`.
 */
export function offlineOrErrorText(failure: unknown, fallback: string, copy: PosCopy): string {
  return isApiError(failure) ? errorText(failure, fallback, copy) : copy.offline.needNetwork;
}

/** Whole digits, or whole digits, one decimal separator and at most two zeros: "1500", "1500,00". */
const wholeAmountPattern = /^(\d*|\d+[.,]0{0,2})$/;

/**
 * What an amount field keeps of a typed or pasted text, money being whole
 * tenge: the digits and one decimal separator, every other character
 * (blanks grouping thousands, the currency sign) dropped. "1 500", "1500,00"
 * and "1500.00" read as 1500; a trailing separator or zeros stay in the text
 * while the cashier types. Null for a text that holds a fraction of a tenge
 * ("1500.50"), a second separator or a group of three digits after one
 * ("1.500", "1,500"): such a text is refused, never read as a larger number.
 */
export function wholeAmountText(typed: string): string | null {
  const kept = typed.replace(/[^0-9.,]/g, '');
  return wholeAmountPattern.test(kept) ? kept : null;
}

/** The whole tenge an amount field's text gives (its digits before any separator); 0 without a digit. */
export function wholeAmount(text: string): number {
  const digits = (text.split(/[.,]/)[0] ?? '').replace(/[^0-9]/g, '').replace(/^0+/, '');
  return digits === '' ? 0 : Number(digits);
}

/** The longest keypad text. */
export const keypadTextLength = 9;

/**
 * A keypad key ("0" to "9", "00") typed after `current`: it replaces a lone
 * "0", leading zeros go while a digit follows them, and the text keeps its
 * first 9 characters.
 */
export function appendDigit(current: string, key: string): string {
  const typed = current === '0' ? key : current + key;
  return typed.replace(/^0+(?=\d)/, '').slice(0, keypadTextLength);
}

/** The query, trimmed, is the product's barcode or sku, ignoring case (a missing barcode never matches). */
export function isExactCodeMatch(
  product: Pick<PosProduct, 'barcode' | 'sku'>,
  query: string,
): boolean {
  const code = query.trim().toLowerCase();
  if (typeof product.barcode === 'string' && product.barcode.toLowerCase() === code) return true;
  return product.sku.toLowerCase() === code;
}

/** A method paid through an outside provider by QR code: kind "provider" with a connection. */
export function isConnectedProviderMethod(
  method: Pick<PaymentMethod, 'kind' | 'connectionId'>,
): boolean {
  return (
    method.kind === 'provider' &&
    typeof method.connectionId === 'string' &&
    method.connectionId !== ''
  );
}

/** The sale record shown for a sale that went into the offline queue. */
export type OfflineSaleRecord = {
  id: string;
  orderId: string;
  receiptNumber: number;
  total: number;
  cashTendered: number;
  changeGiven: number;
  payments: PaymentAmount[];
};

/** A queued sale's record: its idempotency key as id, receipt number 0, no order. */
export function offlineSalePlaceholder(id: string, total: number): OfflineSaleRecord {
  return {
    id,
    orderId: '',
    receiptNumber: 0,
    total,
    cashTendered: 0,
    changeGiven: 0,
    payments: [],
  };
}

/**
 * The entries of `first` and `second` keyed by `productId`: an entry of
 * `second` replaces the one of `first` with its key in place, and its new keys
 * follow in its order.
 */
export function mergeByProductId<T extends { productId: string }>(
  first: readonly T[],
  second: readonly T[],
): T[] {
  const merged = new Map<string, T>();
  for (const entry of first) merged.set(entry.productId, entry);
  for (const entry of second) merged.set(entry.productId, entry);
  return [...merged.values()];
}

/**
 * An amount rounded to whole tiyn (0.01 tenge), so sums of fractional prices
 * compare as the cashier reads them, without float drift.
 */
export function roundCents(amount: number): number {
  return Math.round(amount * 100) / 100 + 0;
}

/**
 * Whether `paid` pays `total` as the screen shows both: the same whole tenge
 * (`formatMoney`'s rounding). A total with tiyn (1 234.5 ₸, shown 1 235 ₸) is
 * paid by the 1 235 typed on the card's pad; the request then carries the
 * tiyn (`exactPayments`).
 */
export function paysAsShown(paid: number, total: number): boolean {
  return roundTenge(roundCents(paid)) === roundTenge(roundCents(total));
}

/** The receipt's values the workspace derives on every change. */
export interface WorkspaceTotals {
  /** Sum of price × quantity over the cart. */
  subtotal: number;
  /** The discount in whole tenge, never above the subtotal. */
  discountValue: number;
  /** What the customer pays, never below 0. */
  total: number;
  /** Sum of the amounts put on each payment kind. */
  paid: number;
  /** What is still to pay, never below 0; 0 once the amounts pay the total as shown (`paysAsShown`). */
  left: number;
  /** Change for the cash handed over against the cash amount, never below 0 (`cashChange`). */
  change: number;
}

export interface WorkspaceTotalsInput {
  cart: readonly { price: number; quantity: number }[];
  discount: ReceiptDiscount | null;
  payments: Readonly<Record<PaymentKind, number>>;
  /** The keypad text of the cash handed over; empty counts as "0". */
  tendered: string;
}

const summedKinds: readonly PaymentKind[] = ['cash', 'card', 'mobile'];

/** Subtotal, discount, total, paid, left and change of the open receipt. */
export function workspaceTotals({
  cart,
  discount,
  payments,
  tendered,
}: WorkspaceTotalsInput): WorkspaceTotals {
  const subtotal = cart.reduce((sum, line) => sum + line.price * line.quantity, 0);
  const discountValue = discountAmount(discount, subtotal);
  const total = Math.max(0, subtotal - discountValue);
  const paid = roundCents(summedKinds.reduce((sum, kind) => sum + payments[kind], 0));
  const handedOver = Number(tendered === '' ? '0' : tendered);
  // Amounts are compared in whole tiyn (0.1 + 0.2 paid against 0.3 leaves
  // nothing), and what the screen's whole tenge can't show is not left.
  return {
    subtotal,
    discountValue,
    total,
    paid,
    left: paysAsShown(paid, total) ? 0 : Math.max(0, roundCents(total - paid)),
    change: cashChange(handedOver, payments.cash),
  };
}

/**
 * The change to hand back: the cash handed over less the cash amount, never
 * below 0. Only cash taken gives change: with no cash amount the sale sends
 * no cash handed over, and whatever was typed as handed over is not counted.
 */
export function cashChange(handedOver: number, cash: number): number {
  const taken = roundCents(cash);
  if (!(taken > 0) || !Number.isFinite(handedOver)) return 0;
  return Math.max(0, roundCents(handedOver - taken));
}
