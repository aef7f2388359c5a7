import { describe, expect, it } from 'vitest';
import type { PairingResponse, PosLoginResponse, TokenPair } from '../../interface/api/wire';
import { device, Till, useBackoffice } from './testkit';

const world = useBackoffice();

describe('pairing', () => {
  it('uses a code once and answers the register it made', async () => {
    const till = new Till(world);
    const first = await till.post<PairingResponse>('/pos-app/pair', {
      code: world.seed.pairingCode,
      device,
    });
    expect(first.status).toBe(200);
    expect(first.body.registerName).toBe(device.name);
    const second = await till.post('/pos-app/pair', { code: world.seed.pairingCode, device });
    expect(second.status).toBe(404);
  });

  it.each([
    ['five digits', { code: '12345', device }],
    ['a spaced code', { code: '123 456', device }],
    ['no device', { code: '123456' }],
  ])('refuses %s as a bad request', async (_case, body) => {
    expect((await new Till(world).post('/pos-app/pair', body)).status).toBe(400);
  });

  it('pairs without a token when the code was issued so', async () => {
    const till = new Till(world);
    const code = await till.control.pairingCode({ omitToken: true });
    const paired = await till.post<PairingResponse>('/pos-app/pair', { code, device });
    expect(paired.status).toBe(200);
    expect(paired.body).not.toHaveProperty('token');
    const check = await till.post('/pos-app/pairing/check', {
      registerId: paired.body.registerId,
      token: '',
      deviceId: device.id,
    });
    expect(check.status).toBe(200);
  });

  it('reports a renamed point in the check', async () => {
    const till = new Till(world);
    await till.control.renameWarehouse('wh-hall', 'Зал у входа');
    const { registerId, token } = world.seed.register!;
    const check = await till.post('/pos-app/pairing/check', {
      registerId,
      token,
      deviceId: device.id,
    });
    expect(check.body).toMatchObject({ pointName: 'Зал у входа', pointId: 'wh-hall' });
  });

  it.each([
    ['revoked with 409', { status: 409 as const }, 'reg-front', 'front-register-token', 409],
    ['revoked with 404', { status: 404 as const }, 'reg-front', 'front-register-token', 404],
    ['paired anew elsewhere (another token)', null, 'reg-front', 'stale-token', 409],
    ['deleted (unknown register)', null, 'reg-gone', 'front-register-token', 404],
  ])(
    'answers POS_PAIRING_REVOKED for a register %s',
    async (_case, revoke, registerId, token, status) => {
      const till = new Till(world);
      if (revoke) await till.control.revokeRegister('reg-front', revoke);
      const check = await till.post('/pos-app/pairing/check', {
        registerId,
        token,
        deviceId: device.id,
      });
      expect(check).toMatchObject({ status, body: { code: 'POS_PAIRING_REVOKED' } });
      const login = await till.post('/auth/pos/login', {
        phone: world.seed.cashier.phone,
        password: world.seed.cashier.password,
        device,
        register: { registerId, token },
      });
      expect(login).toMatchObject({ status, body: { code: 'POS_PAIRING_REVOKED' } });
    },
  );

  it('ends the sessions of a revoked register unless asked to keep them', async () => {
    for (const keepSessions of [false, true]) {
      await world.backoffice.control.reset();
      const till = new Till(world);
      await till.signIn();
      await till.control.revokeRegister('reg-front', { keepSessions });
      expect((await till.get('/pos/shifts/current')).status).toBe(keepSessions ? 200 : 401);
    }
  });
});

