/**
 * Looking a money step up under its key before it is given up: a refusal
 * that follows a send whose outcome was unclear proves nothing about that
 * send, so the step's trace at the back office decides. A look-up has three
 * answers: found (booked), not found (the back office's own 404), and
 * unknown (no answer, any other status, a page, an answer that does not
 * read): on unknown the step is kept and asked again.
 */
import { isApiError, isTextBody } from '../../api/errors';
import type { ReturnableSale } from '../../api/wire';
import { finiteOr, plainObject } from '../../shell/plainObject';
import { promised } from '../flow';
import { readMoneyFailure } from './failure';

/** What the back office holds of a sale under its key. */
export type SaleLookUp =
  | { kind: 'found'; receiptNumber: string | number; changeGiven: number | null }
  | { kind: 'notFound' }
  | { kind: 'unknown' };

/** A 404 with the back office's own JSON body, not a proxy's page. */
function isOwnNotFound(failure: unknown): boolean {
  return readMoneyFailure(failure) === 'refused' && isApiError(failure) && failure.status === 404;
}

/**
 * Asks for the sale's receipt by its key (as a queued sale's receipt is
 * printed): found when the answer is a receipt with a receipt number.
 */
export async function lookUpSale(
  api: { fetchSaleReceipt(saleId: string): Promise<unknown> },
  key: string,
): Promise<SaleLookUp> {
  let answer: unknown;
  try {
    answer = await promised(() => api.fetchSaleReceipt(key));
  } catch (failure) {
    return isOwnNotFound(failure) ? { kind: 'notFound' } : { kind: 'unknown' };
  }
  const receipt = isTextBody(answer) ? null : plainObject(answer);
  const receiptNumber = receipt?.receiptNumber;
  if (
    (typeof receiptNumber === 'number' && Number.isFinite(receiptNumber)) ||
    (typeof receiptNumber === 'string' && receiptNumber !== '')
  ) {
    const change = finiteOr(receipt?.changeGiven, Number.NaN);
    return { kind: 'found', receiptNumber, changeGiven: Number.isNaN(change) ? null : change };
  }
  return { kind: 'unknown' };
}

/** A return's line as the look-up compares it: product and variant, and how many it asked. */
interface AskedLine {
  productId: string;
  variantId?: string | null;
  quantity: number;
}

/**
 * What a sale's returnable lines tell of a return sent for it: `notBooked`
 * when every line it asked for is still as returnable as it was before the
 * send (a booked return would have taken its quantity); `cannotTell` when a
 * line has gone down since (this return or another may have taken it);
 * `unknown` when the sale is not in `now`.
 */
export function returnLookUp(
  before: ReturnableSale,
  now: readonly ReturnableSale[],
  items: readonly AskedLine[],
): 'notBooked' | 'cannotTell' | 'unknown' {
  const current = now.find((sale) => sale.id === before.id);
  if (!current) return 'unknown';
  const same = (a: { productId: string; variantId?: string | null }, b: AskedLine) =>
    a.productId === b.productId && (a.variantId ?? '') === (b.variantId ?? '');
  const untouched = items.every((item) => {
    const was = before.items.find((line) => same(line, item));
    const is = current.items.find((line) => same(line, item));
    return was !== undefined && is !== undefined && is.returnable >= was.returnable;
  });
  return untouched ? 'notBooked' : 'cannotTell';
}
