import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  discountAmount,
  formatMoney,
  formatPhone,
  formatShopTime,
  makeIdempotencyKey,
  nationalDigits,
  pickTranslation,
  shopTimeZone,
  shopTimeZoneFor,
  withShopTimeZone,
  type ReceiptDiscount,
  type TranslationMap,
} from './format';

const nbsp = '\u00a0';

describe('formatMoney', () => {
  it.each([
    [0, '0 ₸'],
    [12, '12 ₸'],
    [999.5, `1${nbsp}000 ₸`],
    [1234.5, `1${nbsp}235 ₸`],
    [1234567, `1${nbsp}234${nbsp}567 ₸`],
    [2.5, '3 ₸'],
    [-2.5, '-2 ₸'],
    [-1500, `-1${nbsp}500 ₸`],
    // Rounds to zero from below: no minus sign on a zero amount.
    [-0.4, '0 ₸'],
    [-0, '0 ₸'],
  ])('%d → %j', (amount, text) => {
    expect(formatMoney(amount)).toBe(text);
  });

  it('puts an ordinary space before the tenge sign', () => {
    const text = formatMoney(1500);
    expect([...text.slice(-2)].map((c) => c.codePointAt(0))).toEqual([0x20, 0x20b8]);
  });
});

describe('discountAmount', () => {
  const percent = (value: number): ReceiptDiscount => ({ kind: 'percent', value });
  const amount = (value: number): ReceiptDiscount => ({ kind: 'amount', value });

  it.each([
    ['no discount', undefined, 1000, 0],
    ['null', null, 1000, 0],
    ['150 % is capped at the subtotal', percent(150), 1000, 1000],
    ['15 % of 999 rounds 149.85', percent(15), 999, 150],
    ['a negative percent', percent(-5), 1000, 0],
    ['an amount above the subtotal', amount(5000), 3000, 3000],
    ['a negative amount', amount(-10), 3000, 0],
    ['an amount rounds half up', amount(10.5), 3000, 11],
    ['a percent on a zero subtotal', percent(10), 0, 0],
    ['an amount on a zero subtotal', amount(10), 0, 0],
    ['an amount on a negative subtotal', amount(10), -50, 0],
  ])('%s', (_, discount, subtotal, expected) => {
    expect(discountAmount(discount, subtotal)).toBe(expected);
  });
});

describe('telephone numbers', () => {
  it.each([
    ['87011234567', '7011234567', '+7 701 123 45 67'],
    ['77011234567', '7011234567', '+7 701 123 45 67'],
    ['+7 (701) 123-45-67', '7011234567', '+7 701 123 45 67'],
    ['  +7 701 123 45 67 89', '7011234567', '+7 701 123 45 67'],
    ['+1 212 555 0100 9', '2125550100', '+7 212 555 01 00'],
    ['8701', '8701', '+7 870 1'],
    ['701', '701', '+7 701'],
    ['70112', '70112', '+7 701 12'],
    ['123456789012', '1234567890', '+7 123 456 78 90'],
    ['97011234567', '9701123456', '+7 970 112 34 56'],
    ['no digits', '', ''],
    ['+', '', ''],
    ['', '', ''],
    [null, '', ''],
    [undefined, '', ''],
  ])('%j has the national digits %j and shows as %j', (text, digits, shown) => {
    expect(nationalDigits(text)).toBe(digits);
    expect(formatPhone(text)).toBe(shown);
  });

  // The telephone field runs every edit through formatPhone.
  function typeInto(keys: string, start = ''): string[] {
    const shown: string[] = [];
    let value = start;
    for (const key of keys) {
      value = formatPhone(value + key);
      shown.push(value);
    }
    return shown;
  }

  it.each([
    [
      '87011234567',
      [
        '+7 8',
        '+7 87',
        '+7 870',
        '+7 870 1',
        '+7 870 11',
        '+7 870 112',
        '+7 870 112 3',
        '+7 870 112 34',
        '+7 870 112 34 5',
        '+7 870 112 34 56',
        '+7 870 112 34 56',
      ],
    ],
    ['7', ['+7 7']],
    ['+7', ['', '+7 7']],
    ['a7', ['', '+7 7']],
  ])('typing %j shows %j', (keys, shown) => {
    expect(typeInto(keys)).toEqual(shown);
  });

  it('never shows a lone "+7 " and takes a paste into a started field as national digits', () => {
    expect(typeInto('7').every((value) => value !== '+7 ')).toBe(true);
    expect(formatPhone('+7 701' + '87771234567')).toBe('+7 701 877 71 23');
  });
});

