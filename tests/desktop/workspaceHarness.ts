// What the workspace checks share: the stand-in back office for a suite, the
// page helpers over the program's current window, and a cashier signed in on
// a till already paired to the stand-in's hall register.
import { By, Key } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import type { Locale } from '../../interface/shell/locale';
import type { SeedInfo } from '../../testing/backoffice/control';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { startProgram, until, visibleWindows, type Program } from './harness';

export interface PageHelpers {
  script<T>(code: string, ...args: unknown[]): Promise<T>;
  /** The text of the element with this test id, or null while there is none. */
  text(testId: string): Promise<string | null>;
  shown(testId: string, timeoutMs?: number): Promise<void>;
  gone(testId: string): Promise<void>;
  /**
   * Clicks the element (the index-th of its test id) once it can be clicked:
   * scrolled into view, and a closing menu may still lie over it.
   */
  press(testId: string, index?: number): Promise<void>;
  /** How many elements carry this test id. */
  count(testId: string): Promise<number>;
  /** Types a code into the search field and ends it with Enter; the cart gains a line. */
  scan(code: string): Promise<void>;
  /** Picks a theme in the header's theme menu. */
  theme(mode: 'light' | 'dark'): Promise<void>;
  /** Presses an enabled button of the header by its text (the close button has no test id). */
  headerButton(label: string): Promise<void>;
}

export function pageHelpers(program: () => Program | undefined): PageHelpers {
  const script = <T>(code: string, ...args: unknown[]) =>
    program()!.driver.executeScript<T>(code, ...args);
  const text = (testId: string) =>
    script<string | null>(
      'return document.querySelector(`[data-testid="${arguments[0]}"]`)?.textContent ?? null',
      testId,
    );
  const count = (testId: string) =>
    script<number>(
      'return document.querySelectorAll(`[data-testid="${arguments[0]}"]`).length',
      testId,
    );
  const press: PageHelpers['press'] = async (testId, index = 0) => {
    await until(async () => {
      const all = await program()!.driver.findElements(By.css(`[data-testid="${testId}"]`));
      const found = all[index];
      if (!found || !(await found.isDisplayed()) || !(await found.isEnabled())) return false;
      try {
        // At once: a smooth scroll still moving would take the click elsewhere.
        await script(
          'arguments[0].scrollIntoView({ block: "center", behavior: "instant" })',
          found,
        );
        await found.click();
        return true;
      } catch {
        return false;
      }
    }, `${testId} to press`);
  };
  return {
    script,
    text,
    count,
    press,
    scan: async (code) => {
      const lines = await count('pos-cart-line');
      await press('pos-search');
      await program()!.driver.switchTo().activeElement().sendKeys(code, Key.ENTER);
      await until(
        async () => (await count('pos-cart-line')) === lines + 1,
        `${code} in the cart`,
        15_000,
      );
    },
    theme: async (mode) => {
      await press('pos-theme-menu');
      await press(`pos-theme-${mode}`);
    },
    headerButton: async (label) => {
      await until(
        () =>
          script<boolean>(
            `const button = [...document.querySelectorAll('[data-testid="pos-header"] button')]
               .find((item) => item.textContent === arguments[0] && !item.disabled);
             button?.click();
             return Boolean(button);`,
            label,
          ),
        `the header's ${label}`,
      );
    },
    shown: async (testId, timeoutMs) => {
      await until(async () => (await text(testId)) !== null, testId, timeoutMs);
    },
    gone: async (testId) => {
      await until(async () => (await text(testId)) === null, `${testId} gone`);
    },
  };
}

export interface WorkspaceSuite {
  backoffice: Backoffice;
  /** The stand-in's seed, reset before every test. */
  seed: SeedInfo;
  /** The running program; stopped after every test. */
  program: Program | undefined;
  page: PageHelpers;
  /**
   * Starts a till paired to the hall register with these settings over the
   * stand-in's address; it becomes `program`. `env` goes to the program as
   * `ProgramOptions.env`.
   */
  startPaired(settings?: Record<string, unknown>, env?: Record<string, string>): Promise<Program>;
  /**
   * `signIn` in this language, then opens a shift and waits for the shelf;
   * `env` goes to the program as in `signIn`.
   */
  openShift(locale: Locale, env?: Record<string, string>): Promise<Program>;
  /**
   * `openShift`, then sells one tea for cash (so the drawer holds cash) and
   * goes back to the sale screen.
   */
  openAndSell(locale: Locale, env?: Record<string, string>): Promise<Program>;
  /** `startPaired`, then signs the seeded cashier in and makes the main window current. */
  signIn(settings?: Record<string, unknown>, env?: Record<string, string>): Promise<Program>;
  /**
   * Ends `program` (SIGTERM; a power cut if it does not end in time) and starts
   * it again on the same data, then signs the seeded cashier in as the screen
   * asks and makes the main window current: for a check whose automation
   * session dropped under a program it cannot drive any more. `whileDown` runs
   * between the two, when no program runs on the data.
   */
  startAgain(whileDown?: () => void): Promise<Program>;
}

