// Printing a sale's receipt in the real program against the stand-in back
// office: the done screen's Print fills the print block with the booked
// receipt and asks the web view to print once. The test build records the
// request as a PDF instead of opening the print dialog; the PDF is kept with
// the screenshots, beside a picture of the print block laid out on screen.
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import type { Locale } from '../../interface/shell/locale';
import { artifactsDir, until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('printing a receipt in the program', () => {
  const suite = workspaceSuite();
  const { script, text, press, scan } = suite.page;

  /** The PDFs the test build wrote for the print requests so far. */
  function recordedPrints(): string[] {
    const folder = join(suite.program!.home, 'state', 'kz.vorn.pos', 'prints');
    if (!existsSync(folder)) return [];
    return readdirSync(folder)
      .filter((name) => name.endsWith('.pdf'))
      .map((name) => join(folder, name));
  }

  function isWholePdf(file: string): boolean {
    const bytes = readFileSync(file);
    return (
      bytes.subarray(0, 5).toString('latin1') === '%PDF-' &&
      bytes.subarray(-8).toString('latin1').includes('%%EOF')
    );
  }

  /** Sells one tea for cash against the stand-in and reaches the done screen. */
  async function sellTea(locale: Locale): Promise<void> {
    await suite.openShift(locale);
    await scan('TEA-100');
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
  }

  /** Shows the print block on screen as it is laid out on paper, and takes its picture. */
  async function pictureOfPrintBlock(name: string): Promise<void> {
    await script(`
      const block = document.getElementById('pos-receipt-print');
      block.style.cssText = 'display:block;position:fixed;inset:0;overflow:auto;background:#fff;z-index:1000;padding:16px 0';`);
    await suite.program!.screenshot(name);
  }

  /**
   * On the laid-out block: every line's right end against the end of the
   * 32-dash rule's glyphs (the 72 mm roll prints 32 characters a line).
   */
  async function expectLinesWithinRule(): Promise<void> {
    const { rule, ends } = await script<{ rule: number; ends: number[] }>(`
      const lines = document.querySelector('[data-testid="pos-receipt-lines"]');
      const glyphsEnd = (element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        return range.getBoundingClientRect().right;
      };
      const rules = [...lines.children].filter((line) => /^-{32}$/.test(line.textContent));
      return {
        rule: glyphsEnd(rules[0]),
        ends: [...lines.querySelectorAll('p, span')].map(glyphsEnd),
      };`);
    expect(rule).toBeGreaterThan(0);
    for (const end of ends) expect(end).toBeLessThanOrEqual(rule + 0.5);
  }

  it('prints the booked receipt once, with its fiscal code, and keeps the PDF', async () => {
    const copy = posCopyFor('ru');
    await sellTea('ru');
    const sale = (await suite.backoffice.control.state()).sales.at(-1)!;
    expect(recordedPrints()).toEqual([]);

    await press('pos-print');
    await until(async () => recordedPrints().length > 0, 'the print request', 15_000);
    const [pdf] = recordedPrints();
    await until(async () => isWholePdf(pdf), 'the recorded PDF written whole', 15_000);
    mkdirSync(artifactsDir, { recursive: true });
    copyFileSync(pdf, join(artifactsDir, 'receipt-ru.pdf'));

    const block = await text('pos-receipt-print');
    expect(block).toContain(`${copy.print.receipt} № ${sale.receiptNumber}`);
    expect(block).toContain(formatMoney(sale.total));
    // The hall is fiscal: its receipts carry the fiscal number and code.
    expect(block).toContain(`${copy.print.fiscalNumber}: `);
    await until(
      async () =>
        (
          await script<string>(
            "return document.querySelector('[data-testid=\"pos-receipt-qr\"]')?.getAttribute('src') ?? ''",
          )
        ).startsWith('data:image/png;base64,'),
      'the fiscal code',
    );
    // Once, and the page stays on the done screen, ready to print again.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(recordedPrints()).toHaveLength(1);
    expect(
      await script<boolean>(
        'return document.querySelector(\'[data-testid="pos-print"]\').disabled',
      ),
    ).toBe(false);
    await pictureOfPrintBlock('receipt-print-ru.png');
    await expectLinesWithinRule();
  });

  it.each(['ru', 'kk', 'en'] as const)(
    'in %s says a print without an answer needs a connection, until the next sale',
    async (locale) => {
      const copy = posCopyFor(locale);
      await sellTea(locale);
      // Every try is dropped: the HTTP client sends a GET once more on a new connection.
      await suite.backoffice.control.addFault({
        mode: 'offline',
        method: 'GET',
        route: '/pos/sales/*/receipt',
      });
      await press('pos-print');
      await until(
        async () => (await text('pos-error-line')) === copy.offline.needNetwork,
        'the offline text on the error line',
        15_000,
      );
      expect(recordedPrints()).toEqual([]);
      await suite.program!.screenshot(`print-offline-${locale}.png`);
      await suite.backoffice.control.clearFaults();
      await press('pos-next-sale');
      await suite.page.shown('pos-cart');
      expect(await text('pos-error-line')).toBeNull();
    },
  );

  it('on the done screen of a queued sale says the receipt prints once it is sent', async () => {
    const copy = posCopyFor('ru');
    await suite.openShift('ru');
    await scan('TEA-100');
    await suite.backoffice.control.offline('/pos/sales');
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    expect(await text('pos-done-receipt')).toBe('Чек №0');
    expect(await text('pos-done-print-later')).toBe(copy.done.printAfterSend);
    expect(
      await script<boolean>(
        'return document.querySelector(\'[data-testid="pos-print"]\').disabled',
      ),
    ).toBe(true);
    for (const mode of ['light', 'dark'] as const) {
      await suite.page.theme(mode);
      await suite.program!.screenshot(`done-queued-ru-${mode}.png`);
    }
    expect(await text('pos-error-line')).toBeNull();
  });

  it.each(['kk', 'en'] as const)('lays the printed receipt out in %s', async (locale) => {
    const copy = posCopyFor(locale);
    await sellTea(locale);
    await press('pos-print');
    await until(async () => (await text('pos-receipt-print')) !== null, 'the print block');
    expect(await text('pos-receipt-print')).toContain(copy.print.thanks);
    await until(async () => recordedPrints().length === 1, 'the print request', 15_000);
    await pictureOfPrintBlock(`receipt-print-${locale}.png`);
    await expectLinesWithinRule();
  });
});
