/**
 * The queue of sales the back office has not accepted yet, in the web view's
 * local storage, and the kept record of the refused sales the cashier marked
 * handled beside it. Everything read back is treated as foreign text: it is
 * parsed within a size and depth limit and read member by member. None of
 * these functions throws.
 */

import type { PosSaleRequest } from '../../api/wire';
import { offlineQueueKey, readSaleRefusal, type SaleRefusal } from '../../shell/localRecords';
import { plainObject } from '../../shell/plainObject';
import { shelfKeyPrefix } from '../offlineRecords';
import { getText, parseStored, type OfflineStorage } from '../storedText';

/** The queue of sales made while the back office was unreachable: a JSON array of `QueuedSale`. */
export { offlineQueueKey, type SaleRefusal, type OfflineStorage };
/**
 * Stored queue text that could not be kept in the queue as it stands (not
 * JSON, not a list, holding entries that are not queued sales, or entries
 * whose members other than the sale request lack their types) is copied, exactly as it
 * stood, to this prefix followed by the time in epoch milliseconds before the
 * queue is rewritten. Nothing reads these keys back: they keep sales safe for
 * whoever repairs the till.
 */
export const unreadableQueueKeyPrefix = 'vorn.pos.offline-queue.unreadable-';

/** One sale waiting for the back office; members in the order they are written. */
export interface QueuedSale {
  /** The sale's idempotency key. */
  id: string;
  /** The sale request exactly as first sent, kept whole. */
  body: PosSaleRequest;
  /** The receipt total in tenge at the time of the sale. */
  total: number;
  /** ISO 8601 time in UTC when the entry was made. */
  createdAt: string;
  /** 1 when made, one more for each refusal by the back office. */
  attempts: number;
  /** Null when made; the text of the last refusal. */
  lastError: string | null;
  /**
   * ISO 8601 time in UTC of its first send whose outcome was unclear (no
   * answer, an answer that did not say, or an ended session), the
   * confirmation's own send included: the back office may have booked the
   * sale then, whatever it answers later. Absent while every send was
   * answered clearly, and in the entries of earlier tills.
   */
  unclearAt?: string;
  /**
   * Present once the back office refused the sale for good: it is no longer
   * sent and waits for nothing, and stays until the cashier marks it handled.
   * Absent in the entries of earlier tills, which read as waiting.
   */
  refusal?: SaleRefusal;
}

/** The longest stored `unclearAt` text read back. */
export const unclearAtLimit = 64;

function isUnclearAt(value: unknown): value is string {
  return typeof value === 'string' && value.length <= unclearAtLimit;
}

/** What `enqueueOfflineSale` gives: the queue as it is now stored, and whether the new entry is in it. */
export interface EnqueueResult {
  /** The stored queue, read back after the write. */
  queue: QueuedSale[];
  /** True when the entry was written and reads back as written; false leaves the sale to the caller. */
  stored: boolean;
}

// ---- writing -----------------------------------------------------------------------------

function isQuotaError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const { name, code } = error as { name?: unknown; code?: unknown };
  return name === 'QuotaExceededError' || name === 'NS_ERROR_DOM_QUOTA_REACHED' || code === 22;
}

/** Removes every shelf copy: they are caches the back office gives again. */
function dropShelfCopies(storage: OfflineStorage): void {
  try {
    const keys: string[] = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key !== null && key.startsWith(`${shelfKeyPrefix}.`)) keys.push(key);
    }
    for (const key of keys) storage.removeItem(key);
  } catch {
    // A storage that cannot be listed keeps its copies.
  }
}

/**
 * Stores `text` under `key`; when the storage is full the shelf copies are
 * dropped and the write is tried once more. True when the key then holds
 * exactly `text`.
 */
function setTextMakingRoom(storage: OfflineStorage, key: string, text: string): boolean {
  try {
    storage.setItem(key, text);
  } catch (error) {
    if (!isQuotaError(error)) return false;
    dropShelfCopies(storage);
    try {
      storage.setItem(key, text);
    } catch {
      return false;
    }
  }
  return getText(storage, key) === text;
}

// ---- the offline queue -------------------------------------------------------------------

/** A stored entry counts as a queued sale when it is an object with a text `id` and a `body` whose `items` is a list. */
export function isQueuedSale(value: unknown): boolean {
  const record = plainObject(value);
  return record !== null && typeof record.id === 'string' && readSaleBody(record.body) !== null;
}