/** The store files of a till paired to the stand-in's hall register, with these settings over its address. */
export function pairedTillFiles(
  backoffice: Backoffice,
  seed: SeedInfo,
  settings: Record<string, unknown> = {},
): Record<string, Record<string, unknown>> {
  return {
    'pos-settings.json': { settings: { serverUrl: backoffice.baseUrl, ...settings } },
    'pos-pairing.json': {
      pairing: {
        ...seed.register,
        pointName: 'Торговый зал',
        tenantName: 'ТОО «Ворн Демо»',
        pairedAt: '2026-01-01T00:00:00.000Z',
      },
    },
    'pos-device.json': { id: seed.deviceId },
  };
}

/** The stand-in back office and the program for the tests of one describe block. */
export function workspaceSuite(): WorkspaceSuite {
  const suite = { program: undefined } as WorkspaceSuite;
  suite.page = pageHelpers(() => suite.program);

  beforeAll(async () => {
    suite.backoffice = await startBackoffice({ seed: 'demo' });
  });
  beforeEach(async () => {
    suite.seed = await suite.backoffice.control.reset();
    await suite.backoffice.control.clearFaults();
  });
  afterEach(async () => {
    await suite.program?.stop();
    suite.program = undefined;
  });
  afterAll(async () => {
    await suite.backoffice?.close();
  });

  suite.startPaired = async (settings = {}, env) => {
    const program = await startProgram({
      env,
      files: pairedTillFiles(suite.backoffice, suite.seed, settings),
    });
    suite.program = program;
    return program;
  };
  /** Waits until the main window is the only one shown, as after a sign-in. */
  const mainWindowAlone = () =>
    until(async () => {
      const open = (await visibleWindows()).map((window) => window.title);
      return open.length === 1 && open[0] === 'Vorn Касса';
    }, 'the main window alone');
  suite.signIn = async (settings = {}, env) => {
    const { seed, page } = suite;
    const program = await suite.startPaired(settings, env);
    await page.shown('pos-login-form');
    await program.driver
      .findElement(By.css('[data-testid="pos-login-phone"]'))
      .sendKeys(seed.cashier.phone);
    await program.driver
      .findElement(By.css('[data-testid="pos-login-password"]'))
      .sendKeys(seed.cashier.password);
    await page.press('pos-login-submit');
    await mainWindowAlone();
    await program.switchTo('main');
    return program;
  };
  suite.startAgain = async (whileDown) => {
    const { seed, page } = suite;
    const before = suite.program!;
    const ended = await Promise.race([
      before.terminate().then(() => true),
      new Promise<false>((done) => setTimeout(() => done(false), 20_000)),
    ]);
    if (!ended) await before.powerCut();
    whileDown?.();
    const program = await startProgram({ home: before.home });
    suite.program = program;
    await until(async () => (await visibleWindows()).length === 1, 'one window');
    if ((await page.text('pos-login-form')) !== null) {
      // A remembered cashier is asked only for the password.
      const [phone] = await program.driver.findElements(By.css('[data-testid="pos-login-phone"]'));
      if (phone && (await phone.getAttribute('value')) === '')
        await phone.sendKeys(seed.cashier.phone);
      await program.driver
        .findElement(By.css('[data-testid="pos-login-password"]'))
        .sendKeys(seed.cashier.password);
      await page.press('pos-login-submit');
      await mainWindowAlone();
    }
    await program.switchTo('main');
    return program;
  };
  suite.openShift = async (locale, env) => {
    const program = await suite.signIn({ locale }, env);
    await suite.page.press('pos-shift-open');
    await until(async () => (await suite.page.text('pos-shelf')) !== null, 'the shelf', 20_000);
    return program;
  };
  suite.openAndSell = async (locale, env) => {
    const program = await suite.openShift(locale, env);
    const { scan, press, shown } = suite.page;
    await scan('TEA-100');
    await press('pos-pay');
    await shown('pos-payment');
    await press('pos-confirm');
    await shown('pos-done', 15_000);
    await press('pos-next-sale');
    await shown('pos-screen-sale');
    return program;
  };
  return suite;
}
