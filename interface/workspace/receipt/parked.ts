/**
 * Parked receipts: parking the open receipt in the back office so the next
 * customer can be served, and taking a parked receipt back into the cart.
 * A parked receipt's discount leaves the workspace with it and comes back
 * with it: the back office keeps no discount with a parked receipt, so the
 * till keeps it in local storage under the receipt's id.
 */
import { useCallback } from 'react';
import type { PosApi } from '../../api/posApi';
import type {
  ParkedReceipt,
  ParkReceiptRequest,
  PosCustomer,
  ReceiptDiscount,
} from '../../api/wire';
import { discountAmount } from '../../shell/format';
import { plainObject, textMember } from '../../shell/plainObject';
import { promised, type FlowSources } from '../flow';
import { errorText } from '../helpers';
import type { OfflineStorage } from '../offlineRecords';
import { answerListLimit, readParkedReceipts } from '../records';
import type { CartLine, ParkedDiscounts } from '../workspaceState';

// ---- discounts kept by parked receipt ----------------------------------------------------

/** Where the discounts of parked receipts are kept: a JSON object from receipt id to discount. */
export const parkedDiscountsKey = 'vorn.pos.parked-discounts';
/** The longest stored text that is read. */
export const parkedDiscountsTextLimit = 64 * 1024;
/** The most discounts kept; later entries of a longer record are left out. */
export const parkedDiscountsLimit = 500;
const idLengthLimit = 200;
const reasonLengthLimit = 1000;

/** A stored discount: a known kind, a whole value above 0 and, if any, a text reason. */
function readStoredDiscount(value: unknown): ReceiptDiscount | null {
  const record = plainObject(value);
  if (!record) return null;
  const kind = record.kind;
  const amount = record.value;
  const reason = Object.hasOwn(record, 'reason') ? record.reason : undefined;
  if (kind !== 'percent' && kind !== 'amount') return null;
  if (typeof amount !== 'number' || !Number.isSafeInteger(amount) || amount < 1) return null;
  if (reason !== undefined && (typeof reason !== 'string' || reason.length > reasonLengthLimit)) {
    return null;
  }
  return { kind, value: amount, ...(reason !== undefined ? { reason } : {}) };
}

/** The kept discounts by receipt id; none when the record is missing or unreadable. */
export function readParkedDiscounts(storage: OfflineStorage): ParkedDiscounts {
  const discounts = new Map<string, ReceiptDiscount>();
  let record: Record<string, unknown> | null = null;
  try {
    const text = storage.getItem(parkedDiscountsKey);
    if (text !== null && text.length <= parkedDiscountsTextLimit) {
      record = plainObject(JSON.parse(text));
    }
  } catch {
    return discounts;
  }
  for (const id of Object.keys(record ?? {}).slice(0, parkedDiscountsLimit)) {
    const discount = id.length <= idLengthLimit ? readStoredDiscount(record![id]) : null;
    if (id !== '' && discount) discounts.set(id, discount);
  }
  return discounts;
}

/** Stores the discounts (none removes the record); a failed write leaves the record as it was. */
function writeParkedDiscounts(storage: OfflineStorage, discounts: ParkedDiscounts): void {
  try {
    if (discounts.size === 0) storage.removeItem(parkedDiscountsKey);
    else storage.setItem(parkedDiscountsKey, JSON.stringify(Object.fromEntries(discounts)));
  } catch {
    // Only the list's totals and the taken-back receipt's discount miss it.
  }
}

/** The kept discounts with `id`'s set (or dropped, for null), stored and given. */
export function keepParkedDiscount(
  storage: OfflineStorage,
  id: string,
  discount: ReceiptDiscount | null,
): ParkedDiscounts {
  const discounts = new Map(readParkedDiscounts(storage));
  discounts.delete(id);
  if (discount && discounts.size < parkedDiscountsLimit) discounts.set(id, discount);
  writeParkedDiscounts(storage, discounts);
  return discounts;
}