/** A stored entry as a `QueuedSale` (the body kept whole), or null when it is none. */
function readQueuedSale(value: unknown): QueuedSale | null {
  const record = plainObject(value);
  if (!record) return null;
  const { id, body, total, createdAt, attempts, lastError, unclearAt } = record;
  const request = readSaleBody(body);
  if (typeof id !== 'string' || !request) return null;
  const refusal = Object.hasOwn(record, 'refusal') ? readSaleRefusal(record.refusal) : null;
  return {
    id,
    body: request,
    total: isAmount(total) ? total : 0,
    createdAt: typeof createdAt === 'string' ? createdAt : '',
    attempts: isCount(attempts) ? attempts : 1,
    lastError: typeof lastError === 'string' ? lastError : null,
    ...(isUnclearAt(unclearAt) ? { unclearAt } : {}),
    ...(refusal ? { refusal } : {}),
  };
}

function isAmount(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function isCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

/** True when every member of a stored queued sale other than the body already has its type. */
function hasTypedMembers(value: unknown): boolean {
  const record = plainObject(value);
  if (!record) return false;
  const { total, createdAt, attempts, lastError } = record;
  return (
    isAmount(total) &&
    typeof createdAt === 'string' &&
    isCount(attempts) &&
    (lastError === null || typeof lastError === 'string') &&
    (!Object.hasOwn(record, 'unclearAt') || isUnclearAt(record.unclearAt)) &&
    (!Object.hasOwn(record, 'refusal') || readSaleRefusal(record.refusal) !== null)
  );
}

/**
 * A stored sale request: an object whose `items` is a list. It is kept whole,
 * exactly as stored, because it is sent again unchanged and the back office
 * knows the sale by the idempotency key inside it.
 */
function readSaleBody(value: unknown): PosSaleRequest | null {
  const body = plainObject(value);
  if (!body || !Array.isArray(body.items)) return null;
  return body as unknown as PosSaleRequest;
}

interface StoredQueue {
  entries: QueuedSale[];
  /** True when rewriting the queue from `entries` would lose or change stored text. */
  lossy: boolean;
}

function inspectQueueText(text: string | null): StoredQueue {
  if (text === null || text === '') return { entries: [], lossy: false };
  const value = parseStored(text);
  if (!Array.isArray(value)) return { entries: [], lossy: true };
  const entries: QueuedSale[] = [];
  let lossy = false;
  for (const item of value as unknown[]) {
    const entry = readQueuedSale(item);
    if (entry) entries.push(entry);
    if (!entry || !hasTypedMembers(item)) lossy = true;
  }
  return { entries, lossy };
}

/** The stored queue's sales in stored order; anything unreadable reads as none. */
export function readOfflineQueue(storage: OfflineStorage): QueuedSale[] {
  return inspectQueueText(getText(storage, offlineQueueKey)).entries;
}

/** Copies the stored queue text aside when rewriting it would lose any of it. */
function keepUnreadableQueue(storage: OfflineStorage): boolean {
  let text: string | null;
  try {
    text = storage.getItem(offlineQueueKey);
  } catch {
    return false; // What cannot be read cannot be kept: leave it in place.
  }
  if (text === null || !inspectQueueText(text).lossy) return true;
  const base = `${unreadableQueueKeyPrefix}${Date.now()}`;
  let key = base;
  for (let suffix = 1; getText(storage, key) !== null; suffix += 1) key = `${base}-${suffix}`;
  return setTextMakingRoom(storage, key, text);
}

/**
 * Stores `list` as the queue. Stored text that is not a readable queue, or
 * entries in it that are not queued sales, are first copied aside (under
 * `unreadableQueueKeyPrefix`); when that copy cannot be made the queue is
 * left as it is. A full storage gives up the shelf copies for the queue.
 * True when the queue now holds exactly `list`.
 */
export function writeOfflineQueue(storage: OfflineStorage, list: readonly QueuedSale[]): boolean {
  let text: string;
  try {
    text = JSON.stringify(list.map(orderedEntry));
  } catch {
    return false;
  }
  if (!keepUnreadableQueue(storage)) return false;
  return setTextMakingRoom(storage, offlineQueueKey, text);
}

function orderedEntry(entry: QueuedSale): QueuedSale {
  return {
    id: entry.id,
    body: entry.body,
    total: entry.total,
    createdAt: entry.createdAt,
    attempts: entry.attempts,
    lastError: entry.lastError,
    ...(entry.unclearAt !== undefined ? { unclearAt: entry.unclearAt } : {}),
    ...(entry.refusal ? { refusal: entry.refusal } : {}),
  };
}

/**
 * Adds `entry` at the end of the queue, replacing any entry with the same id.
 * `stored` tells whether it is really kept: when it is false (local storage
 * refused even after giving up the shelf copies) the sale exists nowhere but
 * with the caller. `queue` is always what the storage now holds.
 */
export function enqueueOfflineSale(storage: OfflineStorage, entry: QueuedSale): EnqueueResult {
  const next = readOfflineQueue(storage).filter((item) => item.id !== entry.id);
  next.push(entry);
  const stored = writeOfflineQueue(storage, next);
  return { queue: readOfflineQueue(storage), stored };
}

/** Removes the entries with `id`; gives the queue as it is now stored. */
export function removeQueuedSale(storage: OfflineStorage, id: string): QueuedSale[] {
  writeOfflineQueue(
    storage,
    readOfflineQueue(storage).filter((item) => item.id !== id),
  );
  return readOfflineQueue(storage);
}

/**
 * Counts one more refusal of the entry with `id` and keeps its text, and with
 * `refusal` marks it refused for good; its other members (`unclearAt`
 * among them) stay. Gives the queue as it is now stored.
 */
export function markQueuedSaleFailed(
  storage: OfflineStorage,
  id: string,
  error: string,
  refusal?: SaleRefusal,
): QueuedSale[] {
  writeOfflineQueue(
    storage,
    readOfflineQueue(storage).map((item) =>
      item.id === id
        ? {
            ...item,
            attempts: item.attempts + 1,
            lastError: error,
            ...(refusal ? { refusal } : {}),
          }
        : item,
    ),
  );
  return readOfflineQueue(storage);
}

/**
 * Notes `at` as the time of the first unclear send of the entry with `id`,
 * unless it has one already; gives the queue as it is now stored.
 */
export function noteUnclearTry(storage: OfflineStorage, id: string, at: string): QueuedSale[] {
  const queue = readOfflineQueue(storage);
  if (queue.some((item) => item.id === id && item.unclearAt === undefined)) {
    writeOfflineQueue(
      storage,
      queue.map((item) =>
        item.id === id && item.unclearAt === undefined ? { ...item, unclearAt: at } : item,
      ),
    );
  }
  return readOfflineQueue(storage);
}

/** The entries that may still be booked: every one the back office has not refused for good. */
export function waitingSales(queue: readonly QueuedSale[]): QueuedSale[] {
  return queue.filter((entry) => !entry.refusal);
}

/** The entries the back office refused for good, waiting for the cashier to mark them handled. */
export function refusedSales(queue: readonly QueuedSale[]): QueuedSale[] {
  return queue.filter((entry) => entry.refusal);
}

// ---- the kept record of handled refusals ------------------------------------------------

/**
 * The sales the back office refused for good that the cashier marked handled,
 * each as it stood in the queue (the whole request included) with the time
 * it was marked: a JSON array, oldest first, of the newest
 * `handledSalesLimit` elements.
 */
export const handledSalesKey = 'vorn.pos.refused-sales';

/**
 * The most elements the kept record of handled refusals holds, in local
 * storage and in the store file's copy: the newest stay, so the record never
 * crowds the queue out of local storage's room.
 */
export const handledSalesLimit = 50;

/** A refused sale marked handled. */
export interface HandledSale extends QueuedSale {
  /** ISO 8601 time in UTC when the cashier marked it handled. */
  handledAt: string;
}

/**
 * The kept record's text with `entries` added after what it holds (an id it
 * already holds is not added again), keeping the newest `handledSalesLimit`
 * elements; every element that stays is as it was stored. Null when the
 * stored text is not a list within the limits: such text is never replaced.
 */
export function withHandledSales(
  text: string | null,
  entries: readonly HandledSale[],
): string | null {
  const stored = text === null || text === '' ? [] : parseStored(text);
  if (!Array.isArray(stored)) return null;
  const known = new Set((stored as unknown[]).map((element) => plainObject(element)?.id));
  const added = entries.filter((entry) => !known.has(entry.id));
  if (text !== null && text !== '' && added.length === 0) return text;
  try {
    return JSON.stringify(
      [
        ...(stored as unknown[]),
        ...added.map((entry) => ({ ...orderedEntry(entry), handledAt: entry.handledAt })),
      ].slice(-handledSalesLimit),
    );
  } catch {
    return null;
  }
}

/**
 * Adds `entries` to the kept record in local storage (giving up the shelf
 * copies when it is full). True when the record now holds them; false when
 * it cannot be read, holds something else than a list, or the write fails.
 */
export function keepHandledSales(
  storage: OfflineStorage,
  entries: readonly HandledSale[],
): boolean {
  let text: string | null;
  try {
    text = storage.getItem(handledSalesKey);
  } catch {
    return false; // What cannot be read is never written over.
  }
  const next = withHandledSales(text, entries);
  if (next === null) return false;
  return next === text || setTextMakingRoom(storage, handledSalesKey, next);
}