describe('pickTranslation', () => {
  const map: TranslationMap = { ru: '   ', kk: ' Сүт ', en: 'Milk' };

  it.each([
    ['the language, trimmed', map, 'kk', 'ru', 'Сүт'],
    ['the fallback when the language is blank', map, 'ru', 'en', 'Milk'],
    ['the fallback when the language is no locale', map, 'KK', 'en', 'Milk'],
    ['the first non-blank text as stored', map, 'ru', 'ru', ' Сүт '],
    ['the first non-blank text when neither is a locale', map, 'KK', 'kz', ' Сүт '],
    ['the map order, not the locale order', { en: 'Milk', ru: 'Молоко' }, 'kk', 'kk', 'Milk'],
    ['the default for a blank map', { ru: ' ', kk: '' }, 'ru', 'kk', 'SKU-1'],
    ['the default for an empty map', {}, 'ru', 'kk', 'SKU-1'],
    ['the default for no map', null, 'ru', 'kk', 'SKU-1'],
  ])('%s', (_, translations, language, fallback, expected) => {
    expect(pickTranslation(translations, language, fallback, 'SKU-1')).toBe(expected);
  });

  it('skips texts that are not strings and defaults to the empty text', () => {
    const odd = { ru: 42, kk: null, en: ['Milk'] } as unknown as TranslationMap;
    expect(pickTranslation(odd, 'ru', 'kk')).toBe('');
  });
});

describe('shop time', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  // The expected text comes from the same time-zone data, never a fixed offset.
  const expected = (iso: string) =>
    new Intl.DateTimeFormat('ru-KZ', {
      timeZone: 'Asia/Almaty',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
    }).format(new Date(iso));

  it.each([
    '2023-06-01T03:05:00Z',
    '2024-06-01T03:05:00.000Z',
    '2024-01-01T18:59:00+00:00',
    '2024-01-01T23:30:00-03:30',
    '2024-02-29T05:00+0500',
  ])('%s reads the same on computers in any zone', (iso) => {
    const seen = ['UTC', 'America/New_York', 'Asia/Tokyo'].map((zone) => {
      vi.stubEnv('TZ', zone);
      return formatShopTime(iso);
    });
    expect(seen).toEqual([expected(iso), expected(iso), expected(iso)]);
    expect(seen[0]).toMatch(/^\d\d:\d\d$/);
  });

  it.each([
    '',
    null,
    undefined,
    'not a time',
    '2024-13-45T99:00:00Z',
    // No zone mark: the instant would be the computer's own guess.
    '2024-05-01T10:00:00',
    '2024-05-01',
    // Not an ISO date-time, though the engine's own parser takes them.
    '1',
    'May 1, 2024 10:00 UTC',
    '2024-05-01 10:00:00Z',
    // Dates and times that do not exist.
    '2023-02-29T10:00:00Z',
    '2024-05-01T24:00:00Z',
    '2024-05-01T10:60:00Z',
    '2024-05-01T10:00:00+24:00',
  ])('%j gives "" in any zone', (text) => {
    for (const zone of ['UTC', 'Asia/Tokyo']) {
      vi.stubEnv('TZ', zone);
      expect(formatShopTime(text)).toBe('');
    }
  });

  it('withShopTimeZone sets the zone over the caller’s and leaves the caller’s options alone', () => {
    const options: Intl.DateTimeFormatOptions = { timeZone: 'UTC', day: '2-digit' };
    expect(withShopTimeZone(options)).toEqual({ timeZone: shopTimeZone, day: '2-digit' });
    expect(options.timeZone).toBe('UTC');
    expect(withShopTimeZone()).toEqual({ timeZone: 'Asia/Almaty' });
  });

  it.each([
    ['current zone data', () => '05', 'Asia/Almaty'],
    ['zone data from before March 2024', () => '06', 'Etc/GMT-5'],
    [
      'no data for the zone',
      () => {
        throw new RangeError('Invalid time zone specified: Asia/Almaty');
      },
      'Etc/GMT-5',
    ],
  ])('an engine with %s formats in %s', (_, probe, zone) => {
    expect(shopTimeZoneFor(probe)).toBe(zone);
    expect(
      new Intl.DateTimeFormat('en-GB', {
        timeZone: zone,
        hour: '2-digit',
        hourCycle: 'h23',
      }).format(Date.UTC(2025, 0, 1)),
    ).toBe('05');
  });
});

describe('makeIdempotencyKey', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('joins prefix, epoch milliseconds and a random part of up to 8 base-36 characters', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_717_000_000_123);
    const first = makeIdempotencyKey('sale:42');
    const second = makeIdempotencyKey('sale:42');
    expect(first).toMatch(/^sale:42:1717000000123:[0-9a-z]{1,8}$/);
    expect(first.split(':')).toHaveLength(4);
    expect(second).not.toBe(first);
  });

  it('keeps a short random part short', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    vi.spyOn(Date, 'now').mockReturnValue(7);
    expect(makeIdempotencyKey('r')).toBe('r:7:i');
  });
});
