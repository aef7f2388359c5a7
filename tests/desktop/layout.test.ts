// The screens at the till's own size, 1280 x 800 (the main window's size on
// a display without a window manager): nothing cut or drawn over.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor, shellCopyFor, type Locale } from '../../interface/i18n';
import { artifactsDir, captureWindow, savePng, until, windowsOf } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('the workspace laid out at 1280 x 800', () => {
  const suite = workspaceSuite();
  const { script, text, shown, gone, press, scan, count, headerButton, theme } = suite.page;
  const control = () => suite.backoffice.control;

  /**
   * A shift with a parked receipt, a sale the back office refused for good,
   * and a sale queued while the connection is gone: every badge and button
   * the header can show at once.
   */
  async function busiestHeader(locale: Locale): Promise<string> {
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
    const offline = await control().offline();
    await press('pos-confirm');
    await shown('pos-done', 15_000);
    await press('pos-next-sale');
    await shown('pos-offline-badge', 15_000);
    await shown('pos-queued-badge', 15_000);
    return offline.id;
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

  /**
   * The boxes inside the element with this test id that reach past its sides,
   * and whether it reaches past the window's: text or buttons drawn outside.
   */
  const outside = (testId: string) =>
    script<string[]>(
      `const root = document.querySelector('[data-testid="' + arguments[0] + '"]');
       const frame = root.getBoundingClientRect();
       const out = frame.left < 0 || frame.right > innerWidth ? [arguments[0]] : [];
       for (const box of root.querySelectorAll('*')) {
         const rect = box.getBoundingClientRect();
         if (rect.width > 0 && (rect.left < frame.left - 1 || rect.right > frame.right + 1))
           out.push((box.dataset.testid ?? box.tagName) + ' ' + box.textContent);
       }
       return out;`,
      testId,
    );

  /** The boxes inside the element with this test id that scroll: what they hold is cut. */
  const scrolling = (testId: string) =>
    script<string[]>(
      `return [...document.querySelectorAll('[data-testid="' + arguments[0] + '"], [data-testid="' + arguments[0] + '"] *')]
         .filter((box) => /(auto|scroll)/.test(getComputedStyle(box).overflowY) && box.scrollHeight > box.clientHeight + 1)
         .map((box) => box.className);`,
      testId,
    );

  /** Types a code that adds no line, as a scanner would: it joins the codes not added. */
  const scanNotAdded = async (code: string) => {
    const before = await count('pos-not-added-entry');
    // The field keeps the last code selected for the next scan to replace: no click into it.
    const focused = await script<boolean>(
      'return document.activeElement?.dataset.testid === "pos-search"',
    );
    if (!focused) await press('pos-search');
    await suite.program!.driver.switchTo().activeElement().sendKeys(code, Key.ENTER);
    await until(
      async () => (await count('pos-not-added-entry')) === before + 1,
      `${code} not added`,
      15_000,
    );
  };

  /**
   * Pictures of the current screen in both themes, named `name-light.png` and
   * `name-dark.png`; light again after. The header's theme menu picks it; under
   * a sheet, whose backdrop lies over the menu, the theme is set on the page.
   */
  const bothThemes = async (name: string) => {
    const themeTo = async (mode: 'light' | 'dark') => {
      if (await script<boolean>('return document.querySelector(\'[role="dialog"]\') === null')) {
        await theme(mode);
        // The menu fades out before a picture is taken.
        await until(
          () =>
            script<boolean>(
              "return [...document.querySelectorAll('.hs-dropdown-menu')].every((menu) => menu.classList.contains('hidden'))",
            ),
          'the theme menu closed',
        );
      } else {
        await script(
          `document.documentElement.classList.toggle('dark', arguments[0] === 'dark');
           document.documentElement.classList.toggle('light', arguments[0] !== 'dark');`,
          mode,
        );
      }
    };
    for (const mode of ['light', 'dark'] as const) {
      await themeTo(mode);
      await suite.program!.screenshot(`${name}-${mode}.png`);
    }
    await themeTo('light');
  };

  /**
   * Presses `button` with the stand-in holding the POST of `route` until the
   * step's wait line `said` is up; gives what lets the call go on.
   */
  const heldStep = async (button: string, route: string, said: string) => {
    const hold = await control().addFault({ mode: 'hold', method: 'POST', route });
    await press(button);
    await until(async () => (await control().held()).length === 1, `the held ${route}`, 15_000);
    await until(async () => (await text('pos-step-wait')) === said, 'the wait said', 15_000);
    return async () => {
      await control().removeFault(hold.id);
      await control().release(hold.id);
    };
  };

  it.each(['ru', 'kk', 'en'] as const)(
    'keeps the header on one row with every badge in %s',
    async (locale) => {
      const copy = posCopyFor(locale);
      const offline = await busiestHeader(locale);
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
      await suite.program!.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
      await gone('pos-cash-panel');

      // Codes scanned offline that went into no receipt: one unknown, one of several products.
      await scanNotAdded('4870009999999');
      await scanNotAdded('BAG');
      expect(await text('pos-not-added')).toContain(copy.sale.notAdded.replace('{count}', '2'));
      expect(await outside('pos-not-added')).toEqual([]);
      expect(await buttonsOutOfView('pos-not-added')).toEqual([]);
      // The list takes room from the shelf, never the pay button's.
      expect(
        await script<boolean>(
          `const pay = document.querySelector('[data-testid="pos-pay"]').getBoundingClientRect();
           return pay.top >= 0 && pay.bottom <= innerHeight && pay.right <= innerWidth;`,
        ),
      ).toBe(true);
      await bothThemes(`layout-not-added-${locale}`);

      // The connection back, the queued sale on its way: the close says it waits for it.
      const sending = await control().addFault({
        mode: 'hold',
        method: 'POST',
        route: '/pos/sales',
      });
      await control().removeFault(offline);
      await script('window.dispatchEvent(new Event("online"))');
      await until(async () => (await control().held()).length === 1, 'the queue sending', 15_000);
      await headerButton(copy.shift.close);
      await shown('pos-close-blocked', 15_000);
      expect(await buttonsOutOfView('pos-shift-close')).toEqual([]);
      await bothThemes(`layout-close-queued-${locale}`);
      await control().removeFault(sending.id);
      await control().release(sending.id);
    },
  );

  // A till without a GPU draws its pages without compositing, as here: an
  // overlay scrollbar would then be painted last, over whatever covers it.
  it('keeps the scrolled shelf and its scrollbar under the drawer sheet and the lock', async () => {
    const program = await suite.signIn({ locale: 'ru' }, { WEBKIT_DISABLE_COMPOSITING_MODE: '1' });
    await press('pos-shift-open');
    await until(async () => (await text('pos-shelf')) !== null, 'the shelf', 20_000);
    const [window] = await windowsOf(program.pid);
    const shelfBox = 'document.querySelector(\'[data-testid="pos-shelf"]\').parentElement';
    const box = await script<{ top: number; bottom: number; right: number; scroll: number }>(
      `const box = ${shelfBox};
       const rect = box.getBoundingClientRect();
       return { top: rect.top, bottom: rect.bottom, right: rect.right,
                scroll: box.scrollHeight - box.clientHeight };`,
    );
    expect(box.scroll, 'a shelf long enough to scroll').toBeGreaterThan(200);
    // The scrollbar's place: the shelf's last 9 px inside its right border,
    // right of the tiles.
    const band = Array.from({ length: 9 }, (_, i) => Math.round(box.right) - 10 + i);
    const rows = (from: number, to: number) =>
      Array.from({ length: Math.floor(to) - Math.ceil(from) }, (_, i) => Math.ceil(from) + i);

    /** The window's pixels at the scrollbar's place in these rows, the shelf scrolled to its top or end. */
    const scrolledTo = async (end: boolean, where: number[]) => {
      await script(
        `const box = ${shelfBox};
         box.scrollTo({ top: arguments[0] ? box.scrollHeight : 0, behavior: 'instant' });`,
        end,
      );
      await program.driver.executeAsyncScript(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
      );
      const pixels = await captureWindow(window);
      return { pixels, band: where.map((y) => band.map((x) => pixels.at(x, y)).join(' ')) };
    };
    /**
     * The shelf scrolled from its top to its end under `cover`: the rows of
     * the shelf outside the cover show the scrollbar's thumb moving (through
     * the backdrop), the rows under the cover stay as they were.
     */
    const scrollUnder = async (cover: string, picture: string) => {
      const rect = await script<{ top: number; bottom: number }>(
        'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { top: r.top, bottom: r.bottom };',
        cover,
      );
      const under = rows(Math.max(box.top, rect.top), Math.min(box.bottom, rect.bottom));
      const beside = rows(box.top, box.bottom).filter((y) => !under.includes(y));
      expect(under.length, cover).toBeGreaterThan(200);
      const atTop = await scrolledTo(false, [...under, ...beside]);
      let atEnd = atTop;
      await until(async () => {
        atEnd = await scrolledTo(true, [...under, ...beside]);
        return atEnd.band.slice(under.length).join() !== atTop.band.slice(under.length).join();
      }, `the thumb moving beside ${cover}`);
      savePng(atEnd.pixels.ppm, join(artifactsDir, picture));
      expect(atEnd.band.slice(0, under.length)).toEqual(atTop.band.slice(0, under.length));
    };

    mkdirSync(artifactsDir, { recursive: true });
    // Uncovered, the scrollbar is there to be seen at that place.
    const bare = await scrolledTo(false, rows(box.top, box.bottom));
    await until(
      async () =>
        (await scrolledTo(true, rows(box.top, box.bottom))).band.join() !== bare.band.join(),
      'the thumb moving on the bare shelf',
    );
    for (const mode of ['light', 'dark'] as const) {
      await theme(mode);
      await press('pos-cash-open');
      await shown('pos-cash-panel');
      await scrollUnder(
        '[data-testid="pos-cash-panel"] [role="dialog"]',
        `layout-shelf-under-sheet-${mode}.png`,
      );
      await program.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
      await gone('pos-cash-panel');

      await press('pos-lock-open');
      await shown('pos-lock');
      await scrollUnder('[data-testid="pos-lock"] > div', `layout-shelf-under-lock-${mode}.png`);
      await program.driver
        .findElement(By.css('[data-testid="pos-lock-password"]'))
        .sendKeys(suite.seed.cashier.password, Key.ENTER);
      await gone('pos-lock');
    }
  });

  /**
   * The buttons inside the element with this test id that are not wholly in
   * view: outside the window, or cut by a scrolling box they sit in.
   */
  const buttonsOutOfView = (testId: string) =>
    script<string[]>(
      `const root = document.querySelector('[data-testid="' + arguments[0] + '"]');
       const hidden = [];
       for (const button of root.querySelectorAll('button')) {
         const box = button.getBoundingClientRect();
         if (box.width === 0) continue;
         let inView = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
         for (let up = button.parentElement; up && inView; up = up.parentElement) {
           if (!/(auto|scroll|hidden)/.test(getComputedStyle(up).overflowY)) continue;
           const frame = up.getBoundingClientRect();
           inView = box.top >= frame.top - 1 && box.bottom <= frame.bottom + 1;
         }
         if (!inView) hidden.push((button.dataset.testid ?? '') + ' ' + button.textContent);
       }
       return hidden;`,
      testId,
    );

  it.each(['ru', 'kk', 'en'] as const)(
    'shows every button of the payment, drawer, returns, close and opening screens without scrolling in %s',
    async (locale) => {
      const copy = posCopyFor(locale);
      const driver = () => suite.program!.driver;
      await suite.openShift(locale);
      for (const code of ['TEA-100', 'MLK-025', '4870001000012']) await scan(code);

      // Payment in cash: the methods, the quick cash buttons, the pad and the confirm.
      await press('pos-pay');
      await shown('pos-payment');
      expect(await count('pos-cash-quick')).toBeGreaterThan(0);
      expect(await buttonsOutOfView('pos-payment')).toEqual([]);
      await suite.program!.screenshot(`layout-payment-${locale}.png`);
      expect(await scrolling('pos-payment')).toEqual([]);

      // A QR invoice whose cancel is not answered yet: the error line over the
      // screen leaves the pad, its cash buttons and the confirm in view.
      await control().settings({ providerPaidAfterPolls: null });
      const pickMethod = (id: string) =>
        script(
          'document.querySelector(`[data-testid="pos-payment-method"][data-method-id="${arguments[0]}"]`).click()',
          id,
        );
      await pickMethod('pm-qr');
      await shown('pos-qr-panel', 15_000);
      const cancel = await control().addFault({
        mode: 'hold',
        method: 'POST',
        route: '/pos/payments/provider/*/cancel',
      });
      await press('pos-qr-cancel');
      await until(async () => (await control().held()).length === 1, 'the cancel held', 15_000);
      await gone('pos-qr-panel');
      await pickMethod('pm-cash');
      await press('pos-confirm');
      await until(
        async () => (await text('pos-error-line')) === copy.payment.qrCancelWaits,
        'the cancel said to wait',
      );
      // The methods' column, with its note that the QR method waits, may scroll under it.
      expect(
        (await buttonsOutOfView('pos-payment')).filter(
          (button) => !/^pos-(payment-method|cash-exact) /.test(button),
        ),
      ).toEqual([]);
      await bothThemes(`layout-payment-qr-cancel-waits-${locale}`);

      // Away from the receipt the close waits for the cancel too, and says so.
      await press('pos-payment-back');
      await shown('pos-screen-sale');
      await headerButton(copy.shift.close);
      await shown('pos-close-money-moving', 15_000);
      expect(await text('pos-close-money-moving')).toBe(copy.shift.moneyOnItsWay);
      expect(await buttonsOutOfView('pos-shift-close')).toEqual([]);
      await bothThemes(`layout-close-money-moving-${locale}`);
      await control().removeFault(cancel.id);
      await control().release(cancel.id);
      await gone('pos-close-money-moving');
      await press('pos-close-back');
      await press('pos-pay');
      await shown('pos-payment');

      // A slow answer: the wait line comes in, and the screen stays as it was.
      let release = await heldStep('pos-confirm', '/pos/sales', copy.wait.sale);
      expect(await buttonsOutOfView('pos-payment')).toEqual([]);
      expect(await scrolling('pos-payment')).toEqual([]);
      expect(await outside('pos-payment')).toEqual([]);
      await bothThemes(`layout-payment-wait-${locale}`);
      await release();
      await shown('pos-done', 15_000);
      await bothThemes(`layout-done-${locale}`);
      await press('pos-next-sale');

      // The drawer with more movements than its list shows.
      for (const amount of ['100', '200', '300', '400', '500']) {
        await press('pos-cash-open');
        await shown('pos-cash-panel');
        const before = await count('pos-cash-movement');
        await driver().findElement(By.css('[data-testid="pos-cash-amount"]')).sendKeys(amount);
        await driver().findElement(By.css('[data-testid="pos-cash-reason"]')).sendKeys('Размен');
        if (amount === '500') {
          release = await heldStep('pos-cash-submit', '/pos/cash', copy.wait.cash);
          expect(await buttonsOutOfView('pos-cash-panel')).toEqual([]);
          await bothThemes(`layout-drawer-wait-${locale}`);
          await release();
        } else await press('pos-cash-submit');
        await until(async () => (await count('pos-cash-movement')) === before + 1, 'the movement');
        if (amount !== '500') {
          await script('document.querySelector(\'[role="dialog"] button[aria-label]\').click()');
          await until(async () => (await text('pos-cash-panel')) === null, 'the drawer closed');
        }
      }
      expect(await buttonsOutOfView('pos-cash-panel')).toEqual([]);
      await suite.program!.screenshot(`layout-drawer-${locale}.png`);
      await script('document.querySelector(\'[role="dialog"] button[aria-label]\').click()');

      // The return of the three-line sale.
      await press('pos-returns-open');
      await until(async () => (await count('pos-return-sale')) > 0, 'the recent sales');
      await press('pos-return-sale', 0);
      await shown('pos-return-picked');
      await press('pos-return-plus-prd-milk');
      expect(await buttonsOutOfView('pos-return')).toEqual([]);
      await suite.program!.screenshot(`layout-return-${locale}.png`);
      release = await heldStep('pos-return-submit', '/pos/returns', copy.wait.return);
      expect(await buttonsOutOfView('pos-return')).toEqual([]);
      expect(await outside('pos-return')).toEqual([]);
      await bothThemes(`layout-return-wait-${locale}`);
      await release();
      await shown('pos-return-done', 15_000);
      await press('pos-return-again');

      // The close with its takings and the keypad.
      await headerButton(copy.shift.close);
      await shown('pos-shift-close', 15_000);
      expect(await buttonsOutOfView('pos-shift-close')).toEqual([]);
      await suite.program!.screenshot(`layout-close-${locale}.png`);

      // The opening screen under the closed shift's summary.
      release = await heldStep('pos-close-shift', '/pos/shifts/*/close', copy.wait.close);
      expect(await buttonsOutOfView('pos-shift-close')).toEqual([]);
      await bothThemes(`layout-close-wait-${locale}`);
      await release();
      await shown('pos-closed-summary', 15_000);
      expect(await count('pos-shift-open')).toBe(1);
      expect(await buttonsOutOfView('pos-shift-opening')).toEqual([]);
      await bothThemes(`layout-shift-opening-${locale}`);

      // A movement the back office never got: the drawer says it is still being
      // checked, and the same movement pressed again says why it waits.
      await press('pos-shift-open');
      await shown('pos-screen-sale', 15_000);
      await press('pos-cash-open');
      await shown('pos-cash-panel');
      await suite.backoffice.control.addFault({
        mode: 'offline',
        method: 'POST',
        route: '/pos/cash',
        times: 1,
      });
      await press('pos-cash-direction-out');
      await driver().findElement(By.css('[data-testid="pos-cash-amount"]')).sendKeys('700');
      await driver().findElement(By.css('[data-testid="pos-cash-reason"]')).sendKeys('Инкассация');
      await press('pos-cash-submit');
      await until(
        () =>
          script<boolean>(
            'return document.querySelector(\'[data-testid="pos-cash-check-status"]\')?.dataset.check === "waiting"',
          ),
        'the movement still being checked',
        15_000,
      );
      await press('pos-cash-submit');
      await until(
        async () => (await text('pos-cash-error')) === copy.cash.earlierWaits,
        'the same movement waiting',
      );
      expect(await buttonsOutOfView('pos-cash-panel')).toEqual([]);
      await bothThemes(`layout-drawer-waiting-${locale}`);
    },
  );
});
