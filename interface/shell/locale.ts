/** The interface languages: Russian (the default), Kazakh and English. */
export type Locale = 'ru' | 'kk' | 'en';

/** True only for "ru", "kk" and "en" exactly: no trimming, no case folding. */
export function isLocale(value: unknown): value is Locale {
  return value === 'ru' || value === 'kk' || value === 'en';
}
