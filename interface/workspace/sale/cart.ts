/**
 * The open receipt's lines: adding a product, stepping a line's quantity, and
 * whether the receipt may go to payment.
 */
import type { PosProduct } from '../../api/wire';
import type { CartLine } from '../workspaceState';

/**
 * The cart with one more of `product`: its line grows by one and keeps its
 * place, or a new line with the title of the moment goes to the end.
 */
export function addedToCart(
  cart: readonly CartLine[],
  product: PosProduct,
  title: string,
): CartLine[] {
  if (cart.some((line) => line.productId === product.id)) {
    return cart.map((line) =>
      line.productId === product.id ? { ...line, quantity: line.quantity + 1 } : line,
    );
  }
  return [
    ...cart,
    {
      productId: product.id,
      title,
      sku: product.sku,
      price: product.price,
      quantity: 1,
      imageUrl: product.imageUrl,
    },
  ];
}

/** The cart with `step` added to the product's line; lines at 0 or below go. */
export function changedQuantity(
  cart: readonly CartLine[],
  productId: string,
  step: 1 | -1,
): CartLine[] {
  return cart
    .map((line) =>
      line.productId === productId ? { ...line, quantity: line.quantity + step } : line,
    )
    .filter((line) => line.quantity > 0);
}

/**
 * Whether the open receipt may be paid for: it has at least one line. Both
 * the pay button and the sale confirmation itself ask it, so an empty
 * receipt is never sent however the confirmation is reached.
 */
export function canPay(state: { cart: readonly CartLine[] }): boolean {
  return state.cart.length > 0;
}

/**
 * The line the cart brings into view after a change from `before` to
 * `after`: the last line that came or grew. None when nothing came or grew,
 * or when the receipt starts afresh (an empty cart filled, a receipt taken
 * back in place of another), which shows from its top.
 */
export function lineToShow(before: readonly CartLine[], after: readonly CartLine[]): string | null {
  const kept = new Map(before.map((line) => [line.productId, line.quantity]));
  if (!after.some((line) => kept.has(line.productId))) return null;
  const grown = after.filter((line) => line.quantity > (kept.get(line.productId) ?? 0));
  return grown.at(-1)?.productId ?? null;
}
