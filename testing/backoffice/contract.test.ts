import { describe, expect, it } from 'vitest';
import type {
  ClosedShiftSummary,
  PairingResponse,
  PosLoginResponse,
  PosProduct,
  PosSaleRequest,
  PosSaleResponse,
  ProviderPayment,
  ReturnableSale,
  SaleReceipt,
  ShiftReport,
  ShiftState,
  Warehouse,
} from '../../interface/api/wire';
import { device, Till, useBackoffice } from './testkit';

const world = useBackoffice();

describe('the road of a shift', () => {
  it('pairs, signs in, sells once per key, prints, reports and closes', async () => {
    const till = new Till(world);

    const paired = await till.post<PairingResponse>('/pos-app/pair', {
      code: world.seed.pairingCode,
      device,
    });
    expect(paired.status).toBe(200);
    expect(paired.body).toMatchObject({
      storeId: 'store-abay',
      pointId: 'wh-hall',
      pointName: 'Торговый зал',
      tenantName: 'ТОО «Ворн Демо»',
    });
    const { registerId, token } = paired.body;
    expect(token).toMatch(/.{16,}/);

    const check = await till.post('/pos-app/pairing/check', {
      registerId,
      token,
      deviceId: device.id,
    });
    expect(check.status).toBe(200);
    expect(check.body).not.toHaveProperty('token');

    const login = await till.post<PosLoginResponse>('/auth/pos/login', {
      phone: world.seed.cashier.phone,
      password: world.seed.cashier.password,
      device,
      register: { registerId, token },
    });
    expect(login.status).toBe(200);
    expect(login.body.user).toMatchObject({
      tenantId: 'tnt-demo',
      email: 'aigerim@demo.vorn.test',
    });
    till.session = { ...login.body, storeId: paired.body.storeId };

    const state = await till.get<ShiftState>('/pos/shifts/current');
    expect(state.body).toEqual({ shift: null, expired: false });
    const warehouses = await till.get<Warehouse[]>('/pos/warehouses');
    expect(warehouses.body.filter((w) => w.isDefault).map((w) => w.id)).toEqual(['wh-hall']);

    const shift = await till.openShift(5_000);
    expect((await till.get<ShiftState>('/pos/shifts/current')).body.shift?.id).toBe(shift.id);

    const found = await till.get<PosProduct[]>(
      '/pos/products?query=4870001000012&warehouseId=wh-hall',
    );
    expect(found.body.map((p) => p.id)).toEqual(['prd-bread']);
    const bread = found.body[0];

    const sale: PosSaleRequest = {
      items: [{ productId: bread.id, quantity: 3 }],
      payments: [{ kind: 'cash', amount: 750 }],
      cashTendered: 1_000,
      idempotencyKey: `${shift.id}:1718000000000:1`,
    };
    const first = await till.post<PosSaleResponse>('/pos/sales', sale);
    expect(first.status).toBe(201);
    expect(first.body.change).toBe(250);
    const again = await till.post<PosSaleResponse>('/pos/sales', sale);
    expect(again.status).toBe(first.status);
    expect(again.text).toBe(first.text);
    const booked = (await till.control.state()).sales.filter((s) => s.shiftId === shift.id);
    expect(booked).toHaveLength(1);
    expect((await till.control.state()).stock['wh-hall']['prd-bread']).toBe(37);

    const receipt = await till.get<SaleReceipt>(`/pos/sales/${first.body.sale.id}/receipt`);
    expect(receipt.status).toBe(200);
    expect(receipt.body).toMatchObject({
      seller: { name: 'ТОО «Ворн Демо»', bin: '180540012345' },
      point: { city: 'Алматы', address: 'пр. Абая, 150' },
      receiptNumber: first.body.sale.receiptNumber,
      items: [{ title: 'Хлеб белый', quantity: 3, price: 250, total: 750 }],
      subtotal: 750,
      discountTotal: 0,
      total: 750,
      payments: [{ kind: 'cash', amount: 750 }],
      changeGiven: 250,
    });
    expect(receipt.body.fiscal?.qrPayload).toBeTruthy();

    const report = await till.get<ShiftReport>(`/pos/shifts/${shift.id}/report`);
    expect(report.body.totals).toMatchObject({
      byPayment: { cash: 750, card: 0, mobile: 0 },
      expectedCash: 5_750,
    });

    const closed = await till.post<ClosedShiftSummary>(`/pos/shifts/${shift.id}/close`, {
      countedCash: 5_700,
    });
    expect(closed.status).toBe(200);
    expect(closed.body.totals.expectedCash).toBe(5_750);
    expect(closed.body.difference).toBe(-50);
    expect((await till.get<ShiftState>('/pos/shifts/current')).body.shift).toBeNull();
    const twice = await till.post(`/pos/shifts/${shift.id}/close`, { countedCash: 0 });
    expect(twice).toMatchObject({ status: 409, body: { code: 'shift_closed' } });
  });

  it('takes a QR payment and books its order once', async () => {
    const till = new Till(world);
    await till.signIn();
    await till.openShift();
    await till.control.settings({ providerPaidAfterPolls: 2 });

    const started = await till.post<ProviderPayment>('/pos/payments/provider', {
      items: [{ productId: 'prd-milk', quantity: 2 }],
      methodId: 'pm-qr',
      discount: { kind: 'percent', value: 10 },
    });
    expect(started.status).toBe(201);
    expect(started.body).toMatchObject({ amount: 936, paid: false, providerKey: 'kaspi_pay' });
    const { paymentId, orderId } = started.body;

    const qrSale = (key = `qr:${paymentId}`): Promise<unknown> =>
      till.post('/pos/sales', {
        orderId,
        items: [{ productId: 'prd-milk', quantity: 2 }],
        payments: [{ kind: 'mobile', amount: 936 }],
        cashTendered: 0,
        idempotencyKey: key,
      });
    expect(await qrSale()).toMatchObject({ status: 409, body: { code: 'order_not_paid' } });

    const polls = [];
    for (let poll = 0; poll < 2; poll += 1) {
      polls.push(
        (await till.get<ProviderPayment>(`/pos/payments/provider/${paymentId}`)).body.paid,
      );
    }
    expect(polls).toEqual([false, true]);

    const booked = (await qrSale()) as { status: number; body: PosSaleResponse };
    expect(booked.status).toBe(201);
    expect(booked.body.sale.payload?.orderNumber).toMatch(/^Q-\d+$/);
    expect(await qrSale()).toEqual(booked);
    expect(await qrSale('qr:another-key')).toMatchObject({
      status: 409,
      body: { code: 'order_already_sold' },
    });
    expect((await till.control.state()).sales.filter((s) => s.orderId === orderId)).toHaveLength(1);

    const cancel = await till.post(`/pos/payments/provider/${paymentId}/cancel`, {});
    expect(cancel.status).toBe(409);
  });

  it('returns goods of a past sale, refunding the way it was paid or as asked', async () => {
    const till = new Till(world);
    await till.signIn();
    const shift = await till.openShift(1_000);

    const search = await till.get<ReturnableSale[]>('/pos/returns/sales?query=102');
    expect(search.body).toHaveLength(1);
    const sale = search.body[0];
    expect(sale.items.map((i) => [i.variantId, i.returnable])).toEqual([
      ['var-s', 1],
      ['var-m', 2],
    ]);

    const byCard = await till.post<{ receipt: { total: number; payments: unknown } }>(
      '/pos/returns',
      {
        saleId: sale.id,
        items: [{ productId: 'prd-shirt', variantId: 'var-m', quantity: 1 }],
        idempotencyKey: `${sale.id}:1:abc`,
      },
    );
    expect(byCard.status).toBe(201);
    expect(byCard.body.receipt).toMatchObject({
      total: 5_900,
      payments: [{ kind: 'card', amount: 5_900 }],
    });

    const discounted = (await till.get<ReturnableSale[]>('/pos/returns/sales?query=105')).body[0];
    expect(discounted.items[0].price).toBe(468);
    const inCash = await till.post<{ totals: { expectedCash: number } }>('/pos/returns', {
      saleId: discounted.id,
      items: [{ productId: 'prd-milk', quantity: 2 }],
      payments: [{ kind: 'cash', amount: 936 }],
      reason: 'Брак',
      idempotencyKey: `${discounted.id}:2:def`,
    });
    expect(inCash.status).toBe(201);
    expect(inCash.body.totals.expectedCash).toBe(64);

    const report = await till.get<ShiftReport>(`/pos/shifts/${shift.id}/report`);
    expect(report.body.totals.refundsTotal).toBe(6_836);
    const after = (await till.get<ReturnableSale[]>('/pos/returns/sales?query=102')).body[0];
    expect(after.refundedTotal).toBe(5_900);
    expect(after.items.map((i) => i.returnable)).toEqual([1, 1]);
  });

  it('parks a receipt and takes it back once', async () => {
    const till = new Till(world);
    await till.signIn();
    await till.openShift();
    const parked = await till.post<{ id: string }>('/pos/parked', {
      items: [
        { productId: 'prd-tea', quantity: 1 },
        { productId: 'prd-bag', quantity: 2 },
      ],
      label: 'Айгерим',
      customerId: 'cst-aigerim',
      customer: { name: 'Айгерим Бекова', phone: '+7 701 555 66 77' },
    });
    expect(parked.status).toBe(201);
    const listed =
      await till.get<{ id: string; total: number; customerName: string }[]>('/pos/parked');
    expect(listed.body).toEqual([
      expect.objectContaining({ id: parked.body.id, total: 1_950, customerName: 'Айгерим Бекова' }),
    ]);
    const resumed = await till.call<{ items: { productId: string; quantity: number }[] }>(
      'POST',
      `/pos/parked/${parked.body.id}/resume`,
      { raw: '{}' },
    );
    expect(resumed.body.items.map((i) => [i.productId, i.quantity])).toEqual([
      ['prd-tea', 1],
      ['prd-bag', 2],
    ]);
    expect((await till.get<unknown[]>('/pos/parked')).body).toEqual([]);
    expect((await till.post(`/pos/parked/${parked.body.id}/resume`, {})).status).toBe(404);
  });
});

