import { act, cleanup, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ShellBridge } from '../platform/shell';
import { AppRoot } from './AppRoot';
import { installFakeShell, removeFakeShell, type FakeShell } from '../shell/fakeShell';
import { defaultSettings, stripApiPath } from '../shell/settings';
import { testSession as session } from '../api/testSession';

const screens = ['pos-login-screen', 'pos-main-screen', 'pos-settings-screen'];

async function renderRoot() {
  const view = render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  // With the window module already loaded, the kind settles within one task.
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return view;
}

describe('AppRoot inside the shell', () => {
  // One shell for the whole file: the page keeps its store openings for its life.
  let bridge: ShellBridge;
  let shell: FakeShell;

  beforeAll(async () => {
    await import('../platform/window');
    // Each window's screens are a chunk of their own, read once loaded here.
    await Promise.all([
      import('../login/LoginScreen'),
      import('../workspace/MainWindow'),
      import('../settings/SettingsWindow'),
    ]);
    vi.stubGlobal('matchMedia', () => ({ matches: false }));
    shell = installFakeShell();
    bridge = window.__shell__!;
  });

  afterEach(() => cleanup());

  afterAll(() => {
    removeFakeShell();
    vi.unstubAllGlobals();
  });

  it.each([
    ['login', 'pos-login-screen'],
    ['main', 'pos-main-screen'],
    ['settings', 'pos-settings-screen'],
    ['printer', 'pos-login-screen'],
  ])('window %s shows %s and nothing else', async (label, testId) => {
    window.__shell__ = { ...bridge, label };
    if (!shell.files.has('pos-session.json')) shell.files.set('pos-session.json', new Map());
    shell.files.get('pos-session.json')!.set('session', session);
    await renderRoot();
    // The screen follows once the window's settings and session are loaded.
    expect(await screen.findByTestId(testId)).toBeDefined();
    for (const other of screens.filter((id) => id !== testId)) {
      expect(screen.queryByTestId(other)).toBeNull();
    }
  });

  it('opens the login window from a main window without a session and shows nothing', async () => {
    shell.files.get('pos-session.json')?.delete('session');
    shell.invoke.mockClear();
    window.__shell__ = { ...bridge, label: 'main' };
    const { container } = await renderRoot();
    await vi.waitFor(() => expect(shell.calls('open_login_window')).toHaveLength(1));
    expect(container.innerHTML).toBe('');
  });

  it('draws the login window from a settings file whose members have the wrong type', async () => {
    shell.files.set(
      'pos-settings.json',
      new Map([['settings', { serverUrl: null, deviceName: 7, idleLockMinutes: '5' }]]),
    );
    window.__shell__ = { ...bridge, label: 'login' };
    await renderRoot();
    expect(await screen.findByTestId('pos-login-screen')).toBeDefined();
    const host = stripApiPath(defaultSettings.serverUrl).replace('https://', '');
    expect(screen.getByTestId('pos-status-line').textContent).toContain(host);
    shell.files.delete('pos-settings.json');
  });

  it('stays empty when the window kind cannot be told', async () => {
    window.__shell__ = {
      get label(): string {
        throw new Error('no label');
      },
    } as ShellBridge;
    const { container } = await renderRoot();
    expect(container.innerHTML).toBe('');
  });
});
