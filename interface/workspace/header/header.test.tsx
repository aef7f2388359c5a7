import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PosApi } from '../../api/posApi';
import type { Transport } from '../../api/transport';
import type { Shift } from '../../api/wire';
import { posCopyFor, type Locale } from '../../i18n';
import { AppCornerMenu } from './AppCornerMenu';
import {
  AnswerSignal,
  PosEnvironmentProvider,
  createHashNavigation,
  createReloadStep,
  type PosEnvironment,
} from '../environment';
import { HeaderPreferences, applyProfileTheme, switchLanguage } from './HeaderPreferences';
import { PosHeader, headerBadges } from './PosHeader';
import { WorkspaceStepsContext } from '../steps';
import { PosWorkspace } from '../PosWorkspace';
import { testEnvironment } from '../testing/workspace.fixture';
import { browserItemName } from '../../shell/stores';

const copy = posCopyFor('ru');
const hour = 3_600_000;
const openedAt = '2026-03-01T08:00:00Z';
const opened = Date.parse(openedAt);
const shift: Shift = { id: 'sh1', warehouseId: 'wh', openedAt };

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/');
  localStorage.clear();
  document.documentElement.classList.remove('dark', 'light');
});

describe('the header badges', () => {
  const none = { shift, expired: false, online: true, queuedCount: 0 };
  it.each([
    ['19:59 open: no age badge', none, 20 * hour - 60_000, []],
    ['20:00 open: the warning with its hours', none, 20 * hour, ['age:warning:20']],
    ['expired wins whatever the age', { ...none, expired: true }, hour, ['age:destructive']],
    [
      'offline, then queued, then the age',
      { ...none, online: false, queuedCount: 3 },
      26 * hour,
      ['offline:warning', 'queued:muted:3', 'age:warning:26'],
    ],
    ['no shift: no age', { ...none, shift: null, expired: true }, 30 * hour, []],
    [
      'an unreadable opening time: no age',
      { ...none, shift: { ...shift, openedAt: 'вчера' } },
      30 * hour,
      [],
    ],
  ])('%s', (_, inputs, since, expected) => {
    const badges = headerBadges(copy, inputs, opened + since);
    expect(
      badges.map(({ key, tone, text }) =>
        [key, tone, /\d+/.exec(text)?.[0]].filter(Boolean).join(':'),
      ),
    ).toEqual(expected);
    if (inputs.expired && inputs.shift) expect(badges.at(-1)?.text).toBe(copy.shift.expired);
  });
});

function environmentFor(locale: Locale, navigate: (path: string) => void) {
  const request = vi.fn<(path: string, init?: RequestInit) => Promise<null>>(async () => null);
  const transport: Transport = { request, baseUrl: () => '/api/v1', session: () => null };
  const environment: PosEnvironment = {
    locale,
    transport,
    api: {} as PosApi,
    navigation: createHashNavigation(`/${locale}/pos`, navigate),
    localization: { activeLocale: locale, fallbackLocale: locale },
    storage: localStorage,
    idleLockMs: 60_000,
    register: null,
    loadImage: async (address) => address,
    answers: new AnswerSignal(),
  };
  return { environment, request };
}

function profilePatches(request: ReturnType<typeof environmentFor>['request']) {
  return request.mock.calls.map(([path, init]) => [
    path,
    (init as RequestInit | undefined)?.method,
    JSON.parse(String((init as RequestInit | undefined)?.body)),
  ]);
}

function showPreferences(environment: PosEnvironment, inFlight = false) {
  render(
    <PosEnvironmentProvider value={environment}>
      <HeaderPreferences
        copy={posCopyFor(environment.locale)}
        locale={environment.locale}
        inFlight={inFlight}
      />
    </PosEnvironmentProvider>,
  );
}

describe('the language menu', () => {
  it('shows the short mark and checks the current language; choosing it sends nothing', () => {
    const navigate = vi.fn();
    const { environment, request } = environmentFor('kk', navigate);
    showPreferences(environment);
    expect(screen.getByTestId('pos-language-menu').textContent).toBe('KZ');
    expect(screen.getByTestId('pos-locale-kk').textContent).toBe('Қазақша✓');
    fireEvent.click(screen.getByTestId('pos-locale-kk'));
    expect(request).not.toHaveBeenCalled();
    expect(navigate).not.toHaveBeenCalled();
  });

  it('"kk" on the parked receipts address saves it and reloads the same screen in Kazakh', async () => {
    window.history.replaceState(null, '', '#/ru/pos/parked');
    const saveSettings = vi.fn(async () => {});
    const reloadAt = vi.fn();
    const setUiLocale = vi.fn();
    const { environment, request } = environmentFor(
      'ru',
      createReloadStep({ locale: 'ru', setUiLocale, saveSettings, reloadAt }),
    );
    showPreferences(environment);
    fireEvent.click(screen.getByTestId('pos-locale-kk'));
    expect(profilePatches(request)).toEqual([['/profile', 'PATCH', { locale: 'kk' }]]);
    expect(setUiLocale).toHaveBeenCalledWith('kk');
    expect(saveSettings).toHaveBeenCalledWith({ locale: 'kk' });
    await vi.waitFor(() => expect(reloadAt).toHaveBeenCalledWith('/kk/pos/parked'));
  });
});