/** The kept discounts of the receipts still listed; those of any other receipt are dropped. */
export function listedParkedDiscounts(
  storage: OfflineStorage,
  receipts: readonly ParkedReceipt[],
): ParkedDiscounts {
  const kept = readParkedDiscounts(storage);
  const listed = new Set(receipts.map((receipt) => receipt.id));
  const discounts = new Map([...kept].filter(([id]) => listed.has(id)));
  if (discounts.size !== kept.size) writeParkedDiscounts(storage, discounts);
  return discounts;
}

/** What the customer of a parked receipt will pay: its total less its kept discount. */
export function parkedTotal(receipt: ParkedReceipt, discount: ReceiptDiscount | undefined): number {
  return Math.max(0, receipt.total - discountAmount(discount, receipt.total));
}

/**
 * The id of the receipt just parked: the answer's `id`, else the one receipt
 * of the reloaded list that was not listed before; null when neither tells.
 */
export function parkedId(
  answer: unknown,
  before: readonly ParkedReceipt[],
  after: readonly ParkedReceipt[] | null,
): string | null {
  const record = plainObject(answer);
  const id = record ? textMember(record, 'id') : '';
  if (id !== '') return id;
  const known = new Set(before.map((receipt) => receipt.id));
  const fresh = (after ?? []).filter((receipt) => !known.has(receipt.id));
  return fresh.length === 1 ? fresh[0].id : null;
}

// ---- requests and answers ----------------------------------------------------------------

/** The request that parks the cart with its customer; the label is the customer's name, else the first line's title. */
export function parkRequest(
  cart: readonly CartLine[],
  customer: PosCustomer | null,
): ParkReceiptRequest {
  const label = customer?.name || cart[0]?.title || '';
  return {
    items: cart.map((line) => ({ productId: line.productId, quantity: line.quantity })),
    ...(label !== '' ? { label } : {}),
    ...(customer
      ? {
          customerId: customer.id,
          customer: {
            name: customer.name,
            ...(typeof customer.phone === 'string' ? { phone: customer.phone } : {}),
          },
        }
      : {}),
  };
}

function ownMember(record: Record<string, unknown>, key: string): unknown {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}

function resumedLine(value: unknown): CartLine | null {
  const record = plainObject(value);
  if (!record) return null;
  const productId = ownMember(record, 'productId');
  const quantity = ownMember(record, 'quantity');
  if (typeof productId !== 'string' || productId === '') return null;
  if (typeof quantity !== 'number' || !Number.isSafeInteger(quantity) || quantity < 1) return null;
  const title = ownMember(record, 'title');
  const sku = ownMember(record, 'sku');
  const price = ownMember(record, 'price');
  const imageUrl = ownMember(record, 'imageUrl');
  return {
    productId,
    title: typeof title === 'string' && title !== '' ? title : productId,
    sku: typeof sku === 'string' ? sku : '',
    price: typeof price === 'number' && Number.isFinite(price) ? price : 0,
    quantity,
    imageUrl: typeof imageUrl === 'string' ? imageUrl : null,
  };
}

/**
 * The cart a taken-back receipt becomes, one line per item in the answer's
 * order with the missing fields filled; null when the answer holds no item
 * list. Items without a product id or a whole quantity are left out.
 */
export function resumedCart(answer: unknown): CartLine[] | null {
  const items = plainObject(answer)?.items;
  if (!Array.isArray(items)) return null;
  const cart: CartLine[] = [];
  for (const item of items.slice(0, answerListLimit)) {
    const line = resumedLine(item);
    if (line) cart.push(line);
  }
  return cart;
}

/** The customer a taken-back receipt brings: only one with both an id and a name. */
export function resumedCustomer(receipt: ParkedReceipt): PosCustomer | null {
  if (!receipt.customerId || !receipt.customerName) return null;
  return {
    id: receipt.customerId,
    name: receipt.customerName,
    ...(receipt.customerPhone !== null ? { phone: receipt.customerPhone } : {}),
  };
}

