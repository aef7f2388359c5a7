import { isLocale, type Locale } from '../shell/locale';

export { isLocale, type Locale };

/** The interface languages in the order the language menus offer them. */
export const supportedLocales: readonly Locale[] = ['ru', 'kk', 'en'];

/** Other spellings of a language that the kit accepts; nothing else has an alias. */
export const localeAliases: Readonly<Record<string, Locale>> = Object.freeze({
  kz: 'kk',
  kaz: 'kk',
  rus: 'ru',
  eng: 'en',
});

/**
 * A language from loosely written text: trimmed, in lower case, then either a
 * language itself or one of its aliases. Anything else gives undefined, and
 * so do names of object members such as "constructor".
 */
export function normalizeLocale(value: unknown): Locale | undefined {
  const text = String(value ?? '')
    .trim()
    .toLowerCase();
  if (isLocale(text)) return text;
  return Object.hasOwn(localeAliases, text) ? localeAliases[text] : undefined;
}
