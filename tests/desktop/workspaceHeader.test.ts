// The workspace's header in the real program: the open shift and its age,
// the language menu (which reloads the window in the chosen language), the
// theme menu and the corner menu, and the offline badge, which goes once the
// back office answers again, against the stand-in back office.
import { Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor, shellCopyFor, type Locale } from '../../interface/i18n';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

describe('the workspace header of the program', () => {
  const suite = workspaceSuite();
  const { script, text, press, count } = suite.page;

  /** Opens a drop-down of the header and picks one of its entries. */
  async function choose(menu: string, entry: string): Promise<void> {
    await press(menu);
    await press(entry);
  }

  async function headerIn(locale: Locale): Promise<void> {
    const copy = posCopyFor(locale);
    await until(
      async () =>
        (await script<string | null>(
          'return document.querySelector("h1")?.textContent ?? null',
        )) === copy.title && (await text('pos-header-shift'))?.startsWith(copy.shift.current),
      `the header in ${locale}`,
      20_000,
    );
  }

  const profilePatches = async () =>
    (await suite.backoffice.control.requests())
      .filter(({ method, path }) => method === 'PATCH' && path.endsWith('/profile'))
      .map(({ body }) => JSON.parse(body) as unknown);

  it('shows the open shift, switches theme and language, and keeps the screen across the switch', async () => {
    const program = await suite.signIn({ locale: 'ru' });

    // Without a shift: no shift line and none of the shift's buttons.
    await until(async () => (await text('pos-shift-open')) !== null, 'the opening screen');
    expect(await text('pos-header-shift')).toBeNull();
    expect(await text('pos-lock-open')).toBeNull();

    await choose('pos-theme-menu', 'pos-theme-light');
    // The shop's time from Node's current zone data: UTC+5, whatever zone
    // data the web view's engine carries.
    const shopNow = () =>
      new Intl.DateTimeFormat('ru-KZ', {
        timeZone: 'Asia/Almaty',
        hour: '2-digit',
        minute: '2-digit',
        hourCycle: 'h23',
      }).format(new Date());
    const before = shopNow();
    await press('pos-shift-open');
    await headerIn('ru');
    const after = shopNow();
    const ru = posCopyFor('ru');
    expect([before, after].map((time) => `${ru.shift.current} · с ${time}`)).toContain(
      await text('pos-header-shift'),
    );
    for (const id of ['pos-returns-open', 'pos-cash-open', 'pos-report-open', 'pos-lock-open']) {
      expect(await text(id), id).not.toBeNull();
    }
    expect(await text('pos-language-menu')).toBe('RU');
    await press('pos-app-menu-toggle');
    expect(await text('pos-point-name')).toBe('Торговый зал');
    expect(await text('pos-app-sign-out')).toBe(shellCopyFor('ru').status.signOut);
    await program.screenshot('header-ru-light-corner-menu.png');
    await press('pos-app-menu-toggle');

    // Dark at once, stored and told to the profile.
    await choose('pos-theme-menu', 'pos-theme-dark');
    expect(await script('return document.documentElement.classList.contains("dark")')).toBe(true);
    expect(await script('return localStorage.getItem("hs_theme")')).toBe('dark');
    await until(async () => (await profilePatches()).length === 2, 'the theme sent');
    expect(await profilePatches()).toEqual([{ uiTheme: 'light' }, { uiTheme: 'dark' }]);
    await press('pos-language-menu');
    await program.screenshot('header-ru-dark-language-menu.png');

    // The shift grows old; Kazakh reloads the window at the same screen and
    // the new load shows the age badge.
    const open = (await suite.backoffice.control.state()).shifts.find(
      (shift) => shift.closedAt === null,
    )!;
    await suite.backoffice.control.expireShift(open.id);
    await press('pos-locale-kk');
    await headerIn('kk');
    expect(await script('return location.hash')).toBe('#/kk/pos');
    expect(await text('pos-language-menu')).toBe('KZ');
    await until(
      async () => (await text('pos-header'))?.includes(posCopyFor('kk').shift.expired),
      'the expired badge',
    );
    expect(await script('return document.documentElement.classList.contains("dark")')).toBe(true);
    await press('pos-app-menu-toggle');
    expect(await text('pos-app-settings')).toBe(shellCopyFor('kk').status.settings);
    await program.screenshot('header-kk-dark-corner-menu.png');
    await press('pos-app-menu-toggle');

    // Light again, then English.
    await press('pos-theme-menu');
    await press('pos-theme-light');
    await press('pos-theme-menu');
    await program.screenshot('header-kk-light-theme-menu.png');
    await press('pos-theme-menu');
    await choose('pos-language-menu', 'pos-locale-en');
    await headerIn('en');
    expect(await script('return location.hash')).toBe('#/en/pos');
    expect(await script('return document.documentElement.classList.contains("light")')).toBe(true);
    expect((await text('pos-header'))?.includes(posCopyFor('en').shift.expired)).toBe(true);
    await press('pos-language-menu');
    await program.screenshot('header-en-light-language-menu.png');
    const patches = await profilePatches();
    expect(patches).toContainEqual({ locale: 'kk' });
    expect(patches).toContainEqual({ locale: 'en' });
  });

  it('takes the offline badge down as soon as the back office answers a scan', async () => {
    const copy = posCopyFor('ru');
    const { control } = suite.backoffice;
    await suite.openShift('ru');
    expect(await text('pos-offline-badge')).toBeNull();

    // The search's connection drops without an answer: the code waits among those not added.
    const dropped = await control.addFault({
      mode: 'offline',
      method: 'GET',
      route: '/pos/products',
    });
    const bread = '4870001000012';
    /** The scanner's keys into the field that has the focus. */
    const scanned = () =>
      suite.program!.driver.switchTo().activeElement().sendKeys(bread, Key.ENTER);
    await press('pos-search');
    await scanned();
    await until(
      () =>
        script<boolean>(
          'return [...document.querySelectorAll(\'[data-testid="pos-not-added-entry"]\')].some((entry) => entry.dataset.code === arguments[0])',
          bread,
        ),
      'the code among those not added',
      15_000,
    );
    expect(await text('pos-offline-badge')).toBe(copy.offline.badge);

    // The back office answers the next scan (the field kept the code selected, so
    // the scan replaces it): that answer alone takes the badge down, with no
    // sale sent and no shelf loaded meanwhile.
    await control.removeFault(dropped.id);
    const since = (await control.requests()).length;
    await scanned();
    await until(async () => (await count('pos-cart-line')) === 1, 'the bread in the cart', 15_000);
    await until(async () => (await text('pos-offline-badge')) === null, 'the offline badge gone');
    const asked = (await control.requests())
      .slice(since)
      .map(({ method, path, query }) => `${method} ${path.replace('/api/v1', '')}?${query}`);
    expect(asked).toContain(`GET /pos/products?query=${bread}&warehouseId=wh-hall`);
    expect(
      asked.filter((call) => call.startsWith('POST /pos/sales') || call.includes('query=&')),
    ).toEqual([]);
  });
});
