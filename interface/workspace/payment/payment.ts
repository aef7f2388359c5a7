/**
 * Payment and sale confirmation: the register's payment methods, how the
 * payment screen opens, the amount pad per kind and the quick cash buttons,
 * the sale request with its idempotency key, and the confirmation that books
 * the sale, queues it while the back office cannot be reached, or shows the
 * refusal.
 */
import { useCallback, useEffect } from 'react';
import { isApiError } from '../../api/errors';
import type { PosApi } from '../../api/posApi';
import type {
  CustomerInput,
  NegativeStockItem,
  PaymentGroup,
  PaymentKind,
  PaymentMethod,
  PosCustomer,
  PosSale,
  PosSaleRequest,
  PosSaleResponse,
  ReceiptDiscount,
} from '../../api/wire';
import { isInstallRunning } from '../../shell/installMarker';
import { finiteOr, listOf, plainObject, textMember } from '../../shell/plainObject';
import { canPay } from '../sale';
import { promised, type FlowSources } from '../flow';
import {
  appendDigit,
  cashChange,
  isConnectedProviderMethod,
  mergeByProductId,
  offlineSalePlaceholder,
  paysAsShown,
  roundCents,
  workspaceTotals,
} from '../helpers';
import {
  enqueueOfflineSale,
  givesUp,
  lookUpSale,
  moneyFailureText,
  readMoneyFailure,
  type OfflineStorage,
  type QueuedSale,
} from '../money';
import type { JournalSale, MoneyJournal } from '../money';
import { answerListLimit, isPaymentKind, paymentKinds } from '../records';
import { useReceiptPrint } from './receiptPrint';
import type { CartLine, PaymentsByKind, WorkspaceState } from '../workspaceState';

/** The quick buttons that add to the cash handed over. */
export const quickCashAmounts: readonly number[] = [1000, 2000, 5000, 10000, 20000];

// ---- reading answers ---------------------------------------------------------------------

function readPaymentMethod(value: unknown): PaymentMethod | null {
  const record = plainObject(value);
  if (!record) return null;
  const id = textMember(record, 'id');
  const fiscalKind = record.fiscalKind;
  if (id === '' || !isPaymentKind(fiscalKind)) return null;
  const connectionId = record.connectionId;
  const method: PaymentMethod = {
    id,
    title: textMember(record, 'title'),
    kind: textMember(record, 'kind'),
    fiscalKind,
    connectionId: typeof connectionId === 'string' ? connectionId : null,
  };
  if (typeof record.enabled === 'boolean') method.enabled = record.enabled;
  return method;
}

function readPaymentGroup(value: unknown): PaymentGroup | null {
  const record = plainObject(value);
  if (!record) return null;
  const group: PaymentGroup = {
    id: textMember(record, 'id'),
    methods: listOf(record.methods, readPaymentMethod, answerListLimit),
  };
  const title = textMember(record, 'title');
  if (title !== '') group.title = title;
  return group;
}

/**
 * The register's payment groups from its answer, member by member; null when
 * the answer holds no list of groups (the groups already held then stay).
 * Methods without an id or with an unknown fiscal kind are left out.
 */
export function readPaymentGroups(answer: unknown): PaymentGroup[] | null {
  const record = plainObject(answer);
  if (!record || !Array.isArray(record.groups)) return null;
  return listOf(record.groups, readPaymentGroup, answerListLimit);
}

function readNegativeStockItem(value: unknown): NegativeStockItem | null {
  const record = plainObject(value);
  if (!record) return null;
  const productId = textMember(record, 'productId');
  if (productId === '') return null;
  const title = record.title;
  return typeof title === 'string' ? { productId, title } : { productId };
}

/**
 * The back office's answer to a booked sale, member by member. A sale without
 * a readable id keeps `fallbackId` (the sale's idempotency key) so its receipt
 * can still be asked for; a missing receipt number reads as 0 and a missing
 * change as 0. Never throws: a sale the back office booked is never lost to a
 * reading fault.
 */
