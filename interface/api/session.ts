import { openKvStore } from '../shell/stores';
import type { CurrentUser } from './wire';

/** The signed-in cashier, as the login window stores it; members in this order. */
export interface PosSession {
  accessToken: string;
  refreshToken: string;
  /** The sign-in answer's user, stored whole. */
  user: CurrentUser;
  tenantId: string;
  /** The pairing's store id, sent as "x-store-id". */
  storeId: string;
  /** The pairing's point name. */
  storeName: string;
  /** The user's e-mail up to the first "@" (all of it without one). */
  cashierName: string;
  /** The telephone as the phone field formats it. */
  phone: string;
  /** When the cashier signed in, ISO 8601 in UTC. */
  signedInAt: string;
}

/** The last cashier who signed in; outlives sign-out. */
export interface RememberedCashier {
  name: string;
  phone: string;
}

const sessionFile = 'pos-session.json';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The stored session, or null. */
export async function loadSession(): Promise<PosSession | null> {
  const stored = await (await openKvStore(sessionFile)).get('session');
  return isRecord(stored) ? (stored as unknown as PosSession) : null;
}

/** Stores the session, then remembers its cashier; each write waits for the store. */
export async function saveSession(session: PosSession): Promise<void> {
  const store = await openKvStore(sessionFile);
  await store.set('session', session);
  const remembered: RememberedCashier = { name: session.cashierName, phone: session.phone };
  await store.set('remembered', remembered);
}

/** Puts renewed tokens into the stored session; without one it does nothing. */
export async function updateSessionTokens(
  accessToken: string,
  refreshToken: string,
): Promise<void> {
  const store = await openKvStore(sessionFile);
  const stored = await store.get('session');
  if (!isRecord(stored)) return;
  await store.set('session', { ...stored, accessToken, refreshToken });
}

/** Deletes the session; the remembered cashier stays. */
export async function clearSession(): Promise<void> {
  await (await openKvStore(sessionFile)).delete('session');
}

/** The last cashier who signed in, or null. */
export async function loadRemembered(): Promise<RememberedCashier | null> {
  const stored = await (await openKvStore(sessionFile)).get('remembered');
  return isRecord(stored) ? (stored as unknown as RememberedCashier) : null;
}

/**
 * The remembered cashier's telephone as the login window shows it: "+7 ••• ••• "
 * and the last four digits as two pairs; a text with fewer than four digits
 * comes back unchanged.
 */
export function maskPhone(text: string): string {
  const digits = text.replace(/[^0-9]/g, '');
  if (digits.length < 4) return text;
  return `+7 ••• ••• ${digits.slice(-4, -2)} ${digits.slice(-2)}`;
}
