import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeviceDescriptor } from '../shell/device';
import { UnreadableAnswer } from './errors';
import { json, stubFetch, type FakeAnswer } from './fakeFetch';
import {
  createPosApi,
  fetchProfile,
  fetchReleases,
  fetchTenantSettings,
  fetchUpdateCheck,
  reportUpdateResult,
  updateProfile,
  type PosApi,
} from './posApi';
import { createTransport, type Transport } from './transport';

const base = 'https://bo.example/api/v1';

function transport(): Transport {
  return createTransport({
    baseUrl: () => base,
    session: () => ({
      accessToken: 'acc',
      refreshToken: 'ref',
      user: { id: 'u1', tenantId: 't1', email: 'a@b.kz' },
      tenantId: 't1',
      storeId: 'st-1',
      storeName: '',
      cashierName: 'a',
      phone: '',
      signedInAt: '',
    }),
    onTokensRefreshed: () => {},
    onSessionLost: () => {},
  });
}

const device: DeviceDescriptor = {
  id: 'dev 1',
  name: 'Касса',
  platform: 'linux',
  arch: 'x86_64',
  model: null,
  appVersion: '0.1.1',
  buildNumber: 3,
};

afterEach(() => {
  vi.unstubAllGlobals();
});

async function sentBy(call: (transport: Transport) => Promise<unknown>) {
  const { sent } = stubFetch(() => json({}));
  // A money call does not take {} as its answer; only what was sent counts here.
  await call(transport()).catch((failure: unknown) => {
    if (!(failure instanceof UnreadableAnswer)) throw failure;
  });
  expect(sent).toHaveLength(1);
  const [{ url, method, headers, body }] = sent;
  return { method, path: url.slice(base.length), body, headers };
}

describe('the workspace calls', () => {
  it('are exactly these 21, in this order', () => {
    expect(Object.keys(createPosApi(transport()))).toEqual([
      'fetchShiftState',
      'openShift',
      'fetchShiftReport',
      'recordCashMovement',
      'closeShift',
      'fetchPosProducts',
      'createPosSale',
      'fetchRegisterWarehouses',
      'fetchRegisterPayments',
      'searchPosCustomers',
      'createPosCustomer',
      'fetchParkedReceipts',
      'parkPosReceipt',
      'resumeParkedReceipt',
      'unlockPos',
      'fetchSalesForReturn',
      'createPosReturn',
      'startProviderPayment',
      'fetchProviderPayment',
      'cancelProviderPayment',
      'fetchSaleReceipt',
    ]);
  });

  const sale = { items: [], payments: [], cashTendered: 0, idempotencyKey: 'k' };
  it.each<[string, (api: PosApi) => Promise<unknown>, string, string, string | null]>([
    ['fetchShiftState', (api) => api.fetchShiftState(), 'GET', '/pos/shifts/current', null],
    [
      'openShift',
      (api) => api.openShift({ warehouseId: 'w', openingCash: 0 }),
      'POST',
      '/pos/shifts/open',
      '{"warehouseId":"w","openingCash":0}',
    ],
    [
      'fetchShiftReport',
      (api) => api.fetchShiftReport('s/1'),
      'GET',
      '/pos/shifts/s%2F1/report',
      null,
    ],
    [
      'closeShift',
      (api) => api.closeShift('a b', { countedCash: 5 }),
      'POST',
      '/pos/shifts/a%20b/close',
      '{"countedCash":5}',
    ],
    [
      'fetchPosProducts with two words',
      (api) => api.fetchPosProducts('a b', 'wh 1'),
      'GET',
      '/pos/products?query=a+b&warehouseId=wh+1',
      null,
    ],
    [
      'fetchPosProducts with the empty query',
      (api) => api.fetchPosProducts('', 'w'),
      'GET',
      '/pos/products?query=&warehouseId=w',
      null,
    ],
    ['createPosSale', (api) => api.createPosSale(sale), 'POST', '/pos/sales', JSON.stringify(sale)],
    [
      'fetchRegisterPayments',
      (api) => api.fetchRegisterPayments("w-1_.!~*'()"),
      'GET',
      "/pos/register/w-1_.!~*'()/payments",
      null,
    ],
    [
      'searchPosCustomers',
      (api) => api.searchPosCustomers("+7 (701)*'~"),
      'GET',
      '/pos/customers?query=%2B7+%28701%29*%27%7E',
      null,
    ],
    [
      'resumeParkedReceipt',
      (api) => api.resumeParkedReceipt('p 1'),
      'POST',
      '/pos/parked/p%201/resume',
      '{}',
    ],
    ['unlockPos', (api) => api.unlockPos('секрет'), 'POST', '/pos/unlock', '{"password":"секрет"}'],
    [
      'fetchSalesForReturn',
      (api) => api.fetchSalesForReturn('№ 12'),
      'GET',
      '/pos/returns/sales?query=%E2%84%96+12',
      null,
    ],
    [
      'fetchProviderPayment',
      (api) => api.fetchProviderPayment('pay#1'),
      'GET',
      '/pos/payments/provider/pay%231',
      null,
    ],
    [
      'cancelProviderPayment',
      (api) => api.cancelProviderPayment('pay 1'),
      'POST',
      '/pos/payments/provider/pay%201/cancel',
      '{}',
    ],
    ['fetchSaleReceipt', (api) => api.fetchSaleReceipt('?'), 'GET', '/pos/sales/%3F/receipt', null],
  ])('%s', async (_, call, method, path, body) => {
    const sent = await sentBy((transport) => call(createPosApi(transport)));
    expect(sent).toMatchObject({ method, path, body });
    expect(sent.headers['x-store-id']).toBe('st-1');
    expect(sent.headers['content-type']).toBe(body === null ? undefined : 'application/json');
  });
});

