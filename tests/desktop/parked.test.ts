// Customer, discount and parked receipts in the real program against the
// stand-in back office: two receipts parked, one taken back with its customer
// and the discount it left with, and sold.
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('customer, discount and parked receipts in the program', () => {
  const suite = workspaceSuite();
  const { script, text, shown, gone, press, count, scan, theme } = suite.page;
  const { openShift } = suite;

  async function typeInto(testId: string, keys: string): Promise<void> {
    await suite.program!.driver.findElement(By.css(`[data-testid="${testId}"]`)).sendKeys(keys);
  }

  /** Shows a sheet in both themes, closing it to reach the theme menu; it is left open in `last`. */
  async function bothThemes(
    name: string,
    first: 'light' | 'dark',
    show: () => Promise<void>,
  ): Promise<void> {
    const last = first === 'light' ? 'dark' : 'light';
    await show();
    await suite.program!.screenshot(`${name}-ru-${first}.png`);
    await suite.program!.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await theme(last);
    await show();
    await suite.program!.screenshot(`${name}-ru-${last}.png`);
  }

  async function park(): Promise<void> {
    const parked = (await suite.backoffice.control.state()).parked.length;
    await press('pos-park');
    await until(async () => (await count('pos-cart-line')) === 0, 'the cart emptied');
    await until(
      async () => (await suite.backoffice.control.state()).parked.length === parked + 1,
      'the receipt parked',
    );
  }

  it('parks two receipts, takes the customer’s back with its discount and sells it', async () => {
    const copy = posCopyFor('ru');
    await openShift('ru');
    await theme('light');
    await scan('TEA-100');

    // The customer: found by part of the phone, picked.
    await bothThemes('customer', 'light', async () => {
      await press('pos-customer-open');
      await shown('pos-customer-panel');
      await typeInto('pos-customer-search', '701');
      await until(async () => (await count('pos-customer-result')) === 1, 'the customer found');
    });
    await press('pos-customer-result');
    await gone('pos-customer-panel');
    // Opened again, the sheet shows the chosen customer above the search.
    await press('pos-customer-open');
    await until(
      async () => (await text('pos-customer-current')) === 'Айгерим Бекова',
      'the chosen customer',
    );
    await suite.program!.screenshot('customer-chosen-ru-dark.png');
    await suite.program!.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await gone('pos-customer-panel');

    // 10 % off the tea.
    await bothThemes('discount', 'dark', async () => {
      await press('pos-discount-open');
      await shown('pos-discount-panel');
      await typeInto('pos-discount-value', '10');
      await until(
        async () => (await text('pos-discount-preview')) === formatMoney(1701),
        'the preview of 10 %',
      );
    });
    await press('pos-discount-apply');
    await gone('pos-discount-panel');
    expect(await text('pos-total')).toBe(formatMoney(1701));

    await park();
    expect(await text('pos-customer-open')).toContain(copy.customer.anonymous);
    // The discount left with the parked receipt: the next one starts without it.
    await scan('MLK-025');
    expect(await text('pos-discount-line')).toBeNull();
    await park();
    // The header's count follows the list read again after the park.
    await until(
      async () => (await text('pos-parked-open')) === `${copy.parked.parked} · 2`,
      'two parked receipts counted',
    );

    await bothThemes('parked', 'light', async () => {
      await press('pos-parked-open');
      await shown('pos-parked-panel');
      await until(async () => (await count('pos-parked-entry')) === 2, 'two parked receipts');
    });
    const titles = await script<string[]>(
      'return [...document.querySelectorAll(\'[data-testid="pos-parked-entry"]\')].map((e) => e.textContent)',
    );
    const customers = titles.findIndex((title) => title.startsWith('Айгерим Бекова'));
    expect(customers).toBeGreaterThanOrEqual(0);
    expect(titles[1 - customers]).toMatch(/^Молоко/);
    // Listed with what the customer will pay.
    expect(titles[customers]).toContain(formatMoney(1701));

    // Taken back: the tea with its customer and its discount.
    await press('pos-parked-entry', customers);
    await gone('pos-parked-panel');
    await until(async () => (await count('pos-cart-line')) === 1, 'the tea back in the cart');
    expect(await text('pos-customer-open')).toContain('Айгерим Бекова');
    expect(await text('pos-total')).toBe(formatMoney(1701));
    await until(
      async () => (await text('pos-parked-open')) === `${copy.parked.parked} · 1`,
      'one parked receipt counted',
    );

    const booked = (await suite.backoffice.control.state()).sales.length;
    await press('pos-pay');
    await shown('pos-payment');
    await press('pos-confirm');
    await shown('pos-done', 15_000);
    const after = await suite.backoffice.control.state();
    expect(after.sales.slice(booked).map((sale) => sale.total)).toEqual([1701]);
    expect(after.parked).toHaveLength(1);
  });

  it.each([
    ['kk', 'light'],
    ['en', 'dark'],
  ] as const)('draws the three sheets in %s, %s', async (locale, mode) => {
    const copy = posCopyFor(locale);
    await openShift(locale);
    await theme(mode);
    await scan('TEA-100');

    await press('pos-customer-open');
    await shown('pos-customer-panel');
    await typeInto('pos-customer-search', 'zz');
    await until(
      async () => (await text('pos-customer-not-found')) === copy.customer.notFound,
      'the not-found note',
    );
    await suite.program!.screenshot(`customer-${locale}-${mode}.png`);
    await press('pos-customer-create');
    await shown('pos-customer-name');
    await suite.program!.screenshot(`customer-form-${locale}-${mode}.png`);
    await typeInto('pos-customer-name', Key.ESCAPE);
    await gone('pos-customer-panel');

    await press('pos-discount-open');
    await shown('pos-discount-panel');
    await press('pos-discount-kind-amount');
    await typeInto('pos-discount-value', '190');
    await until(
      async () => (await text('pos-discount-preview')) === formatMoney(1700),
      'the preview of 190 off',
    );
    await suite.program!.screenshot(`discount-${locale}-${mode}.png`);
    await press('pos-discount-apply');
    await gone('pos-discount-panel');

    await park();
    await press('pos-parked-open');
    await shown('pos-parked-panel');
    expect(await text('pos-parked-panel')).toContain(copy.parked.title);
    await suite.program!.screenshot(`parked-${locale}-${mode}.png`);
  });
});
