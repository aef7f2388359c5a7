/**
 * Payment through an outside provider by QR code: the workspace asks the back
 * office for a provider payment of the receipt, shows its code, asks every
 * 3 s whether the customer has paid, and books the sale once paid, with the
 * provider's order and a key made from the payment's id.
 *
 * Money is at stake at every step, so the flow keeps to a few rules:
 * - what is booked is what the customer was asked to pay: the items and the
 *   customer are taken when the payment starts, whatever happens to the
 *   cart meanwhile;
 * - a paid payment is never cancelled and never given up: a booking that
 *   fails, or that has to wait for another step, is tried again with the
 *   same key until it is booked;
 * - an answer about a payment that is no longer held changes nothing, and a
 *   payment started for a cashier who has cancelled meanwhile is cancelled
 *   in its turn (or, if already paid, booked);
 * - one payment at a time, one poll in flight at a time, and paid never goes
 *   back to unpaid;
 * - no payment starts while another money step is under way;
 * - a payment shown to the customer is on disk (the write-ahead money
 *   record) before its code is shown, until it is booked or cancelled: a
 *   cancel the back office does not answer, a window closed or a power cut
 *   leave it to the record's settling, which cancels it, or books it if the
 *   customer paid.
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { PosApi } from '../../api/posApi';
import type {
  CustomerInput,
  PaymentMethod,
  PosSaleRequest,
  ProviderPayment,
  ProviderPaymentRequest,
  SaleItem,
} from '../../api/wire';
import { isInstallRunning } from '../../shell/installMarker';
import { plainObject, textMember } from '../../shell/plainObject';
import { promised, type FlowSources } from '../flow';
import { moneyFailureText } from '../money';
import type { JournalEntry, JournalProvider, MoneyJournal } from '../money';
import { customerInput, doneSale, readSaleResponse, requestDiscount } from './payment';
import type { WorkspaceState } from '../workspaceState';

/** How long the workspace waits after an answer before asking about the payment again. */
export const providerPollMs = 3000;

/** The idempotency key of a provider payment's sale: "qr:" and the payment's id. */
export function qrSaleIdempotencyKey(paymentId: string): string {
  return `qr:${paymentId}`;
}

/** What a provider payment is for, taken when it starts: the receipt's items and customer. */
export interface ProviderSnapshot {
  items: SaleItem[];
  customer: { customerId: string; customer: CustomerInput } | null;
  /** The receipt paid for, by identity. */
  receiptId: string;
}

/** The receipt's items and customer as they stand. */
export function providerSnapshot(
  state: Pick<WorkspaceState, 'cart' | 'customer' | 'receiptId'>,
): ProviderSnapshot {
  return {
    receiptId: state.receiptId,
    items: state.cart.map((line) => ({ productId: line.productId, quantity: line.quantity })),
    customer: state.customer
      ? { customerId: state.customer.id, customer: customerInput(state.customer) }
      : null,
  };
}

/** The request that starts a provider payment: items, method, customer and discount when set. */
export function providerPaymentRequest(
  snapshot: ProviderSnapshot,
  method: Pick<PaymentMethod, 'id'>,
  discount: WorkspaceState['discount'],
): ProviderPaymentRequest {
  return {
    items: snapshot.items,
    methodId: method.id,
    ...(snapshot.customer ?? {}),
    ...(discount ? { discount: requestDiscount(discount) } : {}),
  };
}

/**
 * The sale of a paid provider payment: its order first, the items and
 * customer of the start, one payment of the method's kind with the paid
 * amount, no cash, never a discount (the order carries it), and the key made
 * from the payment's id.
 */
export function qrSaleRequest(
  payment: Pick<ProviderPayment, 'paymentId' | 'orderId' | 'amount'>,
  method: Pick<PaymentMethod, 'fiscalKind'>,
  snapshot: ProviderSnapshot,
): PosSaleRequest {
  return {
    orderId: payment.orderId,
    items: snapshot.items,
    payments: [{ kind: method.fiscalKind, amount: payment.amount }],
    cashTendered: 0,
    ...(snapshot.customer ?? {}),
    idempotencyKey: qrSaleIdempotencyKey(payment.paymentId),
  };
}