type Who = 'nobody' | 'cashier' | 'selling';
type Send = Parameters<Till['call']>[2];

const bad = 'bad_request';
const sale = (over: object = {}): Send => ({
  body: {
    items: [{ productId: 'prd-bread', quantity: 2 }],
    payments: [{ kind: 'cash', amount: 500 }],
    cashTendered: 500,
    idempotencyKey: 'shift:1718000000000:1',
    ...over,
  },
});
const pay = (...pairs: [string, number][]) => ({
  payments: pairs.map(([kind, amount]) => ({ kind, amount })),
});
const off = (reason: string) => ({ discount: { kind: 'amount', value: 100, reason } });
const qr = (over: object): Send => ({
  body: { items: [{ productId: 'prd-milk', quantity: 1 }], methodId: 'pm-qr', ...over },
});
const pair = (deviceAs: object): Send => ({ body: { code: '123456', device: deviceAs } });
const login = (phone: string, deviceAs: object = device): Send => ({
  body: {
    phone,
    password: 'kassa123',
    device: deviceAs,
    register: { registerId: 'reg-front', token: 'front-register-token' },
  },
});
const phone = '+7 701 111 22 33';
const check = (deviceId: string): Send => ({
  body: { registerId: 'reg-front', token: 'front-register-token', deviceId },
});
/** What a fetch labels a text body with when the caller names no type. */
const asText = (send: Send): Send => ({
  ...send,
  headers: { 'content-type': 'text/plain;charset=UTF-8' },
});
const noModel = { ...device, model: undefined };
const noBuild = { ...device, buildNumber: undefined };
const report: Send = {
  body: {
    deviceId: device.id,
    fromBuild: 3,
    toBuild: 4,
    action: 'update',
    result: 'installed',
    error: null,
  },
};
const updateCheck = `GET /pos-app/updates/check?${new URLSearchParams({
  deviceId: device.id,
  platform: 'windows',
  arch: 'x86_64',
  version: '0.1.1',
  build: '3',
  channel: 'stable',
  queueSize: '0',
})}`;
const [pairs, checks, signIn, sales, provider] = [
  'POST /pos-app/pair',
  'POST /pos-app/pairing/check',
  'POST /auth/pos/login',
  'POST /pos/sales',
  'POST /pos/payments/provider',
];

