// The login window in Chromium against the stand-in back office. The page and
// the back office share one origin (the static server forwards "/api/" to it),
// so the page runs under the shell's own content security policy.
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import type { LoggedRequest, SeedInfo } from '../../testing/backoffice/control';
import {
  contentSecurityPolicy,
  distDir,
  launchChromium,
  readBuiltPage,
  serveStatic,
  type StaticServer,
} from './harness';

const html = readBuiltPage();

const item = {
  settings: 'vorn.pos.pos-settings.json.settings',
  pairing: 'vorn.pos.pos-pairing.json.pairing',
  session: 'vorn.pos.pos-session.json.session',
  remembered: 'vorn.pos.pos-session.json.remembered',
  device: 'vorn.pos.pos-device.json.id',
};

const ru = {
  pairingFailed: 'Код не подошёл. Проверьте цифры или попросите администратора создать новый',
  offline: 'Нет связи с сервером. Проверьте интернет и адрес сервера в настройках',
  revoked: 'Кассу отключили в кабинете. Введите новый код подключения',
  loginFailed: 'Не удалось войти',
};

let backoffice: Backoffice;
let server: StaticServer;
let browser: Browser;
let seed: SeedInfo;
const pages: { page: Page; errors: string[] }[] = [];

beforeAll(async () => {
  backoffice = await startBackoffice({ seed: 'demo' });
  server = await serveStatic(
    distDir,
    { 'Content-Security-Policy': contentSecurityPolicy(html) },
    { prefix: '/api/', origin: backoffice.origin },
  );
  browser = await launchChromium();
});

beforeEach(async () => {
  seed = await backoffice.control.reset();
});

afterEach(async () => {
  for (const { page, errors } of pages.splice(0)) {
    await page.context().close();
    // Uncaught failures and policy violations; refused calls are expected here.
    expect(errors).toEqual([]);
  }
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await backoffice?.close();
});

/** The till paired with the demo hall, as the pairing answer is stored. */
function seededPairing() {
  return {
    registerId: seed.register!.registerId,
    token: seed.register!.token,
    storeId: seed.register!.storeId,
    pointId: seed.register!.pointId,
    pointName: 'Торговый зал',
    tenantName: 'ТОО «Ворн Демо»',
    pairedAt: '2026-01-01T00:00:00.000Z',
  };
}

interface Till {
  settings?: Record<string, unknown>;
  pairing?: object;
  session?: object;
  remembered?: object;
}

/**
 * Opens the login window of a till whose stores hold `till` (written once,
 * before the page's first script). `prepare` runs on the page before it loads.
 */
async function openLogin(till: Till = {}, prepare?: (page: Page) => Promise<void>) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) errors.push(message.text());
  });
  pages.push({ page, errors });
  const records: Record<string, unknown> = {
    [item.settings]: { serverUrl: `${server.url}api/v1`, ...till.settings },
  };
  if (till.pairing) {
    records[item.pairing] = till.pairing;
    // The seeded register answers the checks of the device it was paired on.
    records[item.device] = seed.deviceId;
  }
  if (till.session) records[item.session] = till.session;
  if (till.remembered) records[item.remembered] = till.remembered;
  await page.addInitScript((stored) => {
    if (localStorage.getItem('test.seeded')) return;
    localStorage.setItem('test.seeded', '1');
    for (const [key, value] of Object.entries(stored)) {
      localStorage.setItem(key, JSON.stringify(value));
    }
  }, records);
  await prepare?.(page);
  await page.goto(server.url);
  await page.getByTestId('pos-login-card').waitFor();
  return page;
}

async function stored(page: Page, key: string): Promise<unknown> {
  return page.evaluate((name) => JSON.parse(localStorage.getItem(name) ?? 'null'), key);
}

async function textOf(page: Page, testId: string): Promise<string> {
  const element = page.getByTestId(testId);
  await element.waitFor();
  return (await element.textContent()) ?? '';
}

async function calls(route: string): Promise<LoggedRequest[]> {
  return (await backoffice.control.requests()).filter(({ path }) => path === `/api/v1${route}`);
}

/** The test id of the element that has the focus. */
async function focused(page: Page): Promise<string | null> {
  return page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? null);
}

async function signIn(page: Page, phone: string, password: string): Promise<void> {
  await page.getByTestId('pos-login-phone').fill(phone);
  await page.getByTestId('pos-login-password').fill(password);
  await page.getByTestId('pos-login-submit').click();
}

