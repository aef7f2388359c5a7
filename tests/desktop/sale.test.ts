// The sale screen in the real program against the stand-in back office:
// codes typed at scanner speed land in the cart or in the list of codes not
// added, the cart keeps the line a scan touched in view, and with the back
// office gone the search lists the shelf copy the program kept.
import { Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import type { Locale } from '../../interface/shell/locale';
import { typeAsScanner, until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('the sale screen of the program', () => {
  const suite = workspaceSuite();
  const { script, text, press } = suite.page;

  /** The cart's lines as product id and quantity. */
  const cart = () =>
    script<string[]>(
      `return [...document.querySelectorAll('[data-testid="pos-cart-line"]')].map(
        (line) => line.dataset.productId + ' ' +
          line.querySelector('[data-testid="pos-line-quantity"]').textContent)`,
    );
  const results = () =>
    script<string[]>(
      `return [...document.querySelectorAll('[data-testid="pos-result"]')].map(
        (row) => row.dataset.productId)`,
    );

  /** Types a code into the focused field at the driver's speed and ends it with Enter. */
  async function scan(code: string): Promise<void> {
    await suite.program!.driver.switchTo().activeElement().sendKeys(code, Key.ENTER);
  }

  async function cartIs(lines: string[]): Promise<void> {
    await until(
      async () => JSON.stringify(await cart()) === JSON.stringify(lines),
      `the cart ${lines.join(', ')}`,
      15_000,
    );
  }

  /** Starts a till paired to the hall, signs the cashier in and opens a shift. */
  async function openSale(locale: Locale): Promise<void> {
    await suite.signIn({ locale });
    await press('pos-shift-open');
    await until(async () => (await text('pos-shelf')) !== null, 'the shelf', 20_000);
  }

  async function searchFocused(): Promise<boolean> {
    return script<boolean>(
      'return document.activeElement?.getAttribute("data-testid") === "pos-search"',
    );
  }

  it('adds scanned codes, then searches the kept shelf once the back office is gone', async () => {
    const copy = posCopyFor('ru');
    await openSale('ru');
    await press('pos-theme-menu');
    await press('pos-theme-light');
    // The menu took the focus; the cashier taps the field once.
    await press('pos-search');
    await until(searchFocused, 'the search field focused');

    // A barcode, a sku in lower case, a sku as printed, and the first code again.
    await scan('4870001000012');
    await cartIs(['prd-bread 1']);
    await scan('mlk-025');
    await cartIs(['prd-bread 1', 'prd-milk 1']);
    await scan('TEA-100');
    await cartIs(['prd-bread 1', 'prd-milk 1', 'prd-tea 1']);
    await scan('4870001000012');
    await cartIs(['prd-bread 2', 'prd-milk 1', 'prd-tea 1']);
    expect(await script('return document.activeElement.value')).toBe('');
    expect(await searchFocused()).toBe(true);
    const searches = (await suite.backoffice.control.requests()).filter(
      ({ path, query }) => path.endsWith('/pos/products') && !query.startsWith('query=&'),
    );
    // One request per scanned code, however fast its keys came.
    expect(searches.map(({ query }) => query)).toEqual([
      'query=4870001000012&warehouseId=wh-hall',
      'query=mlk-025&warehouseId=wh-hall',
      'query=TEA-100&warehouseId=wh-hall',
      'query=4870001000012&warehouseId=wh-hall',
    ]);
    expect(await text('pos-total')).toBe(formatMoney(2 * 250 + 520 + 1890));
    await suite.program!.screenshot('sale-ru-light.png');

    await press('pos-theme-menu');
    await press('pos-theme-dark');
    await suite.backoffice.control.offline('/pos/**');
    await press('pos-search');
    await scan('TEA-100');
    await until(async () => (await results()).length > 0, 'results from the kept shelf', 15_000);
    // The kept copy: the exact code first, listed and not added.
    expect((await results())[0]).toBe('prd-tea');
    expect(await cart()).toEqual(['prd-bread 2', 'prd-milk 1', 'prd-tea 1']);
    expect(await text('pos-offline-badge')).toBe(copy.offline.badge);
    await suite.program!.screenshot('sale-ru-dark-offline.png');
  });

  /** The codes not added, newest first, each as its code and its products' ids. */
  const notAdded = () =>
    script<string[]>(
      `return [...document.querySelectorAll('[data-testid="pos-not-added-entry"]')].map(
        (entry) => [entry.dataset.code, ...[...entry.querySelectorAll(
          '[data-testid="pos-not-added-product"]')].map((button) => button.dataset.productId)].join(' '))`,
    );

  /** Whether the product's line lies wholly inside the cart's visible box, which scrolls. */
  const lineInView = (productId: string) =>
    script<{ inside: boolean; scrolls: boolean }>(
      `const cart = document.querySelector('[data-testid="pos-cart"]');
       const box = cart.getBoundingClientRect();
       const line = [...cart.querySelectorAll('[data-testid="pos-cart-line"]')]
         .find((item) => item.dataset.productId === arguments[0]).getBoundingClientRect();
       return { inside: line.top >= box.top - 0.5 && line.bottom <= box.bottom + 0.5,
                scrolls: cart.scrollHeight > cart.clientHeight };`,
      productId,
    );

  it('keeps each of seven codes of one burst in the cart or in the codes not added, the newest line in view', async () => {
    await openSale('ru');
    await until(searchFocused, 'the search field focused');
    const codes: Record<string, string> = {
      'prd-bread': '4870001000012',
      'prd-milk': 'MLK-025',
      'prd-cheese': 'CHS-100',
      'prd-tea': '4870001000036',
      'prd-apples': 'APL-1KG',
      'prd-shirt': 'TSH-01',
    };
    // "BAG" is the bag's sku and part of the tea's English title: listed, not added.
    const burst = Object.values(codes);
    burst.splice(2, 0, 'BAG');
    await typeAsScanner(suite.program!.pid, burst.map((code) => `${code}\n`).join(''));
    const six = Object.keys(codes)
      .map((id) => `${id} 1`)
      .sort();
    await until(
      async () => JSON.stringify([...(await cart())].sort()) === JSON.stringify(six),
      'six lines',
    );
    await until(async () => (await notAdded()).join() === 'BAG prd-bag prd-tea', 'BAG listed');
    // The last line that came is in view, below the lines the cart has no room for.
    const newest = (await cart()).at(-1)!.split(' ')[0]!;
    expect(await lineInView(newest)).toEqual({ inside: true, scrolls: true });
    await suite.program!.screenshot('sale-not-added.png');

    // One touch adds the bag: its line comes last, in view; the list is gone.
    await press('pos-not-added-product');
    await until(async () => (await cart()).at(-1) === 'prd-bag 1', 'the bag last in the cart');
    expect(await text('pos-not-added')).toBeNull();
    expect(await lineInView('prd-bag')).toEqual({ inside: true, scrolls: true });

    // The first line, out of view above, comes back into view when scanned again.
    const first = (await cart())[0]!.split(' ')[0]!;
    expect((await lineInView(first)).inside).toBe(false);
    await until(searchFocused, 'the search field focused');
    await typeAsScanner(suite.program!.pid, `${codes[first]}\n`);
    await until(async () => (await cart())[0] === `${first} 2`, 'the first line stepped up');
    expect(await lineInView(first)).toEqual({ inside: true, scrolls: true });
  });

  it.each(['kk', 'en'] as const)('draws the sale screen with a cart in %s', async (locale) => {
    const copy = posCopyFor(locale);
    await openSale(locale);
    await until(searchFocused, 'the search field focused');
    await scan('CHS-100');
    await cartIs(['prd-cheese 1']);
    await scan('4870001000098');
    await cartIs(['prd-cheese 1', 'prd-apples 1']);
    expect(await text('pos-pay')).toBe(copy.sale.pay);
    expect(await script('return document.activeElement.placeholder')).toBe(
      copy.sale.searchPlaceholder,
    );
    await suite.program!.screenshot(`sale-${locale}.png`);
    await press('pos-theme-menu');
    await press('pos-theme-dark');
    await suite.program!.screenshot(`sale-${locale}-dark.png`);
  });
});
