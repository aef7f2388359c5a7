/** The colour theme: light, dark, or whatever the operating system prefers. */
export type ThemeMode = 'light' | 'dark' | 'auto';

/** The order in which the theme menus offer the modes. */
export const themeModes: readonly ThemeMode[] = ['light', 'dark', 'auto'];

/**
 * The local-storage item holding the mode as plain text; the widget library
 * uses the same name, and the page's pre-paint script reads it too.
 */
export const themeStorageKey = 'hs_theme';

export function isThemeMode(value: unknown): value is ThemeMode {
  return value === 'light' || value === 'dark' || value === 'auto';
}

/** The stored mode; "auto" when nothing usable is stored or storage is refused. */
export function readTheme(): ThemeMode {
  try {
    const stored = localStorage.getItem(themeStorageKey);
    return isThemeMode(stored) ? stored : 'auto';
  } catch {
    return 'auto';
  }
}

function systemPrefersDark(): boolean {
  return window.matchMedia('(prefers-color-scheme: dark)').matches;
}

/**
 * Puts exactly one of the classes "dark" and "light" on the root element,
 * resolving "auto" against the system's preference now, and stores the mode.
 * A refused write still switches the classes.
 */
export function applyTheme(mode: ThemeMode): void {
  const dark = mode === 'dark' || (mode === 'auto' && systemPrefersDark());
  const { classList } = document.documentElement;
  classList.toggle('dark', dark);
  classList.toggle('light', !dark);
  try {
    localStorage.setItem(themeStorageKey, mode);
  } catch {
    // The classes are what the window shows; the next start reads "auto".
  }
}