describe('pairing', () => {
  it('pairs with the code typed as two groups and shows the sign-in form for the point', async () => {
    const page = await openLogin();
    const code = page.getByTestId('pos-pairing-code');
    const submit = page.getByTestId('pos-pairing-submit');
    await code.pressSequentially('12345');
    expect(await submit.isDisabled()).toBe(true);
    await code.pressSequentially('678');
    expect(await code.inputValue()).toBe('1234567');

    await code.fill(`${seed.pairingCode.slice(0, 3)} ${seed.pairingCode.slice(3)}`);
    await submit.click();
    await page.getByTestId('pos-login-form').waitFor();
    expect(await textOf(page, 'pos-login-card')).toContain(
      'Вход в кассуТорговый залТОО «Ворн Демо»',
    );
    expect(await focused(page)).toBe('pos-login-phone');

    const [pair] = await calls('/pos-app/pair');
    expect(JSON.parse(pair.body)).toMatchObject({
      code: seed.pairingCode,
      device: { name: 'Касса' },
    });
    expect(await stored(page, item.pairing)).toMatchObject({
      registerId: expect.any(String),
      token: expect.any(String),
      storeId: 'store-abay',
      pointId: 'wh-hall',
      pairedAt: expect.any(String),
    });
  });

  const markup = '<img src="x" data-injected="1">';
  it.each<[string, (page: Page) => Promise<unknown>, string, string?]>([
    ['a refusal with a message', async () => {}, 'Код не найден или уже использован', '999999'],
    [
      'a refusal without a body',
      () =>
        backoffice.control.addFault({
          mode: 'refuse',
          route: '/pos-app/pair',
          status: 500,
          bodyKind: 'empty',
        }),
      ru.pairingFailed,
    ],
    [
      'a refusal whose message is an object',
      () =>
        backoffice.control.addFault({
          mode: 'refuse',
          route: '/pos-app/pair',
          status: 400,
          body: { message: { ru: 'Код устарел' } },
        }),
      ru.pairingFailed,
    ],
    [
      'a refusal with a list of messages',
      () =>
        backoffice.control.addFault({
          mode: 'refuse',
          route: '/pos-app/pair',
          status: 400,
          body: { message: ['Код устарел', 'Попросите новый'] },
        }),
      'Код устарел; Попросите новый',
    ],
    [
      'a refusal whose message is markup',
      () =>
        backoffice.control.addFault({
          mode: 'refuse',
          route: '/pos-app/pair',
          status: 400,
          body: { message: markup },
        }),
      markup,
    ],
    [
      'a refusal whose body is an error page, not JSON',
      () =>
        backoffice.control.addFault({
          mode: 'refuse',
          route: '/pos-app/pair',
          status: 502,
          bodyKind: 'html',
          body: '<html><body><h1>502 Bad Gateway</h1></body></html>',
        }),
      ru.pairingFailed,
    ],
    [
      'a refusal whose message runs to 0.9 MB',
      (page) =>
        page.route('**/api/v1/pos-app/pair', (route) =>
          route.fulfill({
            status: 400,
            contentType: 'application/json',
            body: JSON.stringify({ message: 'Код устарел. '.repeat(40_000) }),
          }),
        ),
      `${'Код устарел. '.repeat(10).slice(0, 119)}…`,
    ],
    ['no connection', () => backoffice.control.offline('/pos-app/pair'), ru.offline],
    [
      'a null answer',
      (page) =>
        page.route('**/api/v1/pos-app/pair', (route) =>
          route.fulfill({ status: 200, contentType: 'application/json', body: 'null' }),
        ),
      ru.offline,
    ],
  ])('%s shows its text and stores nothing', async (_, prepare, text, code) => {
    const page = await openLogin();
    await prepare(page);
    await page.getByTestId('pos-pairing-code').fill(code ?? seed.pairingCode);
    await page.getByTestId('pos-pairing-submit').click();
    expect(await textOf(page, 'pos-pairing-error')).toBe(text);
    expect(await page.locator('[data-injected]').count()).toBe(0);
    expect(await stored(page, item.pairing)).toBeNull();
    // The next keystroke clears the error.
    await page.getByTestId('pos-pairing-code').press('End');
    await page.getByTestId('pos-pairing-code').press('Backspace');
    await page.getByTestId('pos-pairing-error').waitFor({ state: 'detached' });
  });
});

