/**
 * What a failed money call (a sale, a return, a provider payment's booking or
 * cancel, a cash movement) says about the money: the one reading every money
 * flow of the workspace asks. Only `refused` tells that the back office did
 * not book the call and never will as it stands; every other reading leaves
 * the money where it is (held, kept in the money record, queued or checked)
 * until a clear answer comes.
 */
import { apiErrorBody, isApiError, isTextBody, UnreadableAnswer } from '../../api/errors';
import type { PosCopy } from '../../i18n';
import { errorText } from '../helpers';

export type MoneyFailure =
  /** The back office answered that it will never book the call as it stands. */
  | 'refused'
  /**
   * Refused for the till's state (no shift open, the register's pairing
   * revoked): this send was not booked, and the same call may be once the
   * state is mended. An earlier send of the same key says nothing of it.
   */
  | 'notNow'
  /** An answer that does not say whether the call was booked: it may have been. */
  | 'unclear'
  /** No answer at all: the call may or may not have reached the back office. */
  | 'offline'
  /**
   * The sign-in expired or the register's pairing was revoked, and renewing
   * the session was refused. It says nothing about the call's key: an earlier
   * send of it may have been booked.
   */
  | 'sessionGone';

/**
 * Codes of refusals that speak of the till's state, not of the call: no shift
 * open yet (a sale made before the shift was known is booked once one is
 * open) and a register disconnected (its money is sent once it is paired
 * again).
 */
const tillStateCodes: ReadonlySet<unknown> = new Set(['shift_required', 'POS_PAIRING_REVOKED']);

/**
 * Reads a failure of a money call:
 * - `offline`: not an `ApiError` (no connection, a lost answer, a time-out,
 *   an exception on the way);
 * - `sessionGone`: 401, the transport having failed to renew the session;
 * - `notNow`: a 4xx whose JSON body carries a code of the till's state
 *   (`shift_required`, `POS_PAIRING_REVOKED`);
 * - `refused`: any other 4xx whose body is JSON (an object), except 408 and 429;
 * - `unclear`: everything else with a status: 5xx, 408, 429, an answer
 *   whose body is not JSON or is empty (a proxy's or a gateway's page, not
 *   the back office's word), and a 2xx answer without what the contract
 *   returns (`UnreadableAnswer`: a portal's page answered 200).
 */
export function readMoneyFailure(failure: unknown): MoneyFailure {
  if (failure instanceof UnreadableAnswer) return 'unclear';
  if (!isApiError(failure)) return 'offline';
  const { status } = failure;
  if (status === 401) return 'sessionGone';
  if (status < 400 || status > 499 || status === 408 || status === 429) return 'unclear';
  if (isTextBody(failure.body)) return 'unclear';
  const body = apiErrorBody(failure);
  if (!body) return 'unclear';
  return tillStateCodes.has(body.code) ? 'notNow' : 'refused';
}

/**
 * The text the cashier is shown for a failed money call: that the session
 * ended for `sessionGone`, else what `otherwise` gives (`errorText` by
 * default).
 */
export function moneyFailureText(
  failure: unknown,
  fallback: string,
  copy: PosCopy,
  otherwise: (failure: unknown, fallback: string, copy: PosCopy) => string = errorText,
): string {
  return readMoneyFailure(failure) === 'sessionGone'
    ? copy.errors.sessionLost
    : otherwise(failure, fallback, copy);
}

/**
 * Whether a live flow may give its money step up on this failure: a refusal
 * for good, or one for the till's state to a first send (an earlier send
 * that may have been booked leaves the step held until a clear answer).
 */
export function givesUp(reading: MoneyFailure, resent: boolean): boolean {
  return reading === 'refused' || (reading === 'notNow' && !resent);
}
