// Scans at scanner speed in the real program: a code typed as a burst of keys
// ending in Enter lands in the receipt after "+", after a quantity change,
// after the customer sheet closes and after the unlock, never pressing the
// button that had the focus; a scan whose answer comes late still lands
// beside the next; a code that adds nothing waits in the list of codes not
// added; and the lock keeps its keys from what it covers.
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { typeAsScanner, until } from './harness';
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
    // The lines in the order their answers came.
    await cartIs(['prd-cheese 1', 'prd-milk 1']);
    expect(
      await script<string>('return document.querySelector(\'[data-testid="pos-search"]\').value'),
    ).toBe('');
  });

  it('lands every code of twenty bursts of five once, in the cart or in the codes not added, in every state of the till', async () => {
    const codes: Record<string, string> = {
      'prd-bread': '4870001000012',
      'prd-milk': 'MLK-025',
      'prd-cheese': 'CHS-100',
      'prd-tea': '4870001000036',
      'prd-apples': 'APL-1KG',
      'prd-water': '4870001000043',
      'prd-choc': '4870001000067',
      'prd-shirt': 'TSH-01',
    };
    const products = Object.keys(codes);
    // Codes that add nothing online: one the back office does not know, and
    // one that lists two products (the bag's sku, in the tea's English title).
    const unknown = '4870009999999';
    const shared = 'BAG';
    const control = suite.backoffice.control;
    const search = () =>
      script<string>('return document.querySelector(\'[data-testid="pos-search"]\').value');
    const listed = () =>
      script<string[]>(
        `return [...document.querySelectorAll('[data-testid="pos-result"]')].map((row) => row.dataset.productId)`,
      );
    let expected = new Map<string, number>();
    /** The codes scanned that went into no receipt: the list of codes not added holds them. */
    const waiting: string[] = [];
    const scanned = new Map<string, number>();
    let round = 0;
    /**
     * Five codes (a product's, or a code of its own) typed back to back, each
     * closed by Enter, as one burst; `adds`: the products' codes join the receipt.
     */
    async function fiveCodes(adds = true, chosen?: string[]): Promise<string> {
      const burstOf =
        chosen ?? [0, 1, 2, 3, 4].map((k) => products[(round * 3 + k) % products.length]!);
      round += 1;
      for (const item of burstOf) {
        const code = codes[item] ?? item;
        scanned.set(code, (scanned.get(code) ?? 0) + 1);
        if (adds && item in codes) expected.set(item, (expected.get(item) ?? 0) + 1);
        else waiting.push(code);
      }
      await keyTimes();
      await typeAsScanner(
        suite.program!.pid,
        burstOf.map((item) => `${codes[item] ?? item}\n`).join(''),
      );
      const times = await keyTimes();
      const gaps = times.slice(1).map((time, index) => time - times[index]!);
      expect(gaps.sort((a, b) => a - b)[Math.floor(gaps.length / 2)]).toBeLessThan(30);
      return burstOf.at(-1)!;
    }
    const cartLanded = async () => {
      return until(
        async () => {
          const lines = [...(await cart())].sort();
          const want = [...expected].map(([id, quantity]) => `${id} ${quantity}`).sort();
          return JSON.stringify(lines) === JSON.stringify(want);
        },
        `the cart ${[...expected].join(' ')}`,
      );
    };
    /** The codes not added, newest first, each with its products' ids. */
    const notAdded = () =>
      script<{ code: string; products: string[] }[]>(
        `return [...document.querySelectorAll('[data-testid="pos-not-added-entry"]')].map(
          (entry) => ({ code: entry.dataset.code, products: [...entry.querySelectorAll(
            '[data-testid="pos-not-added-product"]')].map((button) => button.dataset.productId) }))`,
      );
    /** Every code scanned is in the cart or in the list of codes not added, once. */
    const landed = async () => {
      await cartLanded();
      const want = JSON.stringify([...waiting].sort());
      await until(
        async () => JSON.stringify((await notAdded()).map(({ code }) => code).sort()) === want,
        `the codes not added ${waiting.join(' ')}`,
      );
    };
    /**
     * The cashier settles each code not added with one touch: a code of a
     * product adds it (listed first, as the code's own); a code without one
     * is dismissed.
     */
    async function settleNotAdded(): Promise<void> {
      while (waiting.length > 0) {
        const [top] = await notAdded();
        const own =
          top!.code === shared ? 'prd-bag' : products.find((id) => codes[id] === top!.code);
        if (own) {
          expect(top!.products[0]).toBe(own);
          await press('pos-not-added-product');
          expected.set(own, (expected.get(own) ?? 0) + 1);
        } else {
          expect(top!.products).toEqual([]);
          await press('pos-not-added-dismiss');
        }
        waiting.splice(waiting.indexOf(top!.code), 1);
        await landed();
      }
    }
    /** One search went to the back office per code scanned since the last look. */
    async function searchedOnce(): Promise<void> {
      const searches = new Map<string, number>();
      for (const request of await control.requests()) {
        const query = new URLSearchParams(request.query).get('query');
        if (request.path.endsWith('/pos/products') && query) {
          searches.set(query, (searches.get(query) ?? 0) + 1);
        }
      }
      expect(Object.fromEntries(searches)).toEqual(Object.fromEntries(scanned));
      await control.clearRequests();
      scanned.clear();
    }
    /**
     * A burst that is listed, not added: the last code alone stays in the
     * field with its product listed, and each waits in the codes not added.
     */
    async function listedOnly(last: string): Promise<void> {
      await until(
        async () => (await search()) === codes[last] && (await listed())[0] === last,
        `${codes[last]} alone in the field, its product listed`,
      );
      await landed();
    }

    await suite.openShift('ru');
    await until(async () => (await focused()) === 'pos-search', 'the search field focused');
    await recordKeys();
    await control.clearRequests();

    // Plain, four times; with a code no product has and one that lists two
    // products among them; then one product scanned twice in a row.
    for (let plain = 0; plain < 4; plain++) {
      await fiveCodes();
      await landed();
    }
    await fiveCodes(true, ['prd-milk', shared, 'prd-tea', unknown, 'prd-bread']);
    await landed();
    await settleNotAdded();
    await fiveCodes(true, ['prd-milk', 'prd-milk', 'prd-tea', 'prd-tea', 'prd-milk']);
    await landed();
    // After "+" and after "−" on a line, and with a header button focused.
    await press('pos-line-plus');
    expected.set('prd-bread', expected.get('prd-bread')! + 1);
    await landed();
    await fiveCodes();
    await landed();
    await press('pos-line-minus');
    expected.set('prd-bread', expected.get('prd-bread')! - 1);
    await landed();
    await fiveCodes();
    await landed();
    await script('document.querySelector(`[data-testid="pos-theme-menu"]`).focus()');
    await fiveCodes();
    await landed();
    // Right after a sheet was closed with its "×".
    for (const sheet of ['pos-customer-open', 'pos-discount-open']) {
      await press(sheet);
      await until(
        () =>
          script<boolean>(
            `const close = document.querySelector('[role="dialog"] button[aria-label]');
             close?.click();
             return Boolean(close);`,
          ),
        'the sheet closed with ×',
      );
      await until(async () => (await focused()) === 'pos-search', 'the search field focused');
      await fiveCodes();
      await landed();
    }

    // Offline: each code is listed from the stored shelf, nothing is added,
    // and no code is glued to the one before.
    // (The first search after the connection broke may be sent twice by the
    // HTTP client, which retries a request its kept-alive connection lost, so
    // they are not counted.)
    await searchedOnce();
    const offline = await control.offline('/pos/products');
    await listedOnly(await fiveCodes(false));
    await listedOnly(await fiveCodes(false));
    // Each waits in the codes not added, rung up with one touch still offline.
    await settleNotAdded();
    await control.removeFault(offline.id);
    await control.clearRequests();
    scanned.clear();

    // On the done screen: the burst starts the next sale with its five products.
    for (let sale = 0; sale < 3; sale++) {
      await press('pos-pay');
      await shown('pos-payment');
      await press('pos-confirm');
      await shown('pos-done', 15_000);
      expected = new Map();
      await fiveCodes();
      await landed();
    }

    // While a park waits for the back office the receipt stays as sent: the
    // burst is listed, and the park takes the receipt without it.
    for (let park = 0; park < 2; park++) {
      const parked = (await control.state()).parked.length;
      const sent = [...(await cart())].sort();
      const hold = await control.addFault({ mode: 'hold', method: 'POST', route: '/pos/parked' });
      await press('pos-park');
      await until(async () => (await control.held()).length === 1, 'the park held');
      await listedOnly(await fiveCodes(false));
      await control.removeFault(hold.id);
      await control.release(hold.id);
      await until(
        async () => (await control.state()).parked.length === parked + 1,
        'the park booked',
      );
      const body = (await control.requests()).filter(
        (request) => request.method === 'POST' && request.path.endsWith('/pos/parked'),
      );
      const lines = (
        JSON.parse(body.at(-1)!.body) as { items: { productId: string; quantity: number }[] }
      ).items
        .map((line) => `${line.productId} ${line.quantity}`)
        .sort();
      expect(lines).toEqual(sent);
      expected = new Map();
      await landed();
      // The codes scanned during the park wait for the next receipt, one touch each.
      await settleNotAdded();
      // The next receipt.
      await fiveCodes();
      await landed();
    }
    expect(round).toBe(20);

    await searchedOnce();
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
