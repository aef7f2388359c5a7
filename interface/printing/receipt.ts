/**
 * The sale receipt as the back office answers it, read member by member, and
 * the texts of its printed lines that are more than a copied value.
 */
import type {
  FiscalInfo,
  ReceiptLine,
  ReceiptPoint,
  ReceiptSeller,
  SaleReceipt,
} from '../api/wire';
import type { PosCopy } from '../i18n';
import { withShopTimeZone, zonedInstant } from '../shell/format';
import { plainObject, textMember } from '../shell/plainObject';

/** One payment of a printed receipt; a kind the register does not know keeps its amount. */
export interface PrintedPayment {
  kind: string;
  amount: number;
}

/** A receipt to print: the back office's receipt, whose payments may name kinds the register does not know. */
export interface PrintableReceipt extends Omit<SaleReceipt, 'payments'> {
  payments: PrintedPayment[];
}

/** The most item lines and payments taken from one receipt. */
export const receiptListLimit = 5_000;

function finiteMember(record: Record<string, unknown>, key: string): number {
  const value = Object.hasOwn(record, key) ? record[key] : undefined;
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** A text member, or a number given for it written as text; else the empty text. */
function numberOrTextMember(record: Record<string, unknown>, key: string): string {
  const value = Object.hasOwn(record, key) ? record[key] : undefined;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return typeof value === 'string' ? value : '';
}

function listMember<T>(
  record: Record<string, unknown>,
  key: string,
  read: (entry: Record<string, unknown>) => T,
): T[] {
  const value = Object.hasOwn(record, key) ? record[key] : undefined;
  if (!Array.isArray(value)) return [];
  const list: T[] = [];
  for (const entry of value.slice(0, receiptListLimit)) {
    const entryRecord = plainObject(entry);
    if (entryRecord) list.push(read(entryRecord));
  }
  return list;
}

/** The optional text members of `record` that are texts. */
function texts<K extends string>(
  record: Record<string, unknown>,
  keys: readonly K[],
): Partial<Record<K, string>> {
  const read: Partial<Record<K, string>> = {};
  for (const key of keys) {
    const value = Object.hasOwn(record, key) ? record[key] : undefined;
    if (typeof value === 'string') read[key] = value;
  }
  return read;
}

function readLine(record: Record<string, unknown>): ReceiptLine {
  return {
    title: textMember(record, 'title'),
    quantity: finiteMember(record, 'quantity'),
    price: finiteMember(record, 'price'),
    total: finiteMember(record, 'total'),
  };
}

function readFiscal(value: unknown): FiscalInfo | null {
  const record = plainObject(value);
  if (!record) return null;
  return {
    receiptNumber: numberOrTextMember(record, 'receiptNumber'),
    ...texts(record, ['fiscalSign', 'qrPayload', 'url'] as const),
  };
}

/**
 * The receipt of the back office's answer; null when the answer is not a
 * record. Missing amounts read as 0, missing texts as empty; a missing or
 * unreadable `fiscal` makes a non-fiscal receipt.
 */
export function readSaleReceipt(answer: unknown): PrintableReceipt | null {
  const record = plainObject(answer);
  if (!record) return null;
  const sellerRecord = plainObject(record.seller);
  const seller: ReceiptSeller = sellerRecord ? texts(sellerRecord, ['name', 'bin'] as const) : {};
  const pointRecord = plainObject(record.point);
  const point: ReceiptPoint | null = pointRecord
    ? texts(pointRecord, ['city', 'address', 'name'] as const)
    : null;
  const fiscal = readFiscal(record.fiscal);
  return {
    seller,
    ...(point ? { point } : {}),
    receiptNumber: numberOrTextMember(record, 'receiptNumber'),
    ...texts(record, ['customerName'] as const),
    ...(numberOrTextMember(record, 'orderNumber') !== ''
      ? { orderNumber: numberOrTextMember(record, 'orderNumber') }
      : {}),
    createdAt: textMember(record, 'createdAt'),
    items: listMember(record, 'items', readLine),
    discountTotal: finiteMember(record, 'discountTotal'),
    subtotal: finiteMember(record, 'subtotal'),
    total: finiteMember(record, 'total'),
    payments: listMember(record, 'payments', (entry) => ({
      kind: textMember(entry, 'kind'),
      amount: finiteMember(entry, 'amount'),
    })),
    changeGiven: finiteMember(record, 'changeGiven'),
    ...(fiscal ? { fiscal } : {}),
  };
}

/** The point's line: its city and address joined by ", ", else its name. */
export function pointLine(point: ReceiptPoint): string {
  const place = [point.city, point.address].filter((part) => part !== undefined && part !== '');
  return place.length > 0 ? place.join(', ') : (point.name ?? '');
}

const printedDate = new Intl.DateTimeFormat('ru-KZ', withShopTimeZone());
const printedTime = new Intl.DateTimeFormat(
  'ru-KZ',
  withShopTimeZone({ hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
);

/**
 * The sale's date and time in the shop's time zone ("17.12.2026 14:05"); the
 * empty text for a time that is not an ISO date-time with a zone.
 */
export function printedDateTime(createdAt: string): string {
  const instant = zonedInstant(createdAt);
  if (!instant) return '';
  return `${printedDate.format(instant)} ${printedTime.format(instant)}`;
}

/** The name of a payment kind; a kind the register does not know has none. */
export function paymentKindName(copy: PosCopy, kind: string): string {
  return kind === 'cash' || kind === 'card' || kind === 'mobile' ? copy.payment.kinds[kind] : '';
}
