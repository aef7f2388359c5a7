import { useEffect } from 'react';
import { openLoginWindow } from '../shell/commands';
import { describeDevice, type DeviceDescriptor } from '../shell/device';
import { plainObject, textMember } from '../shell/plainObject';
import { openKvStore } from '../shell/stores';
import { apiErrorBody, isApiError } from './errors';
import { clearSession } from './session';
import { postJsonText } from './transport';
import type { PairingCheckRequest, PairingRequest, PairingResponse } from './wire';

/** The pairing answer as stored, every member kept. */
export interface PosPairing extends PairingResponse {
  /** The answer's token, or the empty text when it had none. */
  token: string;
  /** When the till was paired, ISO 8601 in UTC. */
  pairedAt: string;
}

export type PairingStatus = 'ok' | 'revoked' | 'offline';

/** The main window checks its pairing this often. */
export const pairingWatchIntervalMs = 300_000;

const pairingFile = 'pos-pairing.json';

// The members of a pairing the till reads, all texts.
const pairingTexts = ['registerId', 'token', 'storeId', 'pointId', 'pointName', 'tenantName'];

/**
 * A pairing record member by member, every other member kept as it is.
 * Without a `registerId` text there is no pairing; the other members read as
 * the empty text when they are not texts.
 */
export function readPairing(value: unknown): PosPairing | null {
  const record = plainObject(value);
  const registerId = record?.registerId;
  if (!record || typeof registerId !== 'string' || registerId === '') return null;
  return {
    ...record,
    registerId,
    token: textMember(record, 'token'),
    storeId: textMember(record, 'storeId'),
    pointId: textMember(record, 'pointId'),
    pointName: textMember(record, 'pointName'),
    tenantName: textMember(record, 'tenantName'),
    pairedAt: textMember(record, 'pairedAt'),
  };
}

// Writes of the pairing in this page run one after the other, and a check
// reads the stored pairing again inside its turn before merging, so a check
// answered after a reset or a new pairing cannot write an older record back.
let writes: Promise<unknown> = Promise.resolve();

function inTurn<T>(write: () => Promise<T>): Promise<T> {
  const turn = writes.then(write);
  writes = turn.catch(() => {});
  return turn;
}

/** The stored pairing, or null. */
export async function loadPairing(): Promise<PosPairing | null> {
  return readPairing(await (await openKvStore(pairingFile)).get('pairing'));
}

export function savePairing(pairing: PosPairing): Promise<void> {
  return inTurn(async () => (await openKvStore(pairingFile)).set('pairing', pairing));
}

export function clearPairing(): Promise<void> {
  return inTurn(async () => (await openKvStore(pairingFile)).delete('pairing'));
}

/**
 * Deletes the stored pairing after a check of `checked` found it revoked, but
 * only while the stored one is still that register: a pairing made after the
 * check was sent (a reset and a new code meanwhile) stays. True when deleted.
 */
export function clearRevokedPairing(checked: PosPairing): Promise<boolean> {
  return inTurn(async () => {
    const stored = await loadPairing();
    if (!stored || stored.registerId !== checked.registerId) return false;
    await (await openKvStore(pairingFile)).delete('pairing');
    return true;
  });
}

/** The body of an answer that must be a JSON object, else null. */
function objectAnswer(text: string): Record<string, unknown> | null {
  try {
    return plainObject(JSON.parse(text));
  } catch {
    return null;
  }
}

/**
 * Pairs the till with the six-digit `code` and stores the answer. Fails as
 * the call fails; an answer that is not a JSON object naming the register
 * fails without a status.
 */
export async function pairRegister(
  baseUrl: string,
  code: string,
  device: DeviceDescriptor,
): Promise<PosPairing> {
  const request: PairingRequest = { code, device };
  const answer = objectAnswer(await postJsonText(baseUrl, '/pos-app/pair', request));
  const pairing = readPairing(answer && { ...answer, pairedAt: new Date().toISOString() });
  if (!pairing) throw new TypeError('the pairing answer names no register');
  await savePairing(pairing);
  return pairing;
}

/** True for a refusal with status 404 or 409 and code POS_PAIRING_REVOKED. */
export function isPairingRevoked(error: unknown): boolean {
  if (!isApiError(error) || (error.status !== 404 && error.status !== 409)) return false;
  return apiErrorBody(error)?.code === 'POS_PAIRING_REVOKED';
}

/**
 * Asks the back office whether `pairing` still holds. An answer that is a
 * JSON object is laid over the stored pairing (its token kept) when that is
 * still the same register. Never fails: any failure but a revocation is "offline".
 */
export async function checkPairing(
  baseUrl: string,
  pairing: PosPairing,
  deviceId: string,
): Promise<PairingStatus> {
  try {
    const request: PairingCheckRequest = {
      registerId: pairing.registerId,
      token: pairing.token,
      deviceId,
    };
    const answer = objectAnswer(await postJsonText(baseUrl, '/pos-app/pairing/check', request));
    if (answer) {
      await inTurn(async () => {
        const stored = await loadPairing();
        if (!stored || stored.registerId !== pairing.registerId) return;
        // A member the till reads as text is taken only when it is one.
        const members = Object.entries(answer).filter(
          ([member, value]) => !pairingTexts.includes(member) || typeof value === 'string',
        );
        const merged = readPairing({
          ...stored,
          ...Object.fromEntries(members),
          token: stored.token,
        });
        if (merged) await (await openKvStore(pairingFile)).set('pairing', merged);
      });
    }
    return 'ok';
  } catch (error) {
    return isPairingRevoked(error) ? 'revoked' : 'offline';
  }
}

/** One check of the watchdog: a revocation unpairs, signs out and goes back to the login window. */
async function watchOnce(serverUrl: string, deviceName: string): Promise<void> {
  const pairing = await loadPairing();
  if (!pairing) return;
  const { id } = await describeDevice(deviceName);
  if ((await checkPairing(serverUrl, pairing, id)) !== 'revoked') return;
  if (!(await clearRevokedPairing(pairing))) return;
  await clearSession();
  await openLoginWindow();
}

/**
 * The main window's pairing watchdog: a check at once, then every five
 * minutes; started anew when the address or the device name change.
 */
export function usePairingWatch(serverUrl: string, deviceName: string): void {
  useEffect(() => {
    // A check that fails on the way (store, device) ends quietly; the next one comes.
    const check = () => void watchOnce(serverUrl, deviceName).catch(() => {});
    check();
    const timer = setInterval(check, pairingWatchIntervalMs);
    return () => clearInterval(timer);
  }, [serverUrl, deviceName]);
}
