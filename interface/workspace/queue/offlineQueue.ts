/**
 * Sending the offline sale queue. A pass reads the stored queue afresh and
 * sends its sales in the order they were confirmed, each with its body
 * unchanged (so with the idempotency key made at confirmation): an accepted
 * sale leaves the queue, a refused one stays with one more attempt and the
 * refusal's text, and a failure without an answer ends the pass at once. A
 * sale the back office refused for good (`saleRefusalOf`) is marked so and
 * is not sent again: it waits for the cashier, not for the back office.
 * A refusal after an earlier unclear send (`unclearAt`) proves nothing about
 * that send: the sale's receipt is asked for under its key first; a sale
 * found there leaves the queue as booked, and one the question gets no clear
 * answer for (no answer, a 5xx, a page) keeps waiting and is asked again.
 *
 * Passes are single-flight: a pass asked for while one runs is not started
 * beside it but once more after it, so no sale is ever in flight twice.
 */
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { apiErrorBody, isApiError, refusalText } from '../../api/errors';
import type { NegativeStockItem, PosSaleRequest } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import { logError } from '../../shell/errorLog';
import { refusalTextLimit } from '../../shell/localRecords';
import { plainObject } from '../../shell/plainObject';
import { useAlive, type FlowSources } from '../flow';
import { errorText, mergeByProductId } from '../helpers';
import { lookUpSale, readMoneyFailure } from '../money';
import {
  markQueuedSaleFailed,
  noteUnclearTry,
  readOfflineQueue,
  removeQueuedSale,
  waitingSales,
  type OfflineStorage,
  type QueuedSale,
  type SaleRefusal,
} from '../money';
import {
  copyOpening,
  restoreQueueCopy,
  saveQueueCopy,
  shellQueueCopy,
  type QueueCopyStore,
} from '../money';

/** While the queue is not empty it is sent again this often, counted from its last change of length. */
export const queueRetryMs = 30_000;

/** The back-office calls the queue makes: the sale, and its receipt asked for by the sale's key. */
export interface QueueApi {
  createPosSale(request: PosSaleRequest): Promise<unknown>;
  fetchSaleReceipt(saleId: string): Promise<unknown>;
}

/** What one pass works with and reports to. */

export interface QueuePassSources {
  api: QueueApi;
  storage: OfflineStorage;
  copy: PosCopy;
  /** The stored queue after each change the pass made. */
  onQueue(queue: QueuedSale[]): void;
  /** The back office answered (true) or could not be reached (false). */
  onOnline(online: boolean): void;
  /** Products an accepted sale took below zero stock. */
  onNegativeStock(items: NegativeStockItem[]): void;
  /** A sale the back office booked, with its answer. */
  onBooked?(entry: QueuedSale, answer: unknown): void;
}

/** How a pass ended: with every stored sale tried, or at a sale the back office could not be reached for. */
export type QueuePassEnd = 'done' | 'offline';

/** The `negativeStock` list of a sale answer, read member by member; empty when absent or malformed. */
export function readNegativeStock(answer: unknown): NegativeStockItem[] {
  const list = plainObject(answer)?.negativeStock;
  if (!Array.isArray(list)) return [];
  const items: NegativeStockItem[] = [];
  for (const value of list as unknown[]) {
    const record = plainObject(value);
    if (!record || typeof record.productId !== 'string') continue;
    items.push(
      typeof record.title === 'string'
        ? { productId: record.productId, title: record.title }
        : { productId: record.productId },
    );
  }
  return items;
}

/**
 * The stored refusal of a queued sale when the back office will never book it
 * as it stands (`readMoneyFailure` reads it `refused`). Null for everything
 * that may still be booked when sent again.
 */
export function saleRefusalOf(failure: unknown, at: Date): SaleRefusal | null {
  if (readMoneyFailure(failure) !== 'refused' || !isApiError(failure)) return null;
  const { status } = failure;
  const body = apiErrorBody(failure);
  if (!body) return null;
  const code = typeof body.code === 'string' ? body.code.slice(0, refusalTextLimit) : null;
  const message = (refusalText(failure) ?? '').slice(0, refusalTextLimit);
  return { status, code, message, at: at.toISOString() };
}

/** One send; anything thrown on the way arrives as its failure. */
function send(api: QueuePassSources['api'], entry: QueuedSale): Promise<unknown> {
  return new Promise((resolve) => resolve(api.createPosSale(entry.body)));
}

/**
 * One pass over the stored queue. Sales stored while the pass runs are sent
 * by it too, after those it found at its start; no sale is sent twice in a
 * pass, and none refused for good is sent at all.
 */
export async function sendQueuedSales(sources: QueuePassSources): Promise<QueuePassEnd> {
  const { api, storage, copy } = sources;
  const tried = new Set<string>();
  for (;;) {
    const entry = waitingSales(readOfflineQueue(storage)).find((item) => !tried.has(item.id));
    if (!entry) return 'done';
    tried.add(entry.id);
    const sentAt = new Date().toISOString();
    let answer: unknown;
    try {
      answer = await send(api, entry);
    } catch (failure) {
      const reading = readMoneyFailure(failure);
      if (reading !== 'refused' && reading !== 'notNow' && entry.unclearAt === undefined) {
        sources.onQueue(noteUnclearTry(storage, entry.id, sentAt));
      }
      if (reading === 'offline') {
        sources.onOnline(false);
        return 'offline';
      }
      const text = errorText(failure, copy.errors.saleFailed, copy);
      let refusal = saleRefusalOf(failure, new Date()) ?? undefined;
      // An earlier send may have been booked: a sale the back office holds is not
      // refused, and one it cannot be asked about now waits to be sent again.
      if (refusal && entry.unclearAt !== undefined) {
        const found = await lookUpSale(api, entry.id);
        if (found.kind === 'found') {
          sources.onQueue(removeQueuedSale(storage, entry.id));
          sources.onOnline(true);
          continue;
        }
        if (found.kind === 'unknown') refusal = undefined;
      }
      sources.onQueue(markQueuedSaleFailed(storage, entry.id, text, refusal));
      continue;
    }
    sources.onQueue(removeQueuedSale(storage, entry.id));
    sources.onOnline(true);
    sources.onBooked?.(entry, answer);
    const negative = readNegativeStock(answer);
    if (negative.length > 0) sources.onNegativeStock(negative);
  }
}

