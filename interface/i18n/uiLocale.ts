import { isLocale, normalizeLocale, type Locale } from './locale';

// The language the kit uses when a control is given none; set once the
// window's settings are loaded.
let explicitUiLocale = '';

/** Sets the kit's language for this page; an empty text unsets it. */
export function setUiLocale(language: string): void {
  explicitUiLocale = language;
}

/**
 * The kit's current language: the one set for the page (normalised), else the
 * first segment of the page address when that is a language, else Russian.
 */
export function uiLocale(): Locale {
  const chosen = explicitUiLocale === '' ? undefined : normalizeLocale(explicitUiLocale);
  if (chosen) return chosen;
  const segment = window.location.pathname.split('/').find((part) => part !== '');
  return isLocale(segment) ? segment : 'ru';
}