export function readSaleResponse(answer: unknown, fallbackId: string): PosSaleResponse {
  const record = plainObject(answer);
  const saleRecord = plainObject(record?.sale);
  const receiptNumber = saleRecord?.receiptNumber;
  const sale: PosSale = {
    id: (saleRecord && textMember(saleRecord, 'id')) || fallbackId,
    receiptNumber:
      typeof receiptNumber === 'string' ||
      (typeof receiptNumber === 'number' && Number.isFinite(receiptNumber))
        ? receiptNumber
        : 0,
  };
  const payload = plainObject(saleRecord?.payload);
  if (payload) {
    const orderNumber = payload.orderNumber;
    sale.payload =
      typeof orderNumber === 'string' || typeof orderNumber === 'number'
        ? { orderNumber: String(orderNumber) }
        : {};
  }
  const response: PosSaleResponse = { sale, change: finiteOr(record?.change, 0) };
  if (record && Array.isArray(record.negativeStock)) {
    response.negativeStock = listOf(record.negativeStock, readNegativeStockItem, answerListLimit);
  }
  return response;
}

// ---- opening the payment screen ----------------------------------------------------------

/** The methods the screen offers, in group order then method order: those not switched off. */
export function offeredMethods(groups: readonly PaymentGroup[] | null): PaymentMethod[] {
  if (!groups) return [];
  return groups.flatMap((group) => group.methods.filter((method) => method.enabled !== false));
}

/** How the payment screen opens for `total` with the groups held at that moment. */
export function paymentStart(
  groups: readonly PaymentGroup[] | null,
  total: number,
): { payments: PaymentsByKind; activeKind: PaymentKind; tendered: string } {
  const offered = offeredMethods(groups);
  const defaultKind = offered.find((method) => !isConnectedProviderMethod(method))?.fiscalKind;
  const payments: PaymentsByKind = { cash: 0, card: 0, mobile: 0 };
  if (defaultKind) payments[defaultKind] = total;
  return {
    payments,
    activeKind: defaultKind ?? offered[0]?.fiscalKind ?? 'cash',
    tendered: defaultKind === 'cash' ? String(total) : '0',
  };
}

/**
 * How the payment screen of a held sale opens: the amounts and the cash
 * handed over of the request being sent again, cash active when it was paid.
 */
export function heldPaymentStart(body: PosSaleRequest): {
  payments: PaymentsByKind;
  activeKind: PaymentKind;
  tendered: string;
} {
  const payments: PaymentsByKind = { cash: 0, card: 0, mobile: 0 };
  for (const payment of body.payments) payments[payment.kind] = payment.amount;
  return {
    payments,
    activeKind: payments.cash > 0 ? 'cash' : (body.payments[0]?.kind ?? 'cash'),
    tendered: String(body.cashTendered),
  };
}

// ---- the amount pad and the cash buttons -------------------------------------------------

/** A key of the amount pad: a digit key ("0" to "9", "00"), backspace or clear. */
export type PadKey = string | 'backspace' | 'clear';

function tenderedNumber(tendered: string): number {
  const value = Number(tendered === '' ? '0' : tendered);
  return Number.isFinite(value) ? value : 0;
}

type PadState = Pick<WorkspaceState, 'activeKind' | 'payments' | 'tendered'>;

/**
 * What one press of the amount pad changes: with cash active it edits the
 * cash handed over (never the cash amount itself); otherwise it edits the
 * active kind's amount.
 */
export function pressPaymentKey(state: PadState, key: PadKey): Partial<PadState> {
  if (state.activeKind === 'cash') {
    if (key === 'clear') return { tendered: '0' };
    if (key === 'backspace') {
      return { tendered: state.tendered.length <= 1 ? '0' : state.tendered.slice(0, -1) };
    }
    return { tendered: appendDigit(state.tendered, key) };
  }
  const kind = state.activeKind;
  const amount = state.payments[kind];
  let next: number;
  if (key === 'clear') next = 0;
  else if (key === 'backspace') next = Math.floor(amount / 10);
  else next = tenderedNumber(appendDigit(String(amount), key));
  return { payments: { ...state.payments, [kind]: next } };
}

/** "Без сдачи": the cash handed over becomes the cash amount. */
export function exactTendered(payments: PaymentsByKind): string {
  return String(payments.cash);
}

/** A quick button: `amount` more cash handed over. */
export function addedTendered(tendered: string, amount: number): string {
  return String(roundCents(tenderedNumber(tendered) + amount));
}

/** The apply-cash amount: the cash handed over, at most what card and mobile leave of the total. */
export function applicableCash(total: number, payments: PaymentsByKind, tendered: string): number {
  return roundCents(
    Math.min(tenderedNumber(tendered), Math.max(0, total - payments.card - payments.mobile)),
  );
}