describe('sign-in', () => {
  it('stores the session and asks for the main window', async () => {
    const page = await openLogin({ pairing: seededPairing() });
    await signIn(page, seed.cashier.phone, seed.cashier.password);
    await page.getByTestId('pos-main-screen').waitFor();
    expect(new URL(page.url()).search).toBe('?window=main');

    const [login] = await calls('/auth/pos/login');
    const body = JSON.parse(login.body);
    expect(body).not.toHaveProperty('tenantId');
    expect(body).toMatchObject({
      phone: seed.cashier.phone,
      register: { registerId: 'reg-front', token: 'front-register-token' },
    });
    expect(await stored(page, item.session)).toMatchObject({
      tenantId: 'tnt-demo',
      storeId: 'store-abay',
      storeName: 'Торговый зал',
      cashierName: 'aigerim',
      phone: seed.cashier.phone,
    });
    expect(await stored(page, item.remembered)).toEqual({
      name: 'aigerim',
      phone: seed.cashier.phone,
    });
  });

  it.each<[string, (seed: SeedInfo) => { phone: string; password: string }, string, () => unknown]>(
    [
      [
        'a 401 with a message',
        ({ cashier }) => ({ ...cashier, password: 'wrong' }),
        'Неверный телефон или пароль',
        () => {},
      ],
      [
        'an empty company list',
        (info) => info.noCompanyCashier as { phone: string; password: string },
        'Телефон найден в нескольких компаниях',
        () => {},
      ],
      [
        'a refusal whose message is an object',
        ({ cashier }) => cashier,
        ru.loginFailed,
        () =>
          backoffice.control.addFault({
            mode: 'refuse',
            route: '/auth/pos/login',
            status: 409,
            body: { code: 'POS_LOGIN_CHOOSE_TENANT', message: {}, tenants: { t: 'x' } },
          }),
      ],
      [
        'a refusal whose body is an error page, not JSON',
        ({ cashier }) => cashier,
        ru.loginFailed,
        () =>
          backoffice.control.addFault({
            mode: 'refuse',
            route: '/auth/pos/login',
            status: 502,
            bodyKind: 'html',
            body: '<html><body><h1>502 Bad Gateway</h1></body></html>',
          }),
      ],
      [
        'no connection',
        ({ cashier }) => cashier,
        ru.offline,
        () => backoffice.control.offline('/auth/pos/login'),
      ],
    ],
  )(
    '%s shows its text, stays and puts the focus in the password',
    async (_, who, text, prepare) => {
      const page = await openLogin({ pairing: seededPairing() });
      await prepare();
      const { phone, password } = who(seed);
      await signIn(page, phone, password);
      expect(await textOf(page, 'pos-login-error')).toBe(text);
      expect(await page.locator('#pos-login-tenant').count()).toBe(0);
      expect(await stored(page, item.session)).toBeNull();
      expect(await page.getByTestId('pos-login-submit').isEnabled()).toBe(true);
      expect(await focused(page)).toBe('pos-login-password');
    },
  );

  it('takes the telephone typed key by key as the same number pasted', async () => {
    const page = await openLogin({ pairing: seededPairing() });
    const phone = page.getByTestId('pos-login-phone');
    const national = seed.cashier.phone.replace(/[^0-9]/g, '').slice(1);
    for (const text of [
      seed.cashier.phone,
      `8 ${seed.cashier.phone.slice(3)}`,
      `+7${national}`,
      `8${national}`,
    ]) {
      await phone.fill(text);
      expect(await phone.inputValue()).toBe(seed.cashier.phone);
      await phone.fill('');
      await phone.pressSequentially(text);
      expect(await phone.inputValue(), text).toBe(seed.cashier.phone);
    }
    await page.getByTestId('pos-login-password').fill(seed.cashier.password);
    await page.getByTestId('pos-login-submit').click();
    await page.getByTestId('pos-main-screen').waitFor();
    const [login] = await calls('/auth/pos/login');
    expect(JSON.parse(login.body)).toHaveProperty('phone', seed.cashier.phone);
  });

  it('forgets the offered companies when the telephone changes, on "Это не вы?" and with the pairing', async () => {
    const multi = seed.multiCompanyCashier as { phone: string; password: string };
    const page = await openLogin({
      pairing: seededPairing(),
      remembered: { name: 'Айгерим', phone: multi.phone },
    });
    page.on('dialog', (dialog) => void dialog.accept());
    const select = page.locator('#pos-login-tenant');
    const submit = page.getByTestId('pos-login-submit');
    await page.getByTestId('pos-login-password').fill(multi.password);
    await submit.click();
    await select.waitFor();

    await page.getByTestId('pos-login-not-you').click();
    await select.waitFor({ state: 'detached' });
    expect(await focused(page)).toBe('pos-login-phone');

    const phone = page.getByTestId('pos-login-phone');
    await phone.pressSequentially(multi.phone);
    await submit.click();
    await select.waitFor();
    await phone.press('End');
    await phone.press('Backspace');
    await select.waitFor({ state: 'detached' });
    await phone.press(multi.phone.slice(-1));
    await submit.click();
    await select.waitFor();

    await page.getByTestId('pos-pairing-reset').click();
    await page.getByTestId('pos-pairing-code').fill(seed.pairingCode);
    await page.getByTestId('pos-pairing-submit').click();
    await page.getByTestId('pos-login-form').waitFor();
    expect(await select.count()).toBe(0);
    await submit.click();
    await select.waitFor();

    const sent = (await calls('/auth/pos/login')).map(({ body }) => JSON.parse(body));
    expect(sent).toHaveLength(4);
    for (const body of sent) expect(body).not.toHaveProperty('tenantId');
  });

  it('asks for the company, preselects the first, and sends the choice', async () => {
    const page = await openLogin({ pairing: seededPairing() });
    const { phone, password } = seed.multiCompanyCashier as { phone: string; password: string };
    await signIn(page, phone, password);
    const select = page.locator('#pos-login-tenant');
    await select.waitFor();
    expect(await select.inputValue()).toBe('tnt-demo');
    expect(await select.locator('option').allTextContents()).toEqual([
      'ТОО «Ворн Демо»',
      'ИП «Северный ветер»',
    ]);
    expect(await page.getByTestId('pos-login-error').count()).toBe(0);

    await page.getByTestId('pos-login-submit').click();
    await page.getByTestId('pos-main-screen').waitFor();
    const [first, second] = await calls('/auth/pos/login');
    expect(JSON.parse(first.body)).not.toHaveProperty('tenantId');
    expect(JSON.parse(second.body)).toMatchObject({ tenantId: 'tnt-demo' });
    expect(await stored(page, item.session)).toMatchObject({ tenantId: 'tnt-demo' });
  });

  it('goes back to pairing with the notice when the sign-in finds the till revoked', async () => {
    const page = await openLogin({ pairing: seededPairing(), session: { accessToken: 'old' } });
    await expect.poll(() => calls('/pos-app/pairing/check')).toHaveLength(1);
    await backoffice.control.revokeRegister('reg-front');
    await signIn(page, seed.cashier.phone, seed.cashier.password);
    expect(await textOf(page, 'pos-pairing-notice')).toBe(ru.revoked);
    await page.getByTestId('pos-pairing-form').waitFor();
    expect(await stored(page, item.pairing)).toBeNull();
    expect(await stored(page, item.session)).toBeNull();
    expect(await calls('/pos-app/pairing/check')).toHaveLength(1);
  });
});

