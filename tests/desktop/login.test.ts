// The first road of a till, in the real program: pairing, sign-in, and the
// main window taking the login window's place, against the stand-in back
// office on 127.0.0.1.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { shellCopyFor } from '../../interface/i18n';
import { nationalDigits } from '../../interface/shell/format';
import type { SeedInfo } from '../../testing/backoffice/control';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { startProgram, until, visibleWindows, type Program } from './harness';
import { pairedTillFiles } from './workspaceHarness';

const titles = { login: 'Вход в кассу', main: 'Vorn Касса' };

describe('the login window of the program', () => {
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

  const settingsFile = () => ({ settings: { serverUrl: backoffice.baseUrl } });

  async function shown(testId: string): Promise<void> {
    await until(
      async () =>
        program!.driver.executeScript(
          'return !!document.querySelector(`[data-testid="${arguments[0]}"]`)',
          testId,
        ),
      testId,
    );
  }

  async function type(testId: string, text: string): Promise<void> {
    await program!.driver.findElement(By.css(`[data-testid="${testId}"]`)).sendKeys(text);
  }

  async function press(testId: string): Promise<void> {
    await program!.driver.findElement(By.css(`[data-testid="${testId}"]`)).click();
  }

  async function waitForMainAlone(): Promise<void> {
    await until(async () => {
      const open = (await visibleWindows()).map((window) => window.title);
      return open.length === 1 && open[0] === titles.main;
    }, 'the main window alone');
    await program!.switchTo('main');
    await shown('pos-main-screen');
  }

  /** The store file once the program has written it, with its mode. */
  async function storeFile(name: string): Promise<{ text: string; mode: number }> {
    const file = join(program!.dataDir, name);
    return until(async () => {
      const text = readFileSync(file, 'utf8');
      return text.includes('"session"') || text.includes('"pairing"')
        ? { text, mode: statSync(file).mode & 0o777 }
        : undefined;
    }, name);
  }

  it('pairs a new till with the code, signs the cashier in and opens the main window in place of the login window', async () => {
    program = await startProgram({ files: { 'pos-settings.json': settingsFile() } });
    await shown('pos-pairing-form');
    await program.screenshot('login-pairing.png');

    await type('pos-pairing-code', seed.pairingCode);
    await press('pos-pairing-submit');
    await shown('pos-login-form');
    await program.screenshot('login-sign-in.png');

    // Typed key by key as it is written, "+7" and all.
    await type('pos-login-phone', seed.cashier.phone);
    await type('pos-login-password', seed.cashier.password);
    await press('pos-login-submit');
    await waitForMainAlone();

    const session = await storeFile('pos-session.json');
    const pairing = await storeFile('pos-pairing.json');
    for (const file of [session, pairing]) {
      expect(file.mode).toBe(0o600);
      expect(file.text).not.toContain(seed.cashier.password);
    }
    const stored = JSON.parse(session.text);
    expect(stored.session).toMatchObject({
      storeId: 'store-abay',
      cashierName: 'aigerim',
      phone: seed.cashier.phone,
    });
    expect(JSON.parse(pairing.text).pairing).toMatchObject({ pointId: 'wh-hall' });
    // Every call of the login window went through the program's HTTP client;
    // the main window's own loading may follow them in the log.
    const log = await backoffice.control.requests();
    expect(log.slice(0, 2).map(({ method, path }) => `${method} ${path}`)).toEqual([
      'POST /api/v1/pos-app/pair',
      'POST /api/v1/auth/pos/login',
    ]);
  });

  it('offers the choice of company and signs in to the one chosen', async () => {
    // The seeded register answers the checks of the device it was paired on.
    program = await startProgram({ files: pairedTillFiles(backoffice, seed) });
    const { phone, password } = seed.multiCompanyCashier as { phone: string; password: string };
    await shown('pos-login-form');
    // Typed key by key with the leading 8.
    await type('pos-login-phone', `8${nationalDigits(phone)}`);
    await type('pos-login-password', password);
    await press('pos-login-submit');
    await shown('pos-login-tenant');
    await program.screenshot('login-company-choice.png');

    await press('pos-login-submit');
    await waitForMainAlone();
    const stored = JSON.parse((await storeFile('pos-session.json')).text);
    expect(stored.session).toMatchObject({ tenantId: 'tnt-demo', storeId: 'store-abay' });
    expect(stored.session).toHaveProperty('phone', phone);
  });

  interface Layout {
    width: number;
    height: number;
    scrollWidth: number;
    scrollHeight: number;
    /** Bottom edges of the submit button and the settings link. */
    submit: number;
    settings: number;
    notice: string;
    error: string;
  }

  async function layout(): Promise<Layout> {
    return program!.driver.executeScript(`
      const bottom = (id) => document.querySelector('[data-testid="' + id + '"]').getBoundingClientRect().bottom;
      const text = (id) => document.querySelector('[data-testid="' + id + '"]').textContent;
      const root = document.documentElement;
      return {
        width: innerWidth, height: innerHeight,
        scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight,
        submit: bottom('pos-pairing-submit'), settings: bottom('pos-login-settings'),
        notice: text('pos-pairing-notice'), error: text('pos-pairing-error'),
      };`);
  }

  it.each(['ru', 'kk', 'en'] as const)(
    'keeps the pairing form and the settings link in the fixed window with the revocation notice and an error (%s)',
    async (locale) => {
      const copy = shellCopyFor(locale).pairing;
      await backoffice.control.revokeRegister(seed.register!.registerId);
      program = await startProgram({
        files: {
          'pos-settings.json': { settings: { serverUrl: backoffice.baseUrl, locale } },
          'pos-pairing.json': {
            pairing: { ...seed.register, pointName: 'Торговый зал', pairedAt: '2026-01-01' },
          },
          'pos-device.json': { id: seed.deviceId },
        },
      });
      await shown('pos-pairing-notice');
      await backoffice.control.addFault({
        mode: 'refuse',
        route: '/pos-app/pair',
        times: 1,
        status: 502,
        bodyKind: 'html',
        body: '<html><body><h1>502 Bad Gateway</h1></body></html>',
      });
      await type('pos-pairing-code', '123456');
      await press('pos-pairing-submit');
      await shown('pos-pairing-error');

      const fits = (shown: Layout) => {
        expect(shown).toMatchObject({
          width: 560,
          height: 720,
          scrollWidth: 560,
          scrollHeight: 720,
        });
        expect(shown.submit).toBeLessThanOrEqual(720);
        expect(shown.settings).toBeLessThanOrEqual(720);
      };
      const withOwnText = await layout();
      expect(withOwnText).toMatchObject({ notice: copy.revoked, error: copy.failed });
      fits(withOwnText);
      await program.screenshot(`login-notice-and-error-${locale}.png`);

      // The longest refusal of the back office the window shows.
      await backoffice.control.addFault({
        mode: 'refuse',
        route: '/pos-app/pair',
        times: 1,
        status: 400,
        body: { message: 'Код устарел или уже использован. '.repeat(10) },
      });
      await press('pos-pairing-submit');
      await until(async () => (await layout()).error.endsWith('…'), 'the cut refusal');
      fits(await layout());
    },
  );
});
