/**
 * Settling the write-ahead money record: what no flow of this window holds
 * any more (left by an earlier run that lost its power or its window, or let
 * go by its flow) is carried to a clear answer with its own key.
 *
 * - a sale goes into the offline queue, which sends it with its key, and
 *   leaves the record once the queue's copy is on disk;
 * - a return is sent again with its key until it is answered; a refusal
 *   then may follow its own earlier booking, so it is told as one that may
 *   have gone through;
 * - a provider payment is asked about: paid, its sale is booked with its
 *   "qr:" key; not paid, it is cancelled, and asked about again until the
 *   back office answers the cancel (or says it was paid meanwhile); one the
 *   back office says it does not know (404 with its own JSON body) both to
 *   the question and to the cancel moves to the kept record, and the
 *   cashier is told its order and amount;
 * - a cash movement whose outcome was not known is looked for in its shift's
 *   movements: found, it leaves the record; missing from a read taken once
 *   the back office can no longer be recording it (`movementJudgeableAt`),
 *   it leaves the record and the cashier is told it was not recorded. It is
 *   never sent again.
 *
 * An answer that leaves the outcome unclear keeps the entry for the next
 * pass. Passes run at start, every `providerPollMs` while anything waits,
 * and at once when a flow gives an entry up (`MoneyJournal.release`); they
 * take turns.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PosApi } from '../../api/posApi';
import type { CartLine } from '../workspaceState';
import type { SaleItem } from '../../api/wire';
import { fillPlaceholder, type PosCopy } from '../../i18n';
import { isApiError } from '../../api/errors';
import { formatMoney } from '../../shell/format';
import { promised, useAlive, type FlowSources } from '../flow';
import { errorText, mergeByProductId } from '../helpers';
import { readMoneyFailure } from '../money';
import type {
  JournalEntry,
  JournalMovement,
  JournalProvider,
  JournalReturn,
  JournalSale,
  MoneyJournal,
} from '../money';
import {
  enqueueOfflineSale,
  readOfflineQueue,
  type OfflineStorage,
  type QueuedSale,
} from '../money';
import {
  doneSale,
  providerPaymentPending,
  providerPollMs,
  readProviderPayment,
  readSaleResponse,
  settleQueuedSale,
} from '../payment';
import { QueueSender } from '../queue';
import { readReturnResponse } from '../returns';
import { restartItemOf, withRestartChange, type RestartChange } from '../restartReport';
import {
  lostMovementText,
  matchingMovements,
  movementJudgeableAt,
  readShiftReport,
} from '../shift';

export type SettlingApi = Pick<
  PosApi,
  | 'createPosSale'
  | 'createPosReturn'
  | 'fetchProviderPayment'
  | 'cancelProviderPayment'
  | 'fetchShiftReport'
>;

/** What settling reports back to the workspace. */
export interface SettlingSinks {
  /** The stored queue after a sale went into it. */
  onQueue(queue: QueuedSale[]): void;
  /** A text for the workspace's line: a late outcome the cashier must know of. */
  onNotice(text: string): void;
  /** A provider payment paid after its cancel was booked; the sale's answer. */
  onLateSale(answer: unknown, entry: JournalProvider): void;
  /** A return from before was booked; the drawer's expected cash when the answer gives it. */
  onReturnBooked(expectedCash: number | null): void;
  /**
   * The record's file could not be read at start: the shell kept it aside
   * under `name` and the record opened empty, so what it held is unknown.
   */
  onRecordSetAside(name: string): void;
  /** Entries an earlier run left, before any of them is settled. */
  onEarlierRun(entries: JournalEntry[]): void;
  /** What became of the entry `id` (told for every entry; only those of an earlier run are shown). */
  onSettled(id: string, change: RestartChange): void;
}

export interface SettlingSources {
  api: SettlingApi;
  journal: MoneyJournal;
  storage: OfflineStorage;
  copy: PosCopy;
  keepQueueCopy?: (queue: readonly QueuedSale[]) => Promise<void>;
  sinks: SettlingSinks;
}

