/**
 * A dictionary text with its placeholder `{name}` replaced by `value`. Only the
 * first occurrence is replaced, and the value goes in exactly as given: a
 * product title or a server text holding "$&", "$1" or "$$" stays as it is.
 * A text without the placeholder comes back unchanged.
 */
export function fillPlaceholder(text: string, name: string, value: string | number): string {
  const mark = `{${name}}`;
  const at = text.indexOf(mark);
  if (at < 0) return text;
  return text.slice(0, at) + String(value) + text.slice(at + mark.length);
}

/**
 * The text filed under `key` in `table`, when the table itself holds that key.
 * Keys that arrive from outside (a back-office error code, a payment kind)
 * never reach members that every object inherits.
 */
export function ownText(table: Readonly<Record<string, string>>, key: unknown): string | undefined {
  return typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : undefined;
}

/** A dictionary table with every text widened to `string`, so the other languages can fill it. */
export type Texts<T> = { readonly [K in keyof T]: T[K] extends string ? string : Texts<T[K]> };
