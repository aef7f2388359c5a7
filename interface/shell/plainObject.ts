/**
 * Reading records that come from outside the page (store files, local
 * storage, the back office): a record is a plain JSON object, and each member
 * is read with its own type, never taken on trust.
 */

/** A plain JSON object: what an object literal or JSON.parse makes; never null, a list or a class instance. */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const prototype = Object.getPrototypeOf(value) as unknown;
  return prototype === Object.prototype || prototype === null;
}

/** The value when it is a plain JSON object, else null. */
export function plainObject(value: unknown): Record<string, unknown> | null {
  return isPlainObject(value) ? value : null;
}

/** The record's own member `key` when it is a text, else `fallback`. */
export function textMember(record: Record<string, unknown>, key: string, fallback = ''): string {
  const value = Object.hasOwn(record, key) ? record[key] : undefined;
  return typeof value === 'string' ? value : fallback;
}

/** The value when it is a finite number, else `fallback`. */
export function finiteOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/**
 * The entries of the value that `read` accepts, looking at no more than the
 * first `limit`; none when the value is not a list.
 */
export function listOf<T>(value: unknown, read: (entry: unknown) => T | null, limit: number): T[] {
  if (!Array.isArray(value)) return [];
  const list: T[] = [];
  for (const entry of value.slice(0, limit)) {
    const entryRead = read(entry);
    if (entryRead !== null) list.push(entryRead);
  }
  return list;
}
