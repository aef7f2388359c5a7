/**
 * The store file beside local storage: the queue's copy, and the copy of the
 * kept record of handled refusals. Inside the desktop shell both live in the
 * money record's file ("pos-queue.json"), written to disk at once after every
 * change; in a plain browser there is no copy.
 */
import { isDesktopShell } from '../../platform/shell';
import { logError } from '../../shell/errorLog';
import { moneyRecordFile } from '../../shell/installMarker';
import { openKvStore, type KvStore } from '../../shell/stores';
import {
  offlineQueueKey,
  readOfflineQueue,
  withHandledSales,
  writeOfflineQueue,
  type HandledSale,
  type OfflineStorage,
  type QueuedSale,
} from './localQueue';

/**
 * Inside the desktop shell the queue is also kept in a store file, written to
 * disk at once after every change: the web view's local storage may reach the
 * disk only some time after a write, and a sale queued just before the power
 * is cut must still be there at the next start. Local storage stays the
 * queue; the copy only brings back entries it lacks.
 */
export type QueueCopyStore = KvStore<'queue'>;

/** A stored copy read as a queue: the same rules and limits as the local-storage queue. */
function readQueueCopy(value: unknown): QueuedSale[] {
  let text: string;
  try {
    text = JSON.stringify(value) ?? '';
  } catch {
    return [];
  }
  const held = new Map([[offlineQueueKey, text]]);
  return readOfflineQueue({
    getItem: (key) => held.get(key) ?? null,
    setItem: () => {},
    removeItem: () => {},
    key: () => null,
    length: held.size,
  });
}

/**
 * Brings the entries of the stored copy that local storage lacks (by id)
 * back into the queue, after its own entries; gives the queue as now stored.
 * An entry the back office already booked comes back only when its removal
 * did not reach the copy; sent again with its key it is booked once.
 */
export async function restoreQueueCopy(
  storage: OfflineStorage,
  store: QueueCopyStore,
): Promise<QueuedSale[]> {
  const copied = readQueueCopy(await store.get('queue'));
  const queue = readOfflineQueue(storage);
  const known = new Set(queue.map((entry) => entry.id));
  const missing = copied.filter((entry) => !known.has(entry.id));
  if (missing.length > 0) writeOfflineQueue(storage, [...queue, ...missing]);
  return readOfflineQueue(storage);
}

/** Writes the queue to the copy and the file to disk. */
export async function saveQueueCopy(
  store: QueueCopyStore,
  queue: readonly QueuedSale[],
): Promise<void> {
  await store.set('queue', queue);
  await store.save?.();
}

/** The shell's copy of the queue; none in a browser. */
export function shellQueueCopy(): Promise<QueueCopyStore> | null {
  return isDesktopShell() ? openKvStore(moneyRecordFile) : null;
}

/**
 * The opening of a copy's store file, kept while it holds and made again at
 * the next use after it failed: one failed opening never stops the copies
 * for the page's life. Null where there is no copy (a plain browser).
 */
export function copyOpening<T>(open: () => Promise<T> | null): (() => Promise<T>) | null {
  let current: Promise<T> | null;
  try {
    current = open();
  } catch {
    current = null;
  }
  if (!current) return null;
  const keep = (opening: Promise<T>) => {
    current = opening;
    opening.catch(() => {
      if (current === opening) current = null;
    });
    return opening;
  };
  keep(current);
  return () => {
    if (current) return current;
    try {
      return keep(open() ?? Promise.reject(new Error('the store file cannot be opened')));
    } catch (failure) {
      return Promise.reject(failure);
    }
  };
}

/**
 * Writes the queue's copy to disk and waits for it; undefined where the queue
 * has no copy (a plain browser). A failure rejects, and is logged; an opening
 * that failed is made again by the next write.
 */
export function queueCopyKeeper(
  openQueueCopy: () => Promise<QueueCopyStore> | null = shellQueueCopy,
): ((queue: readonly QueuedSale[]) => Promise<void>) | undefined {
  const opening = copyOpening(openQueueCopy);
  if (!opening) return undefined;
  return async (queue) => {
    try {
      await saveQueueCopy(await opening(), queue);
    } catch (failure) {
      void logError(`offline queue copy not written: ${String(failure)}`);
      throw failure;
    }
  };
}

/** The store file's key of the kept record's copy (the file is the queue copy's). */
export type HandledCopyStore = KvStore<'handled'>;

/** The kept record's copy in the store file: handled sales added, then the file written to disk. */
export async function saveHandledCopy(
  store: HandledCopyStore,
  entries: readonly HandledSale[],
): Promise<void> {
  const stored = await store.get('handled');
  const text = stored === null ? null : JSON.stringify(stored);
  const next = withHandledSales(text, entries);
  if (next === null) throw new Error('the kept copy is not a list');
  if (next !== text) await store.set('handled', JSON.parse(next));
  await store.save?.();
}

/** The shell's copy of the kept record of handled refusals; none in a browser. */
export function shellHandledCopy(): Promise<HandledCopyStore> | null {
  return isDesktopShell() ? openKvStore(moneyRecordFile) : null;
}
