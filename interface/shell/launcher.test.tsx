import { act, cleanup, render, renderHook, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LauncherGate } from './LauncherGate';
import { startLauncherLoad, useLauncherState, type LauncherSources } from './launcher';
import { defaultSettings, initialSettings } from './settings';

interface Session {
  accessToken: string;
}

const session: Session = { accessToken: 't-1' };
const settingsItem = 'vorn.pos.pos-settings.json.settings';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function sources(loadSession: () => Promise<Session | null>): LauncherSources<Session> {
  return { loadSession: vi.fn(loadSession), setUiLocale: vi.fn() };
}

beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: true }));
  document.documentElement.className = 'min-h-full';
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('useLauncherState', () => {
  it('starts not ready with the initial settings, then holds both records', async () => {
    localStorage.setItem(settingsItem, JSON.stringify({ locale: 'kk' }));
    const pending = deferred<Session | null>();
    const given = sources(() => pending.promise);
    const { result } = renderHook(() => useLauncherState(given), { wrapper: StrictMode });

    expect(result.current).toMatchObject({
      ready: false,
      settings: initialSettings,
      session: null,
    });
    expect(result.current.settings.serverUrl).toBe('');
    // The settings alone are not enough.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(result.current.ready).toBe(false);

    await act(async () => pending.resolve(session));
    expect(result.current).toMatchObject({
      ready: true,
      settings: { ...defaultSettings, locale: 'kk' },
      session,
    });
    // Loaded once, even in strict mode.
    expect(given.loadSession).toHaveBeenCalledTimes(1);
  });

  it('sets the language and applies the stored theme before the ready state is drawn', async () => {
    localStorage.setItem(settingsItem, JSON.stringify({ locale: 'en' }));
    localStorage.setItem('hs_theme', 'blue');
    const drawnReady: boolean[] = [];
    const given = sources(async () => null);
    vi.mocked(given.setUiLocale).mockImplementation(() => {
      expect(drawnReady).not.toContain(true);
    });
    const { result } = renderHook(() => {
      const state = useLauncherState(given);
      if (state.ready) {
        drawnReady.push(true);
        expect(document.documentElement.classList.contains('dark')).toBe(true);
      }
      return state;
    });
    await waitFor(() => expect(result.current.ready).toBe(true));
    expect(given.setUiLocale).toHaveBeenCalledExactlyOnceWith('en');
    expect(localStorage.getItem('hs_theme')).toBe('auto');
  });

  it('hands out the same record until the state changes', async () => {
    const { result, rerender } = renderHook(() => useLauncherState(sources(async () => session)));
    await waitFor(() => expect(result.current.ready).toBe(true));
    const ready = result.current;
    rerender();
    expect(result.current).toBe(ready);
    await act(() => ready.reload());
    expect(result.current.reload).toBe(ready.reload);
  });

  it('picks up changes on reload, and keeps a ready state when a reload fails', async () => {
    let answer: () => Promise<Session | null> = async () => null;
    const { result } = renderHook(() => useLauncherState(sources(() => answer())));
    await waitFor(() => expect(result.current.ready).toBe(true));

    localStorage.setItem(settingsItem, JSON.stringify({ idleLockMinutes: 5 }));
    answer = async () => session;
    await act(() => result.current.reload());
    expect(result.current).toMatchObject({ settings: { idleLockMinutes: 5 }, session });

    const before = result.current;
    answer = () => Promise.reject(new Error('store unavailable'));
    await act(() => result.current.reload());
    expect(result.current).toBe(before);
  });

  it('takes a load started ahead once: a reload and a screen drawn anew read anew', async () => {
    const given = {
      ...sources(async () => null),
      takeStarted: startLauncherLoad(async () => session),
    };
    const { result } = renderHook(() => useLauncherState(given), { wrapper: StrictMode });
    await waitFor(() => expect(result.current.ready).toBe(true));
    expect(result.current.session).toBe(session);
    expect(given.loadSession).not.toHaveBeenCalled();

    await act(() => result.current.reload());
    expect(result.current.session).toBeNull();

    const drawnAnew = renderHook(() => useLauncherState(given));
    await waitFor(() => expect(drawnAnew.result.current.ready).toBe(true));
    expect(drawnAnew.result.current.session).toBeNull();
  });

  it('fails its first state when a load started ahead fails, and a retry reads anew', async () => {
    const takeStarted = startLauncherLoad<Session>(() =>
      Promise.reject(new Error('store unavailable')),
    );
    const given = { ...sources(async () => session), takeStarted };
    const { result } = renderHook(() => useLauncherState(given));
    await waitFor(() => expect(result.current.failed).toBe(true));
    await act(() => result.current.reload());
    expect(result.current).toMatchObject({ ready: true, session });
  });
});

describe('a window whose first load fails', () => {
  function Window({ given }: { given: LauncherSources<Session> }) {
    const launcher = useLauncherState(given);
    return (
      <LauncherGate launcher={launcher}>
        <main data-testid="pos-screen">{launcher.settings.locale}</main>
      </LauncherGate>
    );
  }

  it('shows nothing while loading, a notice with a retry on failure, and the screen once loaded', async () => {
    let attempt = deferred<Session | null>();
    const given = sources(() => attempt.promise);
    const { container } = render(<Window given={given} />);
    expect(container.innerHTML).toBe('');

    await act(async () => attempt.reject('plugin store refused the file'));
    expect(screen.getByRole('alert').textContent).toContain('Не удалось загрузить');
    expect(screen.queryByTestId('pos-screen')).toBeNull();

    attempt = deferred();
    act(() => screen.getByTestId('pos-launch-retry').click());
    expect(screen.queryByRole('alert')).toBeNull();
    await act(async () => attempt.resolve(null));
    expect(screen.getByTestId('pos-screen').textContent).toBe('ru');
    expect(given.loadSession).toHaveBeenCalledTimes(2);
  });
});
