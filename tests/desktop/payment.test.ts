// Payment in the real program against the stand-in back office: a receipt
// paid in cash with change reaches the done screen and is booked once; a
// card-only receipt shows no change; a receipt with half a tenge is paid by
// card in the whole tenge shown and booked to the tiyn; a slow answer is said
// on the screen.
import { isDeepStrictEqual } from 'node:util';
import { describe, expect, it } from 'vitest';
import type { PosSaleRequest } from '../../interface/api/wire';
import { fillPlaceholder, posCopyFor } from '../../interface/i18n';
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

  /** Presses the payment method with this id. */
  const pickMethod = (id: string) =>
    script(
      'document.querySelector(`[data-testid="pos-payment-method"][data-method-id="${arguments[0]}"]`).click()',
      id,
    );
  /** Presses a key of the payment screen's amount pad. */
  const padKey = (key: string) =>
    script(
      `[...document.querySelectorAll('[data-testid="pos-payment"] button')]
         .find((button) => button.textContent === arguments[0]).click()`,
      key,
    );
  /** "Зачесть наличными 0 ₸", with cash the active kind: nothing is taken in cash. */
  async function applyNoCash(copy: ReturnType<typeof posCopyFor>): Promise<void> {
    const applyZero = fillPlaceholder(copy.payment.applyCash, 'amount', formatMoney(0));
    await until(async () => (await text('pos-apply-cash')) === applyZero, 'apply cash of 0');
    await press('pos-apply-cash');
  }
  /** Opens a shift, scans `code` alone and opens the payment screen. */
  async function payFor(code: string): Promise<void> {
    await suite.openShift('ru');
    await scan(code);
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
  }
  /** The body of the last sale request the stand-in received. */
  const lastSaleBody = async () => {
    const calls = (await suite.backoffice.control.requests()).filter(
      (call) => call.method === 'POST' && call.path.endsWith('/pos/sales'),
    );
    return JSON.parse(calls.at(-1)!.body) as PosSaleRequest;
  };

  it('shows no change for a card-only sale, as the request it sends implies', async () => {
    const copy = posCopyFor('ru');
    await payFor('APL-1KG');
    expect(await text('pos-pad-value')).toBe(formatMoney(990));
    // The card takes the whole total while 990 in cash is still typed as handed over.
    await pickMethod('pm-card');
    for (const key of ['C', '9', '9', '0']) await padKey(key);
    await until(
      async () => (await text('pos-overpaid')) === copy.payment.overpaid,
      'cash and card above the total',
    );
    await pickMethod('pm-cash');
    await applyNoCash(copy);
    await until(async () => (await text('pos-overpaid')) === null, 'cash put at 0');
    expect(await text('pos-pad-value')).toBe(formatMoney(990));
    const shownChange = await text('pos-change');
    await suite.program!.screenshot('payment-card-only-ru.png');

    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    await suite.program!.screenshot('done-card-only-ru.png');
    const body = await lastSaleBody();
    expect(body.payments).toEqual([{ kind: 'card', amount: 990 }]);
    expect(body.cashTendered).toBe(0);
    // Nothing in cash was taken: the change is 0 on both screens.
    expect(shownChange).toBe(formatMoney(0));
    expect(await text('pos-done-change')).toBeNull();
  });

  it('takes a half-tenge receipt by card alone in the whole tenge the screen shows', async () => {
    const copy = posCopyFor('ru');
    const { control } = suite.backoffice;
    // The cheese by the 100 g costs 1234.5 ₸; the screen rounds it to whole tenge.
    await payFor('4870001000081');
    expect(await text('pos-payment-total')).toBe(formatMoney(1235));
    // Nothing is taken in cash: the screen opens with the total on cash, which
    // the cashier clears and applies as 0 before typing on the card.
    await padKey('C');
    await applyNoCash(copy);
    await pickMethod('pm-card');
    /** The summary beside the total, and whether the sale can be confirmed. */
    const summary = () =>
      script<{ line: string; overpaid: boolean; confirm: boolean }>(
        `const figure = document.querySelector('[data-testid="pos-change"]');
         return {
           line: figure.parentElement.textContent,
           overpaid: document.querySelector('[data-testid="pos-overpaid"]') !== null,
           confirm: !document.querySelector('[data-testid="pos-confirm"]').disabled,
         };`,
      );
    // A tenge short is asked for; the shown total on the card leaves nothing owed and nothing over.
    const typed = [
      ['1234', { line: copy.payment.left + formatMoney(1), overpaid: false, confirm: false }],
      ['1235', { line: copy.payment.change + formatMoney(0), overpaid: false, confirm: true }],
    ] as const;
    for (const [amount, wanted] of typed) {
      for (const key of ['C', ...amount]) await padKey(key);
      await until(
        async () => isDeepStrictEqual(await summary(), wanted),
        `the summary for ${amount} on the card`,
      ).catch(() => {});
      expect(await summary(), `${amount} typed on the card`).toEqual(wanted);
    }
    await suite.program!.screenshot('payment-card-half-tenge-ru.png');

    const booked = (await control.state()).sales.length;
    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    const sales = (await control.state()).sales.slice(booked);
    expect(sales).toHaveLength(1);
    expect(sales[0].total).toBe(1234.5);
    // What is sent adds up to the tiyn: the card carries the half tenge the screen rounded.
    expect(sales[0].payments).toEqual([{ kind: 'card', amount: 1234.5 }]);
  });

  it('says the sale is being sent while the back office holds it, and nothing once answered', async () => {
    const copy = posCopyFor('kk');
    await openReceipt('kk');
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
    const { control } = suite.backoffice;
    const hold = await control.addFault({ mode: 'hold', method: 'POST', route: '/pos/sales' });
    await press('pos-confirm');
    await until(async () => (await control.held()).length === 1, 'the sale held');
    await until(
      async () => (await text('pos-step-wait')) === copy.wait.sale,
      'the wait said',
      15_000,
    );
    await suite.program!.screenshot('payment-wait-kk.png');

    await control.removeFault(hold.id);
    await control.release(hold.id);
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    expect(await text('pos-step-wait')).toBeNull();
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
