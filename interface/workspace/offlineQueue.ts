/**
 * Sending the offline sale queue. A pass reads the stored queue afresh and
 * sends its sales in the order they were confirmed, each with its body
 * unchanged (so with the idempotency key made at confirmation): an accepted
 * sale leaves the queue, a refused one stays with one more attempt and the
 * refusal's text, and a failure without an answer ends the pass at once.
 *
 * Passes are single-flight: a pass asked for while one runs is not started
 * beside it but once more after it, so no sale is ever in flight twice.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { NegativeStockItem, PosSaleRequest } from '../api/wire';
import type { PosCopy } from '../i18n';
import { plainObject } from '../shell/plainObject';
import { errorText, mergeByProductId } from './helpers';
import {
  isNetworkError,
  markQueuedSaleFailed,
  readOfflineQueue,
  removeQueuedSale,
  type OfflineStorage,
  type QueuedSale,
} from './offlineRecords';
import type { WorkspaceState } from './workspaceState';

/** While the queue is not empty it is sent again this often, counted from its last change of length. */
export const queueRetryMs = 30_000;

/** What one pass works with and reports to. */
/** The one back-office call the queue makes. */
export interface QueueApi {
  createPosSale(request: PosSaleRequest): Promise<unknown>;
}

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

/** One send; anything thrown on the way arrives as its failure. */
function send(api: QueuePassSources['api'], entry: QueuedSale): Promise<unknown> {
  return new Promise((resolve) => resolve(api.createPosSale(entry.body)));
}

/**
 * One pass over the stored queue. Sales stored while the pass runs are sent
 * by it too, after those it found at its start; no sale is sent twice in a pass.
 */
export async function sendQueuedSales(sources: QueuePassSources): Promise<QueuePassEnd> {
  const { api, storage, copy } = sources;
  const tried = new Set<string>();
  for (;;) {
    const entry = readOfflineQueue(storage).find((item) => !tried.has(item.id));
    if (!entry) return 'done';
    tried.add(entry.id);
    let answer: unknown;
    try {
      answer = await send(api, entry);
    } catch (failure) {
      if (isNetworkError(failure)) {
        sources.onOnline(false);
        return 'offline';
      }
      sources.onQueue(
        markQueuedSaleFailed(storage, entry.id, errorText(failure, copy.errors.saleFailed, copy)),
      );
      continue;
    }
    sources.onQueue(removeQueuedSale(storage, entry.id));
    sources.onOnline(true);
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

type StateChange = Partial<WorkspaceState> | ((state: WorkspaceState) => Partial<WorkspaceState>);

export interface OfflineQueueSources {
  environment: { api: QueueApi; storage: OfflineStorage };
  copy: PosCopy;
  /** The current length of the workspace's `queue`. */
  queueLength: number;
  update(change: StateChange): void;
}

/**
 * The workspace's queue sending: `flushOfflineQueue` and its triggers (at
 * once whenever the queue's length changes to other than 0, then every
 * `queueRetryMs` while it stays so, and on the web view's online event
 * while the queue is not empty).
 */
export function useOfflineQueue({
  environment,
  copy,
  queueLength,
  update,
}: OfflineQueueSources): () => Promise<void> {
  const { api, storage } = environment;
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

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
        }),
      ),
    [sender, api, storage, copy, update],
  );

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