/**
 * What a real back office refuses, so the stand-in refuses it too and a client fault shows
 * in a suite instead of being booked: the case, who calls ("cashier": signed in, with the
 * store header; "selling": with a shift open too), the call, what it sends, the status and
 * code of the answer. None of them books anything.
 */
const refused: [string, Who, string, Send, number, string][] = [
  ['a pairing labelled as text', 'nobody', pairs, asText(pair(device)), 400, bad],
  ['a sale labelled as text', 'selling', sales, asText(sale()), 400, bad],
  [
    '"{}" labelled as text',
    'selling',
    'POST /pos/parked/p/resume',
    asText({ raw: '{}' }),
    400,
    bad,
  ],
  ['a pairing, device of an id alone', 'nobody', pairs, pair({ id: device.id }), 400, bad],
  ['a pairing, device without model', 'nobody', pairs, pair(noModel), 400, bad],
  ['a sign-in, device without build', 'nobody', signIn, login(phone, noBuild), 400, bad],
  [
    'a sign-in from "ios"',
    'nobody',
    signIn,
    login(phone, { ...device, platform: 'ios' }),
    400,
    bad,
  ],
  ['a sign-in, empty device id', 'nobody', signIn, login(phone, { ...device, id: '' }), 400, bad],
  ['a telephone with 8 in front', 'nobody', signIn, login('87011112233'), 400, bad],
  ['the ten digits alone', 'nobody', signIn, login('7011112233'), 400, bad],
  ['an incomplete telephone', 'nobody', signIn, login('+7 701 111'), 400, bad],
  ['a telephone with dashes', 'nobody', signIn, login('+7 (701) 111-22-33'), 400, bad],
  ['a check from another device', 'nobody', checks, check('other'), 400, 'device_mismatch'],
  ['a store on the update check', 'cashier', updateCheck, {}, 400, 'unexpected_store'],
  [
    'a store on the releases',
    'cashier',
    'GET /pos-app/releases?platform=windows&channel=stable',
    {},
    400,
    'unexpected_store',
  ],
  [
    'a store on the update report',
    'cashier',
    'POST /pos-app/updates/report',
    report,
    400,
    'unexpected_store',
  ],
  ['a payment of 0', 'selling', sales, sale(pay(['cash', 500], ['card', 0])), 400, bad],
  ['cash twice', 'selling', sales, sale(pay(['cash', 250], ['cash', 250])), 400, bad],
  ['card before cash', 'selling', sales, sale(pay(['card', 250], ['cash', 250])), 400, bad],
  ['mobile before card', 'selling', sales, sale(pay(['mobile', 250], ['card', 250])), 400, bad],
  ['a customer without id', 'selling', sales, sale({ customer: { name: 'Бекзат' } }), 400, bad],
  ['a customer id alone', 'selling', sales, sale({ customerId: 'cst-bekzat' }), 400, bad],
  ['an empty discount reason', 'selling', sales, sale(off('')), 400, bad],
  ['an untrimmed discount reason', 'selling', sales, sale(off(' Акция')), 400, bad],
  ['a QR customer id alone', 'selling', provider, qr({ customerId: 'cst-bekzat' }), 400, bad],
  ['a QR untrimmed discount reason', 'selling', provider, qr(off('Акция ')), 400, bad],
];

