import { isDesktopShell } from '../platform/shell';

export type WindowKind = 'login' | 'main' | 'settings';

/** "main" and "settings" name themselves; anything else opens the login window. */
export function windowKindOf(value: unknown): WindowKind {
  return value === 'main' || value === 'settings' ? value : 'login';
}

/**
 * Inside the shell the window's label decides; in a plain browser the
 * `window` query parameter does.
 */
export async function resolveWindowKind(): Promise<WindowKind> {
  if (isDesktopShell()) {
    const { currentWindowLabel } = await import('../platform/window');
    return windowKindOf(currentWindowLabel());
  }
  return windowKindOf(new URLSearchParams(location.search).get('window'));
}
