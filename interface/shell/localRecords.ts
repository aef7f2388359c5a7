import { plainObject } from './plainObject';

/** Local-storage key of the sales the back office has not accepted yet: a JSON array, oldest first. */
export const offlineQueueKey = 'vorn.pos.offline-queue';

/**
 * Why the back office refused a queued sale for good: the answer's status, its
 * `code` (null without one), its message ("" without one) and when the
 * refusal came (ISO 8601 in UTC). A queued sale that carries one is no longer
 * sent and no longer waits: it is kept until the cashier marks it handled.
 */
export interface SaleRefusal {
  status: number;
  code: string | null;
  message: string;
  at: string;
}

/** The longest code, message or time a refusal holds. */
export const refusalTextLimit = 500;

/**
 * A stored refusal read member by member: a whole-number status from 400 to
 * 499, a text or null code, a text message and a text time, each text at most
 * `refusalTextLimit` characters; null for anything else.
 */
export function readSaleRefusal(value: unknown): SaleRefusal | null {
  const record = plainObject(value);
  if (!record) return null;
  const { status } = record;
  if (typeof status !== 'number' || !Number.isInteger(status) || status < 400 || status > 499) {
    return null;
  }
  const code = record.code === null ? null : shortText(record.code);
  const message = shortText(record.message);
  const at = shortText(record.at);
  if (code === undefined || message === undefined || at === undefined) return null;
  return { status, code, message, at };
}

function shortText(value: unknown): string | undefined {
  return typeof value === 'string' && value.length <= refusalTextLimit ? value : undefined;
}

/** True for a stored queue element that the back office refused for good (it waits for nothing). */
export function isRefusedEntry(value: unknown): boolean {
  const record = plainObject(value);
  return (
    record !== null && Object.hasOwn(record, 'refusal') && readSaleRefusal(record.refusal) !== null
  );
}