describe('the remembered cashier', () => {
  const remembered = () => ({ name: 'Айгерим Сапарова', phone: seed.cashier.phone });

  it('is greeted with a masked telephone and signs in with the stored one', async () => {
    const page = await openLogin({ pairing: seededPairing(), remembered: remembered() });
    const card = await textOf(page, 'pos-login-remembered');
    expect(card).toContain('Айгерим Сапарова');
    expect(card).toContain(`+7 ••• ••• ${seed.cashier.phone.slice(-5)}`);
    expect(card).toContain('Это не вы?');
    expect(await page.getByTestId('pos-login-phone').count()).toBe(0);

    await page.getByTestId('pos-login-password').fill(seed.cashier.password);
    await page.getByTestId('pos-login-submit').click();
    await page.getByTestId('pos-main-screen').waitFor();
    const [login] = await calls('/auth/pos/login');
    expect(JSON.parse(login.body)).toHaveProperty('phone', seed.cashier.phone);
  });

  it('gives way to an empty, required telephone field on "Это не вы?"', async () => {
    const page = await openLogin({ pairing: seededPairing(), remembered: remembered() });
    await page.getByTestId('pos-login-password').fill('secret');
    await page.getByTestId('pos-login-not-you').click();
    const phone = page.getByTestId('pos-login-phone');
    expect(await phone.inputValue()).toBe('');
    expect(await focused(page)).toBe('pos-login-phone');
    expect(await phone.getAttribute('required')).not.toBeNull();
    expect(await page.getByTestId('pos-login-remembered').count()).toBe(0);
    expect(await page.getByTestId('pos-login-submit').isDisabled()).toBe(true);
  });
});

