import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from './fakeShell';
import { WindowErrorBoundary } from './WindowErrorBoundary';

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

/** A screen that fails to draw until it is told to work. */
function flakyScreen() {
  const state = { broken: true, drawn: 0 };
  function Screen() {
    state.drawn += 1;
    if (state.broken) {
      const settings = { serverUrl: null as unknown as string };
      return <p>{settings.serverUrl.endsWith('/api/v1') ? 'api' : 'root'}</p>;
    }
    return <p data-testid="pos-login-screen">ready</p>;
  }
  return { state, Screen };
}

it.each([
  ['inside the shell, into the log plugin as an error', true],
  ['in a browser, into the console', false],
])(
  'shows the failure notice instead of a blank window, logs the error %s, and draws anew on retry',
  async (_, inShell) => {
    const shell = inShell ? installFakeShell({ 'plugin:log|log': () => null }) : null;
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    const { state, Screen } = flakyScreen();
    render(
      <WindowErrorBoundary kind="login">
        <Screen />
      </WindowErrorBoundary>,
    );
    expect(screen.getByTestId('pos-launch-error').textContent).toContain(
      'Не удалось загрузить данные кассы.',
    );
    // Each record as [level, text]; the console has no level of its own.
    const records = () =>
      shell
        ? shell.calls('plugin:log|log').map((args) => [args.level, args.message])
        : console.mock.calls
            .filter(([text]) => String(text).startsWith('window login'))
            .map(([text]) => [5, text]);
    await act(() => vi.waitFor(() => expect(records()).toHaveLength(1)));
    const [level, message] = records()[0];
    expect(level).toBe(5);
    expect(message).toMatch(/^window login failed to draw: TypeError: .*endsWith/);
    expect(message).toContain('Screen');

    state.broken = false;
    fireEvent.click(screen.getByTestId('pos-launch-retry'));
    expect(screen.getByTestId('pos-login-screen').textContent).toBe('ready');
    expect(screen.queryByTestId('pos-launch-error')).toBeNull();
  },
);
