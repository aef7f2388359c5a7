/**
 * Parked receipts: parking the open receipt in the back office so the next
 * customer can be served, and taking a parked receipt back into the cart.
 * The discount in force stays through both.
 */
import { useCallback } from 'react';
import type { PosApi } from '../api/posApi';
import type { ParkedReceipt, ParkReceiptRequest, PosCustomer } from '../api/wire';
import { plainObject } from '../shell/plainObject';
import { promised, type FlowSources } from './flow';
import { errorText } from './helpers';
import { answerListLimit, readParkedReceipts } from './records';
import type { CartLine } from './workspaceState';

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
  /** Whether the receipt is being paid for right now (a confirmation or a provider payment). */
  inFlight(): boolean;
}

export interface ParkedFlow {
  /** "Отложить": parks the open receipt; the cart and customer are emptied. */
  parkReceipt(): Promise<void>;
  /** Takes a parked receipt back: the cart is replaced by its lines. */
  resumeParked(receipt: ParkedReceipt): Promise<void>;
}

export function useParkedFlow({
  api,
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
      update({ error: '' });
      try {
        await promised(() => api.parkPosReceipt(parkRequest(state.cart, state.customer)));
      } catch (failure) {
        update({ error: errorText(failure, copy.errors.saleFailed, copy) });
        return;
      }
      update({ cart: [], customer: null });
      let parkedReceipts = before;
      try {
        parkedReceipts = readParkedReceipts(await promised(() => api.fetchParkedReceipts()));
      } catch {
        // The list as it was stays until the next load.
      }
      // A list of another shift's receipts is not shown.
      update((current) => ((current.shift?.id ?? null) === shiftId ? { parkedReceipts } : {}));
    });
  }, [api, copy, inFlight, latest, runStep, update]);

  const resumeParked = useCallback(
    async (receipt: ParkedReceipt) => {
      if (inFlight()) return;
      // One receipt taken back at a time: a press while one runs is ignored.
      await runStep('resume', async () => {
        if (inFlight()) return;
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
        update((current) => ({
          cart: taken,
          customer: resumedCustomer(receipt),
          parkedReceipts: current.parkedReceipts.filter((entry) => entry.id !== receipt.id),
        }));
        goTo('sale');
      });
    },
    [api, copy, goTo, inFlight, runStep, update],
  );

  return { parkReceipt, resumeParked };
}
