/**
 * Reading records kept as text in local storage or a store file: every such
 * text is foreign, parsed only within a size and a nesting depth limit.
 */

/** The longest stored text that is parsed (local storage holds about 5 MB per site). */
export const storedTextLimit = 5 * 1024 * 1024;
/** The deepest nesting of lists and objects accepted in a stored record. */
export const storedDepthLimit = 32;

/** The parts of the web view's local storage these records use (a `Storage` fits). */
export type OfflineStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>;

/** The text stored under `key`, or null when there is none or it cannot be read. */
export function getText(storage: OfflineStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** True when no list or object in `value` lies deeper than `limit` levels. */
export function withinDepth(value: unknown, limit: number): boolean {
  if (typeof value !== 'object' || value === null) return true;
  if (limit <= 0) return false;
  const members: unknown[] = Array.isArray(value) ? value : Object.values(value);
  return members.every((member) => withinDepth(member, limit - 1));
}

/** What `parseStored` gives for text it does not read. */
export const unreadable = Symbol('unreadable');

/** The JSON value of a stored text within the limits; `unreadable` for anything else. */
export function parseStored(text: string): unknown {
  if (text.length > storedTextLimit) return unreadable;
  try {
    const value = JSON.parse(text) as unknown;
    return withinDepth(value, storedDepthLimit) ? value : unreadable;
  } catch {
    return unreadable;
  }
}