async function settleSale(entry: JournalSale, sources: SettlingSources): Promise<void> {
  const { storage, journal, keepQueueCopy, sinks } = sources;
  let queue = readOfflineQueue(storage);
  if (!queue.some((queued) => queued.id === entry.id)) {
    // Its send, made when it was written, may have been booked: no answer of it is known.
    const added = enqueueOfflineSale(storage, {
      id: entry.id,
      body: entry.body,
      total: entry.total,
      createdAt: entry.createdAt,
      attempts: 1,
      lastError: null,
      unclearAt: entry.createdAt,
    });
    sinks.onQueue(added.queue);
    if (!added.stored) return; // Kept in the record until the queue has room.
    queue = added.queue;
  }
  sinks.onSettled(entry.id, { outcome: 'queued' });
  await settleQueuedSale(journal, entry.id, queue, keepQueueCopy);
}

async function settleReturn(entry: JournalReturn, sources: SettlingSources): Promise<void> {
  const { api, journal, copy, sinks } = sources;
  try {
    const answer = await promised(() => api.createPosReturn(entry.body));
    await journal.remove(entry.id);
    const { receipt, expectedCash } = readReturnResponse(answer, 0);
    sinks.onReturnBooked(expectedCash);
    // Told on the restart's sheet: only an earlier run leaves a return to the settling.
    sinks.onSettled(entry.id, { outcome: 'booked', amount: receipt.total });
  } catch (failure) {
    // Kept for the next pass unless refused for good (an ended session says nothing of it).
    if (readMoneyFailure(failure) !== 'refused') return;
    // Its send when it was written may have been booked, and nothing kept tells
    // what the sale's lines were before it: the cashier is told it may have gone.
    await journal.remove(entry.id);
    sinks.onSettled(entry.id, {
      outcome: 'mayBeBooked',
      reason: errorText(failure, copy.returns.failed, copy),
    });
  }
}

async function bookProvider(entry: JournalProvider, sources: SettlingSources): Promise<void> {
  const { api, journal, copy, sinks } = sources;
  try {
    const answer = await promised(() => api.createPosSale(entry.sale));
    await journal.remove(entry.id);
    const { sale } = readSaleResponse(answer, entry.id);
    sinks.onSettled(entry.id, {
      outcome: 'booked',
      receiptNumber: sale.receiptNumber,
      saleId: sale.id === entry.id ? null : sale.id,
    });
    sinks.onLateSale(answer, entry);
  } catch (failure) {
    // A paid payment is never given up: refused or not, it is tried again.
    if (readMoneyFailure(failure) === 'refused') {
      sinks.onNotice(errorText(failure, copy.errors.saleFailed, copy));
    }
  }
}

async function settleProvider(entry: JournalProvider, sources: SettlingSources): Promise<void> {
  const { api, journal } = sources;
  const { paymentId } = entry.payment;
  let current = entry;
  if (!current.cancelling && !current.payment.paid) {
    // Left by an earlier run while it waited for the customer: ask, then cancel if unpaid.
    const answer = await askProvider(paymentId, api);
    if (answer === 'unknown') return;
    if (answer === 'paid') {
      current = { ...current, payment: { ...current.payment, paid: true } };
    } else {
      current = { ...current, cancelling: true };
      await journal.put(current).catch(() => {});
    }
  }
  if (current.payment.paid) {
    await bookProvider(current, sources);
    return;
  }
  try {
    await promised(() => api.cancelProviderPayment(paymentId));
  } catch (failure) {
    if (readMoneyFailure(failure) !== 'refused') return; // Asked again at the next pass.
    // A refused cancel may mean the customer paid just before it.
    const answer = await askProvider(paymentId, api);
    if (answer === 'notKnown' && isNotKnownHere(failure)) {
      await keepUnknownProvider(current, sources);
      return;
    }
    if (answer === 'unknown' || answer === 'notKnown') return;
    if (answer === 'paid') {
      await bookProvider({ ...current, payment: { ...current.payment, paid: true } }, sources);
      return;
    }
  }
  await journal.remove(current.id);
  sources.sinks.onSettled(current.id, { outcome: 'cancelled' });
}

/**
 * What the back office says of the payment; "notKnown" when it answers that
 * it knows no such payment, which a first question takes as unpaid: the
 * cancel's answer decides.
 */
async function askProvider(
  paymentId: string,
  api: SettlingApi,
): Promise<'paid' | 'unpaid' | 'notKnown' | 'unknown'> {
  try {
    const answer = readProviderPayment(await promised(() => api.fetchProviderPayment(paymentId)));
    if (!answer || answer.paymentId !== paymentId) return 'unknown';
    return answer.paid ? 'paid' : 'unpaid';
  } catch (failure) {
    return isNotKnownHere(failure) ? 'notKnown' : 'unknown';
  }
}

