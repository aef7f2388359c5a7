import { describe, expect, it } from 'vitest';
import {
  errorCodeLabel,
  fillPlaceholder,
  normalizeLocale,
  paymentKindLabel,
  posCopyFor,
  posDictionary,
  shellCopyFor,
  shellDictionary,
} from '.';

describe('normalizeLocale', () => {
  it.each([
    ['ru', 'ru'],
    [' RU ', 'ru'],
    [' KAZ ', 'kk'],
    ['Kz', 'kk'],
    ['kk', 'kk'],
    ['rus', 'ru'],
    ['ENG', 'en'],
    ['ru-RU', undefined],
    ['de', undefined],
    ['', undefined],
    [undefined, undefined],
    [null, undefined],
    ['constructor', undefined],
    ['__proto__', undefined],
  ])('%j gives %j', (value, locale) => {
    expect(normalizeLocale(value)).toBe(locale);
  });
});

describe('shellCopyFor and posCopyFor', () => {
  it.each([
    ['ru', 'ru'],
    ['kk', 'kk'],
    ['en', 'en'],
    ['', 'ru'],
    ['KK', 'ru'],
    ['kz', 'ru'],
    [' en', 'ru'],
    [undefined, 'ru'],
    ['constructor', 'ru'],
  ] as const)('%j picks the %s texts', (language, locale) => {
    expect(shellCopyFor(language)).toBe(shellDictionary[locale]);
    expect(posCopyFor(language)).toBe(posDictionary[locale]);
  });
});

describe('fillPlaceholder', () => {
  it.each([
    ['Чеков не отправлено: {count}', 'count', 3, 'Чеков не отправлено: 3'],
    ['{count} {count}', 'count', 1, '1 {count}'],
    [
      'Выпуск отозван: {reason}',
      'reason',
      'цена $& и $1, итого $$',
      'Выпуск отозван: цена $& и $1, итого $$',
    ],
    [
      'Эта касса подключена к точке «{point}»',
      'point',
      "$'$`",
      "Эта касса подключена к точке «$'$`»",
    ],
    ['Чек пуст', 'count', 5, 'Чек пуст'],
    ['Заказ {number}', 'count', 5, 'Заказ {number}'],
  ])('%j with %s = %j', (text, name, value, filled) => {
    expect(fillPlaceholder(text, name, value)).toBe(filled);
  });
});

describe('lookups by a value from outside', () => {
  const russian = posCopyFor('ru');

  it.each([
    ['cash_not_enough', 'В ящике меньше денег: внесите наличные или верните другим способом'],
    ['shift_closed', 'Смена уже закрыта'],
    ['unknown_code', undefined],
    ['constructor', undefined],
    ['__proto__', undefined],
    ['toString', undefined],
    [42, undefined],
  ])('error code %j', (code, text) => {
    expect(errorCodeLabel(russian, code)).toBe(text);
  });

  it('error codes follow the language', () => {
    expect(errorCodeLabel(posCopyFor('en'), 'cash_not_enough')).toBe(
      'The drawer holds less: add cash or refund another way',
    );
  });

  it.each([
    ['card', 'Карта'],
    ['mobile', 'Мобильный платёж'],
    ['cheque', undefined],
    ['hasOwnProperty', undefined],
  ])('payment kind %j', (kind, label) => {
    expect(paymentKindLabel(russian, kind)).toBe(label);
  });
});
