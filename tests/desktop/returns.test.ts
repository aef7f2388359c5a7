// Returns in the real program against the stand-in back office: a sale of
// two lines paid in cash, one line brought back, and the drawer's expected
// cash and the shift report's refunds following; the screens in three
// languages and both themes.
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('returns in the program', () => {
  const suite = workspaceSuite();
  const { script, text, press, shown, count, scan, theme } = suite.page;
  const { openShift } = suite;

  /**
   * A screenshot of a still page: the web view takes it at its next
   * presentation, so a tiny mark flickers in a corner until it is taken
   * (a screen without a blinking caret would otherwise never present again).
   */
  async function picture(name: string): Promise<void> {
    await script(`
      const mark = document.createElement('div');
      mark.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none';
      document.body.append(mark);
      let tick = 0;
      const timer = setInterval(() => {
        mark.style.background = tick++ % 2 ? 'transparent' : 'rgba(0,0,0,0.01)';
        if (tick > 40) { clearInterval(timer); mark.remove(); }
      }, 50);
    `);
    await suite.program!.screenshot(name);
  }

  async function openReturns(): Promise<void> {
    await press('pos-returns-open');
    await shown('pos-return-search');
    await until(
      async () => (await text('pos-return-sales')) !== null && (await count('pos-return-sale')) > 0,
      'the recent sales',
    );
  }

  it('returns one line of a sale paid in cash: the refund, the drawer and the report follow', async () => {
    const copy = posCopyFor('ru');
    await openShift('ru');
    await theme('light');
    await scan('TEA-100');
    await scan('MLK-025');
    await press('pos-pay');
    await press('pos-confirm');
    await shown('pos-done', 15_000);
    const [sold] = (await suite.backoffice.control.state()).sales.slice(-1);
    await press('pos-next-sale');

    await openReturns();
    expect(await text('pos-return-search-line')).toBe(copy.returns.recent);
    await picture('returns-search-ru-light.png');
    await press('pos-return-sale', 0);
    await shown('pos-return-picked');
    expect(await text('pos-return-picked')).toContain(`Чек №${sold.receiptNumber}`);
    await press('pos-return-plus-prd-milk');
    // One milk was sold: one can come back.
    expect(await text('pos-return-qty-prd-milk')).toBe('1');
    expect(
      await script<boolean>(
        'return document.querySelector(\'[data-testid="pos-return-plus-prd-milk"]\').disabled',
      ),
    ).toBe(true);
    expect(await text('pos-return-total')).toBe(formatMoney(520));
    await picture('returns-form-ru-light.png');
    await theme('dark');
    await picture('returns-form-ru-dark.png');

    await press('pos-return-submit');
    await shown('pos-return-done', 15_000);
    expect(await text('pos-return-done-total')).toBe(formatMoney(520));
    await picture('returns-done-ru-dark.png');
    const { returns } = await suite.backoffice.control.state();
    expect(returns).toEqual([expect.objectContaining({ saleId: sold.id, total: 520 })]);

    await press('pos-return-again');
    await shown('pos-search');
    // Opening cash 0, the sale 2 410 in cash, the milk's 520 back in cash.
    await press('pos-report-open');
    await shown('pos-report-refunds', 15_000);
    expect(await text('pos-report-refunds')).toContain(formatMoney(520));
    expect(await text('pos-report-expected')).toBe(formatMoney(1890));
    expect(await text('pos-report-refunds')).toContain(copy.returns.open);
  });

  it.each([
    ['kk', 'dark'],
    ['en', 'light'],
  ] as const)('draws the returns screens in %s (%s)', async (locale, mode) => {
    const copy = posCopyFor(locale);
    await openShift(locale);
    await theme(mode);
    await press('pos-returns-open');
    await shown('pos-return-not-found');
    expect(await text('pos-return-title')).toBe(copy.returns.title);
    await suite
      .program!.driver.findElement(By.css('[data-testid="pos-return-search"]'))
      .sendKeys('102');
    await until(async () => (await count('pos-return-sale')) === 1, 'the sale 102');
    expect(await text('pos-return-search-line')).toBe(copy.returns.searchHint);
    await picture(`returns-search-${locale}-${mode}.png`);
    await press('pos-return-sale', 0);
    await press('pos-return-plus-prd-shirt', 1);
    await press('pos-return-kind-card');
    await picture(`returns-form-${locale}-${mode}.png`);
    await press('pos-return-submit');
    await shown('pos-return-done', 15_000);
    expect(await text('pos-return-again')).toBe(copy.returns.back);
    await picture(`returns-done-${locale}-${mode}.png`);
  });
});