describe('the answer of a money call', () => {
  const sale = { items: [], payments: [], cashTendered: 0, idempotencyKey: 'k' };
  const money: [string, (api: PosApi) => Promise<unknown>, unknown][] = [
    ['createPosSale', (api) => api.createPosSale(sale), { sale: { id: 's1' }, change: 0 }],
    [
      'createPosReturn',
      (api) => api.createPosReturn({ saleId: 's1', items: [], idempotencyKey: 'r' }),
      { receipt: { total: 10 }, totals: { expectedCash: 5 } },
    ],
    [
      'recordCashMovement',
      (api) => api.recordCashMovement({ direction: 'in', amount: 5, reason: 'Размен' }),
      { totals: { expectedCash: 5 } },
    ],
    ['cancelProviderPayment', (api) => api.cancelProviderPayment('p1'), { paymentId: 'p1' }],
  ];
  const pages: [string, FakeAnswer][] = [
    ['a portal’s page answered 200', { status: 200, body: '<html>Войдите в сеть</html>' }],
    ['plain text answered 201', { status: 201, body: 'OK' }],
    ['an empty answer', { status: 200 }],
    ['a JSON list', json(['ok'])],
  ];
  // The cancel's answer is not read: any JSON object of the back office's does for it.
  const otherShape: [string, FakeAnswer] = [
    'JSON without the members read',
    json({ message: 'Техработы', code: 'shift_closed' }),
  ];

  it.each(
    money.flatMap(([name, call]) =>
      [...pages, ...(name === 'cancelProviderPayment' ? [] : [otherShape])].map(
        ([page, answer]) => [name, page, call, answer] as const,
      ),
    ),
  )('%s: %s is not the back office’s word', async (_name, _page, call, answer) => {
    stubFetch(() => answer);
    await expect(call(createPosApi(transport()))).rejects.toBeInstanceOf(UnreadableAnswer);
  });

  it.each(money)('%s: the contract’s answer is given back as it came', async (_, call, answer) => {
    stubFetch(() => json(answer));
    await expect(call(createPosApi(transport()))).resolves.toEqual(answer);
  });

  it('leaves the other calls as they are: a page answered 200 reads as its text', async () => {
    stubFetch(() => ({ status: 200, body: '<html>Войдите в сеть</html>' }));
    await expect(createPosApi(transport()).fetchShiftState()).resolves.toEqual({
      message: '<html>Войдите в сеть</html>',
    });
  });
});

describe('the direct calls', () => {
  const noQueue = { size: 0, oldestAt: null };
  it.each<[string, (transport: Transport) => Promise<unknown>, string, string, string | null]>([
    ['fetchProfile', fetchProfile, 'GET', '/profile', null],
    [
      'updateProfile',
      (transport) => updateProfile(transport, { uiTheme: 'dark' }),
      'PATCH',
      '/profile',
      '{"uiTheme":"dark"}',
    ],
    [
      'fetchTenantSettings',
      (transport) => fetchTenantSettings(transport, 't 1'),
      'GET',
      '/tenants/t%201/settings',
      null,
    ],
  ])('%s carries the store id', async (_, call, method, path, body) => {
    const sent = await sentBy(call);
    expect(sent).toMatchObject({ method, path, body });
    expect(sent.headers['x-store-id']).toBe('st-1');
  });

  it.each<[string, (transport: Transport) => Promise<unknown>, string, string, string | null]>([
    [
      'the update check without a queued sale (seven pairs)',
      (transport) => fetchUpdateCheck(transport, device, 'stable', noQueue),
      'GET',
      '/pos-app/updates/check?deviceId=dev+1&platform=windows&arch=x86_64&version=0.1.1&build=3&channel=stable&queueSize=0',
      null,
    ],
    [
      'the update check with an oldest queued sale (eight pairs)',
      (transport) =>
        fetchUpdateCheck(transport, { ...device, platform: 'android' }, 'beta', {
          size: 2,
          oldestAt: '2026-03-01T10:00:00.000Z',
        }),
      'GET',
      '/pos-app/updates/check?deviceId=dev+1&platform=android&arch=x86_64&version=0.1.1&build=3&channel=beta&queueSize=2&oldestQueuedAt=2026-03-01T10%3A00%3A00.000Z',
      null,
    ],
    [
      'the releases',
      (transport) => fetchReleases(transport, 'windows', 'a b'),
      'GET',
      '/pos-app/releases?platform=windows&channel=a%20b',
      null,
    ],
    [
      'the update report',
      (transport) =>
        reportUpdateResult(transport, {
          deviceId: 'd',
          fromBuild: 3,
          toBuild: 4,
          action: 'update',
          result: 'installed',
          error: null,
        }),
      'POST',
      '/pos-app/updates/report',
      '{"deviceId":"d","fromBuild":3,"toBuild":4,"action":"update","result":"installed","error":null}',
    ],
  ])('%s goes without the store id', async (_, call, method, path, body) => {
    const sent = await sentBy(call);
    expect(sent).toMatchObject({ method, path, body });
    expect(sent.headers).not.toHaveProperty('x-store-id');
    expect(sent.headers.authorization).toBe('Bearer acc');
  });
});
