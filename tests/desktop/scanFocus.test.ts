// Scans at scanner speed in the real program: a code typed as a burst of keys
// ending in Enter lands in the receipt after "+", after a quantity change,
// after the customer sheet closes and after the unlock, never pressing the
// button that had the focus; a scan whose answer comes late still lands
// beside the next; and the lock keeps its keys from what it covers.
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('scans and keys on the sale screen of the program', () => {
  const suite = workspaceSuite();
  const { script, text, press, shown, gone } = suite.page;
  const driver = () => suite.program!.driver;

  /** The cart's lines as product id and quantity. */
  const cart = () =>
    script<string[]>(
      `return [...document.querySelectorAll('[data-testid="pos-cart-line"]')].map(
        (line) => line.dataset.productId + ' ' +
          line.querySelector('[data-testid="pos-line-quantity"]').textContent)`,
    );

  async function cartIs(lines: string[]): Promise<void> {
    await until(
      async () => JSON.stringify(await cart()) === JSON.stringify(lines),
      `the cart ${lines.join(', ')}`,
      15_000,
    );
  }

  const focused = () =>
    script<string | null>('return document.activeElement?.getAttribute("data-testid") ?? null');

  /** Records when each key goes down, to show the bursts came at scanner speed. */
  const recordKeys = () =>
    script(
      `window.__keyTimes = [];
       window.addEventListener('keydown', (event) => window.__keyTimes.push(event.timeStamp), true);`,
    );
  const keyTimes = () => script<number[]>('return window.__keyTimes.splice(0)');

  /**
   * A scanner: the code's keys and Enter typed to whatever has the focus,
   * as one burst from the keyboard, with nothing clicked first.
   */
  async function burst(code: string): Promise<void> {
    await keyTimes();
    await driver()
      .actions()
      .sendKeys(code + Key.ENTER)
      .perform();
    const times = await keyTimes();
    expect(times).toHaveLength(code.length + 1);
    const gaps = times
      .slice(1)
      .map((time, index) => time - times[index]!)
      .sort((a, b) => a - b);
    // Scanner speed: the keys of a burst a few milliseconds apart (the
    // driver's keys come 3 to 15 ms apart, now and then one later: the
    // median, not the longest gap, tells the burst's pace).
    expect(gaps[Math.floor(gaps.length / 2)]).toBeLessThan(30);
  }

  it('adds each burst after "+", a quantity change, a focused button, the customer sheet and the unlock', async () => {
    await suite.openShift('ru');
    await until(async () => (await focused()) === 'pos-search', 'the search field focused');
    await recordKeys();

    await burst('mlk-025');
    await cartIs(['prd-milk 1']);

    // "+" on the milk's line, then the cheese: a new line, not a third milk.
    await press('pos-line-plus');
    await cartIs(['prd-milk 2']);
    await burst('CHS-100');
    await cartIs(['prd-milk 2', 'prd-cheese 1']);

    // A quantity change, then the bread.
    await press('pos-line-minus', 1);
    await cartIs(['prd-milk 2']);
    await burst('4870001000012');
    await cartIs(['prd-milk 2', 'prd-bread 1']);
    expect(await focused()).toBe('pos-search');

    // A button that holds the focus: the burst goes past it into the search.
    await script('document.querySelector(`[data-testid="pos-line-plus"]`).focus()');
    expect(await focused()).toBe('pos-line-plus');
    await burst('TEA-100');
    await cartIs(['prd-milk 2', 'prd-bread 1', 'prd-tea 1']);

    // The customer sheet closed without a choice.
    await press('pos-customer-open');
    await shown('pos-customer-panel');
    await driver().actions().sendKeys(Key.ESCAPE).perform();
    await gone('pos-customer-panel');
    await burst('4870001000098');
    await cartIs(['prd-milk 2', 'prd-bread 1', 'prd-tea 1', 'prd-apples 1']);

    // The lock lifted with the password.
    await press('pos-lock-open');
    await shown('pos-lock');
    await driver()
      .findElement(By.css('[data-testid="pos-lock-password"]'))
      .sendKeys(suite.seed.cashier.password, Key.ENTER);
    await gone('pos-lock');
    await burst('CHS-100');
    await cartIs(['prd-milk 2', 'prd-bread 1', 'prd-tea 1', 'prd-apples 1', 'prd-cheese 1']);
    expect(await focused()).toBe('pos-search');
    expect(await script('return document.activeElement.value')).toBe('');
  });

  it('keeps a scan whose answer is late while the next code is scanned: both land', async () => {
    await suite.openShift('ru');
    await shown('pos-search');
    await recordKeys();
    // The back office is slow with the first code's answer only.
    await suite.backoffice.control.addFault({
      mode: 'delay',
      method: 'GET',
      route: '/pos/products',
      delayMs: 800,
      times: 1,
    });
    await burst('MLK-025');
    await burst('CHS-100');
    await cartIs(['prd-milk 1', 'prd-cheese 1']);
    expect(
      await script<string>('return document.querySelector(\'[data-testid="pos-search"]\').value'),
    ).toBe('');
  });

  it('keeps Escape typed under the lock from the sheet it covers', async () => {
    await suite.openShift('ru');
    await press('pos-customer-open');
    await shown('pos-customer-panel');
    const search = driver().findElement(By.css('[data-testid="pos-customer-search"]'));
    await search.sendKeys('701');
    await until(
      async () => (await text('pos-customer-result')) !== null,
      'the customer found',
      15_000,
    );

    // The lock comes over the open sheet as the idle timer brings it: the
    // sheet's backdrop lies over the header's lock button, so it is pressed
    // from the page (the same lock step the timer takes).
    await script('document.querySelector(`[data-testid="pos-lock-open"]`).click()');
    await shown('pos-lock');
    expect(await focused()).toBe('pos-lock-password');
    // Escape in the password field, then with the focus lost to the page.
    await driver().actions().sendKeys(Key.ESCAPE).perform();
    expect(await text('pos-customer-panel')).not.toBeNull();
    await script('document.activeElement.blur()');
    await driver().actions().sendKeys(Key.ESCAPE).perform();
    expect(await text('pos-customer-panel')).not.toBeNull();
    expect(await focused()).toBe('pos-lock-password');
    await suite.program!.screenshot('lock-over-customer-sheet.png');

    await driver()
      .findElement(By.css('[data-testid="pos-lock-password"]'))
      .sendKeys(suite.seed.cashier.password, Key.ENTER);
    await gone('pos-lock');
    // The sheet is as the cashier left it.
    expect(await script('return arguments[0].value', search)).toBe('701');
    expect(await text('pos-customer-result')).not.toBeNull();
    await driver().actions().sendKeys(Key.ESCAPE).perform();
    await gone('pos-customer-panel');
  });
});
