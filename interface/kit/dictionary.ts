import { normalizeLocale, uiLocale, type Locale } from '../i18n';

/** Labels of the kit's own controls, in each interface language. */
export const uiKitDictionary = {
  ru: {
    loading: 'Загрузка',
    menu: 'Меню',
    close: 'Закрыть',
    showPassword: 'Показать пароль',
  },
  kk: {
    loading: 'Жүктелуде',
    menu: 'Мәзір',
    close: 'Жабу',
    showPassword: 'Құпия сөзді көрсету',
  },
  en: {
    loading: 'Loading',
    menu: 'Menu',
    close: 'Close',
    showPassword: 'Show password',
  },
} as const satisfies Record<Locale, Record<string, string>>;

export type UiTextKey = keyof (typeof uiKitDictionary)['ru'];

/** A kit label in the given language when that normalises, else in the page's kit language. */
export function uiText(key: UiTextKey, language?: unknown): string {
  return uiKitDictionary[normalizeLocale(language) ?? uiLocale()][key];
}
