// The cashier's workspace in the real program, reached by signing in on a
// paired till against the stand-in back office on 127.0.0.1.
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

const copy = posCopyFor('ru');

describe('the workspace of the program', () => {
  const suite = workspaceSuite();
  const { text, shown, press } = suite.page;
  const signIn = () => suite.signIn();

  it('after sign-in shows the shift opening screen with the bound point of the register', async () => {
    await signIn();
    await shown('pos-shift-opening');
    expect(await text('pos-single-warehouse')).toBe('Торговый зал');
    await press('pos-app-menu-toggle');
    expect(await text('pos-point-name')).toBe('Торговый зал');
    expect(await text('pos-error-line')).toBeNull();
    const open = await suite.program!.driver.findElement(By.css('[data-testid="pos-shift-open"]'));
    expect(await open.isEnabled()).toBe(true);
    expect(await open.getText()).toBe(copy.shift.open);
    await suite.program!.screenshot('workspace-shift-opening.png');

    // The screen was drawn from the back office's answers, through the program's HTTP client.
    const paths = (await suite.backoffice.control.requests()).map(
      ({ method, path }) => `${method} ${path}`,
    );
    expect(paths).toEqual(
      expect.arrayContaining(['GET /api/v1/pos/shifts/current', 'GET /api/v1/pos/warehouses']),
    );
  });

  it.each(['ru', 'kk', 'en'] as const)(
    'in %s shows a warehouse list that fails as a load failure, and its retry loads it',
    async (locale) => {
      const texts = posCopyFor(locale);
      // Every try fails until the fault is lifted: the HTTP client sends a GET once more.
      await suite.backoffice.control.offline('/pos/warehouses');
      await suite.signIn({ locale });
      await shown('pos-warehouses-failed');
      expect(await text('pos-error-line')).toBe(texts.errors.loadFailed);
      expect(await text('pos-warehouses-failed')).toBe(texts.errors.loadFailed);
      await suite.program!.screenshot(`warehouses-failed-${locale}.png`);
      await suite.backoffice.control.clearFaults();
      await press('pos-load-retry');
      await shown('pos-single-warehouse');
      expect(await text('pos-error-line')).toBeNull();
      expect(await text('pos-load-retry')).toBeNull();
    },
  );

  it('opens a shift in the bound point and moves to the sale screen', async () => {
    await signIn();
    await shown('pos-shift-open');
    await until(
      async () =>
        suite.program!.driver.findElement(By.css('[data-testid="pos-shift-open"]')).isEnabled(),
      'open enabled',
    );
    await press('pos-shift-open');
    await shown('pos-screen-sale');
    const paths = (await suite.backoffice.control.requests()).map(
      ({ method, path }) => `${method} ${path}`,
    );
    expect(paths).toContain('POST /api/v1/pos/shifts/open');
    await suite.program!.screenshot('workspace-shift-opened.png');
  });
});
