import { describe, expect, it } from 'vitest';
import { ApiError, parseResponseBody } from '../api/errors';
import type { PosProduct, PosSale } from '../api/wire';
import { posCopyFor } from '../i18n';
import {
  appendDigit,
  errorCodeText,
  errorText,
  isConnectedProviderMethod,
  offlineOrErrorText,
  isExactCodeMatch,
  mergeByProductId,
  offlineSalePlaceholder,
  shownErrorLength,
  titleOf,
  wholeAmount,
  wholeAmountText,
  workspaceTotals,
} from './helpers';

const ru = posCopyFor('ru');
const fallback = 'Не удалось провести продажу';

function product(extra: Partial<PosProduct>): PosProduct {
  return {
    id: 'p',
    sku: 'SKU-1',
    barcode: null,
    titleTranslations: {},
    price: 100,
    available: null,
    imageUrl: null,
    ...extra,
  };
}

describe('titleOf', () => {
  it.each([
    ['the fallback language', { ru: 'Чай' }, 'kk', 'ru', 'Чай'],
    ['the active language', { ru: 'Чай', kk: 'Шай' }, 'kk', 'ru', 'Шай'],
    ['any title as stored', { en: '  Tea ' }, 'kk', 'ru', '  Tea '],
    ['the sku without a title', { ru: '  ' }, 'kk', 'ru', 'SKU-1'],
  ] as const)('%s', (_name, titleTranslations, activeLocale, fallbackLocale, expected) => {
    expect(titleOf(product({ titleTranslations }), { activeLocale, fallbackLocale })).toBe(
      expected,
    );
  });
});

describe('errorText', () => {
  it.each([
    [
      'a listed code',
      new ApiError(409, { code: 'shift_closed', message: 'closed' }),
      'Смена уже закрыта',
    ],
    [
      'an unlisted code',
      new ApiError(409, { code: 'other', message: 'Сервер отказал' }),
      'Сервер отказал',
    ],
    ['a code that is not a text', new ApiError(409, { code: 5, message: 'm' }), 'm'],
    ['an inherited member as code', new ApiError(409, { code: 'toString', message: 'm' }), 'm'],
    ['a list message', new ApiError(400, { message: ['first', 'second'] }), 'first'],
    ['a refusal without a message', new ApiError(500, null), `${fallback} (500)`],
    ['an empty message', new ApiError(400, { message: '' }), fallback],
    ['an error without a message', new Error(''), fallback],
    ['not an error object', { message: 'looks like one' }, fallback],
    ['a thrown text', 'boom', fallback],
    ['nothing', undefined, fallback],
  ])('%s', (_name, failure, expected) => {
    expect(errorText(failure, fallback, ru)).toBe(expected);
  });

  // What the HTTP client or a step throws is not written for the cashier.
  it.each([
    ['a failed fetch', new TypeError('Failed to fetch')],
    ['an empty reply', new Error('Empty reply from server')],
    ['the client in the shell', new TypeError('fetch failed')],
    ['a step that threw', new RangeError('Invalid time value')],
    [
      'an error with a status that is not a number',
      Object.assign(new Error('x'), { status: '500' }),
    ],
  ])('gives its own text, never the message, for %s', (_name, failure) => {
    expect(errorText(failure, fallback, ru)).toBe(fallback);
    expect(offlineOrErrorText(failure, fallback, ru)).toBe(ru.offline.needNetwork);
    expect(offlineOrErrorText(failure, fallback, posCopyFor('kk'))).toBe(
      posCopyFor('kk').offline.needNetwork,
    );
  });

  it('gives a refusal its errorText when the back office answered', () => {
    const refusal = new ApiError(409, { code: 'shift_closed' });
    expect(offlineOrErrorText(refusal, fallback, ru)).toBe(errorText(refusal, fallback, ru));
    expect(offlineOrErrorText(new ApiError(502, null), fallback, ru)).toBe(`${fallback} (502)`);
  });

  // No words of the back office: the flow's own text in the cashier's language, and the status.
  it.each([
    ['an empty answer', 'kk', new ApiError(503, null), 'Сатуды өткізу мүмкін болмады (503)'],
    ['only an unlisted code', 'ru', new ApiError(500, { code: 'x' }), `${fallback} (500)`],
    [
      'a message that is no text',
      'en',
      new ApiError(400, { message: [5] }),
      'Could not complete the sale (400)',
    ],
    [
      'a list for an answer',
      'kk',
      new ApiError(502, ['shift_closed']),
      'Сатуды өткізу мүмкін болмады (502)',
    ],
  ] as const)('gives a refusal with %s its own text and status', (_, locale, failure, shown) => {
    const copy = posCopyFor(locale);
    expect(errorText(failure, copy.errors.saleFailed, copy)).toBe(shown);
  });

  it('gives each language its own text for a code', () => {
    const failure = new ApiError(409, { code: 'shift_closed' });
    expect(errorText(failure, fallback, posCopyFor('en'))).toBe(
      posCopyFor('en').errors.codes.shift_closed,
    );
  });

  it('shows the fallback for an answer that was not JSON, and cuts a long message', () => {
    const page = new ApiError(502, parseResponseBody('<html>Bad gateway</html>'));
    expect(page.message).toBe('<html>Bad gateway</html>');
    expect(errorText(page, fallback, ru)).toBe(fallback);

    const long = errorText(new ApiError(400, { message: 'я'.repeat(5000) }), fallback, ru);
    expect(Array.from(long)).toHaveLength(shownErrorLength);
    expect(long.endsWith('…')).toBe(true);
    const emoji = errorText(
      new ApiError(400, { message: '😀'.repeat(shownErrorLength) }),
      fallback,
      ru,
    );
    expect(emoji).toBe('😀'.repeat(shownErrorLength));
  });
});

