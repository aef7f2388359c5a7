// Payment in the real program against the stand-in back office: a receipt
// paid in cash with change reaches the done screen and is booked once.
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import type { Locale } from '../../interface/shell/locale';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('payment in the program', () => {
  const suite = workspaceSuite();
  const { script, text, press, scan, theme } = suite.page;

  /** Starts a till paired to the hall, signs the cashier in, opens a shift and scans two codes. */
  async function openReceipt(locale: Locale): Promise<void> {
    await suite.openShift(locale);
    await scan('TEA-100');
    await scan('MLK-025');
  }

  it('takes cash with change, reaches the done screen and books the sale once', async () => {
    const copy = posCopyFor('ru');
    await openReceipt('ru');
    await theme('light');
    const total = 1890 + 520;
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
    // The hall takes cash first: the whole total is on cash and handed over.
    expect(await text('pos-payment-total')).toBe(formatMoney(total));
    expect(await text('pos-pad-value')).toBe(formatMoney(total));
    await press('pos-cash-quick', 1);
    await until(
      async () => (await text('pos-change')) === formatMoney(2000),
      'change of 2 000 after the quick 2 000',
    );
    expect(await text('pos-confirm')).toBe(copy.payment.confirm);
    await suite.program!.screenshot('payment-ru-light.png');
    await theme('dark');
    await suite.program!.screenshot('payment-ru-dark.png');

    const booked = (await suite.backoffice.control.state()).sales.length;
    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    expect(await text('pos-done-change')).toBe(formatMoney(2000));
    const sales = (await suite.backoffice.control.state()).sales.slice(booked);
    expect(sales).toHaveLength(1);
    expect(sales[0].total).toBe(total);
    expect(sales[0].idempotencyKey).toMatch(/^[^:]+:\d+:2$/);
    expect(await text('pos-done-receipt')).toBe(`Чек №${sales[0].receiptNumber}`);
    await suite.program!.screenshot('done-ru-dark.png');
    await theme('light');
    await suite.program!.screenshot('done-ru-light.png');

    await press('pos-next-sale');
    await until(async () => (await text('pos-cart')) !== null, 'the sale screen again');
    expect(
      await script<number>(
        'return document.querySelectorAll(\'[data-testid="pos-cart-line"]\').length',
      ),
    ).toBe(0);
  });

  it.each(['kk', 'en'] as const)('draws the payment and done screens in %s', async (locale) => {
    const copy = posCopyFor(locale);
    await openReceipt(locale);
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
    expect(await text('pos-payment-back')).toBe(copy.payment.back);
    await suite.program!.screenshot(`payment-${locale}.png`);
    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    expect(await text('pos-next-sale')).toBe(copy.done.newSale);
    await suite.program!.screenshot(`done-${locale}.png`);
  });

  it.each(['ru', 'kk', 'en'] as const)(
    'holds a receipt whose answer was unclear and sends the same request again in %s',
    async (locale) => {
      const copy = posCopyFor(locale);
      await openReceipt(locale);
      await press('pos-pay');
      await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
      const { control } = suite.backoffice;
      const booked = (await control.state()).sales.length;
      await control.addFault({
        mode: 'refuse',
        method: 'POST',
        route: '/pos/sales',
        status: 503,
        body: { message: 'Service Unavailable' },
        times: 1,
      });
      await press('pos-confirm');
      await until(
        async () => (await text('pos-payment-held')) === copy.payment.held,
        'the held receipt said',
      );
      // Nothing of the receipt can change until it is answered.
      expect(
        await script<boolean>(
          'return document.querySelector(\'[data-testid="pos-payment-back"]\').disabled',
        ),
      ).toBe(true);
      await suite.program!.screenshot(`payment-held-${locale}.png`);

      await press('pos-confirm');
      await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
      const sent = (await control.requests())
        .filter((call) => call.method === 'POST' && call.path.endsWith('/pos/sales'))
        .slice(-2)
        .map((call) => JSON.parse(call.body) as unknown);
      expect(sent[1]).toEqual(sent[0]);
      expect((await control.state()).sales.slice(booked)).toHaveLength(1);
    },
  );
});
