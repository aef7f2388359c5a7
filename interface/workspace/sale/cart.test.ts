import { describe, expect, it } from 'vitest';
import type { PosProduct } from '../../api/wire';
import { addedToCart, canPay, changedQuantity, lineToShow } from './cart';
import { workspaceTotals } from '../helpers';
import { emptyPayments, type CartLine } from '../workspaceState';

function product(id: string, price = 100): PosProduct {
  return {
    id,
    sku: `SKU-${id}`,
    barcode: null,
    titleTranslations: { ru: id },
    price,
    available: 0,
    imageUrl: null,
  };
}

describe('the cart', () => {
  it('gives one line of quantity 3 in its first place when a product is added three times', () => {
    let cart: CartLine[] = [];
    for (const id of ['tea', 'cup', 'tea', 'tea']) cart = addedToCart(cart, product(id), id);
    expect(cart.map((line) => [line.productId, line.quantity])).toEqual([
      ['tea', 3],
      ['cup', 1],
    ]);
  });

  it('keeps the title and price a line was made with', () => {
    const cart = addedToCart([], product('tea', 100), 'Чай');
    const again = addedToCart(cart, { ...product('tea', 999) }, 'Tea');
    expect(again[0]).toMatchObject({ title: 'Чай', price: 100, quantity: 2 });
  });

  it('removes a line stepped down from 1 and steps others', () => {
    const cart = addedToCart(addedToCart([], product('tea'), 'tea'), product('cup'), 'cup');
    expect(changedQuantity(cart, 'tea', -1).map((line) => line.productId)).toEqual(['cup']);
    expect(changedQuantity(cart, 'cup', 1)[1].quantity).toBe(2);
  });

  it('may be paid for only with a line', () => {
    expect(canPay({ cart: [] })).toBe(false);
    expect(canPay({ cart: addedToCart([], product('tea'), 'tea') })).toBe(true);
  });

  it('totals 0 under a discount above the subtotal', () => {
    const totals = workspaceTotals({
      cart: addedToCart([], product('tea', 300), 'tea'),
      discount: { kind: 'amount', value: 500 },
      payments: emptyPayments,
      tendered: '0',
    });
    expect(totals).toMatchObject({ subtotal: 300, discountValue: 300, total: 0 });
  });

  it.each([
    {
      name: 'a new line at the end',
      before: ['tea', 'cup'],
      after: ['tea', 'cup', 'pen'],
      shown: 'pen',
    },
    {
      name: 'one more on an upper line',
      before: ['tea', 'cup'],
      after: ['tea', 'tea', 'cup'],
      shown: 'tea',
    },
    {
      name: 'a line and another stepped up at once',
      before: ['tea', 'cup'],
      after: ['tea', 'cup', 'cup', 'pen'],
      shown: 'pen',
    },
    {
      name: 'a line stepped down',
      before: ['tea', 'tea', 'cup'],
      after: ['tea', 'cup'],
      shown: null,
    },
    { name: 'the first line of an empty cart', before: [], after: ['tea'], shown: null },
    {
      name: 'a receipt taken back in place of another',
      before: ['tea'],
      after: ['cup', 'pen'],
      shown: null,
    },
  ])('brings into view $name: $shown', ({ before, after, shown }) => {
    const cartOf = (ids: string[]) =>
      ids.reduce<CartLine[]>((cart, id) => addedToCart(cart, product(id), id), []);
    expect(lineToShow(cartOf(before), cartOf(after))).toBe(shown);
  });
});
