import { describe, expect, it } from 'vitest';
import type { PosSaleRequest, ShiftState } from '../../interface/api/wire';
import { coldStartMs } from '../starts';
import { startFromCommandLine } from './commandLine';
import { device, failsWithoutStatus, Till, useBackoffice } from './testkit';

const world = useBackoffice();

const sale: PosSaleRequest = {
  items: [{ productId: 'prd-bread', quantity: 2 }],
  payments: [{ kind: 'cash', amount: 500 }],
  cashTendered: 500,
  idempotencyKey: 'shift:1718000000000:1',
};

async function sellingTill(): Promise<Till> {
  const till = new Till(world);
  await till.signIn();
  await till.openShift();
  return till;
}

async function bookedSales(till: Till): Promise<number> {
  return (await till.control.state()).sales.filter((s) => s.idempotencyKey === sale.idempotencyKey)
    .length;
}

describe('fault switches seen from the client', () => {
  it('offline: every call fails without a status, nothing is booked, and it passes', async () => {
    const till = await sellingTill();
    const fault = await till.control.offline();
    expect(await failsWithoutStatus(till.post('/pos/sales', sale))).toBe(true);
    expect(await failsWithoutStatus(till.get('/pos/shifts/current'))).toBe(true);
    expect(await bookedSales(till)).toBe(0);
    await till.control.removeFault(fault.id);
    expect((await till.post('/pos/sales', sale)).status).toBe(201);
  });

  it('offline for one route and a number of calls leaves the rest alone', async () => {
    const till = await sellingTill();
    await till.control.offline('/pos/products', 2);
    const products = '/pos/products?query=&warehouseId=wh-hall';
    expect(await failsWithoutStatus(till.get(products))).toBe(true);
    expect((await till.get('/pos/shifts/current')).status).toBe(200);
    expect(await failsWithoutStatus(till.get(products))).toBe(true);
    expect((await till.get(products)).status).toBe(200);
  });

  it('commit-then-drop: the answer is lost, and the resent sale is booked once', async () => {
    const till = await sellingTill();
    await till.control.addFault({ mode: 'drop-after-commit', route: '/pos/sales', times: 1 });
    expect(await failsWithoutStatus(till.post('/pos/sales', sale))).toBe(true);
    expect(await bookedSales(till)).toBe(1);
    const resent = await till.post<{ sale: { id: string } }>('/pos/sales', sale);
    expect(resent.status).toBe(201);
    expect(await bookedSales(till)).toBe(1);
    const [booked] = (await till.control.state()).sales.filter(
      (s) => s.idempotencyKey === sale.idempotencyKey,
    );
    expect(resent.body.sale.id).toBe(booked.id);
  });

  it('page: a portal answers 200 with HTML, before the call or after it is carried out', async () => {
    const till = await sellingTill();
    await till.control.portalPage('/pos/sales', 1);
    const portal = await till.post('/pos/sales', sale);
    expect([portal.status, portal.text]).toEqual([200, expect.stringContaining('<html>')]);
    expect(await bookedSales(till)).toBe(0);
    await till.control.addFault({ mode: 'page', route: '/pos/sales', times: 1, afterCommit: true });
    const proxy = await till.post('/pos/sales', sale);
    expect([proxy.status, proxy.text]).toEqual([200, expect.stringContaining('<html>')]);
    expect(await bookedSales(till)).toBe(1);
  });

  it('hold: the call waits until released, then is carried out', async () => {
    const till = await sellingTill();
    const fault = await till.control.addFault({ mode: 'hold', route: '/pos/sales' });
    const pending = till.post('/pos/sales', sale);
    let held = await till.control.held();
    while (held.length === 0) held = await till.control.held();
    expect(held).toEqual([
      expect.objectContaining({ faultId: fault.id, method: 'POST', path: '/pos/sales' }),
    ]);
    expect(await bookedSales(till)).toBe(0);
    expect(await till.control.release(fault.id)).toBe(1);
    expect((await pending).status).toBe(201);
  });

  it.each([
    ['drops it', undefined, 0],
    ['carries it out when the switch says so', true, 1],
  ] as const)(
    'hold: a call whose caller stopped waiting %s once released',
    async (_case, evenIfCallerGone, booked) => {
      const till = await sellingTill();
      const fault = await till.control.addFault({
        mode: 'hold',
        route: '/pos/sales',
        evenIfCallerGone,
      });
      const deadline = new AbortController();
      const pending = till.call('POST', '/pos/sales', { body: sale, signal: deadline.signal });
      while ((await till.control.held()).length === 0);
      deadline.abort();
      await expect(pending).rejects.toThrow();
      // The server runs in this process: a turn of its loop takes the closed connection in.
      await new Promise((resolve) => setTimeout(resolve, 100));
      expect(await till.control.release(fault.id)).toBe(1);
      await till.control.clearFaults();
      // A later call is answered only after the released one went its way.
      expect((await till.get('/pos/shifts/current')).status).toBe(200);
      expect(await bookedSales(till)).toBe(booked);
    },
  );

  it('delay: the call is answered as usual, no sooner than asked', async () => {
    const till = await sellingTill();
    await till.control.addFault({ mode: 'delay', route: '/pos/shifts/current', delayMs: 50 });
    const started = performance.now();
    const answer = await till.get<ShiftState>('/pos/shifts/current');
    expect(performance.now() - started).toBeGreaterThanOrEqual(45);
    expect(answer.body.shift).not.toBeNull();
  });

  it.each([
    [
      'a JSON body',
      { bodyKind: 'json' as const, body: { message: 'Перегрузка', code: 'x' } },
      503,
      '{"message":"Перегрузка","code":"x"}',
    ],
    [
      'an HTML page',
      { bodyKind: 'html' as const, body: '<html><body>Bad gateway</body></html>' },
      502,
      '<html><body>Bad gateway</body></html>',
    ],
    ['an empty body', { bodyKind: 'empty' as const }, 500, ''],
  ])('refuse with %s, a number of times', async (_case, spec, status, text) => {
    const till = await sellingTill();
    await till.control.addFault({
      mode: 'refuse',
      route: '/pos/warehouses',
      status,
      times: 2,
      ...spec,
    });
    for (let attempt = 0; attempt < 2; attempt += 1) {
      const answer = await till.get('/pos/warehouses');
      expect([answer.status, answer.text]).toEqual([status, text]);
    }
    expect((await till.get('/pos/warehouses')).status).toBe(200);
  });

  it('401 once refuses one call whatever its token; refused renewals stay refused', async () => {
    const till = await sellingTill();
    await till.control.unauthorizedOnce('/pos/shifts/current');
    expect((await till.get('/pos/shifts/current')).status).toBe(401);
    expect((await till.get('/pos/shifts/current')).status).toBe(200);

    await till.control.refuseRefresh();
    const refreshToken = till.session!.refreshToken;
    till.session = null;
    for (let attempt = 0; attempt < 2; attempt += 1) {
      expect((await till.post('/auth/refresh', { refreshToken })).status).toBe(401);
    }
    await till.control.clearFaults();
    expect((await till.post('/auth/refresh', { refreshToken })).status).toBe(200);
  });
});

