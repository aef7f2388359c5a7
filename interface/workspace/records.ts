/**
 * The workspace's readers of back-office answers: each record is read member
 * by member with its type; a list is capped, and entries that do not read are
 * left out.
 */
import type {
  ParkedReceipt,
  PaymentKind,
  PosProduct,
  Shift,
  ShiftState,
  Warehouse,
} from '../api/wire';
import type { TranslationMap } from '../shell/format';
import { listOf, plainObject, textMember } from '../shell/plainObject';

/** The most entries the workspace takes from one answer's list. */
export const answerListLimit = 10_000;

/** The most products the workspace takes from one product answer (a whole shelf). */
export const productListLimit = 100_000;

/** The fiscal payment kinds, in the order they are listed, summed and sent. */
export const paymentKinds: readonly PaymentKind[] = ['cash', 'card', 'mobile'];

/** One of the three fiscal payment kinds. */
export function isPaymentKind(value: unknown): value is PaymentKind {
  return value === 'cash' || value === 'card' || value === 'mobile';
}

function textOrNull(record: Record<string, unknown>, key: string): string | null {
  const value = Object.hasOwn(record, key) ? record[key] : undefined;
  return typeof value === 'string' ? value : null;
}

/** An open shift with a text id and warehouse; else null. */
export function readShift(value: unknown): Shift | null {
  const record = plainObject(value);
  if (!record) return null;
  const id = textOrNull(record, 'id');
  const warehouseId = textOrNull(record, 'warehouseId');
  if (!id || warehouseId === null) return null;
  return { id, warehouseId, openedAt: textMember(record, 'openedAt') };
}

/** The shift state answer; anything that does not read is no shift, not expired. */
export function readShiftState(value: unknown): ShiftState {
  const record = plainObject(value);
  return {
    shift: record ? readShift(record.shift) : null,
    expired: record?.expired === true,
  };
}

function readWarehouse(value: unknown): Warehouse | null {
  const record = plainObject(value);
  const id = record && textOrNull(record, 'id');
  if (!record || !id) return null;
  return { id, name: textMember(record, 'name', id), isDefault: record.isDefault === true };
}

/** The register's warehouses; entries without a text id are left out. */
export function readWarehouses(value: unknown): Warehouse[] {
  return listOf(value, readWarehouse, answerListLimit);
}

function readParkedReceipt(value: unknown): ParkedReceipt | null {
  const record = plainObject(value);
  const id = record && textOrNull(record, 'id');
  if (!record || !id) return null;
  const total = record.total;
  return {
    id,
    label: textOrNull(record, 'label'),
    customerId: textOrNull(record, 'customerId'),
    customerName: textOrNull(record, 'customerName'),
    customerPhone: textOrNull(record, 'customerPhone'),
    createdAt: textMember(record, 'createdAt'),
    total: typeof total === 'number' && Number.isFinite(total) ? total : 0,
  };
}

/** The shift's parked receipts; entries without a text id are left out. */
export function readParkedReceipts(value: unknown): ParkedReceipt[] {
  return listOf(value, readParkedReceipt, answerListLimit);
}

function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

const titleLanguages = ['ru', 'kk', 'en'] as const;

function readTitleTranslations(value: unknown): TranslationMap {
  const record = plainObject(value);
  const titles: TranslationMap = {};
  if (!record) return titles;
  // The received order of the languages is kept: the title rule may read it.
  for (const language of Object.keys(record)) {
    const title = record[language];
    if ((titleLanguages as readonly string[]).includes(language) && typeof title === 'string') {
      titles[language as (typeof titleLanguages)[number]] = title;
    }
  }
  return titles;
}

/** A product with a text id and sku and a price; else null. */
export function readProduct(value: unknown): PosProduct | null {
  const record = plainObject(value);
  const id = record && textOrNull(record, 'id');
  const sku = record && textOrNull(record, 'sku');
  const price = record && finiteOrNull(record.price);
  if (!record || !id || sku === null || price === null) return null;
  return {
    id,
    sku,
    barcode: textOrNull(record, 'barcode'),
    titleTranslations: readTitleTranslations(record.titleTranslations),
    price,
    available: finiteOrNull(record.available),
    imageUrl: textOrNull(record, 'imageUrl'),
  };
}

/** A product list in the order sent; entries that do not read are left out. */
export function readProducts(value: unknown): PosProduct[] {
  return listOf(value, readProduct, productListLimit);
}
