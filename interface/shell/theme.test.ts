import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import page from '../../assets/index.html?raw';
import { applyTheme, isThemeMode, readTheme, themeModes, themeStorageKey } from './theme';

const root = document.documentElement;
const themeClasses = () =>
  [...root.classList].filter((name) => name === 'dark' || name === 'light');

function systemScheme(scheme: 'light' | 'dark'): void {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(prefers-color-scheme: dark)' && scheme === 'dark',
  }));
}

/** Runs the page's inline pre-paint script as the browser would, before any module. */
function runPrePaintScript(): void {
  const [, body] = /<script>([\s\S]*?)<\/script>/.exec(page)!;
  new Function(body)();
}

function store(value: string | null | 'unreadable'): void {
  if (value === 'unreadable') {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('Storage is disabled', 'SecurityError');
    });
  } else if (value !== null) {
    localStorage.setItem(themeStorageKey, value);
  }
}

beforeEach(() => {
  root.className = 'min-h-full';
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('stored theme × system scheme', () => {
  it.each([
    { stored: null, scheme: 'dark', mode: 'auto', applied: 'dark', prePaint: 'dark' },
    { stored: null, scheme: 'light', mode: 'auto', applied: 'light', prePaint: 'light' },
    { stored: '', scheme: 'dark', mode: 'auto', applied: 'dark', prePaint: 'dark' },
    { stored: 'auto', scheme: 'dark', mode: 'auto', applied: 'dark', prePaint: 'dark' },
    { stored: 'auto', scheme: 'light', mode: 'auto', applied: 'light', prePaint: 'light' },
    { stored: 'light', scheme: 'dark', mode: 'light', applied: 'light', prePaint: 'light' },
    { stored: 'dark', scheme: 'light', mode: 'dark', applied: 'dark', prePaint: 'dark' },
    { stored: 'DARK', scheme: 'light', mode: 'auto', applied: 'light', prePaint: 'light' },
    // The pre-paint rule takes an unknown text for light; readTheme for "auto".
    { stored: 'blue', scheme: 'dark', mode: 'auto', applied: 'dark', prePaint: 'light' },
    { stored: 'unreadable', scheme: 'dark', mode: 'auto', applied: 'dark', prePaint: 'light' },
  ] as const)(
    '$stored with a $scheme system: readTheme $mode → $applied, pre-paint $prePaint',
    ({ stored, scheme, mode, applied, prePaint }) => {
      systemScheme(scheme);
      store(stored);

      runPrePaintScript();
      expect(themeClasses()).toEqual([prePaint]);

      root.className = 'min-h-full';
      expect(readTheme()).toBe(mode);
      applyTheme(readTheme());
      expect(themeClasses()).toEqual([applied]);
      expect(root.classList.contains('min-h-full')).toBe(true);
      vi.restoreAllMocks();
      // The mode is stored, not the result: "blue" becomes "auto".
      expect(localStorage.getItem(themeStorageKey)).toBe(mode);
    },
  );
});

describe('applyTheme', () => {
  it('switches between the two classes and never doubles one', () => {
    systemScheme('light');
    applyTheme('dark');
    applyTheme('dark');
    expect(themeClasses()).toEqual(['dark']);
    applyTheme('light');
    expect(themeClasses()).toEqual(['light']);
    applyTheme('auto');
    expect(themeClasses()).toEqual(['light']);
  });

  it('resolves "auto" when applied, not later', () => {
    systemScheme('dark');
    applyTheme('auto');
    systemScheme('light');
    expect(themeClasses()).toEqual(['dark']);
  });

  it('still switches the classes when local storage refuses the write', () => {
    systemScheme('light');
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    expect(() => applyTheme('dark')).not.toThrow();
    expect(setItem).toHaveBeenCalledWith('hs_theme', 'dark');
    expect(themeClasses()).toEqual(['dark']);
  });
});

it('knows exactly three modes, in menu order', () => {
  expect(themeModes).toEqual(['light', 'dark', 'auto']);
  expect(['light', 'dark', 'auto', 'Dark', ' auto', '', null].map(isThemeMode)).toEqual([
    true,
    true,
    true,
    false,
    false,
    false,
    false,
  ]);
});