/** A provider payment the cashier cancelled whose cancel the back office has not answered yet. */
function isCancelling(entry: JournalEntry): boolean {
  return entry.kind === 'provider' && entry.cancelling;
}

/** The record of a payment shown to the customer, with the sale it books once paid. */
export function providerEntry(
  payment: ProviderPayment,
  method: Pick<PaymentMethod, 'fiscalKind'>,
  sale: PosSaleRequest,
  cancelling: boolean,
  receiptId: string,
): JournalProvider {
  return {
    kind: 'provider',
    id: sale.idempotencyKey,
    payment,
    sale,
    fiscalKind: method.fiscalKind,
    cancelling,
    receiptId,
    createdAt: new Date().toISOString(),
  };
}

/**
 * A provider payment from the back office's answer, member by member; null
 * without a payment id. `paid` holds only for a true `paid`; an amount that
 * is not a finite number reads as 0; the addresses are kept only as texts.
 */
export function readProviderPayment(answer: unknown): ProviderPayment | null {
  const record = plainObject(answer);
  if (!record) return null;
  const paymentId = textMember(record, 'paymentId');
  if (paymentId === '') return null;
  const amount = record.amount;
  const payment: ProviderPayment = {
    paymentId,
    orderId: textMember(record, 'orderId'),
    amount: typeof amount === 'number' && Number.isFinite(amount) ? amount : 0,
    paid: record.paid === true,
    qrValue: textMember(record, 'qrValue'),
    providerKey: textMember(record, 'providerKey'),
  };
  const deepLink = textMember(record, 'qrDeepLink');
  if (deepLink !== '') payment.qrDeepLink = deepLink;
  const payUrl = textMember(record, 'payUrl');
  if (payUrl !== '') payment.payUrl = payUrl;
  return payment;
}

/** The link the panel offers: the deep link, else the payment page (marked as such), else none. */
export function providerLink(
  payment: Pick<ProviderPayment, 'qrDeepLink' | 'payUrl'>,
): { href: string; payUrl: boolean } | null {
  if (payment.qrDeepLink) return { href: payment.qrDeepLink, payUrl: false };
  if (payment.payUrl) return { href: payment.payUrl, payUrl: true };
  return null;
}

// ---- the flow ----------------------------------------------------------------------------

export interface ProviderPaymentSources extends Pick<
  FlowSources,
  'copy' | 'state' | 'latest' | 'update' | 'goTo' | 'runStep' | 'holdStep'
> {
  environment: {
    api: Pick<
      PosApi,
      'startProviderPayment' | 'fetchProviderPayment' | 'cancelProviderPayment' | 'createPosSale'
    >;
  };
  /** Whether a back-office step runs now: a paid payment is booked once none does. */
  busy: boolean;
  /** The write-ahead record a payment shown to the customer is kept in. */
  journal: MoneyJournal;
  /** Whether another money step (a sale, return or cash movement, or one held) is under way. */
  otherMoneyInFlight(): boolean;
}

export interface ProviderPaymentFlow {
  /** Starts a provider payment of the receipt with `method`; refused offline, while one starts or one is held. */
  startQrPayment(method: PaymentMethod): void;
  /**
   * Drops the held payment and cancels it in the back office; a paid payment
   * is kept and booked, and so is one whose cancel is refused because it was
   * paid meanwhile.
   */
  cancelQrPayment(): void;
  /** Books the held paid payment now (the panel's retry after a failed booking). */
  retryQrBooking(): void;
  /** The last booking of the held payment failed; it is tried again at the next tick or on retry. */
  bookingFailed: boolean;
}

/** The payment held, with what it needs to be booked. */
interface Held {
  payment: ProviderPayment;
  method: PaymentMethod;
  snapshot: ProviderSnapshot;
  release: () => void;
}

