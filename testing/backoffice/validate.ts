import type { IncomingHttpHeaders } from 'node:http';
import type {
  DeviceDescriptor,
  PaymentAmount,
  PaymentKind,
  ReceiptDiscount,
} from '../../interface/api/wire';
import { badRequest } from './errors';

/** Shape checks of request bodies; anything off is a 400 naming the member. */

export type Json = Record<string, unknown>;

/** A call that carries a body must label it "application/json" (parameters such as charset aside). */
export function requireJsonType(headers: IncomingHttpHeaders, raw: string): void {
  if (raw === '') return;
  const type = (headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (type !== 'application/json') badRequest('A JSON body needs "content-type: application/json"');
}

export function parseJsonBody(raw: string): unknown {
  if (raw.trim() === '') badRequest('A JSON body is required');
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    badRequest('Malformed JSON body');
  }
}

export function objectBody(raw: string): Json {
  const body = parseJsonBody(raw);
  if (typeof body !== 'object' || body === null || Array.isArray(body)) {
    badRequest('The body must be a JSON object');
  }
  return body as Json;
}

export function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function text(body: Json, name: string): string {
  const value = body[name];
  if (typeof value !== 'string') badRequest(`"${name}" must be a text`);
  return value;
}

export function nonEmptyText(body: Json, name: string): string {
  const value = text(body, name);
  if (value.trim() === '') badRequest(`"${name}" must not be empty`);
  return value;
}

export function optionalText(body: Json, name: string): string | undefined {
  if (body[name] === undefined) return undefined;
  return text(body, name);
}

export function amount(body: Json, name: string): number {
  const value = body[name];
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) {
    badRequest(`"${name}" must be a number of at least 0`);
  }
  return value;
}

export function wholeAbove0(body: Json, name: string): number {
  const value = body[name];
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 1) {
    badRequest(`"${name}" must be a whole number above 0`);
  }
  return value;
}

export function list(body: Json, name: string): unknown[] {
  const value = body[name];
  if (!Array.isArray(value)) badRequest(`"${name}" must be a list`);
  return value;
}

const kinds: readonly PaymentKind[] = ['cash', 'card', 'mobile'];

export function paymentKind(value: unknown, name: string): PaymentKind {
  if (!kinds.includes(value as PaymentKind)) badRequest(`"${name}" must be cash, card or mobile`);
  return value as PaymentKind;
}

/**
 * The payments of a sale: only kinds with an amount above 0, each kind once, in the order
 * cash, card, mobile. `read` gives one entry as the caller reads it.
 */
export function salePayments(
  entries: unknown[],
  read: (entry: unknown, index: number) => PaymentAmount,
): PaymentAmount[] {
  let previous = -1;
  return entries.map((entry, index) => {
    const payment = read(entry, index);
    if (!(payment.amount > 0)) badRequest(`"payments[${index}].amount" must be above 0`);
    const position = kinds.indexOf(payment.kind);
    if (position === previous) badRequest(`"payments" holds ${payment.kind} twice`);
    if (position < previous) badRequest('"payments" must go in the order cash, card, mobile');
    previous = position;
    return payment;
  });
}

const platforms = ['windows', 'android', 'macos', 'linux'];

/** The device descriptor of a pairing or sign-in, every member present with its type. */
export function deviceDescriptor(body: Json, name: string): DeviceDescriptor {
  const device = body[name];
  if (!isObject(device)) badRequest(`"${name}" must describe the device`);
  const member = (key: string) => `${name}.${key}`;
  for (const key of ['id', 'name', 'arch', 'appVersion']) {
    if (typeof device[key] !== 'string' || device[key] === '') {
      badRequest(`"${member(key)}" must be a non-empty text`);
    }
  }
  if (!platforms.includes(device.platform as string)) {
    badRequest(`"${member('platform')}" must be windows, android, macos or linux`);
  }
  if (device.model !== null) badRequest(`"${member('model')}" must be null`);
  if (!Number.isInteger(device.buildNumber) || (device.buildNumber as number) < 0) {
    badRequest(`"${member('buildNumber')}" must be a whole number`);
  }
  return device as unknown as DeviceDescriptor;
}

/**
 * The sign-in telephone: the till sends it as its telephone field formats it,
 * "+7 701 111 22 33"; without the spaces it must be "+7" and ten digits. Gives the ten.
 */
export function signInPhone(phone: string): string {
  const compact = phone.replace(/ /g, '');
  if (!/^\+7\d{10}$/.test(compact)) badRequest('Телефон нужен в виде +7 и десяти цифр');
  return compact.slice(2);
}

/** `customerId` and `customer` come together: both when a customer is chosen, else neither. */
export function customerMembers(body: Json): void {
  if ((body.customerId === undefined) !== (body.customer === undefined)) {
    badRequest('"customerId" and "customer" go together: both or neither');
  }
}

export interface ItemInput {
  productId: string;
  variantId: string | null;
  quantity: number;
}

/** A list of {productId, quantity} (and `variantId` where `withVariant`). */
export function items(body: Json, name: string, withVariant = false): ItemInput[] {
  return list(body, name).map((entry, index) => {
    const where = `${name}[${index}]`;
    if (!isObject(entry)) badRequest(`"${where}" must be an object`);
    const productId = entry.productId;
    if (typeof productId !== 'string' || productId === '') {
      badRequest(`"${where}.productId" must be a text`);
    }
    const variant = withVariant ? entry.variantId : undefined;
    if (variant !== undefined && variant !== null && typeof variant !== 'string') {
      badRequest(`"${where}.variantId" must be a text`);
    }
    return {
      productId,
      variantId: typeof variant === 'string' && variant !== '' ? variant : null,
      quantity: wholeAbove0(entry, 'quantity'),
    };
  });
}

export function discount(body: Json): ReceiptDiscount | null {
  const value = body.discount;
  if (value === undefined) return null;
  if (!isObject(value)) badRequest('"discount" must be an object');
  if (value.kind !== 'percent' && value.kind !== 'amount') {
    badRequest('"discount.kind" must be percent or amount');
  }
  if (typeof value.value !== 'number' || !Number.isFinite(value.value) || value.value <= 0) {
    badRequest('"discount.value" must be a number above 0');
  }
  const reason = optionalText(value, 'reason');
  if (reason !== undefined && (reason === '' || reason !== reason.trim())) {
    badRequest('"discount.reason" is left out when empty and sent trimmed');
  }
  return reason === undefined
    ? { kind: value.kind, value: value.value }
    : { kind: value.kind, value: value.value, reason };
}

/** Sorted-key JSON: two bodies with the same members give the same text. */
export function fingerprint(value: unknown): string {
  return JSON.stringify(value, (_key, member: unknown) =>
    isObject(member)
      ? Object.fromEntries(
          Object.keys(member)
            .sort()
            .map((key) => [key, member[key]]),
        )
      : member,
  );
}
