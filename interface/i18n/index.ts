export { errorCodeLabel, paymentKindLabel, posCopyFor, shellCopyFor } from './copy';
export { isLocale, localeAliases, normalizeLocale, supportedLocales, type Locale } from './locale';
export { posDictionary, type PosCopy } from './posDictionary';
export { shellDictionary, type ShellCopy } from './shellDictionary';
export { fillPlaceholder } from './text';
export { setUiLocale, uiLocale } from './uiLocale';
