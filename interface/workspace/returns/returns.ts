/**
 * Returns against a past sale: reading the back office's returnable sales,
 * the quantities form's lines and total, the return request with its
 * idempotency key, and the controller's returns operations (open, search,
 * submit).
 */
import { useCallback, useRef } from 'react';
import type { PosApi } from '../../api/posApi';
import type {
  PaymentKind,
  PosReturnRequest,
  ReturnableItem,
  ReturnableSale,
  ReturnItem,
  ReturnReceipt,
} from '../../api/wire';
import { formatShopTime, makeIdempotencyKey } from '../../shell/format';
import { isInstallRunning } from '../../shell/installMarker';
import { finiteOr, listOf, plainObject, textMember } from '../../shell/plainObject';
import { promised, type FlowSources } from '../flow';
import { errorText, offlineOrErrorText, roundCents } from '../helpers';
import { givesUp, moneyFailureText, readMoneyFailure, returnLookUp } from '../money';
import type { JournalReturn, MoneyJournal } from '../money';
import { answerListLimit } from '../records';
import type { WorkspaceState } from '../workspaceState';

// ---- reading answers ---------------------------------------------------------------------

/** The most lines taken from one returnable sale. */
export const returnLineLimit = 1_000;

function readReturnableItem(value: unknown): ReturnableItem | null {
  const record = plainObject(value);
  if (!record) return null;
  const productId = textMember(record, 'productId');
  const price = finiteOr(record.price, Number.NaN);
  if (productId === '' || Number.isNaN(price)) return null;
  const item: ReturnableItem = {
    productId,
    price,
    // Whole units only; anything else can't come back.
    returnable: Math.max(0, Math.floor(finiteOr(record.returnable, 0))),
  };
  const variantId = textMember(record, 'variantId');
  if (variantId !== '') item.variantId = variantId;
  const title = textMember(record, 'title');
  if (title !== '') item.title = title;
  return item;
}

function readReturnableSale(value: unknown): ReturnableSale | null {
  const record = plainObject(value);
  if (!record) return null;
  const id = textMember(record, 'id');
  if (id === '') return null;
  const receiptNumber = record.receiptNumber;
  return {
    id,
    receiptNumber:
      typeof receiptNumber === 'string' ||
      (typeof receiptNumber === 'number' && Number.isFinite(receiptNumber))
        ? receiptNumber
        : '',
    orderNumber: textMember(record, 'orderNumber'),
    customerName: textMember(record, 'customerName'),
    createdAt: textMember(record, 'createdAt'),
    total: finiteOr(record.total, 0),
    refundedTotal: finiteOr(record.refundedTotal, 0),
    items: listOf(record.items, readReturnableItem, returnLineLimit),
  };
}

/** The sales the back office offers for a return; entries without a text id are left out. */
export function readReturnableSales(answer: unknown): ReturnableSale[] {
  return listOf(answer, readReturnableSale, answerListLimit);
}

/**
 * A booked return's answer: the receipt's total (`fallbackTotal`, the
 * amount asked, when it does not read) and the drawer's expected cash, when
 * the answer gives it. Never throws: a booked return is never lost to a
 * reading fault.
 */
export function readReturnResponse(
  answer: unknown,
  fallbackTotal: number,
): { receipt: ReturnReceipt; expectedCash: number | null } {
  const record = plainObject(answer);
  const receipt = plainObject(record?.receipt);
  const totals = plainObject(record?.totals);
  const expectedCash = finiteOr(totals?.expectedCash, Number.NaN);
  return {
    receipt: { total: finiteOr(receipt?.total, fallbackTotal) },
    expectedCash: Number.isNaN(expectedCash) ? null : expectedCash,
  };
}

// ---- the form ----------------------------------------------------------------------------

/** How many of each line come back, by line key. */
export type ReturnQuantities = Readonly<Record<string, number>>;

/** What the returns form submits. */
export interface ReturnForm {
  quantities: ReturnQuantities;
  /** null: refunded the way the sale was paid. */
  refundKind: PaymentKind | null;
  reason: string;
}

/** A line's key in the form: its product, "::", its variant (empty without one). */
export function returnLineKey(item: Pick<ReturnableItem, 'productId' | 'variantId'>): string {
  return `${item.productId}::${item.variantId ?? ''}`;
}