/** How the parked sheet names a receipt: its label, else its customer, else "№ " and the id's start. */
export function parkedTitle(receipt: ParkedReceipt): string {
  return receipt.label || receipt.customerName || `№ ${receipt.id.slice(0, 6)}`;
}

export interface ParkedFlowSources extends Pick<
  FlowSources,
  'copy' | 'latest' | 'update' | 'goTo' | 'runStep'
> {
  api: Pick<PosApi, 'parkPosReceipt' | 'resumeParkedReceipt' | 'fetchParkedReceipts'>;
  /** Where the parked receipts' discounts are kept. */
  storage: OfflineStorage;
  /** Whether the receipt is being paid for right now (a confirmation or a provider payment). */
  inFlight(): boolean;
}

export interface ParkedFlow {
  /** "Отложить": parks the open receipt; the cart, customer and discount leave with it. */
  parkReceipt(): Promise<void>;
  /**
   * Takes a parked receipt back into the empty cart, with its customer and
   * discount; refused while the open receipt has lines (the parked sheet says so).
   */
  resumeParked(receipt: ParkedReceipt): Promise<void>;
}

export function useParkedFlow({
  api,
  storage,
  copy,
  latest,
  update,
  goTo,
  runStep,
  inFlight,
}: ParkedFlowSources): ParkedFlow {
  const parkReceipt = useCallback(async () => {
    // A receipt being paid for is neither parked nor replaced.
    if (latest.current.cart.length === 0 || inFlight()) return;
    await runStep('park', async () => {
      const state = latest.current;
      if (state.cart.length === 0 || inFlight()) return;
      const shiftId = state.shift?.id ?? null;
      const before = state.parkedReceipts;
      const { discount } = state;
      update({ error: '' });
      let answer: unknown;
      try {
        answer = await promised(() => api.parkPosReceipt(parkRequest(state.cart, state.customer)));
      } catch (failure) {
        update({ error: errorText(failure, copy.errors.saleFailed, copy) });
        return;
      }
      update({ cart: [], customer: null, discount: null });
      let listed: ParkedReceipt[] | null = null;
      try {
        listed = readParkedReceipts(await promised(() => api.fetchParkedReceipts()));
      } catch {
        // The list as it was stays until the next load.
      }
      const id = discount ? parkedId(answer, before, listed) : null;
      const parkedDiscounts = id
        ? keepParkedDiscount(storage, id, discount)
        : readParkedDiscounts(storage);
      // A list of another shift's receipts is not shown.
      update((current) =>
        (current.shift?.id ?? null) === shiftId
          ? { parkedReceipts: listed ?? before, parkedDiscounts }
          : {},
      );
    });
  }, [api, copy, inFlight, latest, runStep, storage, update]);

  const resumeParked = useCallback(
    async (receipt: ParkedReceipt) => {
      // The open receipt is never replaced: it is finished or parked first.
      if (inFlight() || latest.current.cart.length > 0) return;
      // One receipt taken back at a time: a press while one runs is ignored.
      await runStep('resume', async () => {
        if (inFlight() || latest.current.cart.length > 0) return;
        update({ error: '' });
        let cart: CartLine[] | null;
        try {
          cart = resumedCart(await promised(() => api.resumeParkedReceipt(receipt.id)));
          if (cart === null) throw new Error(copy.errors.loadFailed);
        } catch (failure) {
          update({ error: errorText(failure, copy.errors.loadFailed, copy) });
          return;
        }
        const taken = cart;
        const discount = readParkedDiscounts(storage).get(receipt.id) ?? null;
        const parkedDiscounts = keepParkedDiscount(storage, receipt.id, null);
        update((current) => ({
          cart: taken,
          customer: resumedCustomer(receipt),
          discount,
          parkedReceipts: current.parkedReceipts.filter((entry) => entry.id !== receipt.id),
          parkedDiscounts,
        }));
        goTo('sale');
      });
    },
    [api, copy, goTo, inFlight, latest, runStep, storage, update],
  );

  return { parkReceipt, resumeParked };
}
