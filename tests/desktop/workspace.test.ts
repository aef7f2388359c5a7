// The cashier's workspace in the real program, reached by signing in on a
// paired till against the stand-in back office on 127.0.0.1.
import { By } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import type { SeedInfo } from '../../testing/backoffice/control';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { startProgram, until, visibleWindows, type Program } from './harness';

const copy = posCopyFor('ru');

describe('the workspace of the program', () => {
  let backoffice: Backoffice;
  let seed: SeedInfo;
  let program: Program | undefined;

  beforeAll(async () => {
    backoffice = await startBackoffice({ seed: 'demo' });
  });

  beforeEach(async () => {
    seed = await backoffice.control.reset();
  });

  afterEach(async () => {
    await program?.stop();
    program = undefined;
  });

  afterAll(async () => {
    await backoffice?.close();
  });

  const text = (testId: string) =>
    program!.driver.executeScript<string | null>(
      'return document.querySelector(`[data-testid="${arguments[0]}"]`)?.textContent ?? null',
      testId,
    );

  async function shown(testId: string): Promise<void> {
    await until(async () => (await text(testId)) !== null, testId);
  }

  async function press(testId: string): Promise<void> {
    await program!.driver.findElement(By.css(`[data-testid="${testId}"]`)).click();
  }

  /** Starts a till already paired to the hall and signs the seeded cashier in. */
  async function signIn(): Promise<void> {
    program = await startProgram({
      files: {
        'pos-settings.json': { settings: { serverUrl: backoffice.baseUrl } },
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
    await shown('pos-login-form');
    const driver = program.driver;
    await driver
      .findElement(By.css('[data-testid="pos-login-phone"]'))
      .sendKeys(seed.cashier.phone);
    await driver
      .findElement(By.css('[data-testid="pos-login-password"]'))
      .sendKeys(seed.cashier.password);
    await press('pos-login-submit');
    await until(async () => {
      const open = (await visibleWindows()).map((window) => window.title);
      return open.length === 1 && open[0] === 'Vorn Касса';
    }, 'the main window alone');
    await program.switchTo('main');
  }

  it('after sign-in shows the shift opening screen with the bound point of the register', async () => {
    await signIn();
    await shown('pos-shift-opening');
    expect(await text('pos-single-warehouse')).toBe('Торговый зал');
    await press('pos-app-menu-toggle');
    expect(await text('pos-point-name')).toBe('Торговый зал');
    expect(await text('pos-error-line')).toBeNull();
    const open = await program!.driver.findElement(By.css('[data-testid="pos-shift-open"]'));
    expect(await open.isEnabled()).toBe(true);
    expect(await open.getText()).toBe(copy.shift.open);
    await program!.screenshot('workspace-shift-opening.png');

    // The screen was drawn from the back office's answers, through the program's HTTP client.
    const paths = (await backoffice.control.requests()).map(
      ({ method, path }) => `${method} ${path}`,
    );
    expect(paths).toEqual(
      expect.arrayContaining(['GET /api/v1/pos/shifts/current', 'GET /api/v1/pos/warehouses']),
    );
  });

  it('opens a shift in the bound point and moves to the sale screen', async () => {
    await signIn();
    await shown('pos-shift-open');
    await until(
      async () => program!.driver.findElement(By.css('[data-testid="pos-shift-open"]')).isEnabled(),
      'open enabled',
    );
    await press('pos-shift-open');
    await shown('pos-screen-sale');
    const paths = (await backoffice.control.requests()).map(
      ({ method, path }) => `${method} ${path}`,
    );
    expect(paths).toContain('POST /api/v1/pos/shifts/open');
    await program!.screenshot('workspace-shift-opened.png');
  });
});