function quantityOf(quantities: ReturnQuantities, item: ReturnableItem): number {
  const quantity = Object.hasOwn(quantities, returnLineKey(item))
    ? quantities[returnLineKey(item)]
    : 0;
  return Number.isFinite(quantity) ? quantity : 0;
}

/** The lines the cashier can still return, in the sale's order. */
export function returnableLines(sale: ReturnableSale): ReturnableItem[] {
  return sale.items.filter((item) => item.returnable > 0);
}

/** The refund: price × quantity summed over the sale's lines, in whole tiyn. */
export function returnTotal(sale: ReturnableSale, quantities: ReturnQuantities): number {
  return roundCents(
    sale.items.reduce(
      (sum, item) => roundCents(sum + item.price * quantityOf(quantities, item)),
      0,
    ),
  );
}

/** A quantity step: "−" never goes below 0, "+" never above what can still come back. */
export function steppedQuantity(quantity: number, returnable: number, step: 1 | -1): number {
  return step < 0 ? Math.max(0, quantity - 1) : Math.min(returnable, quantity + 1);
}

/** The lines sent: those above 0, in the sale's order, a variant only when the line has one. */
export function returnItems(sale: ReturnableSale, quantities: ReturnQuantities): ReturnItem[] {
  return sale.items
    .filter((item) => quantityOf(quantities, item) > 0)
    .map((item) => ({
      productId: item.productId,
      ...(item.variantId ? { variantId: item.variantId } : {}),
      quantity: quantityOf(quantities, item),
    }));
}

/**
 * The return request, members in the order they are written: saleId, items,
 * payments only with a chosen refund kind (one entry holding the whole
 * refund), reason only when it has more than white space (trimmed),
 * idempotencyKey.
 */
export function buildReturnRequest(
  sale: ReturnableSale,
  form: ReturnForm,
  idempotencyKey: string,
): PosReturnRequest {
  const reason = form.reason.trim();
  return {
    saleId: sale.id,
    items: returnItems(sale, form.quantities),
    ...(form.refundKind !== null
      ? { payments: [{ kind: form.refundKind, amount: returnTotal(sale, form.quantities) }] }
      : {}),
    ...(reason !== '' ? { reason } : {}),
    idempotencyKey,
  };
}

/** The quantities a sent request asks back, by line key. */
export function requestQuantities(request: PosReturnRequest): ReturnQuantities {
  const quantities: Record<string, number> = {};
  for (const item of request.items) quantities[returnLineKey(item)] = item.quantity;
  return quantities;
}

/** Whether the money record holds another return of the same sale, not answered yet. */
function earlierReturnWaits(journal: Pick<MoneyJournal, 'list'>, entry: JournalReturn): boolean {
  return journal
    .list()
    .some(
      (other) =>
        other.kind === 'return' && other.id !== entry.id && other.body.saleId === entry.body.saleId,
    );
}

/** The time of day a sale was made, as the returns list shows it. */
export function formatSoldAtTime(createdAt: string): string {
  return formatShopTime(createdAt);
}

// ---- the flow ----------------------------------------------------------------------------

export interface ReturnsFlowSources extends Pick<
  FlowSources,
  'copy' | 'latest' | 'update' | 'goTo' | 'runStep'
> {
  environment: { api: Pick<PosApi, 'fetchSalesForReturn' | 'createPosReturn'> };
  /** The write-ahead record every return goes through. */
  journal: MoneyJournal;
}

export interface ReturnsFlow {
  /** The header's returns button: the returns screen with the recent sales, while online. */
  openReturns(): void;
  /** One search per change of the search field; only the newest text's answer is shown. */
  searchReturnSales(text: string): Promise<void>;
  /** Picks a sale for the form, or drops it (null). */
  pickSale(sale: ReturnableSale | null): void;
  /**
   * Books the return of the picked sale; a held return (whose answer left it
   * unclear) is sent again exactly as first sent, whatever the form says.
   */
  submitReturn(form: ReturnForm): Promise<void>;
}