describe('what a real back office refuses', () => {
  it.each(refused)('refuses %s', async (_case, who, call, send, status, code) => {
    const till = new Till(world);
    if (who !== 'nobody') await till.signIn();
    if (who === 'selling') await till.openShift();
    const before = await till.control.state();
    const [method, path] = call.split(' ');
    const answer = await till.call<{ code?: string; message?: unknown }>(method, path, send);
    expect(answer).toMatchObject({ status, body: { code } });
    expect(typeof answer.body.message).toBe('string');
    const after = await till.control.state();
    expect(after.sales).toHaveLength(before.sales.length);
    expect(after.registers).toHaveLength(before.registers.length);
  });

  it('takes the spaced or compact telephone, a charset on the type and every kind in order', async () => {
    const till = new Till(world);
    await till.signIn({ phone: '+77011112233', password: 'kassa123' });
    await till.openShift();
    const paid = await till.call('POST', '/pos/sales', {
      body: sale({
        items: [{ productId: 'prd-bread', quantity: 3 }],
        ...pay(['cash', 200], ['card', 200], ['mobile', 200]),
        cashTendered: 1_000,
        customerId: 'cst-bekzat',
        customer: { name: 'Бекзат', phone: '+7 705 123 45 67' },
        discount: { kind: 'amount', value: 150, reason: 'Акция' },
      })!.body,
      headers: { 'content-type': 'application/json; charset=utf-8' },
    });
    expect(paid).toMatchObject({ status: 201, body: { change: 800 } });
  });
});