/** Whether "Провести оплату" may be pressed. */
export function canConfirm(input: {
  busy: boolean;
  left: number;
  paid: number;
  total: number;
  groups: readonly PaymentGroup[] | null;
  providerHeld: boolean;
}): boolean {
  return (
    !input.busy &&
    !input.providerHeld &&
    input.groups !== null &&
    offeredMethods(input.groups).length > 0 &&
    roundCents(input.left) <= 0 &&
    !isOverpaid(input.paid, input.total)
  );
}

/**
 * More put on the kinds than the receipt total, compared in whole tiyn; never
 * while they pay the total as the screen shows it (`paysAsShown`).
 */
export function isOverpaid(paid: number, total: number): boolean {
  return !paysAsShown(paid, total) && roundCents(paid) > roundCents(total);
}

/**
 * The amounts a request carries, in whole tiyn. Where they pay the total as
 * the screen shows it but differ from it in tiyn, the difference goes onto
 * one kind so that they add up to the total exactly, as the back office
 * checks them: the larger of card and mobile, so the change stays what the
 * cashier settled on; else cash; else `fallbackKind` (nothing typed on any).
 */
export function exactPayments(
  payments: PaymentsByKind,
  total: number,
  fallbackKind: PaymentKind,
): PaymentsByKind {
  const exact: PaymentsByKind = {
    cash: roundCents(payments.cash),
    card: roundCents(payments.card),
    mobile: roundCents(payments.mobile),
  };
  const paid = roundCents(exact.cash + exact.card + exact.mobile);
  const difference = roundCents(total - paid);
  if (difference === 0 || !paysAsShown(paid, total)) return exact;
  const kind: PaymentKind =
    exact.card > 0 || exact.mobile > 0
      ? exact.mobile > exact.card
        ? 'mobile'
        : 'card'
      : exact.cash > 0
        ? 'cash'
        : fallbackKind;
  const amount = roundCents(exact[kind] + difference);
  return amount > 0 ? { ...exact, [kind]: amount } : exact;
}

// ---- the sale request --------------------------------------------------------------------

/** The sale's idempotency key: the shift's id ("shift" without one), the epoch milliseconds, the line count. */
export function saleIdempotencyKey(shiftId: string | null, epochMs: number, lines: number): string {
  return `${shiftId ?? 'shift'}:${epochMs}:${lines}`;
}

export type SaleRequestSource = Pick<
  WorkspaceState,
  'cart' | 'payments' | 'activeKind' | 'tendered' | 'customer' | 'discount'
>;

/** A customer as a request carries it: the name, and the phone and email when known. */
export function customerInput(customer: PosCustomer): CustomerInput {
  return {
    name: customer.name,
    ...(typeof customer.phone === 'string' ? { phone: customer.phone } : {}),
    ...(typeof customer.email === 'string' ? { email: customer.email } : {}),
  };
}

/** A receipt discount as a request carries it: kind and value, and the reason trimmed when it has text. */
export function requestDiscount(discount: ReceiptDiscount): ReceiptDiscount {
  const reason = discount.reason?.trim() ?? '';
  return { kind: discount.kind, value: discount.value, ...(reason !== '' ? { reason } : {}) };
}

/**
 * The sale request, members in the order they are written: items, payments
 * (kinds above 0, cash, card, mobile, adding up to the total to the tiyn:
 * `exactPayments`), cashTendered, then customerId and customer only with a
 * customer, discount only with one, idempotencyKey.
 */
export function buildSaleRequest(
  source: SaleRequestSource,
  idempotencyKey: string,
): PosSaleRequest {
  const { cart, tendered, customer, discount } = source;
  const payments = exactPayments(
    source.payments,
    workspaceTotals(source).total,
    source.activeKind,
  );
  const cash = payments.cash;
  const input = customer ? customerInput(customer) : null;
  return {
    items: cart.map((line: CartLine) => ({ productId: line.productId, quantity: line.quantity })),
    payments: paymentKinds
      .filter((kind) => payments[kind] > 0)
      .map((kind) => ({ kind, amount: payments[kind] })),
    cashTendered: cash > 0 ? tenderedNumber(tendered) : 0,
    ...(customer && input ? { customerId: customer.id, customer: input } : {}),
    ...(discount ? { discount: requestDiscount(discount) } : {}),
    idempotencyKey,
  };
}

/**
 * The change a sent request implies: its cash handed over less its cash
 * amount. The done screen shows this figure, the one the cashier settled on.
 */
