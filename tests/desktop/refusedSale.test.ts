// A sale queued without a connection whose shift the back office's staff
// closed meanwhile: once the connection is back the stand-in refuses it for
// good. The till shows the refusal, closes and opens a shift and sells as
// usual, and moves the sale to its kept record when the cashier marks it
// handled; the stand-in never books it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor, type Locale } from '../../interface/i18n';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('a queued sale refused for good', () => {
  const suite = workspaceSuite();
  const { script, text, shown, gone, press, scan } = suite.page;
  const shot = (name: string) => suite.program!.screenshot(name);
  const control = () => suite.backoffice.control;

  async function theme(mode: 'light' | 'dark'): Promise<void> {
    await suite.page.theme(mode);
    // The menu fades out before a picture is taken.
    await until(
      () =>
        script<boolean>(
          "return [...document.querySelectorAll('.hs-dropdown-menu')].every((menu) => menu.classList.contains('hidden'))",
        ),
      'the theme menu closed',
    );
  }

  async function closeSheet(): Promise<void> {
    await suite.program!.driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone('pos-refused-panel');
  }

  /** The sheet of refused sales in both themes (the theme menu lies under an open sheet). */
  async function pictures(locale: Locale): Promise<void> {
    for (const mode of ['light', 'dark'] as const) {
      await theme(mode);
      await press('pos-refused-open');
      await shown('pos-refused-panel');
      await shot(`refused-${locale}-${mode}.png`);
      await closeSheet();
    }
  }

  const storedIds = (key: string) =>
    script<string[]>(
      'return (JSON.parse(localStorage.getItem(arguments[0]) ?? "[]")).map((entry) => entry.id)',
      key,
    );

  /** Bookings of the stand-in under this key. */
  const bookingsOf = async (key: string) =>
    (await control().state()).sales.filter((sale) => sale.idempotencyKey === key).length;

  /**
   * Opens a shift, queues a tea sold without a connection, has the stand-in's
   * staff close the shift, and brings the connection back: the refusal shows.
   */
  async function refusedSale(locale: Locale): Promise<{ shiftId: string; key: string }> {
    await suite.openShift(locale);
    await scan('TEA-100');
    await press('pos-pay');
    await shown('pos-payment');
    await control().offline('/pos/sales');
    await press('pos-confirm');
    await shown('pos-done', 15_000);
    expect(await text('pos-done-receipt')).toContain('0');
    const [key] = await storedIds('vorn.pos.offline-queue');
    const open = (await control().state()).shifts.find((shift) => shift.closedAt === null)!;
    await control().closeShift(open.id);
    await control().clearFaults();
    await press('pos-next-sale');
    // The web view tells the page that its connection is back.
    await script('window.dispatchEvent(new Event("online"))');
    await shown('pos-refused-open', 15_000);
    return { shiftId: open.id, key };
  }

  it('shows the refusal, lets the till close, open and sell, and keeps the sale once handled', async () => {
    const copy = posCopyFor('ru');
    const { shiftId, key } = await refusedSale('ru');
    expect(await text('pos-refused-open')).toBe('Отклонено сервером: 1');
    expect(await text('pos-queued-badge')).toBeNull();
    expect(await bookingsOf(key)).toBe(0);

    await pictures('ru');
    await press('pos-refused-open');
    expect(await text('pos-refused-reason')).toBe(`Причина: ${copy.errors.codes.shift_closed}`);
    await closeSheet();

    // The close is not held back by the refused sale; the stand-in says the shift is closed
    // already, and the till goes to opening a new one.
    await suite.page.headerButton(copy.shift.close);
    await shown('pos-shift-close', 15_000);
    expect(await text('pos-close-blocked')).toBeNull();
    await press('pos-close-shift');
    await shown('pos-shift-opening', 15_000);

    await press('pos-shift-open');
    await until(async () => (await text('pos-shelf')) !== null, 'the shelf', 20_000);
    await scan('TEA-100');
    await press('pos-pay');
    await shown('pos-payment');
    await press('pos-confirm');
    await shown('pos-done', 15_000);
    const { shifts, sales } = await control().state();
    const reopened = shifts.filter((shift) => shift.closedAt === null);
    expect(reopened).toHaveLength(1);
    expect(reopened[0].id).not.toBe(shiftId);
    expect(sales.filter((sale) => sale.shiftId === reopened[0].id)).toHaveLength(1);
    expect(sales.filter((sale) => sale.shiftId === shiftId)).toHaveLength(0);

    // Marked handled, it moves to the kept record here and in the store file on disk.
    await press('pos-next-sale');
    await press('pos-refused-open');
    await press('pos-refused-handled');
    await shown('pos-refused-empty');
    expect(await storedIds('vorn.pos.offline-queue')).toEqual([]);
    expect(await storedIds('vorn.pos.refused-sales')).toEqual([key]);
    const copyFile = join(suite.program!.dataDir, 'pos-queue.json');
    await until(async () => {
      const stored = JSON.parse(readFileSync(copyFile, 'utf8')) as {
        queue?: { id: string }[];
        handled?: { id: string; refusal?: { code: string } }[];
      };
      return (
        stored.queue?.length === 0 &&
        stored.handled?.length === 1 &&
        stored.handled[0].id === key &&
        stored.handled[0].refusal?.code === 'shift_closed'
      );
    }, 'the kept sale in the store file');
    await suite.program!.driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone('pos-refused-open');
    expect(await bookingsOf(key)).toBe(0);
  });

  it.each(['kk', 'en'] as const)('draws the refused sales in %s', async (locale) => {
    const copy = posCopyFor(locale);
    await refusedSale(locale);
    await pictures(locale);
    await press('pos-refused-open');
    expect(await text('pos-refused-handled')).toBe(copy.refused.handled);
    expect(await text('pos-refused-open')).toBe(copy.refused.badge.replace('{count}', '1'));
  });
});
