// Payment in the real program against the stand-in back office: a receipt
// paid in cash with change reaches the done screen and is booked once.
import { By, Key } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import type { Locale } from '../../interface/shell/locale';
import type { SeedInfo } from '../../testing/backoffice/control';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { startProgram, until, visibleWindows, type Program } from './harness';

describe('payment in the program', () => {
  let backoffice: Backoffice;
  let seed: SeedInfo;
  let program: Program | undefined;

  beforeAll(async () => {
    backoffice = await startBackoffice({ seed: 'demo' });
  });

  beforeEach(async () => {
    seed = await backoffice.control.reset();
    await backoffice.control.clearFaults();
  });

  afterEach(async () => {
    await program?.stop();
    program = undefined;
  });

  afterAll(async () => {
    await backoffice?.close();
  });

  const script = <T>(code: string, ...args: unknown[]) =>
    program!.driver.executeScript<T>(code, ...args);
  const text = (testId: string) =>
    script<string | null>(
      'return document.querySelector(`[data-testid="${arguments[0]}"]`)?.textContent ?? null',
      testId,
    );

  async function press(testId: string, index = 0): Promise<void> {
    await until(async () => {
      const found = (await program!.driver.findElements(By.css(`[data-testid="${testId}"]`)))[
        index
      ];
      if (!found || !(await found.isDisplayed()) || !(await found.isEnabled())) return false;
      try {
        // The payment screen's columns scroll inside the window.
        await script('arguments[0].scrollIntoView({ block: "center" })', found);
        await found.click();
        return true;
      } catch {
        return false;
      }
    }, `${testId} to press`);
  }

  /** Starts a till paired to the hall, signs the cashier in, opens a shift and scans two codes. */
  async function openReceipt(locale: Locale): Promise<void> {
    program = await startProgram({
      files: {
        'pos-settings.json': { settings: { serverUrl: backoffice.baseUrl, locale } },
        'pos-pairing.json': {
          pairing: {
            ...seed.register,
            pointName: 'Торговый зал',
            tenantName: 'ТОО «Ворн Демо»',
            pairedAt: '2026-01-01T00:00:00.000Z',
          },
        },
        'pos-device.json': { id: seed.deviceId },
      },
    });
    await until(async () => (await text('pos-login-form')) !== null, 'the login form');
    const driver = program.driver;
    await driver
      .findElement(By.css('[data-testid="pos-login-phone"]'))
      .sendKeys(seed.cashier.phone);
    await driver
      .findElement(By.css('[data-testid="pos-login-password"]'))
      .sendKeys(seed.cashier.password);
    await press('pos-login-submit');
    await until(async () => (await visibleWindows()).length === 1, 'the main window alone');
    await program.switchTo('main');
    await press('pos-shift-open');
    await until(async () => (await text('pos-shelf')) !== null, 'the shelf', 20_000);
    await press('pos-search');
    for (const code of ['TEA-100', 'MLK-025']) {
      const lines = await script<number>(
        'return document.querySelectorAll(\'[data-testid="pos-cart-line"]\').length',
      );
      await driver.switchTo().activeElement().sendKeys(code, Key.ENTER);
      await until(
        async () =>
          (await script<number>(
            'return document.querySelectorAll(\'[data-testid="pos-cart-line"]\').length',
          )) ===
          lines + 1,
        `${code} in the cart`,
        15_000,
      );
    }
  }

  async function theme(mode: 'light' | 'dark'): Promise<void> {
    await press('pos-theme-menu');
    await press(`pos-theme-${mode}`);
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
    await program!.screenshot('payment-ru-light.png');
    await theme('dark');
    await program!.screenshot('payment-ru-dark.png');

    const booked = (await backoffice.control.state()).sales.length;
    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    expect(await text('pos-done-change')).toBe(formatMoney(2000));
    const sales = (await backoffice.control.state()).sales.slice(booked);
    expect(sales).toHaveLength(1);
    expect(sales[0].total).toBe(total);
    expect(sales[0].idempotencyKey).toMatch(/^[^:]+:\d+:2$/);
    expect(await text('pos-done-receipt')).toBe(`Чек №${sales[0].receiptNumber}`);
    await program!.screenshot('done-ru-dark.png');
    await theme('light');
    await program!.screenshot('done-ru-light.png');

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
    await program!.screenshot(`payment-${locale}.png`);
    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    expect(await text('pos-next-sale')).toBe(copy.done.newSale);
    await program!.screenshot(`done-${locale}.png`);
  });
});