export function useReturnsFlow({
  environment,
  copy,
  latest,
  update,
  goTo,
  runStep,
  journal,
}: ReturnsFlowSources): ReturnsFlow {
  const { api } = environment;
  const newestSearch = useRef(0);
  const submitting = useRef(false);

  const searchReturnSales = useCallback(
    async (text: string) => {
      const search = ++newestSearch.current;
      update({ returnSearching: true, returnError: '' });
      let change: Partial<WorkspaceState>;
      try {
        const answer = await promised(() => api.fetchSalesForReturn(text));
        change = { returnSales: readReturnableSales(answer) };
      } catch (failure) {
        change = {
          returnSales: [],
          returnError: errorText(failure, copy.errors.loadFailed, copy),
        };
      }
      // An answer overtaken by a newer text is dropped: the newest text's answer wins.
      if (search !== newestSearch.current) return;
      update({ ...change, returnSearching: false });
    },
    [api, copy, update],
  );

  const openReturns = useCallback(() => {
    if (!latest.current.online) {
      update({ error: copy.offline.needNetwork });
      return;
    }
    // A held sale's error line stays with the sale: its payment screen shows it again.
    if (latest.current.heldSale) update({ error: '' });
    // A held return stays picked, as sent, until it is answered.
    if (latest.current.heldReturn) {
      goTo('return');
      return;
    }
    update({ returnReceipt: null, picked: null, returnError: '' });
    goTo('return');
    void searchReturnSales('');
  }, [copy, goTo, latest, searchReturnSales, update]);

  const pickSale = useCallback(
    (sale: ReturnableSale | null) => {
      if (!latest.current.heldReturn) update({ picked: sale });
    },
    [latest, update],
  );

  const submitReturn = useCallback(
    async (form: ReturnForm) => {
      const { picked: sale, heldReturn } = latest.current;
      if (!sale || submitting.current) return;
      let entry: JournalReturn;
      if (heldReturn) {
        entry = heldReturn;
      } else {
        if (returnItems(sale, form.quantities).length === 0) return;
        const key = makeIdempotencyKey(sale.id);
        entry = {
          kind: 'return',
          id: key,
          body: buildReturnRequest(sale, form, key),
          createdAt: new Date().toISOString(),
        };
      }
      const total = returnTotal(sale, requestQuantities(entry.body));
      submitting.current = true;
      try {
        await runStep('return', async () => {
          update({ returnError: '' });
          // On disk before the first send: a power cut from here on leaves it to the next start.
          journal.claim(entry.id);
          if (!heldReturn) {
            try {
              await journal.put(entry);
            } catch {
              journal.release(entry.id);
              update({ returnError: copy.errors.diskFailed });
              return;
            }
            // A return of this sale still waiting for its answer may be booked: both
            // could be where the sale's quantities allow. This one waits until that
            // one is answered (the record has been read by now); other sales' go on.
            if (earlierReturnWaits(journal, entry)) {
              await journal.remove(entry.id);
              update({ returnError: copy.returns.earlierWaits });
              return;
            }
          }
          if (await isInstallRunning()) {
            if (!heldReturn) await journal.remove(entry.id);
            update({ returnError: copy.errors.installing });
            return;
          }
          try {
            const answer = await promised(() => api.createPosReturn(entry.body));
            await journal.remove(entry.id);
            const { receipt, expectedCash } = readReturnResponse(answer, total);
            update((current) => ({
              heldReturn: null,
              returnReceipt: receipt,
              picked: null,
              expectedCash: expectedCash ?? current.expectedCash,
            }));
          } catch (failure) {
            const reading = readMoneyFailure(failure);
            let seen: 'notBooked' | 'cannotTell' | 'unknown' = 'notBooked';
            if (reading === 'refused' && heldReturn) {
              // An earlier send may have been booked: the sale's returnable lines tell.
              try {
                const now = readReturnableSales(
                  await promised(() => api.fetchSalesForReturn(String(sale.receiptNumber))),
                );
                seen = returnLookUp(sale, now, entry.body.items);
              } catch {
                seen = 'unknown';
              }
            }
            if (seen === 'unknown' || !givesUp(reading, heldReturn !== null)) {
              // It may be booked (an ended session says nothing of it): the form
              // stays as sent, in the money record, until the same return is answered.
              const text = moneyFailureText(failure, copy.returns.failed, copy, offlineOrErrorText);
              update({ heldReturn: entry, returnError: `${text}. ${copy.returns.held}` });
              return;
            }
            await journal.remove(entry.id);
            const refused = errorText(failure, copy.returns.failed, copy);
            update({
              heldReturn: null,
              returnError:
                seen === 'cannotTell' ? `${refused}. ${copy.returns.mayBeBooked}` : refused,
            });
          }
        });
      } finally {
        submitting.current = false;
      }
    },
    [api, copy, journal, latest, runStep, update],
  );

  return { openReturns, searchReturnSales, pickSale, submitReturn };
}
