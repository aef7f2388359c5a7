/**
 * Scanned codes that did not go into the receipt: a code the back office
 * does not know, a code that lists several products (or one that is not its
 * own), every code scanned without a connection, and codes scanned while the
 * receipt could not change. Each stays listed, with the products found for
 * it, until the cashier adds one of them or dismisses it, so no scanned item
 * leaves the till unpaid without a trace. A change of shift clears the
 * list with the rest of the receipt.
 */
import type { PosProduct } from '../../api/wire';
import type { NotAddedCode } from '../workspaceState';

/** Products kept with a code; a code found in more is told as a count. */
export const notAddedProductsKept = 5;

let scansListed = 0;

/** The list with one more scan of `code` that added nothing; `found` is what its search listed. */
export function withNotAdded(
  list: readonly NotAddedCode[],
  code: string,
  found: readonly PosProduct[],
): NotAddedCode[] {
  scansListed += 1;
  return [
    ...list,
    {
      id: scansListed,
      code,
      products: found.slice(0, notAddedProductsKept),
      more: Math.max(0, found.length - notAddedProductsKept),
    },
  ];
}

/** The list without the entry `id` (added or dismissed). */
export function withoutNotAdded(list: readonly NotAddedCode[], id: number): NotAddedCode[] {
  return list.filter((entry) => entry.id !== id);
}

/**
 * The list once a product was picked from the results of `query`: the
 * latest scan of that code is settled by the pick.
 */
export function settledByPick(list: readonly NotAddedCode[], query: string): NotAddedCode[] {
  const code = query.trim();
  const at = list.findLastIndex((entry) => entry.code === code);
  return at < 0 ? [...list] : [...list.slice(0, at), ...list.slice(at + 1)];
}