describe('errorCodeText', () => {
  it('is the dictionary text of a listed code and null otherwise', () => {
    expect(errorCodeText(new ApiError(404, { code: 'sale_not_found' }), ru)).toBe('Чек не найден');
    expect(errorCodeText(new ApiError(404, { code: 'nope' }), ru)).toBeNull();
    expect(errorCodeText(new ApiError(404, ['shift_closed']), ru)).toBeNull();
    expect(errorCodeText(new Error('shift_closed'), ru)).toBeNull();
  });
});

describe('appendDigit', () => {
  it.each([
    ['0', '5', '5'],
    ['0', '00', '0'],
    ['0', '0', '0'],
    ['12', '00', '1200'],
    ['123456789', '1', '123456789'],
    ['12345678', '00', '123456780'],
    ['', '7', '7'],
    ['007', '1', '71'],
  ])('(%s, %s) gives %s', (current, key, expected) => {
    expect(appendDigit(current, key)).toBe(expected);
  });
});

describe('isExactCodeMatch', () => {
  it.each([
    ['the barcode, ignoring case and blanks', { barcode: 'AbC' }, ' abc ', true],
    ['the sku', { sku: 'Tea-1' }, 'TEA-1', true],
    ['part of a code', { barcode: 'abcd' }, 'abc', false],
    ['a missing barcode', { barcode: null, sku: 'x' }, '', false],
  ])('%s', (_name, extra, query, expected) => {
    expect(isExactCodeMatch(product(extra), query)).toBe(expected);
  });
});

describe('isConnectedProviderMethod', () => {
  it.each([
    ['provider', 'c1', true],
    ['provider', '', false],
    ['provider', null, false],
    ['card', 'c1', false],
  ])('kind %s, connection %s', (kind, connectionId, expected) => {
    expect(isConnectedProviderMethod({ kind, connectionId })).toBe(expected);
  });
});

describe('offlineSalePlaceholder', () => {
  it('is a sale record with receipt number 0 and no order', () => {
    const sale: PosSale = offlineSalePlaceholder('sale:1:abc', 1500);
    expect(sale).toEqual({
      id: 'sale:1:abc',
      orderId: '',
      receiptNumber: 0,
      total: 1500,
      cashTendered: 0,
      changeGiven: 0,
      payments: [],
    });
  });
});

describe('mergeByProductId', () => {
  it('replaces in place and appends new keys in order', () => {
    const merged = mergeByProductId(
      [
        { productId: 'a', count: 1 },
        { productId: 'b', count: 1 },
      ],
      [
        { productId: 'b', count: 2 },
        { productId: 'c', count: 1 },
      ],
    );
    expect(merged).toEqual([
      { productId: 'a', count: 1 },
      { productId: 'b', count: 2 },
      { productId: 'c', count: 1 },
    ]);
  });
});

describe('workspaceTotals', () => {
  const cart = [
    { price: 500, quantity: 2 },
    { price: 250, quantity: 1 },
  ];

  it('derives the receipt values', () => {
    expect(
      workspaceTotals({
        cart,
        discount: { kind: 'percent', value: 10 },
        payments: { cash: 500, card: 300, mobile: 0 },
        tendered: '1000',
      }),
    ).toEqual({
      subtotal: 1250,
      discountValue: 125,
      total: 1125,
      paid: 800,
      left: 325,
      change: 500,
    });
  });

  it('never goes below zero', () => {
    expect(
      workspaceTotals({
        cart,
        discount: { kind: 'amount', value: 5000 },
        payments: { cash: 2000, card: 0, mobile: 0 },
        tendered: '',
      }),
    ).toEqual({ subtotal: 1250, discountValue: 1250, total: 0, paid: 2000, left: 0, change: 0 });
  });
});

describe('an amount typed or pasted into a field', () => {
  it.each([
    ['1500', '1500', 1500],
    ['1 500', '1500', 1500],
    ['1\u00a0500\u202f000 ₸', '1500000', 1_500_000],
    ['1500,00', '1500,00', 1500],
    ['1500.00', '1500.00', 1500],
    ['1500.0', '1500.0', 1500],
    // Typed key by key: the separator stays, so a digit after it is refused, not appended.
    ['1500.', '1500.', 1500],
    ['007', '007', 7],
    ['', '', 0],
    ['abc', '', 0],
  ])('%j is kept as %j and reads %i', (typed, kept, amount) => {
    expect(wholeAmountText(typed)).toBe(kept);
    expect(wholeAmount(kept)).toBe(amount);
  });

  it.each([
    ['a fraction of a tenge', '1500.50'],
    ['a fraction after a comma', '1500,5'],
    ['a thousands group after a comma', '1,500'],
    ['a thousands group after a point', '1.500'],
    ['two separators', '1,500.00'],
    ['a separator without digits before it', '.50'],
  ])('refuses %s (%j), never reading it as a larger number', (_name, typed) => {
    expect(wholeAmountText(typed)).toBeNull();
  });
});