describe('with lines in the open receipt', () => {
  it('refuses the language switch with a word why, so the receipt is not lost to the reload', () => {
    const navigate = vi.fn();
    const { environment, request } = environmentFor('ru', navigate);
    render(
      <PosEnvironmentProvider value={environment}>
        <HeaderPreferences copy={copy} locale="ru" receiptOpen />
      </PosEnvironmentProvider>,
    );
    expect(screen.getByTestId('pos-language-blocked').textContent).toBe(
      copy.settings.languageBlocked,
    );
    const english = screen.getByTestId<HTMLButtonElement>('pos-locale-en');
    expect(english.disabled).toBe(true);
    fireEvent.click(english);
    // The switch itself refuses too, whoever calls it.
    switchLanguage('kk', {
      locale: 'ru',
      navigation: environment.navigation,
      transport: environment.transport,
      inFlight: false,
      receiptOpen: true,
    });
    expect(navigate).not.toHaveBeenCalled();
    expect(request).not.toHaveBeenCalled();
  });
});

describe('the theme menu', () => {
  it('stores the chosen theme, applies it at once and sends it to the profile', () => {
    localStorage.setItem('hs_theme', 'light');
    const { environment, request } = environmentFor('ru', vi.fn());
    showPreferences(environment);
    expect(screen.getByTestId('pos-theme-menu').textContent).toBe('☀');
    fireEvent.click(screen.getByTestId('pos-theme-dark'));
    expect(localStorage.getItem('hs_theme')).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(document.documentElement.classList.contains('light')).toBe(false);
    expect(profilePatches(request)).toEqual([['/profile', 'PATCH', { uiTheme: 'dark' }]]);
    expect(screen.getByTestId('pos-theme-menu').textContent).toBe('☾');
    expect(screen.getByTestId('pos-theme-dark').textContent).toBe('☾Тёмная✓');
  });

  it.each([
    [{ uiTheme: 'dark' }, 'dark'],
    [{ uiTheme: 'blue' }, null],
    [{ uiTheme: 1 }, null],
    [null, null],
  ])('the profile theme of %j is applied only when it is a mode', (user, stored) => {
    applyProfileTheme(user);
    expect(localStorage.getItem('hs_theme')).toBe(stored);
  });
});

describe('while a sale is being paid', () => {
  it('refuses sign-out and the language switch, their entries disabled', () => {
    const navigate = vi.fn();
    const onSignOut = vi.fn();
    const { environment, request } = environmentFor('ru', navigate);
    render(
      <PosEnvironmentProvider value={environment}>
        <WorkspaceStepsContext value={{ busy: true, inFlight: true, running: ['confirmSale'] }}>
          <HeaderPreferences copy={copy} locale="ru" inFlight />
          <AppCornerMenu locale="ru" pointName="Зал" onSettings={vi.fn()} onSignOut={onSignOut} />
        </WorkspaceStepsContext>
      </PosEnvironmentProvider>,
    );
    const english = screen.getByTestId('pos-locale-en') as HTMLButtonElement;
    expect(english.disabled).toBe(true);
    fireEvent.click(english);
    fireEvent.click(screen.getByTestId('pos-app-menu-toggle'));
    const signOut = screen.getByTestId('pos-app-sign-out') as HTMLButtonElement;
    expect(signOut.disabled).toBe(true);
    fireEvent.click(signOut);
    expect(onSignOut).not.toHaveBeenCalled();
    expect(navigate).not.toHaveBeenCalled();
    expect(request).not.toHaveBeenCalled();
  });

  it('once it ends, sign-out closes the menu and signs out', () => {
    const onSignOut = vi.fn();
    const { environment } = environmentFor('ru', vi.fn());
    render(
      <PosEnvironmentProvider value={environment}>
        <AppCornerMenu locale="ru" pointName="" onSettings={vi.fn()} onSignOut={onSignOut} />
      </PosEnvironmentProvider>,
    );
    fireEvent.click(screen.getByTestId('pos-app-menu-toggle'));
    expect(screen.queryByTestId('pos-app-point')).toBeNull();
    fireEvent.click(screen.getByTestId('pos-app-sign-out'));
    expect(onSignOut).toHaveBeenCalledOnce();
    expect(screen.queryByTestId('pos-app-menu')).toBeNull();
  });
});

