import type { Locale } from '../shell/locale';

/** The short language marks of the language menu. */
export const localeShortLabels: Readonly<Record<Locale, string>> = { ru: 'RU', kk: 'KZ', en: 'EN' };

/** Each language named in itself. */
export const localeNativeNames: Readonly<Record<Locale, string>> = {
  ru: 'Русский',
  kk: 'Қазақша',
  en: 'English',
};
