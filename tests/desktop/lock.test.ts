// Opening a shift with cash typed on the keypad, then locking and unlocking
// the workspace with the cashier's password, in the real program against the
// stand-in back office on 127.0.0.1.
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { workspaceSuite } from './workspaceHarness';

const copy = posCopyFor('ru');

describe('shift opening and the lock in the program', () => {
  const suite = workspaceSuite();
  const { text, shown, gone, press } = suite.page;
  const signIn = () => suite.signIn();

  async function pressKey(label: string): Promise<void> {
    const keys = await suite.program!.driver.findElements(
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
    return (await suite.backoffice.control.requests())
      .filter((request) => request.method === 'POST' && request.path === path)
      .map((request) => JSON.parse(request.body) as unknown);
  }

  it('opens a shift with the cash typed, locks, and unlocks with the password', async () => {
    await signIn();
    await shown('pos-single-warehouse');
    for (const key of ['2', '5', '00', '0', '0', '⌫']) await pressKey(key);
    expect((await text('pos-opening-cash'))?.replace(/\s/g, '')).toBe('25000₸');
    await suite.program!.screenshot('workspace-shift-opening-cash.png');
    await press('pos-shift-open');
    await shown('pos-screen-sale');
    expect(await posts('/api/v1/pos/shifts/open')).toEqual([
      { warehouseId: suite.seed.register!.pointId, openingCash: 25_000 },
    ]);

    await press('pos-lock-open');
    await shown('pos-lock');
    const driver = suite.program!.driver;
    const field = driver.findElement(By.css('[data-testid="pos-lock-password"]'));
    expect(await driver.switchTo().activeElement().getAttribute('data-testid')).toBe(
      'pos-lock-password',
    );
    expect(await text('pos-lock')).toContain(copy.lock.title);
    await suite.program!.screenshot('workspace-lock-overlay.png');

    await field.sendKeys('not-the-password', Key.ENTER);
    await shown('pos-lock-error');
    expect(await text('pos-lock-error')).toBe(copy.errors.codes.wrong_password);
    await suite.program!.screenshot('workspace-lock-wrong-password.png');

    await field.clear();
    await field.sendKeys(suite.seed.cashier.password, Key.ENTER);
    await gone('pos-lock');
    expect(await posts('/api/v1/pos/unlock')).toHaveLength(2);
    expect(await driver.executeScript('return localStorage.getItem("vorn.pos.locked")')).toBeNull();
  });
});