/** A 404 refused for good: the back office itself says it does not know it (not a proxy's page). */
function isNotKnownHere(failure: unknown): boolean {
  return readMoneyFailure(failure) === 'refused' && isApiError(failure) && failure.status === 404;
}

/** A provider payment the back office does not know leaves the record for the kept one, and the cashier is told. */
async function keepUnknownProvider(
  entry: JournalProvider,
  sources: SettlingSources,
): Promise<void> {
  const { journal, copy, sinks } = sources;
  if (!(await journal.keep(entry.id))) return;
  sinks.onSettled(entry.id, { outcome: 'notKnown' });
  const { orderId, paymentId, amount } = entry.payment;
  const order = fillPlaceholder(copy.returns.order, 'number', orderId || paymentId);
  sinks.onNotice(
    fillPlaceholder(copy.payment.qrNotKnown, 'payment', `${order}, ${formatMoney(amount)}`),
  );
}

/**
 * Looks for the movement in its shift's movements. Found, it was recorded;
 * missing from a read taken once the back office can no longer be recording
 * it, it was not; anything else (no read, or a read taken too soon) leaves
 * it for a later pass.
 */
async function settleMovement(entry: JournalMovement, sources: SettlingSources): Promise<void> {
  const { api, journal, copy, sinks } = sources;
  const askedAt = Date.now();
  let report;
  try {
    report = readShiftReport(await promised(() => api.fetchShiftReport(entry.shiftId)));
  } catch {
    return;
  }
  if (!report) return;
  if (matchingMovements(report.cashMovements, entry.body) > entry.before) {
    await journal.remove(entry.id);
    sinks.onSettled(entry.id, { outcome: 'booked' });
    return;
  }
  if (askedAt < movementJudgeableAt(entry, journal.earlierRunEndedBy(entry.id))) return;
  await journal.remove(entry.id);
  sinks.onSettled(entry.id, { outcome: 'refused' });
  sinks.onNotice(lostMovementText(entry.body, copy));
}

/** One pass over the entries no flow holds. */
export async function settleMoneyJournal(sources: SettlingSources): Promise<void> {
  await sources.journal.load();
  const setAside = sources.journal.takeSetAside();
  if (setAside !== null) sources.sinks.onRecordSetAside(setAside);
  const earlier = sources.journal.takeEarlierRun();
  if (earlier.length > 0) sources.sinks.onEarlierRun(earlier);
  for (const entry of sources.journal.detached()) {
    await settleEntry(entry, sources);
  }
}

function settleEntry(entry: JournalEntry, sources: SettlingSources): Promise<void> {
  switch (entry.kind) {
    case 'sale':
      return settleSale(entry, sources);
    case 'return':
      return settleReturn(entry, sources);
    case 'provider':
      return settleProvider(entry, sources);
    case 'movement':
      return settleMovement(entry, sources);
  }
}

/** The notice of a cancelled provider payment booked after all: its receipt, order and amount. */
export function latePaymentText(
  copy: PosCopy,
  response: ReturnType<typeof readSaleResponse>,
  entry: JournalProvider,
): string {
  return [
    fillPlaceholder(copy.payment.qrLatePaid, 'number', String(response.sale.receiptNumber)),
    ...(entry.payment.orderId !== ''
      ? [fillPlaceholder(copy.returns.order, 'number', entry.payment.orderId)]
      : []),
    formatMoney(entry.payment.amount),
  ]
    .join(' · ')
    .concat('. ', copy.payment.qrLatePaidRefund);
}

/** Whether the cart holds exactly the booked items, line by line. */
export function cartHoldsItems(cart: readonly CartLine[], items: readonly SaleItem[]): boolean {
  return (
    cart.length === items.length &&
    cart.every(
      (line, index) =>
        line.productId === items[index].productId && line.quantity === items[index].quantity,
    )
  );
}

export interface MoneySettlingSources extends Pick<
  FlowSources,
  'copy' | 'latest' | 'update' | 'goTo'
> {
  environment: { api: SettlingApi; storage: OfflineStorage };
  journal: MoneyJournal;
  keepQueueCopy?: (queue: readonly QueuedSale[]) => Promise<void>;
}