export function useProviderPaymentFlow({
  environment,
  copy,
  state: rendered,
  latest,
  update,
  goTo,
  runStep,
  holdStep,
  busy,
  journal,
  otherMoneyInFlight,
}: ProviderPaymentSources): ProviderPaymentFlow {
  const { api } = environment;
  const held = useRef<Held | null>(null);
  // Every start and every cancel moves it on: a start answer for an older one is late.
  const generation = useRef(0);
  const starting = useRef(false);
  const polling = useRef(false);
  const booking = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);
  const busyNow = useRef(busy);
  useLayoutEffect(() => {
    busyNow.current = busy;
  }, [busy]);
  const [bookingFailed, setBookingFailed] = useState(false);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const drop = useCallback(() => {
    const current = held.current;
    held.current = null;
    stopTimer();
    current?.release();
    setBookingFailed(false);
  }, [stopTimer]);

  // The tick and the booking call each other; the ref breaks the cycle.
  const tickRef = useRef<() => void>(() => {});
  const schedule = useCallback(() => {
    stopTimer();
    if (!alive.current || held.current === null) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      tickRef.current();
    }, providerPollMs);
  }, [stopTimer]);

  const book = useCallback(async () => {
    const current = held.current;
    if (!current || !current.payment.paid || booking.current || busyNow.current) return;
    booking.current = true;
    const { payment, method, snapshot } = current;
    const body = qrSaleRequest(payment, method, snapshot);
    try {
      await runStep('qrBooking', async () => {
        update({ error: '' });
        // The record holds the sale as it is sent (the poll may have changed its
        // figures): a lost answer is then sent again the same at the next start.
        const recorded = journal.list().find((entry) => entry.id === body.idempotencyKey);
        if (
          recorded?.kind === 'provider' &&
          JSON.stringify(recorded.sale) !== JSON.stringify(body)
        ) {
          try {
            await journal.put({ ...recorded, payment, sale: body });
          } catch {
            if (!alive.current || held.current !== current) return;
            update({ error: copy.errors.diskFailed });
            setBookingFailed(true);
            return;
          }
        }
        let answer: unknown;
        try {
          answer = await promised(() => api.createPosSale(body));
        } catch (failure) {
          if (!alive.current || held.current !== current) return;
          update({ error: moneyFailureText(failure, copy.errors.saleFailed, copy) });
          setBookingFailed(true);
          return;
        }
        await journal.remove(body.idempotencyKey);
        if (!alive.current || held.current !== current) return;
        const response = readSaleResponse(answer, body.idempotencyKey);
        drop();
        update((state) => ({
          lastSale: doneSale(response, body),
          cart: [],
          customer: null,
          discount: null,
          providerPayment: null,
          providerMethod: null,
          shelfVersion: state.shelfVersion + 1,
        }));
        goTo('done');
      });
    } finally {
      booking.current = false;
    }
  }, [api, copy, drop, goTo, journal, runStep, update]);

  const poll = useCallback(async () => {
    const current = held.current;
    if (!current || polling.current) return;
    polling.current = true;
    const { paymentId } = current.payment;
    let answered: ProviderPayment | null = null;
    try {
      answered = readProviderPayment(await promised(() => api.fetchProviderPayment(paymentId)));
    } catch {
      // A failed poll changes nothing; the next tick comes as usual.
    } finally {
      polling.current = false;
    }
    // An answer about a payment no longer held, or about another payment, changes nothing.
    if (!alive.current || held.current !== current) return;
    if (answered && answered.paymentId === paymentId) {
      // Paid never turns back, and the order the payment was started for stays its order.
      const payment = {
        ...answered,
        orderId: answered.orderId || current.payment.orderId,
        paid: current.payment.paid || answered.paid,
      };
      current.payment = payment;
      update({ providerPayment: payment });
    }
    schedule();
  }, [api, schedule, update]);

  useEffect(() => {
    tickRef.current = () => {
      const current = held.current;
      if (!current) return;
      if (current.payment.paid) {
        // The poll has stopped; the tick books a paid payment that is not booked yet.
        void book();
        schedule();
      } else {
        void poll();
      }
    };
  }, [book, poll, schedule]);

  /**
   * Makes `payment` the held one and starts its tick, once it is on disk; a
   * payment that cannot be written is cancelled (or, if already paid, held
   * all the same: its money is taken and it must be booked). False when it
   * is not held.
   */
  const hold = useCallback(
    async (payment: ProviderPayment, method: PaymentMethod, snapshot: ProviderSnapshot) => {
      const sale = qrSaleRequest(payment, method, snapshot);
      journal.claim(sale.idempotencyKey);
      try {
        await journal.put(providerEntry(payment, method, sale, false, snapshot.receiptId));
      } catch {
        if (!payment.paid) {
          journal.release(sale.idempotencyKey);
          api.cancelProviderPayment(payment.paymentId).catch(() => {});
          update({ providerError: copy.errors.diskFailed });
          return false;
        }
      }
      held.current = {
        payment,
        method,
        snapshot,
        release: holdStep('providerPayment') ?? (() => {}),
      };
      setBookingFailed(false);
      update({ providerPayment: payment, providerMethod: method, providerError: '' });
      schedule();
      return true;
    },
    [api, copy, holdStep, journal, schedule, update],
  );

  const startQrPayment = useCallback(
    (method: PaymentMethod) => {
      const state = latest.current;
      if (!state.online) {
        update({ providerError: copy.offline.needNetwork });
        return;
      }
      // One payment at a time: a second start waits for the first to end.
      if (starting.current || held.current !== null || state.cart.length === 0) return;
      // Nor beside another money step, or while a cancelled one may still turn out
      // paid: the goods would be paid for twice.
      if (otherMoneyInFlight() || journal.list().some(isCancelling)) {
        update({ providerError: copy.payment.providerWaits });
        return;
      }
      starting.current = true;
      const started = ++generation.current;
      const snapshot = providerSnapshot(state);
      const request = providerPaymentRequest(snapshot, method, state.discount);
      void runStep('providerPayment', async () => {
        update({ providerError: '' });
        if (await isInstallRunning()) {
          update({ providerError: copy.errors.installing });
          return;
        }
        try {
          const answer = await promised(() => api.startProviderPayment(request));
          const payment = readProviderPayment(answer);
          if (!payment) throw new Error(copy.payment.qrFailed);
          if (!alive.current) return;
          if (started !== generation.current) {
            // Cancelled while it was being started: a waiting payment is cancelled
            // in its turn; one already paid has taken the money and is booked.
            if (payment.paid && held.current === null) await hold(payment, method, snapshot);
            else api.cancelProviderPayment(payment.paymentId).catch(() => {});
            return;
          }
          await hold(payment, method, snapshot);
        } catch (failure) {
          if (alive.current && started === generation.current) {
            update({ providerError: moneyFailureText(failure, copy.payment.qrFailed, copy) });
          }
        }
      }).finally(() => {
        starting.current = false;
      });
    },
    [api, copy, hold, journal, latest, otherMoneyInFlight, runStep, update],
  );

  const cancelQrPayment = useCallback(() => {
    generation.current += 1;
    const current = held.current;
    // A paid payment has taken the customer's money: it is booked, never cancelled.
    if (current?.payment.paid) return;
    drop();
    update({ providerPayment: null, providerMethod: null, providerError: '' });
    if (!current) return;
    // The record's settling sends the cancel until the back office answers it,
    // and books the payment if the customer paid before it.
    const { payment, method, snapshot } = current;
    const sale = qrSaleRequest(payment, method, snapshot);
    void journal
      .put(providerEntry(payment, method, sale, true, snapshot.receiptId))
      .catch(() => {})
      .finally(() => journal.release(sale.idempotencyKey));
  }, [drop, journal, update]);

  const retryQrBooking = useCallback(() => void book(), [book]);

  // A payment that has turned paid is booked at once, or as soon as no other
  // step runs; after a failed booking the tick and the retry try again.
  const paid = rendered.providerPayment?.paid === true;
  useEffect(() => {
    if (paid && !busy && !bookingFailed) void book();
  }, [paid, busy, bookingFailed, book]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      stopTimer();
      const current = held.current;
      held.current = null;
      current?.release();
    };
  }, [stopTimer]);

  return useMemo(
    () => ({ startQrPayment, cancelQrPayment, retryQrBooking, bookingFailed }),
    [startQrPayment, cancelQrPayment, retryQrBooking, bookingFailed],
  );
}