export function requestChange(body: Pick<PosSaleRequest, 'payments' | 'cashTendered'>): number {
  const cash = body.payments.reduce(
    (sum, payment) => (payment.kind === 'cash' ? sum + payment.amount : sum),
    0,
  );
  return cashChange(body.cashTendered, cash);
}

/** What the done screen shows of a booked sale: the answer, with the change the request implies. */
export function doneSale(response: PosSaleResponse, body: PosSaleRequest): PosSaleResponse {
  return { ...response, change: requestChange(body) };
}

// ---- the flow ----------------------------------------------------------------------------

/** How a confirmation ended. */
export type SaleOutcome =
  | { kind: 'booked'; key: string; response: PosSaleResponse }
  | { kind: 'queued'; key: string; entry: QueuedSale }
  /** The back office refused; the payment screen stays with the error line. */
  | { kind: 'refused'; key: string; status: number }
  /** The back office's answer left it unclear whether the sale was booked; the receipt is held. */
  | { kind: 'held'; key: string }
  /** No connection, and the queue could not keep the sale; the receipt is held. */
  | { kind: 'notStored'; key: string }
  /** The sale could not be written to disk before sending: nothing was sent. */
  | { kind: 'notWritten' }
  /** An update install runs: nothing was sent. */
  | { kind: 'installing' }
  /**
   * A provider payment of this receipt is still in the money record (its
   * cancel not answered yet): nothing was sent.
   */
  | { kind: 'providerPending' }
  /** Nothing was sent: an empty receipt, or another step of its kind runs. */
  | { kind: 'skipped' };

export interface PaymentFlowSources extends Pick<
  FlowSources,
  'copy' | 'state' | 'latest' | 'update' | 'goTo' | 'runStep'
> {
  environment: {
    api: Pick<PosApi, 'createPosSale' | 'fetchRegisterPayments' | 'fetchSaleReceipt'>;
    storage: OfflineStorage;
  };
  /** The write-ahead record every confirmation goes through. */
  journal: MoneyJournal;
  /** Writes the queue's copy to disk; absent where the queue has no copy. */
  keepQueueCopy?: (queue: readonly QueuedSale[]) => Promise<void>;
  /** The time in epoch milliseconds (the key's time). */
  now?: () => number;
  /** The provider (QR) payment that connected provider methods hand over to. */
  provider?: { startQrPayment(method: PaymentMethod): void; cancelQrPayment(): void };
}

export interface PaymentFlow {
  /** Asks for the warehouse's payment methods; held groups stay on any failure or when `isStale` says so. */
  loadPaymentGroups(warehouseId: string, isStale?: () => boolean): Promise<void>;
  /**
   * "Оплатить": opens the payment screen with the total on the first offered
   * kind; a held sale's screen with the figures and the error it was held with.
   */
  beginPayment(): void;
  /** One press of the amount pad. */
  pressKey(key: PadKey): void;
  /** "Без сдачи". */
  exactCash(): void;
  /** A quick cash button. */
  addCash(amount: number): void;
  /** "Зачесть наличными". */
  applyCash(): void;
  /** A method button: its kind becomes active; a connected provider method starts its QR payment. */
  pickMethod(method: PaymentMethod): void;
  /**
   * Books the sale, or queues it without a connection; gives how it ended. A
   * held sale is sent again exactly as it was first sent.
   */
  confirmSale(): Promise<SaleOutcome>;
  /** What follows a booked or queued sale: the receipt emptied, the shelf reloaded, the done screen. */
  finishSale(): void;
  /** Starts a provider method's QR payment (joins with the provider flow). */
  startQrPayment(method: PaymentMethod): void;
  /** Cancels a provider payment in progress (joins with the provider flow). */
  cancelQrPayment(): void;
  /** Prints a booked sale's receipt (joins with printing). */
  printSale(saleId: string): void;
}

