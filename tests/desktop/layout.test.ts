// The screens at the till's own size, 1280 x 800 (the main window's size on
// a display without a window manager): nothing cut or drawn over.
import { describe, expect, it } from 'vitest';
import { posCopyFor, shellCopyFor, type Locale } from '../../interface/i18n';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('the workspace laid out at 1280 x 800', () => {
  const suite = workspaceSuite();
  const { script, text, shown, press, scan, count } = suite.page;
  const control = () => suite.backoffice.control;

  /**
   * A shift with a parked receipt, a sale the back office refused for good,
   * and a sale queued while the connection is gone: every badge and button
   * the header can show at once.
   */
  async function busiestHeader(locale: Locale): Promise<void> {
    await suite.openShift(locale);
    await scan('TEA-100');
    await press('pos-park');
    await until(async () => (await count('pos-cart-line')) === 0, 'the cart emptied');
    await until(async () => (await control().state()).parked.length === 1, 'the receipt parked');
    await scan('TEA-100');
    await press('pos-pay');
    await shown('pos-payment');
    await control().offline('/pos/sales');
    await press('pos-confirm');
    await shown('pos-done', 15_000);
    const open = (await control().state()).shifts.find((shift) => shift.closedAt === null)!;
    await control().closeShift(open.id);
    await control().clearFaults();
    await press('pos-next-sale');
    await script('window.dispatchEvent(new Event("online"))');
    await shown('pos-refused-open', 15_000);
    await scan('TEA-100');
    await press('pos-pay');
    await shown('pos-payment');
    await control().offline();
    await press('pos-confirm');
    await shown('pos-done', 15_000);
    await press('pos-next-sale');
    await shown('pos-offline-badge', 15_000);
    await shown('pos-queued-badge', 15_000);
  }

  interface HeaderLayout {
    viewport: [number, number];
    header: number;
    /** Each of the header's boxes: its test id or text, top, bottom, right, and whether its text overflows it. */
    boxes: { name: string; top: number; bottom: number; right: number; overflows: boolean }[];
  }

  /** The header's own height and the boxes of its two groups' items. */
  const headerLayout = () =>
    script<HeaderLayout>(`
      const header = document.querySelector('[data-testid="pos-header"]');
      const [left, right] = header.children;
      const boxes = [left, ...right.querySelectorAll(':scope > *, :scope > * > [data-testid]')]
        .filter((box) => box.getBoundingClientRect().width > 0)
        .map((box) => {
          const rect = box.getBoundingClientRect();
          return {
            name: box.dataset.testid ?? box.textContent,
            top: rect.top, bottom: rect.bottom, right: rect.right,
            overflows: box.scrollWidth > box.clientWidth || box.scrollHeight > box.clientHeight,
                      };
        });
      return { viewport: [innerWidth, innerHeight], header: header.getBoundingClientRect().height, boxes };`);

  it.each(['ru', 'kk', 'en'] as const)(
    'keeps the header on one row with every badge in %s',
    async (locale) => {
      const copy = posCopyFor(locale);
      await busiestHeader(locale);
      expect(await text('pos-offline-badge')).toBe(copy.offline.badge);
      expect(await text('pos-queued-badge')).toBe(copy.offline.queued.replace('{count}', '1'));
      expect(await text('pos-refused-open')).toBe(copy.refused.badge.replace('{count}', '1'));
      expect(await text('pos-parked-open')).toBe(`${copy.parked.parked} · 1`);

      await suite.program!.screenshot(`layout-header-${locale}.png`);
      const layout = await headerLayout();
      expect(layout.viewport).toEqual([1280, 800]);
      // One row of 48 px boxes between 12 px paddings and the bottom border.
      expect(layout.header).toBeLessThanOrEqual(12 + 48 + 12 + 1);
      for (const box of layout.boxes) {
        expect(box.top, box.name).toBeGreaterThanOrEqual(12);
        expect(box.bottom, box.name).toBeLessThanOrEqual(12 + 48);
        expect(box.right, box.name).toBeLessThanOrEqual(1280 - 16);
        expect(box.overflows, `${box.name} ${JSON.stringify(box)}`).toBe(false);
      }

      // The corner menu's tooltip would lie over the open menu: it has none while open.
      const tooltip = () =>
        script<string | null>(
          'return document.querySelector(\'[data-testid="pos-app-menu-toggle"]\').getAttribute("title")',
        );
      expect(await tooltip()).toBe(shellCopyFor(locale).status.menu);
      await press('pos-app-menu-toggle');
      await shown('pos-app-menu');
      expect(await tooltip()).toBeNull();
      await suite.program!.screenshot(`layout-corner-menu-${locale}.png`);
      await press('pos-app-menu-toggle');
      expect(await tooltip()).toBe(shellCopyFor(locale).status.menu);

      // A sheet over the scrolled shelf: the shelf's scrollbar stays under it.
      await script(
        'document.querySelector(\'[data-testid="pos-shelf"]\').parentElement.scrollTop = 200',
      );
      await press('pos-cash-open');
      await shown('pos-cash-panel');
      await suite.program!.screenshot(`layout-sheet-over-shelf-${locale}.png`);
    },
  );
});
