import { isLocale } from './locale';
import { posDictionary, type PosCopy } from './posDictionary';
import { shellDictionary, type ShellCopy } from './shellDictionary';
import { ownText } from './text';

/** The launcher's texts for `language` when it is exactly an interface language, else the Russian ones. */
export function shellCopyFor(language: unknown): ShellCopy {
  return isLocale(language) ? shellDictionary[language] : shellDictionary.ru;
}

/** The workspace's texts for `language` when it is exactly an interface language, else the Russian ones. */
export function posCopyFor(language: unknown): PosCopy {
  return isLocale(language) ? posDictionary[language] : posDictionary.ru;
}

/** The text for a back-office error code, when the dictionary lists that very code. */
export function errorCodeLabel(copy: PosCopy, code: unknown): string | undefined {
  return ownText(copy.errors.codes, code);
}

/** The name of a payment kind ("cash", "card", "mobile"); nothing for any other value. */
export function paymentKindLabel(copy: PosCopy, kind: unknown): string | undefined {
  return ownText(copy.payment.kinds, kind);
}
