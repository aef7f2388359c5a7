import type { PaymentKind, ReceiptDiscount } from '../../interface/api/wire';
import { badRequest } from './errors';

/** Shape checks of request bodies; anything off is a 400 naming the member. */

export type Json = Record<string, unknown>;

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
