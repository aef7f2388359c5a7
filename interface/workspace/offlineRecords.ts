/**
 * The workspace's own records in the web view's local storage: one copy of
 * the shelf per warehouse (searched while the back office cannot be reached)
 * and the lock marker. The queue of sales lives in the money home
 * (money/localQueue.ts). Everything read back is treated as foreign text: it
 * is parsed within a size and depth limit and read member by member. None of
 * these functions throws.
 */

import { isApiError } from '../api/errors';
import type { PosProduct, TranslationMap } from '../api/wire';
import { plainObject } from '../shell/plainObject';
import { getText, parseStored, storedTextLimit, type OfflineStorage } from './storedText';

export { storedTextLimit, storedDepthLimit, withinDepth, type OfflineStorage } from './storedText';
/** A warehouse's shelf copy lives under this prefix, ".", and the warehouse id. */
export const shelfKeyPrefix = 'vorn.pos.shelf';
/** The user id of the cashier whose screen is locked; absent when unlocked. */
export const lockMarkerKey = 'vorn.pos.locked';

// ---- shelf copies ------------------------------------------------------------------------

function shelfKey(warehouseId: string): string {
  return `${shelfKeyPrefix}.${warehouseId}`;
}

/**
 * Room, in characters, left free when a shelf copy had to be cut to fit, so
 * the small records (lock marker, theme) can still be written.
 */
export const shelfRoomKept = 64 * 1024;