describe('with money an earlier run left in the money record', () => {
  const leftReturn = {
    kind: 'return',
    id: 'sale-1:1:abc',
    body: {
      saleId: 'sale-1',
      items: [{ productId: 'p', quantity: 1 }],
      idempotencyKey: 'sale-1:1:abc',
    },
    createdAt: '2026-12-17T10:00:00.000Z',
  };
  it.each([
    ['a return whose re-send is not answered yet', [leftReturn]],
    ['an entry this till cannot read', [{ kind: 'voucher', id: 'v1', amount: 500 }]],
  ])('refuses sign-out and the language switch: %s', async (_, record) => {
    localStorage.setItem(browserItemName('pos-queue.json', 'pending'), JSON.stringify(record));
    const onSignOut = vi.fn();
    const environment = testEnvironment({
      api: {
        fetchShiftState: async () => ({ shift, expired: false }),
        fetchRegisterWarehouses: async () => [],
        fetchParkedReceipts: async () => [],
        createPosReturn: () => new Promise(() => {}),
      },
    });
    render(
      <PosEnvironmentProvider value={environment}>
        <PosWorkspace
          headerActions={
            <AppCornerMenu locale="ru" pointName="" onSettings={vi.fn()} onSignOut={onSignOut} />
          }
        />
      </PosEnvironmentProvider>,
    );
    await screen.findByTestId('pos-screen-sale');
    await vi.waitFor(() =>
      expect(screen.getByTestId('pos-locale-en')).toHaveProperty('disabled', true),
    );
    fireEvent.click(screen.getByTestId('pos-app-menu-toggle'));
    fireEvent.click(screen.getByTestId('pos-app-sign-out'));
    expect(onSignOut).not.toHaveBeenCalled();
    // Kept as it stood, whatever it holds.
    expect(JSON.parse(localStorage.getItem(browserItemName('pos-queue.json', 'pending'))!)).toEqual(
      record,
    );
  });
});

describe('the corner menu', () => {
  it('closes on a press outside or Escape, not on a press on its point block', () => {
    const { environment } = environmentFor('ru', vi.fn());
    render(
      <PosEnvironmentProvider value={environment}>
        <AppCornerMenu locale="ru" pointName="Зал" onSettings={vi.fn()} onSignOut={vi.fn()} />
      </PosEnvironmentProvider>,
    );
    const toggle = screen.getByTestId('pos-app-menu-toggle');
    fireEvent.click(toggle);
    fireEvent.pointerDown(screen.getByTestId('pos-app-point'));
    expect(screen.getByTestId('pos-point-name').textContent).toBe('Зал');
    fireEvent.pointerDown(document.body);
    expect(screen.queryByTestId('pos-app-menu')).toBeNull();
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByTestId('pos-app-menu')).toBeNull();
  });
});

describe('the header buttons', () => {
  function showHeader(props: { shift: Shift | null; parkedCount: number; busy?: boolean }) {
    const { environment } = environmentFor('ru', vi.fn());
    const events = {
      onClose: vi.fn(),
      onParked: vi.fn(),
      onCash: vi.fn(),
      onReturns: vi.fn(),
      onReport: vi.fn(),
      onLock: vi.fn(),
    };
    render(
      <PosEnvironmentProvider value={environment}>
        <PosHeader
          copy={copy}
          locale="ru"
          expired={false}
          busy={props.busy ?? false}
          online
          queuedCount={0}
          inFlight={false}
          shift={props.shift}
          parkedCount={props.parkedCount}
          headerActions={<span data-testid="actions" />}
          {...events}
        />
      </PosEnvironmentProvider>,
    );
    return events;
  }

  it('without a shift: the title, the menus and the actions only', () => {
    showHeader({ shift: null, parkedCount: 2 });
    const header = screen.getByTestId('pos-header');
    expect(header.querySelectorAll('button:not([role="menuitem"])')).toHaveLength(2);
    expect(screen.queryByTestId('pos-header-shift')).toBeNull();
    expect(screen.getByTestId('actions')).toBeTruthy();
  });

  it('with a shift: the buttons in order, parked with its count, report and close wait while busy', () => {
    const events = showHeader({ shift, parkedCount: 2, busy: true });
    expect(screen.getByTestId('pos-header-shift').textContent).toBe('Смена открыта · с 13:00');
    const labels = [
      ...screen
        .getByTestId('pos-header')
        .querySelectorAll('button:not([role="menuitem"]):not(.hs-dropdown-toggle)'),
    ].map((button) => [button.textContent, (button as HTMLButtonElement).disabled]);
    expect(labels).toEqual([
      ['Отложенные · 2', false],
      [copy.returns.open, false],
      [copy.cash.open, false],
      [copy.shift.report, true],
      [copy.lock.step, false],
      [copy.shift.close, true],
    ]);
    fireEvent.click(screen.getByTestId('pos-lock-open'));
    expect(events.onLock).toHaveBeenCalledOnce();
  });

  it('hides the parked button without parked receipts', () => {
    showHeader({ shift, parkedCount: 0 });
    expect(screen.queryByTestId('pos-parked-open')).toBeNull();
  });
});
