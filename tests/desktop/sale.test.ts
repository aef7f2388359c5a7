// The sale screen in the real program against the stand-in back office:
// codes typed at scanner speed land in the cart, and with the back office
// gone the search lists the shelf copy the program kept.
import { Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import type { Locale } from '../../interface/shell/locale';
import { until } from './harness';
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