describe('the pairing refresh', () => {
  it('finds a revocation on the two-minute tick and goes back to pairing with the notice', async () => {
    const page = await openLogin({ pairing: seededPairing() }, (page) => page.clock.install());
    await page.getByTestId('pos-login-form').waitFor();
    await expect.poll(() => calls('/pos-app/pairing/check')).toHaveLength(1);
    await backoffice.control.revokeRegister('reg-front');

    await page.clock.runFor(119_000);
    expect(await calls('/pos-app/pairing/check')).toHaveLength(1);
    expect(await page.getByTestId('pos-login-form').count()).toBe(1);
    await page.clock.runFor(1_000);
    expect(await textOf(page, 'pos-pairing-notice')).toBe(ru.revoked);
    expect(await calls('/pos-app/pairing/check')).toHaveLength(2);
    expect(await stored(page, item.pairing)).toBeNull();
  });

  it('keeps a pairing made anew while the check of the old one was under way, though it answers revoked', async () => {
    const hold = await backoffice.control.addFault({
      mode: 'hold',
      route: '/pos-app/pairing/check',
      times: 1,
    });
    const page = await openLogin({ pairing: seededPairing() });
    await expect.poll(() => backoffice.control.held()).toHaveLength(1);
    page.on('dialog', (dialog) => void dialog.accept());
    await page.getByTestId('pos-pairing-reset').click();
    await page.getByTestId('pos-pairing-code').fill(seed.pairingCode);
    await page.getByTestId('pos-pairing-submit').click();
    await page.getByTestId('pos-login-form').waitFor();
    const paired = await stored(page, item.pairing);
    expect(paired).toMatchObject({ registerId: expect.not.stringMatching(/^reg-front$/) });

    await backoffice.control.revokeRegister('reg-front');
    const answered = page.waitForResponse((response) =>
      response.url().endsWith('/pos-app/pairing/check'),
    );
    await backoffice.control.release(hold.id);
    expect((await answered).status()).toBe(409);
    // Time for the page to act on the answer, which it must not.
    await page.waitForTimeout(300);
    expect(await stored(page, item.pairing)).toEqual(paired);
    expect(await page.getByTestId('pos-login-form').count()).toBe(1);
    expect(await page.getByTestId('pos-pairing-notice').count()).toBe(0);
  });

  it('takes the settings again on focus and checks at once when they changed', async () => {
    const page = await openLogin({ pairing: seededPairing() });
    await expect.poll(() => calls('/pos-app/pairing/check')).toHaveLength(1);
    await page.evaluate(
      ([key, serverUrl]) => {
        localStorage.setItem(
          key,
          JSON.stringify({ serverUrl, locale: 'en', deviceName: 'Till 2' }),
        );
        window.dispatchEvent(new Event('focus'));
      },
      [item.settings, `${server.url}api/v1`],
    );
    await page.getByText('Sign in to the register').waitFor();
    await expect.poll(() => calls('/pos-app/pairing/check')).toHaveLength(2);
  });

  it('forgets the pairing and the session on a confirmed reset, and keeps them otherwise', async () => {
    const page = await openLogin({ pairing: seededPairing(), session: { accessToken: 'old' } });
    const answers = [false, true];
    const asked: string[] = [];
    page.on('dialog', (dialog) => {
      asked.push(dialog.message());
      void (answers.shift() ? dialog.accept() : dialog.dismiss());
    });
    await page.getByTestId('pos-pairing-reset').click();
    expect(await page.getByTestId('pos-login-form').count()).toBe(1);
    await page.getByTestId('pos-pairing-reset').click();
    await page.getByTestId('pos-pairing-form').waitFor();
    expect(asked).toEqual([
      'Отключить кассу от этой точки? Понадобится новый код из кабинета.',
      'Отключить кассу от этой точки? Понадобится новый код из кабинета.',
    ]);
    expect(await page.getByTestId('pos-pairing-notice').count()).toBe(0);
    expect(await stored(page, item.pairing)).toBeNull();
    expect(await stored(page, item.session)).toBeNull();
  });
});

describe('the status line', () => {
  it('names the server without scheme and API path, and follows the machine going off and on line', async () => {
    const page = await openLogin();
    const host = new URL(server.url).host;
    expect(await textOf(page, 'pos-status-line')).toBe(`Сервер: ${host}В сети0.0.0-dev · сборка 3`);
    await page.context().setOffline(true);
    await page.getByTestId('pos-status-line').getByText('Нет связи').waitFor();
    await page.context().setOffline(false);
    await page.getByTestId('pos-status-line').getByText('В сети').waitFor();
  });
});