function trySetItem(storage: OfflineStorage, key: string, text: string): boolean {
  try {
    storage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

/**
 * Keeps the shelf of a warehouse; an empty id or list keeps the copy already
 * stored. A shelf too long to be read back, or more than the storage has room
 * for, is kept as the longest head of the list that fits, leaving
 * `shelfRoomKept` free (a head too short for that is not kept); nothing else
 * stored is given up for it. When not one product fits, the previous copy
 * stays. Failures are ignored.
 */
export function saveShelf(
  storage: OfflineStorage,
  warehouseId: string,
  products: readonly PosProduct[],
): void {
  if (warehouseId === '' || products.length === 0) return;
  const key = shelfKey(warehouseId);
  let parts: string[];
  try {
    // Each product as the list's JSON text writes it.
    parts = products.map((product) => JSON.stringify(product) ?? 'null');
  } catch {
    return;
  }
  // The text of the first `count` products: "[" and the parts joined by "," and "]".
  const ends = [1];
  for (const part of parts) ends.push(ends[ends.length - 1] + part.length + 1);
  const textLength = (count: number) => (count === 0 ? 2 : ends[count]);
  const head = (count: number) => `[${parts.slice(0, count).join(',')}]`;
  if (textLength(parts.length) <= storedTextLimit && trySetItem(storage, key, head(parts.length)))
    return;
  // The longest head that is read back and that the storage takes; each
  // refused write leaves what was stored before.
  let low = 0;
  let high = parts.length - 1;
  while (high > 0 && textLength(high) > storedTextLimit) high -= 1;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (trySetItem(storage, key, head(middle))) low = middle;
    else high = middle - 1;
  }
  if (low === 0) return;
  let kept = low;
  while (kept > 0 && textLength(kept) > textLength(low) - shelfRoomKept) kept -= 1;
  if (kept > 0) {
    trySetItem(storage, key, head(kept));
    return;
  }
  try {
    storage.removeItem(key); // a head that would leave no room is not kept
  } catch {
    // The head stays.
  }
}

function readTitles(value: unknown): TranslationMap {
  const titles: Record<string, string> = {};
  const record = plainObject(value);
  if (!record) return titles;
  for (const [language, title] of Object.entries(record)) {
    if (typeof title === 'string') titles[language] = title;
  }
  return titles;
}

/** A stored product read member by member; null when it has no id, sku or price to sell by. */
function readShelfProduct(value: unknown): PosProduct | null {
  const record = plainObject(value);
  if (!record) return null;
  const { id, sku, barcode, titleTranslations, price, available, imageUrl } = record;
  if (typeof id !== 'string' || typeof sku !== 'string') return null;
  if (typeof price !== 'number' || !Number.isFinite(price)) return null;
  return {
    id,
    sku,
    barcode: typeof barcode === 'string' ? barcode : null,
    titleTranslations: readTitles(titleTranslations),
    price,
    available: typeof available === 'number' && Number.isFinite(available) ? available : null,
    imageUrl: typeof imageUrl === 'string' ? imageUrl : null,
  };
}

/** The stored shelf of a warehouse in stored order; nothing stored or nothing readable gives none. */
export function loadShelf(storage: OfflineStorage, warehouseId: string): PosProduct[] {
  const text = getText(storage, shelfKey(warehouseId));
  if (text === null || text === '') return [];
  // Offline, every search reads the copy again: the same stored text gives
  // the same (frozen) list, which keeps its search index between keystrokes.
  if (lastShelfRead?.text === text) return lastShelfRead.products;
  const value = parseStored(text);
  if (!Array.isArray(value)) return [];
  const products: PosProduct[] = [];
  for (const item of value as unknown[]) {
    const product = readShelfProduct(item);
    if (product) products.push(product);
  }
  Object.freeze(products);
  lastShelfRead = { text, products };
  return products;
}

/** The last shelf copy read, by its stored text. */
let lastShelfRead: { text: string; products: PosProduct[] } | null = null;

/** 0 when the product's barcode or sku is the (trimmed, lower-cased) query itself, else 1. */
export function exactCodeRank(product: PosProduct, normalisedQuery: string): 0 | 1 {
  const barcode = (product.barcode ?? '').toLowerCase();
  return barcode === normalisedQuery || product.sku.toLowerCase() === normalisedQuery ? 0 : 1;
}

/** A shelf product's lower-cased codes, and its codes and titles lower-cased in one text. */
interface ShelfEntry {
  sku: string;
  barcode: string;
  /** The lower-cased sku, barcode and titles, each followed by `fieldEnd`. */
  text: string;
}

/** What is kept of a list between its searches. */
interface ShelfIndex {
  /** The list's length when it was read; a list of another length is read again. */
  length: number;
  /** Made on the list's second search, so a list searched once costs one plain scan. */
  entries: ShelfEntry[] | null;
  /** The last needle searched and the positions of the products that hold it, in stored order. */
  needle: string;
  found: number[];
}

/** Ends each field of an entry's text. */
const fieldEnd = '\u0000';

/**
 * What is kept of the lists searched so far, by list. A list is read as it
 * was when first searched: shelves are replaced, never changed in place.
 */
const shelfIndexes = new WeakMap<readonly PosProduct[], ShelfIndex>();

function shelfEntry(product: PosProduct): ShelfEntry {
  const sku = product.sku.toLowerCase();
  const barcode = (product.barcode ?? '').toLowerCase();
  let text = `${sku}${fieldEnd}${barcode}${fieldEnd}`;
  for (const title of Object.values(product.titleTranslations)) {
    if (typeof title === 'string') text += `${title.toLowerCase()}${fieldEnd}`;
  }
  return { sku, barcode, text };
}

/** Whether the product's sku, barcode or any title, lower-cased, holds the needle. */
function fieldsHold(product: PosProduct, needle: string): boolean {
  if (product.sku.toLowerCase().includes(needle)) return true;
  if ((product.barcode ?? '').toLowerCase().includes(needle)) return true;
  return Object.values(product.titleTranslations).some(
    (title) => typeof title === 'string' && title.toLowerCase().includes(needle),
  );
}

/** Positions of the products holding the needle, in stored order, and the list's texts when made. */
function productsHolding(
  products: readonly PosProduct[],
  needle: string,
): { found: number[]; entries: ShelfEntry[] | null } {
  let index = shelfIndexes.get(products);
  if (!index || index.length !== products.length) {
    index = { length: products.length, entries: null, needle: '', found: [] };
    shelfIndexes.set(products, index);
  } else if (!index.entries) {
    index.entries = products.map(shelfEntry);
  }
  const { entries } = index;
  // A query holding the separator must not match across two fields: it is
  // looked for field by field.
  const holds =
    entries && !needle.includes(fieldEnd)
      ? (at: number) => entries[at].text.includes(needle)
      : (at: number) => fieldsHold(products[at], needle);
  const found: number[] = [];
  if (index.needle !== '' && needle.includes(index.needle)) {
    // Whatever holds the longer text holds the last one: only its finds are looked at again.
    for (const at of index.found) if (holds(at)) found.push(at);
  } else {
    for (let at = 0; at < products.length; at += 1) if (holds(at)) found.push(at);
  }
  index.needle = needle;
  index.found = found;
  return { found, entries };
}

/**
 * The products whose sku, barcode or any title holds the query, ignoring case
 * and outer blanks; exact barcode or sku matches first, otherwise in stored
 * order. A blank query gives every product. A list searched again has its
 * texts lower-cased once for all its searches, and a query that holds the
 * previous one looks only at the previous finds.
 */
export function searchShelf(products: readonly PosProduct[], query: string): PosProduct[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return [...products];
  const exact: PosProduct[] = [];
  const others: PosProduct[] = [];
  const { found, entries } = productsHolding(products, needle);
  for (const at of found) {
    const product = products[at];
    const entry = entries?.[at];
    const rank = entry
      ? entry.barcode === needle || entry.sku === needle
        ? 0
        : 1
      : exactCodeRank(product, needle);
    // Exact barcode or sku matches first; each group keeps the stored order.
    if (rank === 0) exact.push(product);
    else others.push(product);
  }
  return exact.length === 0 ? others : exact.concat(others);
}

// ---- lock marker -------------------------------------------------------------------------

/** The user id of the locked cashier, or null when not locked (or unreadable). */
export function readLockMarker(storage: OfflineStorage): string | null {
  const text = getText(storage, lockMarkerKey);
  return text === null || text === '' ? null : text;
}

/** Stores a non-empty user id as the lock marker; an empty value or null removes it. Failures are ignored. */
export function writeLockMarker(storage: OfflineStorage, value: string | null): void {
  try {
    if (value === null || value === '') storage.removeItem(lockMarkerKey);
    else storage.setItem(lockMarkerKey, value);
  } catch {
    // The marker stays as it was.
  }
}

// ---- failures ----------------------------------------------------------------------------

/**
 * True for every failure that is not a refusal with an HTTP status: no
 * connection, an address the HTTP client refuses, a time-out, and any other
 * exception of a step. Such failures send the workspace to its offline road.
 */
export function isNetworkError(failure: unknown): boolean {
  return !isApiError(failure);
}
