// A provider (QR) payment in the real program against the stand-in back
// office: the panel shows the code and waits, the customer pays, and the sale
// is booked once under the payment's key and reaches the done screen with its
// order number.
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import type { Locale } from '../../interface/shell/locale';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('provider payment in the program', () => {
  const suite = workspaceSuite();
  const { script, text, press, scan, count } = suite.page;
  const total = 1890 + 520;

  /** Signs in, opens a shift, scans two codes and picks the QR method on the payment screen. */
  async function startQr(locale: Locale): Promise<string> {
    // The customer pays only when the test says so.
    await suite.backoffice.control.settings({ providerPaidAfterPolls: null });
    await suite.openShift(locale);
    await scan('TEA-100');
    await scan('MLK-025');
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
    await script(
      'document.querySelector(\'[data-testid="pos-payment-method"][data-method-id="pm-qr"]\').click()',
    );
    await until(async () => (await text('pos-qr-panel')) !== null, 'the QR panel', 15_000);
    const payments = (await suite.backoffice.control.state()).providerPayments;
    expect(payments).toHaveLength(1);
    return payments[0].paymentId;
  }

  /** Waits for the code image (or its placeholder once drawing has given up). */
  async function codeDrawn(): Promise<void> {
    await until(
      async () =>
        script<boolean>(
          'const img = document.querySelector(\'[data-testid="pos-qr-image"]\'); return !!img && img.complete && img.naturalWidth > 0',
        ),
      'the code image',
      15_000,
    );
  }

  async function theme(mode: 'light' | 'dark'): Promise<void> {
    await press('pos-theme-menu');
    await press(`pos-theme-${mode}`);
    // The menu fades out before the picture is taken.
    await until(
      async () =>
        script<boolean>(
          'return document.querySelector(\'[data-testid="pos-theme-light"]\')?.getClientRects().length === 0',
        ),
      'the theme menu closed',
    );
  }

  it('shows the code, is paid by the customer, and books the sale once with its order number', async () => {
    const copy = posCopyFor('ru');
    const paymentId = await startQr('ru');
    expect(await text('pos-qr-amount')).toBe(formatMoney(total));
    expect(await text('pos-qr-status')).toBe(copy.payment.qrWaiting);
    expect(
      await script<boolean>(
        'return document.querySelector(\'[data-testid="pos-confirm"]\').disabled',
      ),
    ).toBe(true);
    await codeDrawn();
    await theme('light');
    await suite.program!.screenshot('qr-panel-ru-light.png');
    await theme('dark');
    await suite.program!.screenshot('qr-panel-ru-dark.png');

    // At least one poll has gone out and found it unpaid.
    await until(
      async () => ((await suite.backoffice.control.state()).providerPayments[0]?.polls ?? 0) >= 1,
      'a poll',
      10_000,
    );
    // The first bookings are lost on the way: the paid payment stays on screen.
    const lost = await suite.backoffice.control.offline('/pos/sales');
    await suite.backoffice.control.markPaid(paymentId);
    await until(async () => (await text('pos-qr-retry')) !== null, 'the retry', 15_000);
    expect(await text('pos-qr-status')).toBe(copy.payment.qrPaid);
    const disabled = (testId: string) =>
      script<boolean>(`return document.querySelector('[data-testid="${testId}"]').disabled`);
    expect(await disabled('pos-qr-cancel')).toBe(true);
    expect(await disabled('pos-payment-back')).toBe(true);
    await suite.program!.screenshot('qr-paid-failed-ru-dark.png');
    await theme('light');
    await suite.program!.screenshot('qr-paid-failed-ru-light.png');
    // Once the back office is reached again, the next tick books it.
    await suite.backoffice.control.removeFault(lost.id);
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    const state = await suite.backoffice.control.state();
    const { providerPayments } = state;
    const sales = state.sales.filter((sale) => sale.orderId !== null);
    expect(sales).toHaveLength(1);
    expect(sales[0]).toMatchObject({
      idempotencyKey: `qr:${paymentId}`,
      total,
      orderId: providerPayments[0].orderId,
    });
    expect(await text('pos-done-receipt')).toMatch(
      new RegExp(`^Чек №${sales[0].receiptNumber} · ${copy.done.order} Q-\\d+$`),
    );
    await suite.program!.screenshot('qr-done-ru-light.png');

    // Polling has stopped and nothing was cancelled or booked again.
    const polls = (await suite.backoffice.control.state()).providerPayments[0].polls;
    await new Promise((resolve) => setTimeout(resolve, 4000));
    const after = await suite.backoffice.control.state();
    expect(after.providerPayments[0]).toMatchObject({ status: 'paid', polls });
    expect(after.sales).toHaveLength(state.sales.length);
    const requests = await suite.backoffice.control.requests();
    expect(requests.some(({ path }) => path.endsWith('/cancel'))).toBe(false);
    const keys = requests
      .filter(({ method, path }) => method === 'POST' && path.endsWith('/pos/sales'))
      .map(({ body }) => (JSON.parse(body) as { idempotencyKey: string }).idempotencyKey);
    expect(keys.length).toBeGreaterThan(1);
    expect(new Set(keys)).toEqual(new Set([`qr:${paymentId}`]));
  });

  it('cancels a waiting payment and goes back to the sale with the cart', async () => {
    await startQr('ru');
    await press('pos-qr-cancel');
    await until(async () => (await text('pos-qr-panel')) === null, 'the panel gone');
    expect(await text('pos-payment')).not.toBeNull();
    await until(
      async () =>
        (await suite.backoffice.control.state()).providerPayments[0]?.status === 'cancelled',
      'the payment cancelled',
    );
    await press('pos-payment-back');
    await until(async () => (await count('pos-cart-line')) === 2, 'the cart kept');
  });

  it.each(['kk', 'en'] as const)('draws the QR panel in %s', async (locale) => {
    const copy = posCopyFor(locale);
    await startQr(locale);
    expect(await text('pos-qr-status')).toBe(copy.payment.qrWaiting);
    expect(await text('pos-qr-cancel')).toBe(copy.payment.qrCancel);
    await codeDrawn();
    await theme('light');
    await suite.program!.screenshot(`qr-panel-${locale}-light.png`);
    await theme('dark');
    await suite.program!.screenshot(`qr-panel-${locale}-dark.png`);

    // The cancel not answered yet: the customer may still pay, so cash waits and says why.
    const { control } = suite.backoffice;
    const hold = await control.addFault({
      mode: 'hold',
      method: 'POST',
      route: '/pos/payments/provider/*/cancel',
    });
    await press('pos-qr-cancel');
    await until(async () => (await control.held()).length === 1, 'the cancel held', 15_000);
    await until(async () => (await text('pos-qr-panel')) === null, 'the panel gone');
    await script(
      'document.querySelector(\'[data-testid="pos-payment-method"][data-method-id="pm-cash"]\').click()',
    );
    await press('pos-confirm');
    await until(
      async () => (await text('pos-error-line')) === copy.payment.qrCancelWaits,
      'the cancel said to wait',
    );
    await suite.program!.screenshot(`qr-cancel-waits-${locale}-dark.png`);
    await theme('light');
    await suite.program!.screenshot(`qr-cancel-waits-${locale}-light.png`);
    await control.removeFault(hold.id);
    await control.release(hold.id);
  });
});
