import { act, cleanup, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { ShellBridge } from '../platform/shell';
import { AppRoot } from './AppRoot';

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
  beforeAll(async () => {
    await import('../platform/window');
  });

  afterEach(() => {
    cleanup();
    delete window.__shell__;
  });

  it.each([
    ['login', 'pos-login-screen'],
    ['main', 'pos-main-screen'],
    ['settings', 'pos-settings-screen'],
    ['printer', 'pos-login-screen'],
  ])('window %s shows %s and nothing else', async (label, testId) => {
    window.__shell__ = { label } as ShellBridge;
    await renderRoot();
    expect(screen.getByTestId(testId)).toBeDefined();
    for (const other of screens.filter((id) => id !== testId)) {
      expect(screen.queryByTestId(other)).toBeNull();
    }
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
