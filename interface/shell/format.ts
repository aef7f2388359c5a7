import { isLocale, type Locale } from './locale';

// Numbers, money and times follow the Russian-Kazakhstan conventions in every
// interface language.
const numberLocale = 'ru-KZ';

const shopZoneName = 'Asia/Almaty';
// The whole country has kept UTC+5 all year since 1 March 2024.
const shopZoneSinceMarch2024 = 'Etc/GMT-5';

/**
 * The zone to format the shop's times in, given the hour ("05") the engine
 * shows for 2025-01-01T00:00Z in the shop's named zone. An engine whose zone
 * data predates the country's move to UTC+5 shows "06" there and would put
 * every time an hour late: it gets the fixed UTC+5 zone instead.
 */
export function shopTimeZoneFor(probeHour: () => string): string {
  try {
    return probeHour() === '05' ? shopZoneName : shopZoneSinceMarch2024;
  } catch {
    return shopZoneSinceMarch2024;
  }
}

/** The shop's own time zone: every time shown or printed is a time there. */
export const shopTimeZone = shopTimeZoneFor(() =>
  new Intl.DateTimeFormat('en-GB', {
    timeZone: shopZoneName,
    hour: '2-digit',
    hourCycle: 'h23',
  }).format(Date.UTC(2025, 0, 1)),
);

/** Placeholder of the telephone field. */
export const phonePlaceholder = '+7 ___ ___ __ __';

/** Texts keyed by interface language, as product titles arrive. */
export type TranslationMap = Partial<Record<Locale, string>>;

export interface ReceiptDiscount {
  kind: 'percent' | 'amount';
  value: number;
  reason?: string;
}

/**
 * Whole tenge, a half rounded towards positive infinity (2.5 → 3, −2.5 → −2).
 * Never minus zero: −0.4 is 0.
 */
export function roundTenge(amount: number): number {
  return Math.round(amount) + 0;
}

const moneyFormat = new Intl.NumberFormat(numberLocale, { maximumFractionDigits: 0 });

/** An amount in whole tenge: "1 235 ₸" (no-break space in the number, a plain space before the sign). */
export function formatMoney(amount: number): string {
  return `${moneyFormat.format(roundTenge(amount))} ₸`;
}

/**
 * A client-made idempotency key: the prefix, the time in epoch milliseconds
 * and up to 8 random base-36 characters, joined by ":".
 */
export function makeIdempotencyKey(prefix: string): string {
  return `${prefix}:${Date.now()}:${Math.random().toString(36).slice(2, 10)}`;
}

/** What a receipt discount takes off `subtotal`, in whole tenge; never more than the subtotal. */
export function discountAmount(
  discount: ReceiptDiscount | null | undefined,
  subtotal: number,
): number {
  if (!discount || subtotal <= 0) return 0;
  let amount: number;
  if (discount.kind === 'percent') {
    const percent = Math.min(100, Math.max(0, discount.value));
    amount = roundTenge((subtotal * percent) / 100);
  } else {
    amount = Math.max(0, roundTenge(discount.value));
  }
  return Math.min(amount, subtotal);
}

/**
 * The national part (up to 10 digits) of a Kazakhstan telephone number as
 * typed or pasted: after a leading "+" the country code is dropped; an
 * 11-digit number starting with 7 or 8 loses its first digit.
 */
export function nationalDigits(text: string | null | undefined): string {
  const source = text ?? '';
  const digits = source.replace(/[^0-9]/g, '');
  if (digits === '') return '';
  if (source.trimStart().startsWith('+')) return digits.slice(1, 11);
  if (digits.length === 11 && (digits[0] === '7' || digits[0] === '8')) return digits.slice(1);
  return digits.slice(0, 10);
}

/** "+7 ddd ddd dd dd", as far as there are digits; "" without any. */
export function formatPhone(text: string | null | undefined): string {
  const digits = nationalDigits(text);
  if (digits === '') return '';
  const groups = [digits.slice(0, 3), digits.slice(3, 6), digits.slice(6, 8), digits.slice(8, 10)];
  return `+7 ${groups.filter((group) => group !== '').join(' ')}`;
}

/** The map's trimmed text for `language`, when that is an interface language and the text is not blank. */
export function translationFor(
  map: TranslationMap | null | undefined,
  language: unknown,
): string | undefined {
  if (!map || !isLocale(language)) return undefined;
  const text: unknown = map[language];
  if (typeof text !== 'string') return undefined;
  const trimmed = text.trim();
  return trimmed === '' ? undefined : trimmed;
}

/**
 * A text from a translation map: the language, then the fallback language,
 * then the first non-blank text of the map as stored, then `fallbackText`.
 */
export function pickTranslation(
  map: TranslationMap | null | undefined,
  language: unknown,
  fallbackLanguage: unknown,
  fallbackText = '',
): string {
  const picked = translationFor(map, language) ?? translationFor(map, fallbackLanguage);
  if (picked !== undefined) return picked;
  if (map) {
    for (const text of Object.values(map) as unknown[]) {
      if (typeof text === 'string' && text.trim() !== '') return text;
    }
  }
  return fallbackText;
}

/** A copy of date and time formatting options set to the shop's time zone. */
export function withShopTimeZone(options?: Intl.DateTimeFormatOptions): Intl.DateTimeFormatOptions {
  return { ...options, timeZone: shopTimeZone };
}

const shopTimeFormat = new Intl.DateTimeFormat(
  numberLocale,
  withShopTimeZone({ hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
);

// An ISO 8601 date-time that names its zone: date, "T", hours and minutes,
// optional seconds and fraction, then "Z" or an offset of hours and minutes.
const zonedDateTime =
  /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?(?:(Z)|([+-])(\d{2}):?(\d{2}))$/;

/**
 * The instant of an ISO 8601 date-time with a zone mark; null for anything
 * else. Read field by field, so the computer's own zone and the engine's
 * lenient date parsing never play a part, and a date that does not exist
 * (the 30th of February, hour 24) is none.
 */
export function zonedInstant(text: string): Date | null {
  const match = zonedDateTime.exec(text);
  if (!match) return null;
  const [year, month, day, hour, minute, second] = match
    .slice(1, 7)
    .map((field = '0') => Number(field));
  const milliseconds = Number(`0.${match[7] ?? '0'}`) * 1000;
  const wall = new Date(0);
  wall.setUTCFullYear(year, month - 1, day);
  wall.setUTCHours(hour, minute, second, milliseconds);
  if (
    wall.getUTCFullYear() !== year ||
    wall.getUTCMonth() !== month - 1 ||
    wall.getUTCDate() !== day ||
    wall.getUTCHours() !== hour ||
    wall.getUTCMinutes() !== minute ||
    wall.getUTCSeconds() !== second
  ) {
    return null;
  }
  if (match[8]) return wall;
  const offsetHours = Number(match[10]);
  const offsetMinutes = Number(match[11]);
  if (offsetHours > 23 || offsetMinutes > 59) return null;
  const offset = (match[9] === '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes) * 60_000;
  return new Date(wall.getTime() - offset);
}

/**
 * The time of day ("09:05") of an ISO 8601 instant in the shop's time zone;
 * "" when there is none: an empty text, one that is not an ISO date-time, or
 * one without a zone mark (its instant would depend on the computer's zone).
 */
export function formatShopTime(text: string | null | undefined): string {
  if (typeof text !== 'string' || text === '') return '';
  const instant = zonedInstant(text);
  return instant ? shopTimeFormat.format(instant) : '';
}
