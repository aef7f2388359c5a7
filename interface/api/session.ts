import { plainObject, textMember } from '../shell/plainObject';
import { openKvStore } from '../shell/stores';
import { isHeaderText, readCurrentUser, readTokenPair, type CurrentUser } from './wire';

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

/**
 * A stored session, member by member. Without two tokens that can travel in
 * a header, or without a readable user, there is no session: a window then
 * goes back to sign-in instead of failing every call. A store id that could
 * not travel in its header reads as no session too; the other texts read as
 * empty when they are not texts.
 */
export function readSession(value: unknown): PosSession | null {
  const record = plainObject(value);
  const tokens = readTokenPair(record);
  const user = readCurrentUser(record?.user);
  if (!record || !tokens || !user) return null;
  const storeId = textMember(record, 'storeId');
  if (storeId !== '' && !isHeaderText(storeId)) return null;
  return {
    accessToken: tokens.accessToken,
    refreshToken: tokens.refreshToken,
    user,
    tenantId: textMember(record, 'tenantId'),
    storeId,
    storeName: textMember(record, 'storeName'),
    cashierName: textMember(record, 'cashierName'),
    phone: textMember(record, 'phone'),
    signedInAt: textMember(record, 'signedInAt'),
  };
}

/** A stored remembered cashier: both members texts, else none. */
export function readRemembered(value: unknown): RememberedCashier | null {
  const record = plainObject(value);
  if (!record || typeof record.name !== 'string' || typeof record.phone !== 'string') return null;
  return { name: record.name, phone: record.phone };
}

/** The stored session, or null. */
export async function loadSession(): Promise<PosSession | null> {
  return readSession(await (await openKvStore(sessionFile)).get('session'));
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
  const stored = readSession(await store.get('session'));
  if (!stored) return;
  await store.set('session', { ...stored, accessToken, refreshToken });
}

/** Deletes the session; the remembered cashier stays. */
export async function clearSession(): Promise<void> {
  await (await openKvStore(sessionFile)).delete('session');
}

/** The last cashier who signed in, or null. */
export async function loadRemembered(): Promise<RememberedCashier | null> {
  return readRemembered(await (await openKvStore(sessionFile)).get('remembered'));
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
