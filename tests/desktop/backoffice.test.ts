import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isApiError } from '../../interface/api/errors';
import { createPosApi } from '../../interface/api/posApi';
import { loadSession, saveSession, type PosSession } from '../../interface/api/session';
import { createTransport, postJson, type TransportOptions } from '../../interface/api/transport';
import type { PosLoginResponse } from '../../interface/api/wire';
import type { ShellBridge } from '../../interface/platform/shell';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { startProgram, type Program } from './harness';

/**
 * The interface's back-office client runs in this process with the page's
 * channel in reach: every shell command it makes (the http plugin's fetch
 * commands, the store's) is called from the page of the program's window and
 * answered by the program, exactly as if the page had made it.
 */
function reachShellThrough(program: Program): void {
  const bridge: ShellBridge = {
    label: 'login',
    async invoke(command, args = {}) {
      const answer = await program.invoke(command, args);
      if ('err' in answer) throw answer.err;
      return answer.ok ?? null;
    },
    listen: () => () => {},
  };
  (globalThis as { window?: unknown }).window = { __shell__: bridge };
}

describe('the back-office client inside the program', () => {
  let backoffice: Backoffice;
  let program: Program;

  beforeAll(async () => {
    backoffice = await startBackoffice({ seed: 'demo' });
    program = await startProgram();
    reachShellThrough(program);
  });

  afterAll(async () => {
    delete (globalThis as { window?: unknown }).window;
    await program?.stop();
    await backoffice?.close();
  });

  function transport(baseUrl: string, owner: { session: PosSession | null; lost: number }) {
    const options: TransportOptions = {
      baseUrl: () => baseUrl,
      session: () => owner.session,
      onTokensRefreshed(accessToken, refreshToken) {
        owner.session = { ...owner.session!, accessToken, refreshToken };
      },
      onSessionLost() {
        owner.lost += 1;
      },
    };
    return createTransport(options);
  }

  it('reaches the stand-in back office through the http plugin and renews its tokens there', async () => {
    const { cashier, register } = backoffice.seedInfo();
    const device = { id: 'dev-desktop', name: 'Касса', platform: 'linux', arch: 'x86_64' };
    const signedIn = (await postJson(backoffice.baseUrl, '/auth/pos/login', {
      phone: cashier.phone,
      password: cashier.password,
      device: { ...device, model: null, appVersion: '0.1.1', buildNumber: 3 },
      register: { registerId: register!.registerId, token: register!.token },
    })) as PosLoginResponse;
    const session: PosSession = {
      ...signedIn,
      tenantId: signedIn.user.tenantId,
      storeId: register!.storeId,
      storeName: 'Зал',
      cashierName: cashier.name,
      phone: cashier.phone,
      signedInAt: new Date().toISOString(),
    };
    await saveSession(session);

    const owner = { session: session as PosSession | null, lost: 0 };
    const api = createPosApi(transport(backoffice.baseUrl, owner));
    expect(await api.fetchShiftState()).toHaveProperty('expired', false);
    await backoffice.control.expireTokens();
    expect((await api.fetchRegisterWarehouses()).length).toBeGreaterThan(0);

    expect(owner.lost).toBe(0);
    expect(owner.session!.accessToken).not.toBe(session.accessToken);
    // The renewed pair is in the program's own store.
    expect(await loadSession()).toMatchObject({
      accessToken: owner.session!.accessToken,
      refreshToken: owner.session!.refreshToken,
    });
    const log = await backoffice.control.requests();
    expect(log.map(({ method, path }) => `${method} ${path}`)).toEqual([
      'POST /api/v1/auth/pos/login',
      'GET /api/v1/pos/shifts/current',
      'GET /api/v1/pos/warehouses',
      'POST /api/v1/auth/refresh',
      'GET /api/v1/pos/warehouses',
    ]);
    expect(log[2].headers).toMatchObject({
      authorization: `Bearer ${session.accessToken}`,
      'x-store-id': register!.storeId,
    });
    expect(log[4].headers.authorization).toBe(`Bearer ${owner.session!.accessToken}`);
    // Sent by the program's HTTP client, not by this process.
    expect(log.every(({ headers }) => headers['user-agent'] !== 'node')).toBe(true);
  });

  it('fails without a status for an address outside the allow-list, and sends nothing', async () => {
    await backoffice.control.clearRequests();
    const owner = { session: await loadSession(), lost: 0 };
    const outside = transport('http://example.com/api/v1', owner);
    const failure = await outside.request('/pos/warehouses').catch((error: unknown) => error);
    expect(isApiError(failure)).toBe(false);
    expect(failure).toBeInstanceOf(TypeError);
    expect((failure as Error).message).toBe(
      'url not allowed on the configured scope: http://example.com/api/v1/pos/warehouses',
    );
    expect(owner.lost).toBe(0);
    expect(await backoffice.control.requests()).toEqual([]);
  });
});
