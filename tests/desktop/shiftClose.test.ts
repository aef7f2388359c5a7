// A shift from opening to closing in the real program against the stand-in
// back office: a cash sale, cash put in and taken out of the drawer, the
// shift report, and the close with the counted cash; the expected cash the
// till shows is the stand-in's own figure. A movement and a close whose
// answers are lost after the stand-in made them are made once.
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('a shift in the program', () => {
  const suite = workspaceSuite();
  const { script, text, shown, gone, press, headerButton } = suite.page;
  const driver = () => suite.program!.driver;
  const shot = (name: string) => suite.program!.screenshot(name);

  async function theme(mode: 'light' | 'dark'): Promise<void> {
    await press('pos-theme-menu');
    await press(`pos-theme-${mode}`);
    // The menu fades out before a picture is taken.
    await until(
      () =>
        script<boolean>(
          "return [...document.querySelectorAll('.hs-dropdown-menu')].every((menu) => menu.classList.contains('hidden'))",
        ),
      'the theme menu closed',
    );
  }

  async function escape(sheet: string): Promise<void> {
    await driver().actions().sendKeys(Key.ESCAPE).perform();
    await gone(sheet);
  }

  /** Records one movement in a freshly opened drawer sheet; it stays open. */
  async function record(direction: 'in' | 'out', amount: string, reason: string): Promise<void> {
    await press('pos-cash-open');
    await shown('pos-cash-panel');
    const rows = await script<number>(
      'return document.querySelectorAll(\'[data-testid="pos-cash-movement"]\').length',
    );
    await press(`pos-cash-direction-${direction}`);
    await driver().findElement(By.css('[data-testid="pos-cash-amount"]')).sendKeys(amount);
    await driver().findElement(By.css('[data-testid="pos-cash-reason"]')).sendKeys(reason);
    await press('pos-cash-submit');
    await until(
      async () =>
        (await script<number>(
          'return document.querySelectorAll(\'[data-testid="pos-cash-movement"]\').length',
        )) ===
        rows + 1,
      'the movement in the list',
      15_000,
    );
  }

  /** The stand-in carries out the next POST to the route, then drops the connection. */
  async function dropAnswerOnce(route: string): Promise<void> {
    await suite.backoffice.control.addFault({
      mode: 'drop-after-commit',
      method: 'POST',
      route,
      times: 1,
    });
  }

  /** The cash the stand-in says the open shift's drawer should hold. */
  async function standInExpected(): Promise<number> {
    const { shifts } = await suite.backoffice.control.state();
    const open = shifts.find((shift) => shift.closedAt === null);
    expect(open).toBeDefined();
    return open!.expectedCash;
  }

  it('moves cash, reads the report and closes against the stand-in figures', async () => {
    const copy = posCopyFor('ru');
    await suite.openAndSell('ru');
    await theme('light');

    await record('in', '5 000', 'Размен');
    await escape('pos-cash-panel');
    await record('out', '1000', 'Инкассация');
    const expected = await standInExpected();
    expect(expected).toBe(1890 + 5000 - 1000);
    expect(await text('pos-cash-expected')).toBe(formatMoney(expected));
    await shot('cash-ru-light.png');
    await escape('pos-cash-panel');

    await press('pos-report-open');
    await shown('pos-report-expected', 15_000);
    expect(await text('pos-report-expected')).toBe(formatMoney(expected));
    expect(await text('pos-report-cash')).toContain(formatMoney(1890));
    await shot('report-ru-light.png');
    await escape('pos-shift-report');

    await headerButton(copy.shift.close);
    await shown('pos-shift-close', 15_000);
    expect(await text('pos-close-expected')).toBe(formatMoney(expected));
    expect(await text('pos-difference')).toBe(formatMoney(0));
    await shot('close-ru-light.png');

    // Count 500 less than expected on the keypad.
    const counted = String(expected - 500);
    for (const key of ['C', ...counted]) {
      await script(
        `[...document.querySelectorAll('[data-testid="pos-shift-close"] button')]
           .find((button) => button.textContent === arguments[0]).click()`,
        key,
      );
    }
    await until(
      async () => (await text('pos-difference')) === formatMoney(-500),
      'a difference of −500',
    );
    await theme('dark');
    await shot('close-ru-dark.png');

    await press('pos-close-shift');
    await shown('pos-closed-summary', 15_000);
    expect(await text('pos-closed-expected')).toContain(formatMoney(expected));
    expect(await text('pos-closed-difference')).toContain(formatMoney(-500));
    const closed = (await suite.backoffice.control.state()).shifts;
    expect(closed.filter((shift) => shift.closedAt === null)).toEqual([]);
    expect(closed.at(-1)!.countedCash).toBe(expected - 500);
    await shot('closed-ru-dark.png');
  });

  it('tells a movement whose answer was lost as recorded, once, and empties the form', async () => {
    const copy = posCopyFor('ru');
    await suite.openAndSell('ru');
    const before = await standInExpected();
    // The stand-in records the movement, then drops the connection.
    await dropAnswerOnce('/pos/cash');
    await press('pos-cash-open');
    await shown('pos-cash-panel');
    await press('pos-cash-direction-out');
    await driver().findElement(By.css('[data-testid="pos-cash-amount"]')).sendKeys('100');
    await driver().findElement(By.css('[data-testid="pos-cash-reason"]')).sendKeys('Инкассация');
    await press('pos-cash-submit');
    await until(
      async () => {
        const told = await text('pos-cash-check-status');
        if (told !== copy.cash.recorded) throw new Error(String(await text('pos-cash-panel')));
        return true;
      },
      'the movement told as recorded',
      15_000,
    );
    expect(await text('pos-cash-error')).toBeNull();
    expect(
      await script<[string, boolean]>(
        `return [document.querySelector('[data-testid="pos-cash-amount"]').value,
                 document.querySelector('[data-testid="pos-cash-submit"]').disabled]`,
      ),
    ).toEqual(['', true]);
    await shot('cash-lost-answer-ru.png');
    expect(await standInExpected()).toBe(before - 100);
    expect(await text('pos-cash-expected')).toBe(formatMoney(before - 100));
  });

  it('shows no summary for a close whose answer was lost, the shift closed once', async () => {
    const copy = posCopyFor('ru');
    await suite.openAndSell('ru');
    await headerButton(copy.shift.close);
    await shown('pos-shift-close', 15_000);
    await press('pos-close-shift');
    await shown('pos-closed-summary', 15_000);

    // A second shift, whose close is made but its answer lost.
    await press('pos-shift-open');
    await shown('pos-screen-sale', 15_000);
    await headerButton(copy.shift.close);
    await shown('pos-shift-close', 15_000);
    await dropAnswerOnce('/pos/shifts/*/close');
    await press('pos-close-shift');
    await shown('pos-shift-opening', 15_000);
    expect(await text('pos-closed-summary')).toBeNull();
    expect(await text('pos-error-line')).toBeNull();
    await shot('closed-lost-answer-ru.png');
    const { shifts } = await suite.backoffice.control.state();
    expect(shifts.filter((shift) => shift.closedAt === null)).toEqual([]);
    // Counted as expected: nothing was typed.
    const second = shifts.at(-1)!;
    expect(second.countedCash).toBe(second.expectedCash);
  });

  it('draws the drawer and the report in the dark theme', async () => {
    await suite.openAndSell('ru');
    await theme('dark');
    await record('in', '2500', 'Размен');
    await shot('cash-ru-dark.png');
    await escape('pos-cash-panel');
    await press('pos-report-open');
    await shown('pos-report-expected', 15_000);
    await shot('report-ru-dark.png');
  });

  it.each(['kk', 'en'] as const)(
    'draws the drawer, report and close screen in %s',
    async (locale) => {
      const copy = posCopyFor(locale);
      await suite.openAndSell(locale);
      await record('out', '500', 'Collection');
      expect(await text('pos-cash-submit')).toBe(copy.cash.submit);
      await shot(`cash-${locale}.png`);
      await escape('pos-cash-panel');
      await press('pos-report-open');
      await shown('pos-report-expected', 15_000);
      await shot(`report-${locale}.png`);
      await escape('pos-shift-report');
      await headerButton(copy.shift.close);
      await shown('pos-shift-close', 15_000);
      expect(await text('pos-close-shift')).toBe(copy.shift.confirmClose);
      await shot(`close-${locale}.png`);
    },
  );
});
