import { isDesktopShell } from '../platform/shell';
import { currentWindowLabel } from '../platform/window';

export type WindowKind = 'login' | 'main' | 'settings';

/** "main" and "settings" name themselves; anything else opens the login window. */
export function windowKindOf(value: unknown): WindowKind {
  return value === 'main' || value === 'settings' ? value : 'login';
}

/**
 * Inside the shell the window's label decides; in a plain browser the
 * `window` query parameter does.
 */
export function resolveWindowKind(): WindowKind {
  if (isDesktopShell()) return windowKindOf(currentWindowLabel());
  return windowKindOf(new URLSearchParams(location.search).get('window'));
}