export function usePaymentFlow({
  environment,
  state: rendered,
  copy,
  latest,
  update,
  goTo,
  runStep,
  now = Date.now,
  provider,
  journal,
  keepQueueCopy,
}: PaymentFlowSources): PaymentFlow {
  const { api, storage } = environment;

  const loadPaymentGroups = useCallback(
    async (warehouseId: string, isStale?: () => boolean) => {
      try {
        const groups = readPaymentGroups(
          await promised(() => api.fetchRegisterPayments(warehouseId)),
        );
        if (groups !== null && !isStale?.()) update({ paymentGroups: groups });
      } catch {
        // The groups already held stay.
      }
    },
    [api, update],
  );

  const startQrPayment = useCallback(
    (method: PaymentMethod) => provider?.startQrPayment(method),
    [provider],
  );
  const cancelQrPayment = useCallback(() => provider?.cancelQrPayment(), [provider]);
  const printReceipt = useReceiptPrint({ api, copy, update, runStep });
  const printSale = useCallback((saleId: string) => void printReceipt(saleId), [printReceipt]);

  const beginPayment = useCallback(() => {
    const state = latest.current;
    if (!canPay(state)) return;
    if (state.shift) void loadPaymentGroups(state.shift.warehouseId);
    if (state.heldSale) {
      update({ ...heldPaymentStart(state.heldSale.body), error: state.heldSaleError });
    } else {
      update(paymentStart(state.paymentGroups, roundCents(workspaceTotals(state).total)));
    }
    goTo('payment');
  }, [goTo, latest, loadPaymentGroups, update]);

  const pressKey = useCallback(
    (key: PadKey) => update((state) => pressPaymentKey(state, key)),
    [update],
  );
  const exactCash = useCallback(
    () => update((state) => ({ tendered: exactTendered(state.payments) })),
    [update],
  );
  const addCash = useCallback(
    (amount: number) => update((state) => ({ tendered: addedTendered(state.tendered, amount) })),
    [update],
  );
  const applyCash = useCallback(
    () =>
      update((state) => ({
        payments: {
          ...state.payments,
          cash: applicableCash(workspaceTotals(state).total, state.payments, state.tendered),
        },
      })),
    [update],
  );
  const pickMethod = useCallback(
    (method: PaymentMethod) => {
      if (isConnectedProviderMethod(method)) startQrPayment(method);
      else update({ activeKind: method.fiscalKind });
    },
    [startQrPayment, update],
  );

  const finishSale = useCallback(() => {
    update((state) => ({
      cart: [],
      customer: null,
      discount: null,
      shelfVersion: state.shelfVersion + 1,
    }));
    goTo('done');
  }, [goTo, update]);

  const confirmSale = useCallback(async (): Promise<SaleOutcome> => {
    if (!canPay(latest.current)) return { kind: 'skipped' };
    const outcome = await runStep('confirmSale', async (): Promise<SaleOutcome> => {
      const state = latest.current;
      // The empty receipt is refused again here: another step may have emptied it.
      if (!canPay(state)) return { kind: 'skipped' };
      update({ error: '' });
      // A provider payment of this receipt that is being cancelled may still turn out
      // paid, and the settling then books it for this receipt: nothing else pays for
      // the receipt until the back office has answered the cancel.
      if (providerPaymentPending(journal, state.receiptId)) {
        update({ error: copy.payment.qrCancelWaits });
        return { kind: 'providerPending' };
      }
      // A held sale goes again exactly as first sent: same goods, same key.
      const entry: JournalSale = state.heldSale ?? {
        kind: 'sale',
        id: saleIdempotencyKey(state.shift?.id ?? null, now(), state.cart.length),
        body: buildSaleRequest(state, ''),
        total: roundCents(workspaceTotals(state).total),
        createdAt: new Date().toISOString(),
      };
      const key = entry.id;
      const body: PosSaleRequest = { ...entry.body, idempotencyKey: key };
      const held: JournalSale = { ...entry, body };

      // On disk before the first send: a power cut from here on leaves it to the next start.
      journal.claim(key);
      if (!state.heldSale) {
        try {
          await journal.put(held);
        } catch {
          journal.release(key);
          update({ error: copy.errors.diskFailed });
          return { kind: 'notWritten' };
        }
      }
      // An install that has started ends the program: the sale waits for it (or its failure).
      if (await isInstallRunning()) {
        if (!state.heldSale) await journal.remove(key);
        update({ error: copy.errors.installing });
        return { kind: 'installing' };
      }

      // Booked: whatever follows never queues or refuses this sale.
      const booked = async (response: PosSaleResponse): Promise<SaleOutcome> => {
        await journal.remove(key);
        update((current) => ({
          online: true,
          heldSale: null,
          heldSaleError: '',
          lastSale: doneSale(response, body),
          negativeStock:
            response.negativeStock && response.negativeStock.length > 0
              ? mergeByProductId(current.negativeStock, response.negativeStock)
              : current.negativeStock,
        }));
        finishSale();
        return { kind: 'booked', key, response };
      };

      let answer: unknown;
      try {
        answer = await promised(() => api.createPosSale(body));
      } catch (failure) {
        const reading = readMoneyFailure(failure);
        if (reading === 'offline') {
          // Its first send went out when it was made (a held sale's too), and no answer says how it ended.
          const queued: QueuedSale = {
            id: key,
            body,
            total: held.total,
            createdAt: held.createdAt,
            attempts: 1,
            lastError: null,
            unclearAt: held.createdAt,
          };
          const { queue, stored } = enqueueOfflineSale(storage, queued);
          if (!stored) {
            update({
              online: false,
              queue,
              heldSale: held,
              heldSaleError: copy.errors.queueFailed,
              error: copy.errors.queueFailed,
            });
            return { kind: 'notStored', key };
          }
          // Kept by the queue from here; the record lets go once the queue's copy is on disk.
          await settleQueuedSale(journal, key, queue, keepQueueCopy);
          update({
            online: false,
            queue,
            heldSale: null,
            heldSaleError: '',
            lastSale: {
              sale: offlineSalePlaceholder(key, held.total),
              change: requestChange(body),
            },
          });
          finishSale();
          return { kind: 'queued', key, entry: queued };
        }
        const text = moneyFailureText(failure, copy.errors.saleFailed, copy);
        if (reading === 'refused' && state.heldSale) {
          // An earlier send of this key may have been booked: its receipt tells,
          // and a sale the back office can't be asked about now stays held.
          const found = await lookUpSale(api, key);
          if (found.kind === 'found') {
            return booked({
              sale: { id: key, receiptNumber: found.receiptNumber },
              change:
                found.changeGiven ??
                Math.max(0, roundCents(body.cashTendered - state.payments.cash)),
            });
          }
          if (found.kind === 'unknown') {
            update({ heldSale: held, heldSaleError: text, error: text });
            return { kind: 'held', key };
          }
        }
        if (!givesUp(reading, state.heldSale !== null)) {
          // It may be booked (an ended session says nothing of it): the receipt
          // stays as sent, in the money record, until the same request is answered.
          update({ heldSale: held, heldSaleError: text, error: text });
          return { kind: 'held', key };
        }
        await journal.remove(key);
        update({ heldSale: null, heldSaleError: '', error: text });
        return { kind: 'refused', key, status: isApiError(failure) ? failure.status : 0 };
      }

      return booked(readSaleResponse(answer, key));
    });
    return outcome ?? { kind: 'skipped' };
  }, [api, copy, finishSale, journal, keepQueueCopy, latest, now, runStep, storage, update]);

  // The payment methods follow the shift and its warehouse; an overtaken answer is dropped.
  const shiftId = rendered.shift?.id ?? null;
  const shiftWarehouse = rendered.shift?.warehouseId ?? '';
  const chosenWarehouse = rendered.warehouseId;
  useEffect(() => {
    if (shiftId === null) return;
    let current = true;
    void loadPaymentGroups(shiftWarehouse, () => !current);
    return () => {
      current = false;
    };
  }, [loadPaymentGroups, shiftId, shiftWarehouse, chosenWarehouse]);

  return {
    loadPaymentGroups,
    beginPayment,
    pressKey,
    exactCash,
    addCash,
    applyCash,
    pickMethod,
    confirmSale,
    finishSale,
    startQrPayment,
    cancelQrPayment,
    printSale,
  };
}

/**
 * Whether the money record holds a provider payment started for the receipt
 * `receiptId`: one shown to the customer, or one whose cancel the back office
 * has not answered. Either may still be booked as the receipt's sale.
 */
export function providerPaymentPending(
  journal: Pick<MoneyJournal, 'list'>,
  receiptId: string,
): boolean {
  return journal.list().some((entry) => entry.kind === 'provider' && entry.receiptId === receiptId);
}

/**
 * A sale the queue has taken leaves the write-ahead record once the queue's
 * copy is on disk. Until then it stays there, let go by this flow, and the
 * record's settling makes sure it is in the queue and tries the copy again.
 */
export async function settleQueuedSale(
  journal: MoneyJournal,
  key: string,
  queue: readonly QueuedSale[],
  keepQueueCopy: ((queue: readonly QueuedSale[]) => Promise<void>) | undefined,
): Promise<void> {
  try {
    await keepQueueCopy?.(queue);
  } catch {
    journal.release(key);
    return;
  }
  await journal.remove(key);
}
