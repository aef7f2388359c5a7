import { useState } from 'react';
import { updateProfile } from '../../api/posApi';
import type { Transport } from '../../api/transport';
import { isLocale, supportedLocales, type Locale, type PosCopy } from '../../i18n';
import { Dropdown, DropdownItem, cn, localeNativeNames, localeShortLabels } from '../../kit';
import { plainObject, textMember } from '../../shell/plainObject';
import { applyTheme, isThemeMode, readTheme, themeModes, type ThemeMode } from '../../shell/theme';
import { usePosEnvironment, type HashNavigation } from '../environment';

/** The mark of each theme mode in the theme menu. */
export const themeIcons: Readonly<Record<ThemeMode, string>> = {
  light: '☀',
  dark: '☾',
  auto: '◐',
};

/** The name of a theme mode in the workspace's language. */
export function themeLabel(copy: PosCopy, mode: string): string {
  if (mode === 'light') return copy.settings.themeLight;
  if (mode === 'dark') return copy.settings.themeDark;
  return copy.settings.themeAuto;
}

/** Applies the theme the user keeps in the profile, when it is one. */
export function applyProfileTheme(user: unknown): void {
  const record = plainObject(user);
  if (!record) return;
  const mode = textMember(record, 'uiTheme');
  if (isThemeMode(mode)) applyTheme(mode);
}

/** The profile change goes out without waiting; its answer and failure do not matter. */
function sendProfile(transport: Transport, patch: Parameters<typeof updateProfile>[1]): void {
  try {
    updateProfile(transport, patch).catch(() => {});
  } catch {
    // The local change stands either way.
  }
}

/** The screen address with its language part replaced. */
export function pathInLocale(path: string, locale: Locale): string {
  const parts = path.split('/');
  const first = parts.findIndex((part) => part !== '');
  if (first === -1) return `/${locale}`;
  parts[first] = locale;
  return parts.join('/');
}

export interface LanguageSwitch {
  locale: Locale;
  navigation: HashNavigation;
  transport: Transport;
  /** A sale is being paid: reloading now would lose it, so nothing happens. */
  inFlight: boolean;
  /** The open receipt has lines: the reload would drop them with its customer and discount. */
  receiptOpen?: boolean;
}

/**
 * Moves the window to another language: the profile learns it, and the
 * window reloads at the same screen's address in that language. The current
 * language, anything that is not a language, a sale being paid or an open
 * receipt with lines: nothing.
 */
export function switchLanguage(target: unknown, context: LanguageSwitch): void {
  if (context.inFlight || context.receiptOpen) return;
  if (!isLocale(target) || target === context.locale) return;
  sendProfile(context.transport, { locale: target });
  context.navigation.navigate(pathInLocale(context.navigation.currentPath, target));
}

/** Stores and applies the theme at once and tells the profile. */
export function chooseTheme(mode: ThemeMode, transport: Transport): void {
  applyTheme(mode);
  sendProfile(transport, { uiTheme: mode });
}

const triggerClass = 'h-12 min-w-12 rounded-xl border border-card-line px-3 text-base font-medium';
const entryClass = 'min-h-12 text-base';

/** The header's language and theme menus. */
export function HeaderPreferences({
  copy,
  locale,
  inFlight = false,
  receiptOpen = false,
}: {
  copy: PosCopy;
  locale: Locale;
  /** A sale is being paid: the language entries are disabled. */
  inFlight?: boolean;
  /** The open receipt has lines: the language entries are disabled, with a word why. */
  receiptOpen?: boolean;
}) {
  const { navigation, transport } = usePosEnvironment();
  // The stored theme from the menu's first drawing on, then its own choices.
  const [theme, setTheme] = useState<ThemeMode>(readTheme);

  return (
    <div className="flex items-center gap-2">
      <Dropdown
        data-testid="pos-language-menu"
        placement="bottom-right"
        closeOnSelect
        locale={locale}
        className="shrink-0"
        triggerClassName={triggerClass}
        menuClassName="min-w-56"
        trigger={localeShortLabels[locale] ?? String(locale).toUpperCase()}
      >
        <p className="text-muted-foreground px-3 py-2 text-xs">{copy.settings.language}</p>
        {receiptOpen && (
          <p data-testid="pos-language-blocked" className="text-warning max-w-64 px-3 pb-2 text-sm">
            {copy.settings.languageBlocked}
          </p>
        )}
        {supportedLocales.map((option) => (
          <DropdownItem
            key={option}
            data-testid={`pos-locale-${option}`}
            className={entryClass}
            disabled={inFlight || receiptOpen}
            onClick={() =>
              switchLanguage(option, { locale, navigation, transport, inFlight, receiptOpen })
            }
          >
            <span className="flex-1">{localeNativeNames[option]}</span>
            {option === locale && <span aria-hidden>✓</span>}
          </DropdownItem>
        ))}
      </Dropdown>
      <Dropdown
        data-testid="pos-theme-menu"
        placement="bottom-right"
        closeOnSelect
        locale={locale}
        className="shrink-0"
        triggerClassName={cn(triggerClass, 'text-xl')}
        menuClassName="min-w-56"
        trigger={themeIcons[theme]}
      >
        <p className="text-muted-foreground px-3 py-2 text-xs">{copy.settings.theme}</p>
        {themeModes.map((mode) => (
          <DropdownItem
            key={mode}
            data-testid={`pos-theme-${mode}`}
            className={entryClass}
            onClick={() => {
              setTheme(mode);
              chooseTheme(mode, transport);
            }}
          >
            <span aria-hidden className="w-5 text-center text-lg">
              {themeIcons[mode]}
            </span>
            <span className="flex-1">{themeLabel(copy, mode)}</span>
            {mode === theme && <span aria-hidden>✓</span>}
          </DropdownItem>
        ))}
      </Dropdown>
    </div>
  );
}