describe('sign-in', () => {
  const signIn = (phone: string, password: string, tenantId?: string) =>
    new Till(world).post<PosLoginResponse & { code?: string; tenants?: unknown }>(
      '/auth/pos/login',
      {
        phone,
        password,
        ...(tenantId === undefined ? {} : { tenantId }),
        device,
        register: { registerId: 'reg-front', token: 'front-register-token' },
      },
    );

  it.each([
    ['the formatted telephone', '+7 701 111 22 33', 'kassa123', undefined, 200],
    ['the telephone without its spaces', '+77011112233', 'kassa123', undefined, 200],
    ['a wrong password', '+7 701 111 22 33', 'wrong', undefined, 401],
    ['staff of the other company only', '+7 704 444 55 66', 'kassa123', undefined, 403],
    ['the chosen company of two', '+7 702 222 33 44', 'kassa123', 'tnt-demo', 200],
    ['a company the register is not of', '+7 702 222 33 44', 'kassa123', 'tnt-north', 403],
    ['a company the person is not in', '+7 701 111 22 33', 'kassa123', 'tnt-north', 403],
  ])('with %s answers %i', async (_case, phone, password, tenantId, status) => {
    expect((await signIn(phone, password, tenantId)).status).toBe(status);
  });

  it('asks staff of several companies to choose, offering the open ones', async () => {
    const several = await signIn('+7 702 222 33 44', 'kassa123');
    expect(several).toMatchObject({
      status: 409,
      body: {
        code: 'POS_LOGIN_CHOOSE_TENANT',
        tenants: [
          { tenantId: 'tnt-demo', name: 'ТОО «Ворн Демо»' },
          { tenantId: 'tnt-north', name: 'ИП «Северный ветер»' },
        ],
      },
    });
    const none = await signIn('+7 703 333 44 55', 'kassa123');
    expect(none).toMatchObject({
      status: 409,
      body: { code: 'POS_LOGIN_CHOOSE_TENANT', tenants: [] },
    });
  });
});

describe('tokens and headers', () => {
  it.each(['/pos-app/pair', '/pos-app/pairing/check', '/auth/pos/login', '/auth/refresh'])(
    'refuses credentials on %s',
    async (path) => {
      const till = new Till(world);
      const refused: Record<string, string>[] = [
        { authorization: 'Bearer x' },
        { 'x-store-id': 'store-abay' },
      ];
      for (const headers of refused) {
        const answer = await till.call('POST', path, { body: {}, headers });
        expect(answer).toMatchObject({ status: 400, body: { code: 'unexpected_credentials' } });
      }
    },
  );

  it.each([
    ['no token', { authorization: '' }, 401],
    ['an unknown token', { authorization: 'Bearer nope' }, 401],
    ['another store', { 'x-store-id': 'store-north' }, 403],
  ])('refuses a workspace call with %s', async (_case, headers, status) => {
    const till = new Till(world);
    await till.signIn();
    expect((await till.call('GET', '/pos/shifts/current', { headers })).status).toBe(status);
  });

  it('needs the store header on workspace calls but not on the three update calls', async () => {
    const till = new Till(world);
    await till.signIn();
    expect((await till.get('/pos/warehouses', { noStore: true })).status).toBe(400);
    expect((await till.get('/profile', { noStore: true })).status).toBe(400);
    const query =
      'deviceId=d&platform=windows&arch=x86_64&version=0.1.1&build=3&channel=stable&queueSize=0';
    expect((await till.get(`/pos-app/updates/check?${query}`, { noStore: true })).status).toBe(200);
    expect(
      (await till.get('/pos-app/releases?platform=windows&channel=stable', { noStore: true }))
        .status,
    ).toBe(200);
    const report = await till.post(
      '/pos-app/updates/report',
      {
        deviceId: 'd',
        fromBuild: 3,
        toBuild: 4,
        action: 'update',
        result: 'installed',
        error: null,
      },
      { noStore: true },
    );
    expect(report.status).toBe(200);
  });

  it('expires access tokens and rotates both on renewal, each refresh token once', async () => {
    const till = new Till(world);
    await till.signIn();
    const old = till.session!;
    await till.control.expireTokens();
    expect((await till.get('/pos/shifts/current')).status).toBe(401);

    till.session = null;
    const renewed = await till.post<TokenPair>('/auth/refresh', { refreshToken: old.refreshToken });
    expect(renewed.status).toBe(200);
    expect(renewed.body.accessToken).not.toBe(old.accessToken);
    expect(renewed.body.refreshToken).not.toBe(old.refreshToken);
    const reused = await till.post('/auth/refresh', { refreshToken: old.refreshToken });
    expect(reused.status).toBe(401);

    till.session = { ...old, ...renewed.body };
    expect((await till.get('/pos/shifts/current')).status).toBe(200);
    till.session = { ...old, accessToken: old.accessToken };
    expect((await till.get('/pos/shifts/current')).status).toBe(401);
  });

  it('does not let a wrong unlock password look like a dead token', async () => {
    const till = new Till(world);
    await till.signIn();
    const wrong = await till.post('/pos/unlock', { password: 'nope' });
    expect(wrong).toMatchObject({ status: 403, body: { code: 'wrong_password' } });
    expect((await till.post('/pos/unlock', { password: 'kassa123' })).status).toBe(200);
  });
});
