// Opening a shift with cash typed on the keypad, then locking and unlocking
// the workspace with the cashier's password, in the real program against the
// stand-in back office on 127.0.0.1.
import { By, Key } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import type { SeedInfo } from '../../testing/backoffice/control';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { startProgram, until, visibleWindows, type Program } from './harness';

const copy = posCopyFor('ru');

describe('shift opening and the lock in the program', () => {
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

  async function gone(testId: string): Promise<void> {
    await until(async () => (await text(testId)) === null, `${testId} gone`);
  }

  async function press(testId: string): Promise<void> {
    await program!.driver.findElement(By.css(`[data-testid="${testId}"]`)).click();
  }

  async function pressKey(label: string): Promise<void> {
    const keys = await program!.driver.findElements(
      By.css('[data-testid="pos-shift-opening"] button'),
    );
    for (const key of keys) {
      if ((await key.getText()) === label) {
        await key.click();
        return;
      }
    }
    throw new Error(`no keypad key ${label}`);
  }

  async function posts(path: string): Promise<unknown[]> {
    return (await backoffice.control.requests())
      .filter((request) => request.method === 'POST' && request.path === path)
      .map((request) => JSON.parse(request.body) as unknown);
  }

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

  it('opens a shift with the cash typed, locks, and unlocks with the password', async () => {
    await signIn();
    await shown('pos-single-warehouse');
    for (const key of ['2', '5', '00', '0', '0', '⌫']) await pressKey(key);
    expect((await text('pos-opening-cash'))?.replace(/\s/g, '')).toBe('25000₸');
    await program!.screenshot('workspace-shift-opening-cash.png');
    await press('pos-shift-open');
    await shown('pos-screen-sale');
    expect(await posts('/api/v1/pos/shifts/open')).toEqual([
      { warehouseId: seed.register!.pointId, openingCash: 25_000 },
    ]);

    await press('pos-lock-open');
    await shown('pos-lock');
    const driver = program!.driver;
    const field = driver.findElement(By.css('[data-testid="pos-lock-password"]'));
    expect(await driver.switchTo().activeElement().getAttribute('data-testid')).toBe(
      'pos-lock-password',
    );
    expect(await text('pos-lock')).toContain(copy.lock.title);
    await program!.screenshot('workspace-lock-overlay.png');

    await field.sendKeys('not-the-password', Key.ENTER);
    await shown('pos-lock-error');
    expect(await text('pos-lock-error')).toBe(copy.errors.codes.wrong_password);
    await program!.screenshot('workspace-lock-wrong-password.png');

    await field.clear();
    await field.sendKeys(seed.cashier.password, Key.ENTER);
    await gone('pos-lock');
    expect(await posts('/api/v1/pos/unlock')).toHaveLength(2);
    expect(await driver.executeScript('return localStorage.getItem("vorn.pos.locked")')).toBeNull();
  });
});