describe('the request log and bad input', () => {
  it('keeps each call as sent: raw path and query, headers, body text', async () => {
    const till = await sellingTill();
    await till.control.clearRequests();
    const body = '{"idempotencyKey":"k","items":[],"payments":[],"cashTendered":0}';
    await till.call('POST', '/pos/sales', { raw: body });
    await till.get('/pos/products?query=a+b%20c&warehouseId=wh-hall');
    const [posted, searched] = await till.control.requests();
    expect(posted).toMatchObject({
      method: 'POST',
      url: '/api/v1/pos/sales',
      query: '',
      body,
    });
    expect(posted.headers).toMatchObject({
      'content-type': 'application/json',
      'x-store-id': 'store-abay',
      authorization: `Bearer ${till.session!.accessToken}`,
    });
    expect(searched).toMatchObject({
      method: 'GET',
      path: '/api/v1/pos/products',
      query: 'query=a+b%20c&warehouseId=wh-hall',
      body: '',
    });
  });

  it.each([
    ['malformed JSON', 'POST', '/pos/sales', '{"items": [', 400],
    ['a JSON list where an object belongs', 'POST', '/pos/shifts/open', '[]', 400],
    ['an empty body', 'POST', '/pos/cash', '', 400],
    ['an unknown route', 'GET', '/pos/nothing', undefined, 404],
    ['a path outside the API', 'GET', '/../etc/passwd', undefined, 404],
    ['a known route with another method', 'DELETE', '/pos/sales', undefined, 405],
    ['a malformed percent-encoding', 'GET', '/pos/sales/%E0%A4%A/receipt', undefined, 400],
  ])('answers %s with a message, and goes on', async (_case, method, path, raw, status) => {
    const till = await sellingTill();
    const answer = await till.call<{ message: string }>(method, path, { raw });
    expect(answer.status).toBe(status);
    expect(answer.body.message).toEqual(expect.any(String));
    expect((await till.get('/pos/shifts/current')).status).toBe(200);
  });

  it('lets a page of another origin call it', async () => {
    const answer = await fetch(`${world.backoffice.baseUrl}/pos/sales`, {
      method: 'OPTIONS',
      headers: {
        origin: 'http://127.0.0.1:5173',
        'access-control-request-method': 'POST',
        'access-control-request-headers': 'authorization,content-type,x-store-id',
      },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers.get('access-control-allow-origin')).toBe('http://127.0.0.1:5173');
    expect(answer.headers.get('access-control-allow-headers')).toContain('x-store-id');
  });
});

describe('the command line', () => {
  // A process of its own, which waits for its start itself; this leaves room for that and the rest.
  it(
    'prints its address and the demo sign-in, serves, and stops on SIGTERM',
    { timeout: coldStartMs + 30_000 },
    async () => {
      const { printed, stop } = await startFromCommandLine();
      let code: number | null;
      try {
        expect(printed.get('base url')).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/api\/v1$/);
        expect(printed.get('pairing code')).toMatch(/^\d{6}$/);
        expect(printed.get('cashier phone')).toBe('+7 701 111 22 33');
        const paired = await fetch(`${printed.get('base url')}/pos-app/pair`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ code: printed.get('pairing code'), device }),
        });
        expect(paired.status).toBe(200);
      } finally {
        code = await stop();
      }
      expect(code).toBe(0);
    },
  );
});
