// Test helper: the stand-in back office of a test file, a till's descriptor
// and a cashier signed in against it, with a transport that keeps renewed tokens;
// the fault of a sale refused after its shift closed elsewhere.
import type { PosSession } from '../../interface/api/session';
import { createTransport, postJson, type Transport } from '../../interface/api/transport';
import type { PosLoginResponse } from '../../interface/api/wire';
import type { DeviceDescriptor } from '../../interface/shell/device';
import { afterAll, beforeAll } from 'vitest';
import type { FaultSpec } from './control';
import { startBackoffice, type Backoffice } from './server';

export const testDevice: DeviceDescriptor = {
  id: '0b7c3d5e-1f2a-4b6c-8d9e-0a1b2c3d4e5f',
  name: 'Касса у окна',
  platform: 'linux',
  arch: 'x86_64',
  model: null,
  appVersion: '0.0.0-dev',
  buildNumber: 3,
};

/**
 * The stand-in back office of one test file (seeded "demo"): started before
 * its tests and closed after them, the window's local storage empty at both ends.
 */
export function standInForFile(): { backoffice: Backoffice } {
  const file = {} as { backoffice: Backoffice };
  beforeAll(async () => {
    file.backoffice = await startBackoffice({ seed: 'demo' });
    globalThis.localStorage?.clear();
  });
  afterAll(async () => {
    globalThis.localStorage?.clear();
    await file.backoffice?.close();
  });
  return file;
}

/** Signs the seeded cashier in on the seeded register. */
async function signIn(backoffice: Backoffice): Promise<PosSession> {
  const { cashier, register } = backoffice.seedInfo();
  const answer = (await postJson(backoffice.baseUrl, '/auth/pos/login', {
    phone: cashier.phone,
    password: cashier.password,
    device: testDevice,
    register: { registerId: register!.registerId, token: register!.token },
  })) as PosLoginResponse;
  return {
    ...answer,
    tenantId: answer.user.tenantId,
    storeId: register!.storeId,
  } as PosSession;
}

/**
 * The seeded cashier signed in on the seeded register: a transport that reads
 * the session it keeps, and `signIn` that signs the cashier in afresh (as the
 * login window does after the session ended) for the same transport.
 */
export async function signedInTill(
  backoffice: Backoffice,
): Promise<{ transport: Transport; signIn(): Promise<void> }> {
  let session = await signIn(backoffice);
  const transport = createTransport({
    baseUrl: () => backoffice.baseUrl,
    session: () => session,
    onTokensRefreshed: (accessToken, refreshToken) => {
      session = { ...session, accessToken, refreshToken };
    },
    onSessionLost: () => {},
  });
  return {
    transport,
    signIn: async () => {
      session = await signIn(backoffice);
    },
  };
}

/** Signs the seeded cashier in on the seeded register; the transport reads the session it keeps. */
export async function signedInTransport(backoffice: Backoffice): Promise<Transport> {
  return (await signedInTill(backoffice)).transport;
}

/** The next sale is refused for good, as after its shift was closed from another place. */
export const shiftClosedElsewhere: FaultSpec = {
  mode: 'refuse',
  method: 'POST',
  route: '/pos/sales',
  times: 1,
  status: 409,
  body: { code: 'shift_closed', message: 'Смена уже закрыта' },
};

/** The route of a sale's receipt, asked for under the sale's key. */
export const receiptRoute = '/pos/sales/{saleId}/receipt';
