import { openMainWindow } from '../shell/commands';
import { describeDevice } from '../shell/device';
import { isPlainObject, plainObject } from '../shell/plainObject';
import type { PosSettings } from '../shell/settings';
import { apiErrorBody, isApiError, isTextBody, refusalText } from '../api/errors';
import { isPairingRevoked, type PosPairing } from '../api/pairing';
import { readSession, saveSession, type PosSession } from '../api/session';
import { postJson } from '../api/transport';
import {
  readCurrentUser,
  readTokenPair,
  type PosLoginRequest,
  type TenantOption,
} from '../api/wire';

/** What the sign-in form asks with. */
export interface LoginAttempt {
  settings: Pick<PosSettings, 'serverUrl' | 'deviceName'>;
  pairing: PosPairing;
  /** The telephone as the phone field formats it. */
  phone: string;
  password: string;
  /** The company chosen after the back office asked for one; "" for none. */
  tenantId: string;
}

/** How a sign-in ended, for the login window to show. */
export type LoginOutcome =
  /** The session is stored and the main window was asked for. */
  | { kind: 'signed-in' }
  /** The back office no longer knows this till's pairing. */
  | { kind: 'revoked' }
  /** The telephone belongs to several companies: the cashier picks one and tries again. */
  | { kind: 'choose-tenant'; tenants: TenantOption[] }
  /** Refused: the back office's own words, or null for the window's default text. */
  | { kind: 'refused'; message: string | null }
  /** No connection, or anything that went wrong after the answer. */
  | { kind: 'offline' };

/**
 * The companies offered with POS_LOGIN_CHOOSE_TENANT. Anything but a list
 * offers none; entries without a text `tenantId` cannot be chosen and are
 * left out, and an entry without a text name is shown by its id.
 */
export function offeredTenants(value: unknown): TenantOption[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry: unknown) => {
    if (!isPlainObject(entry) || typeof entry.tenantId !== 'string') return [];
    const name = typeof entry.name === 'string' ? entry.name : entry.tenantId;
    return [{ tenantId: entry.tenantId, name }];
  });
}

/** The part of an e-mail before the first "@"; all of it without one. */
function cashierNameOf(email: string): string {
  return email.split('@')[0];
}

/**
 * The session an accepted sign-in makes, read member by member: null when
 * the answer lacks two tokens that can travel in a header or a user with
 * its id, company and e-mail (or the till's store id could not travel).
 */
function sessionFrom(answer: unknown, attempt: LoginAttempt): PosSession | null {
  const tokens = readTokenPair(answer);
  const user = readCurrentUser(plainObject(answer)?.user);
  if (!tokens || !user) return null;
  return readSession({
    ...tokens,
    user,
    tenantId: user.tenantId,
    storeId: attempt.pairing.storeId,
    storeName: attempt.pairing.pointName,
    cashierName: cashierNameOf(user.email),
    phone: attempt.phone,
    signedInAt: new Date().toISOString(),
  } satisfies PosSession);
}

/** The longest refusal text the login window shows; a longer one is cut and ends with "…". */
export const shownRefusalLength = 120;

/**
 * What the login window shows of a refusal: the back office's own message
 * (`refusalText`), cut to `shownRefusalLength` characters so that it fits its
 * alert. Nothing (null) when the message is missing or the body was not JSON
 * at all (a proxy's error page): the window shows its own failure text then.
 */
export function shownRefusal(error: unknown): string | null {
  if (isApiError(error) && isTextBody(error.body)) return null;
  const text = refusalText(error);
  if (text === null) return null;
  if (text.length <= shownRefusalLength) return text;
  // Whole characters, never half of a pair; a character takes at most two units.
  const head = Array.from(text.slice(0, 2 * shownRefusalLength));
  if (head.length <= shownRefusalLength && text.length <= 2 * shownRefusalLength) return text;
  return `${head.slice(0, shownRefusalLength - 1).join('')}…`;
}

function refusalOutcome(error: unknown): LoginOutcome {
  if (isPairingRevoked(error)) return { kind: 'revoked' };
  const body = apiErrorBody(error);
  if (isApiError(error) && error.status === 409) {
    const tenants = offeredTenants(body?.tenants);
    if (body?.code === 'POS_LOGIN_CHOOSE_TENANT' && tenants.length > 0) {
      return { kind: 'choose-tenant', tenants };
    }
  }
  return { kind: 'refused', message: shownRefusal(error) };
}

/**
 * Signs a cashier in on this till: the telephone and password, the company
 * when one was chosen, the device and the till's pairing go to the back
 * office; an accepted sign-in is stored as the session and the main window
 * is asked for. Never fails: every ending is an outcome.
 */
export async function loginCashier(attempt: LoginAttempt): Promise<LoginOutcome> {
  try {
    const device = await describeDevice(attempt.settings.deviceName);
    const request: PosLoginRequest = {
      phone: attempt.phone,
      password: attempt.password,
      ...(attempt.tenantId !== '' ? { tenantId: attempt.tenantId } : {}),
      device,
      register: { registerId: attempt.pairing.registerId, token: attempt.pairing.token },
    };
    const session = sessionFrom(
      await postJson(attempt.settings.serverUrl, '/auth/pos/login', request),
      attempt,
    );
    // An answer that makes no session is a failed sign-in, not a lost connection.
    if (!session) return { kind: 'refused', message: null };
    await saveSession(session);
    await openMainWindow();
    return { kind: 'signed-in' };
  } catch (error) {
    return isApiError(error) ? refusalOutcome(error) : { kind: 'offline' };
  }
}
