import { describe, expect, it } from 'vitest';
import { ApiError, parseResponseBody, UnreadableAnswer } from '../../api/errors';
import { posCopyFor } from '../../i18n';
import { moneyFailureText, readMoneyFailure, type MoneyFailure } from './failure';

const ru = posCopyFor('ru');

type BodyKind = 'json' | 'list' | 'page' | 'empty' | 'unread';

/**
 * The failure a call ends with when the back office (or what stands before
 * it) answers `status` with a body of `kind`; no status: no answer at all.
 */
function answered(status: number | null, kind: BodyKind, code?: string): unknown {
  if (status === null) return new TypeError('fetch failed');
  // A 2xx answer of a money call without what the contract returns.
  if (kind === 'unread') {
    return new UnreadableAnswer(
      status,
      parseResponseBody(JSON.stringify({ message: 'нет', code })),
    );
  }
  if (kind === 'page') return new ApiError(status, parseResponseBody('<html>Bad gateway</html>'));
  if (kind === 'empty') return new ApiError(status, null);
  if (kind === 'list') return new ApiError(status, parseResponseBody('["нет"]'));
  return new ApiError(status, parseResponseBody(JSON.stringify({ message: 'нет', code })));
}

describe('readMoneyFailure', () => {
  it.each<[number | null, BodyKind, string | undefined, MoneyFailure]>([
    [400, 'json', undefined, 'refused'],
    [403, 'json', 'wrong_password', 'refused'],
    [404, 'json', 'sale_not_found', 'refused'],
    [409, 'json', 'shift_closed', 'refused'],
    [422, 'json', 'payments_mismatch', 'refused'],
    [409, 'json', 'shift_required', 'notNow'],
    [409, 'json', 'POS_PAIRING_REVOKED', 'notNow'],
    [404, 'json', 'POS_PAIRING_REVOKED', 'notNow'],
    [408, 'json', undefined, 'unclear'],
    [429, 'json', undefined, 'unclear'],
    [500, 'json', undefined, 'unclear'],
    [503, 'json', 'payments_mismatch', 'unclear'],
    [504, 'page', undefined, 'unclear'],
    [502, 'empty', undefined, 'unclear'],
    [404, 'page', undefined, 'unclear'],
    [409, 'empty', undefined, 'unclear'],
    [409, 'list', undefined, 'unclear'],
    [200, 'unread', undefined, 'unclear'],
    [200, 'unread', 'shift_closed', 'unclear'],
    [401, 'json', undefined, 'sessionGone'],
    [401, 'page', undefined, 'sessionGone'],
    [401, 'empty', undefined, 'sessionGone'],
    [null, 'empty', undefined, 'offline'],
  ])('status %s, %s body, code %s: %s', (status, kind, code, reading) => {
    expect(readMoneyFailure(answered(status, kind, code))).toBe(reading);
  });
});

describe('moneyFailureText', () => {
  it.each([
    ['the end of the session', answered(401, 'json'), ru.errors.sessionLost],
    ['the code’s text', answered(409, 'json', 'shift_closed'), ru.errors.codes.shift_closed],
    ['the fallback for a page', answered(504, 'page'), ru.errors.saleFailed],
    ['the fallback without an answer', answered(null, 'empty'), ru.errors.saleFailed],
    [
      'the fallback for an answer not the back office’s',
      answered(200, 'unread', 'shift_closed'),
      ru.errors.saleFailed,
    ],
  ])('tells %s', (_name, failure, text) => {
    expect(moneyFailureText(failure, ru.errors.saleFailed, ru)).toBe(text);
  });
});
