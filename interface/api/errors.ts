import { isPlainObject } from '../shell/plainObject';
import type { ApiErrorBody } from './wire';

export type { ApiErrorBody } from './wire';

/**
 * A call the back office answered with a status outside 200 to 299. `body` is
 * the answer as `parseResponseBody` reads it (any JSON value, {message} for a
 * text that is not JSON, null for an empty answer). The message is the body's
 * `message` when it has a usable one (the empty text too), else
 * "API request failed with status <status>".
 *
 * Everything in it is the peer's text: whoever shows it shows it as text.
 */
export class ApiError extends Error {
  readonly status: number;
  readonly body: unknown;

  constructor(status: number, body: unknown) {
    super(apiErrorMessage(body) ?? `API request failed with status ${status}`);
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
  }
}

/**
 * A 2xx answer to a money call that does not carry what the contract returns
 * for it: a captive portal's or a proxy's page, or JSON of another shape. It
 * is not the back office's word, so it books nothing: the call fails with
 * this error (an `ApiError` with a status of 200 to 299, its body as read), which
 * every money flow reads as unclear.
 */
export class UnreadableAnswer extends ApiError {
  constructor(status: number, body: unknown) {
    super(status, body);
    this.name = 'UnreadableAnswer';
  }
}

/** True for every `ApiError`: an error object whose `status` is a number. */
export function isApiError(value: unknown): value is ApiError {
  return value instanceof Error && typeof (value as { status?: unknown }).status === 'number';
}

/** The body of an `ApiError` when it is an object (the only shape with members), else null. */
export function apiErrorBody(value: unknown): ApiErrorBody | null {
  if (!isApiError(value)) return null;
  return isPlainObject(value.body) ? (value.body as ApiErrorBody) : null;
}

/** The body's `message`: a text (also an empty one), or the first element of a list when that is a text. */
export function apiErrorMessage(body: unknown): string | null {
  if (!isPlainObject(body)) return null;
  const { message } = body;
  if (typeof message === 'string') return message;
  if (Array.isArray(message) && typeof message[0] === 'string') return message[0];
  return null;
}

// The bodies `parseResponseBody` made from a text that is not JSON (a proxy's
// error page, say): they look like {message} but carry no words of the back office.
const textBodies = new WeakSet<object>();

/** The JSON value of `text`; a text that is not JSON becomes {message: text}. */
export function parseResponseBody(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    const body = { message: text };
    textBodies.add(body);
    return body;
  }
}

/** True for a body that `parseResponseBody` made from a text that is not JSON. */
export function isTextBody(body: unknown): boolean {
  return typeof body === 'object' && body !== null && textBodies.has(body);
}

/** Between the texts of a list message when it is shown whole. */
export const messageSeparator = '; ';

/**
 * What a screen shows of a refusal's `message`: a text as written, a list as
 * its texts one after another. Nothing (null) when there is no text to show —
 * no body, an empty text, a list without texts, or a message of any other
 * shape — so the caller falls back to its own words.
 */
export function refusalText(error: unknown): string | null {
  const message: unknown = apiErrorBody(error)?.message;
  if (typeof message === 'string') return message === '' ? null : message;
  if (!Array.isArray(message)) return null;
  const texts = message.filter((item): item is string => typeof item === 'string' && item !== '');
  return texts.length > 0 ? texts.join(messageSeparator) : null;
}
