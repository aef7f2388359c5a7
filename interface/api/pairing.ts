import { useEffect } from 'react';
import { openLoginWindow } from '../shell/commands';
import { describeDevice, type DeviceDescriptor } from '../shell/device';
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

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const prototype = Object.getPrototypeOf(value) as unknown;
  return prototype === Object.prototype || prototype === null;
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
  const stored = await (await openKvStore(pairingFile)).get('pairing');
  return isPlainObject(stored) ? (stored as PosPairing) : null;
}

export function savePairing(pairing: PosPairing): Promise<void> {
  return inTurn(async () => (await openKvStore(pairingFile)).set('pairing', pairing));
}

export function clearPairing(): Promise<void> {
  return inTurn(async () => (await openKvStore(pairingFile)).delete('pairing'));
}

/** The body of an answer that must be a JSON object, else null. */
function objectAnswer(text: string): Record<string, unknown> | null {
  try {
    const value = JSON.parse(text) as unknown;
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * Pairs the till with the six-digit `code` and stores the answer. Fails as
 * the call fails; an answer that is not a JSON object fails without a status.
 */
export async function pairRegister(
  baseUrl: string,
  code: string,
  device: DeviceDescriptor,
): Promise<PosPairing> {
  const request: PairingRequest = { code, device };
  const answer = objectAnswer(await postJsonText(baseUrl, '/pos-app/pair', request));
  if (!answer) throw new TypeError('the pairing answer is not a record');
  const pairing = {
    ...answer,
    token: (answer.token as string | undefined) ?? '',
    pairedAt: new Date().toISOString(),
  } as PosPairing;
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
        await (
          await openKvStore(pairingFile)
        ).set('pairing', {
          ...stored,
          ...answer,
          token: stored.token,
        });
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
  await clearPairing();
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
