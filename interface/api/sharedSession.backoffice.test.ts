// Windows of one till share the stored session, and the stand-in back office
// ends the old token pair on every renewal, as a real one does. Each case runs
// against the stand-in over real HTTP; each window is a transport whose owner
// keeps its tokens in memory.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { isApiError } from './errors';
import { loadSession, saveSession, type PosSession } from './session';
import { createTransport, postJson } from './transport';
import type { PosLoginResponse } from './wire';

const shiftPath = '/pos/shifts/current';
const warehousesPath = '/pos/warehouses';

let backoffice: Backoffice;
// The network's own fetch, taken before any test puts another in its place.
const networkFetch = globalThis.fetch;

beforeAll(async () => {
  backoffice = await startBackoffice({ seed: 'demo' });
});
afterAll(() => backoffice?.close());

beforeEach(async () => {
  await backoffice.control.reset('demo');
});
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

async function signIn(): Promise<PosSession> {
  const info = backoffice.seedInfo();
  const { cashier, register } = info;
  const answer = (await postJson(backoffice.baseUrl, '/auth/pos/login', {
    phone: cashier.phone,
    password: cashier.password,
    device: {
      id: typeof info.deviceId === 'string' ? info.deviceId : 'dev-1',
      name: 'Касса',
      platform: 'linux',
      arch: 'x86_64',
      model: null,
      appVersion: '0.0.0-dev',
      buildNumber: 3,
    },
    register: { registerId: register!.registerId, token: register!.token },
  })) as PosLoginResponse;
  const session: PosSession = {
    accessToken: answer.accessToken,
    refreshToken: answer.refreshToken,
    user: answer.user,
    tenantId: answer.user.tenantId,
    storeId: register!.storeId,
    storeName: 'Зал',
    cashierName: 'kassa',
    phone: cashier.phone,
    signedInAt: new Date().toISOString(),
  };
  await saveSession(session);
  return session;
}

/** One window: a transport whose owner keeps renewed tokens, as the main window does. */
function openWindow(session: PosSession) {
  const page = { session, lost: vi.fn(), renewals: [] as string[][] };
  const transport = createTransport({
    baseUrl: () => backoffice.baseUrl,
    session: () => page.session,
    onTokensRefreshed(accessToken, refreshToken) {
      page.renewals.push([accessToken, refreshToken]);
      page.session = { ...page.session, accessToken, refreshToken };
    },
    onSessionLost: page.lost,
  });
  return { page, transport };
}

const settle = (call: Promise<unknown>) =>
  call.then(
    () => 'ok' as const,
    (error: unknown) => (isApiError(error) ? error.status : error),
  );

async function bearers(path: string): Promise<string[]> {
  return (await backoffice.control.requests())
    .filter((request) => request.path === `/api/v1${path}`)
    .map((request) => request.headers.authorization ?? '');
}

/** Waits (a bounded while) until the stand-in holds `count` calls. */
async function held(count: number): Promise<void> {
  for (let round = 0; round < 500; round += 1) {
    if ((await backoffice.control.held()).length >= count) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  throw new Error(`the stand-in never held ${count} calls`);
}

describe('a session shared by windows', () => {
  it("takes over another window's renewal instead of posting its own dead refresh token", async () => {
    const signedIn = await signIn();
    const settings = openWindow(signedIn);
    const main = openWindow(signedIn);
    await backoffice.control.expireTokens();

    expect(await settle(settings.transport.request(shiftPath))).toBe('ok');
    expect(await settle(main.transport.request(shiftPath))).toBe('ok');

    const stored = await loadSession();
    expect(settings.page.renewals).toEqual([[stored?.accessToken, stored?.refreshToken]]);
    expect(main.page.renewals).toEqual(settings.page.renewals);
    expect(await bearers('/auth/refresh')).toHaveLength(1);
    expect(await bearers(shiftPath)).toEqual([
      `Bearer ${signedIn.accessToken}`,
      `Bearer ${stored?.accessToken}`,
      `Bearer ${signedIn.accessToken}`,
      `Bearer ${stored?.accessToken}`,
    ]);
    expect(settings.page.lost).not.toHaveBeenCalled();
    expect(main.page.lost).not.toHaveBeenCalled();
  });

  it('still loses the session when the back office refuses the renewal', async () => {
    const signedIn = await signIn();
    const main = openWindow(signedIn);
    await backoffice.control.expireTokens();
    await backoffice.control.refuseRefresh();

    expect(await settle(main.transport.request(shiftPath))).toBe(401);
    expect(main.page.lost).toHaveBeenCalledOnce();
  });

  it('repeats a call whose refusal arrives after a renewal ended, without renewing again', async () => {
    const signedIn = await signIn();
    const { page, transport } = openWindow(signedIn);
    await backoffice.control.expireTokens();
    const lateCall = await backoffice.control.addFault({
      mode: 'hold',
      method: 'GET',
      route: shiftPath,
      times: 1,
    });
    // The first answer to the warehouses call holds its repeat at the stand-in,
    // so the repeat is still on its way when the late refusal comes back.
    let repeat: string | undefined;
    vi.stubGlobal('fetch', async (input: string, init?: RequestInit) => {
      const response = await networkFetch(input, init);
      if (repeat === undefined && input.endsWith(warehousesPath)) {
        repeat = (
          await backoffice.control.addFault({
            mode: 'hold',
            method: 'GET',
            route: warehousesPath,
            times: 1,
          })
        ).id;
      }
      return response;
    });

    const late = settle(transport.request(shiftPath));
    await held(1);
    const renewed = settle(transport.request(warehousesPath));
    await held(2);
    await backoffice.control.release(lateCall.id);
    expect(await late).toBe('ok');
    await backoffice.control.release(repeat);
    expect(await renewed).toBe('ok');

    expect(await bearers('/auth/refresh')).toHaveLength(1);
    expect(page.renewals).toHaveLength(1);
    const [renewedAccess] = page.renewals[0];
    expect(await bearers(shiftPath)).toEqual([
      `Bearer ${signedIn.accessToken}`,
      `Bearer ${renewedAccess}`,
    ]);
    expect(page.lost).not.toHaveBeenCalled();
  });
});