/** The workspace's settling: at start, when a flow gives an entry up, then while anything waits. */
export function useMoneySettling({
  environment,
  journal,
  keepQueueCopy,
  copy,
  latest,
  update,
  goTo,
}: MoneySettlingSources): void {
  const { api, storage } = environment;
  const alive = useAlive();
  const [sender] = useState(() => new QueueSender());
  const [waiting, setWaiting] = useState(0);

  const settleNow = useCallback(() => {
    void sender
      .request(() =>
        settleMoneyJournal({
          api,
          journal,
          storage,
          copy,
          keepQueueCopy,
          sinks: {
            onQueue: (queue) => {
              if (alive.current) update({ queue });
            },
            onNotice: (text) => {
              if (alive.current) update({ error: text });
            },
            onRecordSetAside: (name) => {
              if (alive.current) update({ restartSetAside: name, restartOpen: true });
            },
            onEarlierRun: (entries) => {
              if (!alive.current) return;
              const items = entries.map(restartItemOf);
              update((current) => ({
                restartItems: [...current.restartItems, ...items],
                restartOpen: true,
              }));
            },
            onSettled: (id, change) => {
              if (!alive.current) return;
              update((current) => ({
                restartItems: withRestartChange(current.restartItems, id, change),
                // The receipt no longer waits for a provider payment's cancel to be answered.
                ...(current.error === copy.payment.qrCancelWaits &&
                !providerPaymentPending(journal, current.receiptId)
                  ? { error: '' }
                  : {}),
              }));
            },
            onReturnBooked: (expectedCash) => {
              if (!alive.current || expectedCash === null) return;
              // The drawer and an open close screen count the refund at once.
              update((current) => ({
                expectedCash,
                shiftTotals: current.shiftTotals && { ...current.shiftTotals, expectedCash },
              }));
            },
            onLateSale: (answer, entry) => {
              if (!alive.current) return;
              const response = readSaleResponse(answer, entry.id);
              const state = latest.current;
              // One an earlier run left is told on the restart's sheet.
              if (state.restartItems.some((item) => item.id === entry.id)) return;
              // The receipt on screen is the one paid for (the same receipt, not only the
              // same goods): it ends as a booked sale does.
              if (
                entry.receiptId !== undefined &&
                entry.receiptId === state.receiptId &&
                state.providerPayment === null &&
                state.heldSale === null &&
                cartHoldsItems(state.cart, entry.sale.items)
              ) {
                update((current) => ({
                  lastSale: doneSale(response, entry.sale),
                  cart: [],
                  customer: null,
                  discount: null,
                  shelfVersion: current.shelfVersion + 1,
                  negativeStock:
                    response.negativeStock && response.negativeStock.length > 0
                      ? mergeByProductId(current.negativeStock, response.negativeStock)
                      : current.negativeStock,
                }));
                goTo('done');
                return;
              }
              // Any other receipt stays as it is; the cashier learns of the payment to refund it if need be.
              update({ error: latePaymentText(copy, response, entry) });
            },
          },
        }),
      )
      .then(() => {
        // A record not read yet may hold anything: it is read again at the next pass.
        if (alive.current) setWaiting(journal.detached().length + (journal.readable ? 0 : 1));
      });
  }, [alive, api, copy, goTo, journal, keepQueueCopy, latest, sender, storage, update]);

  // At start, once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    settleNow();
  }, [settleNow]);

  // At once when a flow gives an entry up (one it held is no longer held): nothing
  // else may be moving it. An earlier run's entries, found by the first read, are
  // the start's pass's own.
  useEffect(() => {
    const held = () => {
      const free = new Set(journal.detached().map((entry) => entry.id));
      return new Set(journal.list().flatMap((entry) => (free.has(entry.id) ? [] : [entry.id])));
    };
    let wereHeld = held();
    return journal.subscribe(() => {
      const given = journal.detached().some((entry) => wereHeld.has(entry.id));
      wereHeld = held();
      if (given) settleNow();
    });
  }, [journal, settleNow]);

  // Again while anything waits.
  useEffect(() => {
    if (waiting === 0) return;
    const timer = setInterval(settleNow, providerPollMs);
    return () => clearInterval(timer);
  }, [waiting, settleNow]);
}