/**
 * Runs passes one at a time: `request` while a pass runs marks that another
 * is wanted (run with the pass last given) and gives the promise that
 * settles when the passes end.
 */
export class QueueSender {
  private running: Promise<void> | null = null;
  private again = false;
  private pass: () => Promise<unknown> = async () => {};

  /** Whether a pass is running now. */
  get busy(): boolean {
    return this.running !== null;
  }

  /** Starts a pass, or asks for one more after the pass now running; settles when the passes end. */
  request(pass: () => Promise<unknown>): Promise<void> {
    this.pass = pass;
    if (this.running) {
      this.again = true;
      return this.running;
    }
    // Held before the first pass starts: a request made from inside it only asks again.
    let release: () => void = () => {};
    this.running = new Promise<void>((resolve) => {
      release = resolve;
    });
    const running = this.running;
    void (async () => {
      try {
        do {
          this.again = false;
          try {
            await this.pass();
          } catch {
            // A pass reports through its sources; nothing it throws stops the next one.
          }
        } while (this.again);
      } finally {
        this.running = null;
        release();
      }
    })();
    return running;
  }
}

export interface OfflineQueueSources extends Pick<FlowSources, 'copy' | 'update'> {
  environment: { api: QueueApi; storage: OfflineStorage };
  /** The workspace's `queue`. */
  queue: readonly QueuedSale[];
  /** The store file that keeps a copy of the queue; by default the shell's, none in a browser. */
  openQueueCopy?: () => Promise<QueueCopyStore> | null;
  /** A sale the back office booked, with its answer. */
  onBooked?(entry: QueuedSale, answer: unknown): void;
}

/**
 * The workspace's queue sending: `flushOfflineQueue` and its triggers (at
 * once whenever the number of sales that may still be booked changes to
 * other than 0, then every `queueRetryMs` while it stays so, and on the web
 * view's online event while there are any). Sales refused for good trigger
 * nothing.
 */
export function useOfflineQueue({
  environment,
  copy,
  queue,
  update,
  openQueueCopy = shellQueueCopy,
  onBooked,
}: OfflineQueueSources): () => Promise<void> {
  const { api, storage } = environment;
  const queueLength = waitingSales(queue).length;
  const alive = useAlive();

  const [sender] = useState(() => new QueueSender());
  const flushOfflineQueue = useCallback(
    () =>
      sender.request(() =>
        sendQueuedSales({
          api,
          storage,
          copy,
          onQueue: (queue) => {
            if (alive.current) update({ queue });
          },
          onOnline: (online) => {
            if (alive.current) update({ online });
          },
          onNegativeStock: (items) => {
            if (!alive.current) return;
            update((state) => ({ negativeStock: mergeByProductId(state.negativeStock, items) }));
          },
          onBooked: (entry, answer) => {
            if (alive.current) onBooked?.(entry, answer);
          },
        }),
      ),
    [alive, sender, api, storage, copy, update, onBooked],
  );

  // The copy of the queue: read back and merged once, then written after every
  // change, each write in its turn. A failed opening is made again by the next
  // write, and until the copy has been read back none is written over it.
  const [openCopy] = useState(() => copyOpening(openQueueCopy));
  const copyWork = useRef({ restored: false, writes: Promise.resolve() });
  const keepCopy = useCallback(() => {
    if (!openCopy) return;
    const work = copyWork.current;
    work.writes = work.writes
      .then(async () => {
        const store = await openCopy();
        if (!work.restored) {
          await restoreQueueCopy(storage, store);
          work.restored = true;
          // Read again as it is applied: a sale queued meanwhile stays in the list.
          if (alive.current) update({ queue: readOfflineQueue(storage) });
        }
        // The stored queue as it is at this write's turn, not as it was asked for.
        await saveQueueCopy(store, readOfflineQueue(storage));
      })
      // The store keeps an unwritten change and tries again by itself.
      .catch((failure: unknown) => logError(`offline queue copy not written: ${String(failure)}`));
  }, [alive, openCopy, storage, update]);
  useLayoutEffect(() => {
    keepCopy();
  }, [keepCopy, queue]);

  // The triggers follow the queue's length only, with the latest sources.
  const latest = useRef({ flushOfflineQueue, update });
  useEffect(() => {
    latest.current = { flushOfflineQueue, update };
  }, [flushOfflineQueue, update]);

  // At once on each change of length to other than 0, then every period while it lasts.
  useEffect(() => {
    if (queueLength === 0) return;
    void latest.current.flushOfflineQueue();
    const timer = setInterval(() => void latest.current.flushOfflineQueue(), queueRetryMs);
    return () => clearInterval(timer);
  }, [queueLength]);

  // The online event counts only while there is something to send.
  const waiting = queueLength > 0;
  useEffect(() => {
    if (!waiting) return;
    const online = () => {
      latest.current.update({ online: true });
      void latest.current.flushOfflineQueue();
    };
    window.addEventListener('online', online);
    return () => window.removeEventListener('online', online);
  }, [waiting]);

  return flushOfflineQueue;
}
