import { describe, expect, it } from 'vitest';
import type {
  PosProduct,
  PosSaleResponse,
  ProviderPayment,
  ReturnableSale,
  SaleReceipt,
  ShiftReport,
  ShiftState,
  UpdateCheck,
} from '../../interface/api/wire';
import { Till, useBackoffice, type Answer } from './testkit';

const world = useBackoffice();

async function openTill(warehouseId = 'wh-hall', openingCash = 1_000): Promise<Till> {
  const till = new Till(world);
  await till.signIn();
  await till.openShift(openingCash, warehouseId);
  return till;
}

const returnOf = (saleId: string, items: unknown[], extra: object = {}) => ({
  saleId,
  items,
  ...extra,
  idempotencyKey: `${saleId}:${Math.random()}`,
});

/** Each refusal the workspace shows in its own words, with the step that provokes it. */
const refusals: [string, number, (till: Till) => Promise<Answer>][] = [
  [
    'shift_required',
    409,
    async (till) => {
      await till.signIn();
      return till.cashSale([['prd-bread', 1]], 250);
    },
  ],
  [
    'shift_expired',
    409,
    async (till) => {
      await till.signIn();
      const shift = await till.openShift();
      await till.control.expireShift(shift.id);
      expect((await till.get<ShiftState>('/pos/shifts/current')).body.expired).toBe(true);
      return till.cashSale([['prd-bread', 1]], 250);
    },
  ],
  [
    'shift_closed',
    409,
    async (till) => {
      await till.signIn();
      const old = await till.openShift();
      await till.post(`/pos/shifts/${old.id}/close`, { countedCash: 1_000 });
      await till.openShift();
      return till.cashSale([['prd-bread', 1]], 250, `${old.id}:1718000000000:1`);
    },
  ],
  [
    'shift_closed',
    409,
    async (till) => {
      // Closed by the back office's staff while the till was away: its sale and its close.
      await till.signIn();
      const shift = await till.openShift();
      await till.control.closeShift(shift.id);
      const sale = await till.cashSale([['prd-bread', 1]], 250, `${shift.id}:1718000000000:1`);
      expect(sale).toMatchObject({ status: 409, body: { code: 'shift_closed' } });
      const view = (await till.control.state()).shifts.find((each) => each.id === shift.id);
      expect(view).toMatchObject({ countedCash: view?.expectedCash });
      expect(view?.closedAt).not.toBeNull();
      return till.post(`/pos/shifts/${shift.id}/close`, { countedCash: 0 });
    },
  ],
  [
    'wrong_password',
    403,
    async (till) => {
      await till.signIn();
      return till.post('/pos/unlock', { password: 'kassa124' });
    },
  ],
  [
    'payment_kind_not_allowed',
    422,
    async (till) => {
      await till.signIn();
      await till.openShift(0, 'wh-stockroom');
      return till.post('/pos/sales', {
        items: [{ productId: 'prd-bread', quantity: 1 }],
        payments: [{ kind: 'mobile', amount: 250 }],
        cashTendered: 0,
        idempotencyKey: 'k1',
      });
    },
  ],
  [
    'payment_kinds_empty',
    422,
    async (till) => {
      await till.control.setPayments('wh-hall', [
        {
          id: 'g',
          methods: [
            {
              id: 'm',
              title: '',
              kind: 'cash',
              fiscalKind: 'cash',
              connectionId: null,
              enabled: false,
            },
          ],
        },
      ]);
      await till.signIn();
      await till.openShift();
      return till.cashSale([['prd-bread', 1]], 250);
    },
  ],
  [
    'payments_mismatch',
    422,
    async (till) => {
      await till.signIn();
      await till.openShift();
      return till.cashSale([['prd-cheese', 1]], 1_234.48);
    },
  ],
  [
    'cash_not_enough',
    409,
    async (till) => {
      await till.signIn();
      await till.openShift(1_000);
      await till.cashSale([['prd-bread', 2]], 500);
      return till.post('/pos/cash', { direction: 'out', amount: 1_501, reason: 'Инкассация' });
    },
  ],
  [
    'refund_empty',
    422,
    async (till) => {
      await till.signIn();
      await till.openShift();
      return till.post('/pos/returns', returnOf('sale-101', []));
    },
  ],
  [
    'refund_line_unknown',
    422,
    async (till) => {
      await till.signIn();
      await till.openShift();
      return till.post(
        '/pos/returns',
        returnOf('sale-102', [{ productId: 'prd-shirt', variantId: 'var-xl', quantity: 1 }]),
      );
    },
  ],
  [
    'refund_too_many',
    422,
    async (till) => {
      await till.signIn();
      await till.openShift();
      return till.post(
        '/pos/returns',
        returnOf('sale-103', [{ productId: 'prd-bread', quantity: 3 }]),
      );
    },
  ],
  [
    'refund_mismatch',
    422,
    async (till) => {
      await till.signIn();
      await till.openShift();
      return till.post(
        '/pos/returns',
        returnOf('sale-101', [{ productId: 'prd-bread', quantity: 1 }], {
          payments: [{ kind: 'cash', amount: 240 }],
        }),
      );
    },
  ],
  [
    'sale_not_found',
    404,
    async (till) => {
      await till.signIn();
      await till.openShift();
      return till.post(
        '/pos/returns',
        returnOf('sale-999', [{ productId: 'prd-bread', quantity: 1 }]),
      );
    },
  ],
  [
    'order_not_paid',
    409,
    async (till) => {
      await till.control.settings({ providerPaidAfterPolls: null });
      await till.signIn();
      await till.openShift();
      const payment = await till.post<ProviderPayment>('/pos/payments/provider', {
        items: [{ productId: 'prd-bread', quantity: 1 }],
        methodId: 'pm-qr',
      });
      return till.post('/pos/sales', {
        orderId: payment.body.orderId,
        items: [{ productId: 'prd-bread', quantity: 1 }],
        payments: [{ kind: 'mobile', amount: 250 }],
        cashTendered: 0,
        idempotencyKey: `qr:${payment.body.paymentId}`,
      });
    },
  ],
  [
    'order_other_warehouse',
    409,
    async (till) => {
      await till.signIn();
      const hall = await till.openShift();
      const payment = await till.post<ProviderPayment>('/pos/payments/provider', {
        items: [{ productId: 'prd-bread', quantity: 1 }],
        methodId: 'pm-qr',
      });
      await till.control.markPaid(payment.body.paymentId);
      await till.post(`/pos/shifts/${hall.id}/close`, { countedCash: 0 });
      await till.openShift(0, 'wh-stockroom');
      return till.post('/pos/sales', {
        orderId: payment.body.orderId,
        items: [{ productId: 'prd-bread', quantity: 1 }],
        payments: [{ kind: 'card', amount: 250 }],
        cashTendered: 0,
        idempotencyKey: `qr:${payment.body.paymentId}`,
      });
    },
  ],
];

describe('refusals the workspace names', () => {
  it.each(refusals)('%s is answered with its code', async (code, status, provoke) => {
    const answer = await provoke(new Till(world));
    expect(answer).toMatchObject({ status, body: { code } });
    expect(typeof (answer.body as { message: unknown }).message).toBe('string');
  });
});

describe('sales', () => {
  it('books a refused sale once its cause is gone, under the same key', async () => {
    const till = new Till(world);
    await till.signIn();
    const refused = await till.cashSale([['prd-bread', 1]], 250, 'shift:1718000000000:1');
    expect(refused.status).toBe(409);
    await till.openShift();
    const booked = await till.cashSale([['prd-bread', 1]], 250, 'shift:1718000000000:1');
    expect(booked.status).toBe(201);
  });

  it('refuses a key used before for another sale', async () => {
    const till = await openTill();
    expect((await till.cashSale([['prd-bread', 1]], 250, 'same')).status).toBe(201);
    const other = await till.cashSale([['prd-bread', 2]], 500, 'same');
    expect(other).toMatchObject({ status: 422, body: { code: 'idempotency_key_reused' } });
  });

  it.each([
    ['to the tiyn', 1_234.5, 201],
    ['within the 0.01 tolerance', 1_234.49, 201],
    ['beyond it', 1_234.48, 422],
  ])('takes a fractional price paid %s', async (_case, paid, status) => {
    const till = await openTill();
    expect((await till.cashSale([['prd-cheese', 1]], paid)).status).toBe(status);
  });

  it('caps a discount above 100 % at the subtotal, so nothing is paid', async () => {
    const till = await openTill();
    const sale = await till.post<PosSaleResponse>('/pos/sales', {
      items: [{ productId: 'prd-tea', quantity: 1 }],
      payments: [],
      cashTendered: 0,
      discount: { kind: 'percent', value: 150, reason: 'Акция' },
      idempotencyKey: 'free',
    });
    expect(sale.status).toBe(201);
    const receipt = await till.get<SaleReceipt>(`/pos/sales/${sale.body.sale.id}/receipt`);
    expect(receipt.body).toMatchObject({ subtotal: 1_890, discountTotal: 1_890, total: 0 });
  });

  it('names the goods a sale took below zero and counts nothing for untracked stock', async () => {
    const till = await openTill();
    const sale = await till.cashSale(
      [
        ['prd-apples', 4],
        ['prd-bag', 5],
      ],
      4_110,
    );
    expect((sale.body as PosSaleResponse).negativeStock).toEqual([
      { productId: 'prd-apples', title: 'Яблоки Апорт, 1 кг' },
    ]);
    const stock = (await till.control.state()).stock['wh-hall'];
    expect([stock['prd-apples'], stock['prd-bag']]).toEqual([-1, null]);
  });

  it('prints without fiscal data at a non-fiscal point, and finds a queued sale by its key', async () => {
    const till = await openTill('wh-stockroom');
    const key = 'shf_x:1718000000000:1';
    const sale = await till.cashSale([['prd-water', 1]], 180, key);
    expect(sale.status).toBe(201);
    const receipt = await till.get<SaleReceipt>(`/pos/sales/${encodeURIComponent(key)}/receipt`);
    expect(receipt.status).toBe(200);
    expect(receipt.body).not.toHaveProperty('fiscal');
    expect(receipt.body.point).toEqual({
      city: '',
      address: 'мкр. Самал-2, 58',
      name: 'Склад Самал',
    });
    const missing = await till.get('/pos/sales/nope/receipt');
    expect(missing).toMatchObject({ status: 404, body: { code: 'sale_not_found' } });
  });
});

describe('cash in the drawer', () => {
  it('expects opening + cash taken − change + cash in − cash out − cash refunds', async () => {
    const till = new Till(world);
    await till.signIn();
    const shift = await till.openShift(10_000);
    await till.post('/pos/sales', {
      items: [{ productId: 'prd-bread', quantity: 3 }],
      payments: [
        { kind: 'cash', amount: 500 },
        { kind: 'card', amount: 250 },
      ],
      cashTendered: 1_000,
      idempotencyKey: 'split',
    });
    await till.post('/pos/cash', { direction: 'in', amount: 2_000, reason: ' Размен ' });
    await till.post('/pos/cash', { direction: 'out', amount: 700, reason: 'Поставщику' });
    await till.post(
      '/pos/returns',
      returnOf('sale-101', [{ productId: 'prd-bread', quantity: 1 }]),
    );

    const report = await till.get<ShiftReport>(`/pos/shifts/${shift.id}/report`);
    expect(report.body.totals).toMatchObject({
      byPayment: { cash: 500, card: 250, mobile: 0 },
      cashIn: 2_000,
      cashOut: 700,
      refundsTotal: 250,
      expectedCash: 10_000 + 500 + 2_000 - 700 - 250,
    });
    expect(report.body.cashMovements?.map((m) => [m.direction, m.reason])).toEqual([
      ['in', 'Размен'],
      ['out', 'Поставщику'],
    ]);
  });

  it.each([
    ['an amount of 0', { direction: 'in', amount: 0, reason: 'x' }],
    ['a fractional amount', { direction: 'in', amount: 1.5, reason: 'x' }],
    ['a blank reason', { direction: 'in', amount: 10, reason: '   ' }],
    ['another direction', { direction: 'sideways', amount: 10, reason: 'x' }],
  ])('refuses a movement with %s', async (_case, body) => {
    const till = await openTill();
    expect((await till.post('/pos/cash', body)).status).toBe(400);
  });
});

describe('goods', () => {
  const search = (till: Till, query: string, warehouseId = 'wh-hall') =>
    till.get<PosProduct[]>(`/pos/products?query=${query}&warehouseId=${warehouseId}`);

  it.each([
    ['a form-encoded query ("+" is a space)', 'Хлеб+белый', ['prd-bread']],
    ['a percent-encoded space', '%D0%A5%D0%BB%D0%B5%D0%B1%20%D0%B1', ['prd-bread']],
    ['a code in another letter case', 'choc-70', ['prd-choc']],
    ['a code two products share', '4870001000074', ['prd-pen-blue', 'prd-pen-red']],
    ['a Kazakh title', 'ірімшік', ['prd-cheese']],
    ['an exact code before a title that holds it', 'bag', ['prd-bag', 'prd-tea']],
  ])('finds by %s', async (_case, query, ids) => {
    const till = await openTill();
    expect((await search(till, query)).body.map((p) => p.id)).toEqual(ids);
  });

  it('gives the whole shelf for an empty query, with untracked stock as null', async () => {
    const till = await openTill();
    const shelf = (await search(till, '')).body;
    expect(shelf).toHaveLength(12);
    const bag = shelf.find((p) => p.id === 'prd-bag')!;
    expect(bag).toEqual({
      id: 'prd-bag',
      sku: 'BAG',
      barcode: null,
      titleTranslations: { ru: 'Пакет-майка', kk: 'Пакет', en: 'Carrier bag' },
      price: 30,
      available: null,
      imageUrl: null,
    });
    expect((await search(till, '', 'wh-stockroom')).body.map((p) => p.id)).toEqual([
      'prd-bread',
      'prd-milk',
      'prd-bag',
      'prd-water',
    ]);
    expect((await search(till, '', 'wh-north')).status).toBe(404);
  });

  it('serves product pictures in the size asked for, without any header', async () => {
    const till = await openTill();
    const bread = (await search(till, 'BRD-001')).body[0];
    expect(bread.imageUrl).toBe('/api/v1/public/store-assets/tnt-demo/bread-w1200.png');
    const picture = await fetch(
      `${world.backoffice.origin}${bread.imageUrl!.replace('-w1200', '-w300')}`,
    );
    expect(picture.headers.get('content-type')).toBe('image/png');
    const bytes = Buffer.from(await picture.arrayBuffer());
    expect(bytes.subarray(1, 4).toString('ascii')).toBe('PNG');
    expect(bytes.readUInt32BE(16)).toBe(300);
    const unknown = await fetch(
      `${world.backoffice.baseUrl}/public/store-assets/tnt-demo/cake-w300.png`,
    );
    expect(unknown.status).toBe(404);
  });
});

describe('returns', () => {
  it('lists the open shift’s sales for an empty query, newest first', async () => {
    const till = await openTill();
    await till.cashSale([['prd-bread', 1]], 250, 'a');
    await till.cashSale([['prd-milk', 1]], 520, 'b');
    const recent = await till.get<ReturnableSale[]>('/pos/returns/sales?query=');
    expect(recent.body.map((s) => s.total)).toEqual([520, 250]);
    const byOrder = await till.get<ReturnableSale[]>('/pos/returns/sales?query=w-1017');
    expect(byOrder.body.map((s) => s.receiptNumber)).toEqual([102]);
  });

  it('books a return once per key and refuses cash the drawer does not hold', async () => {
    const till = await openTill('wh-hall', 100);
    const request = returnOf('sale-101', [{ productId: 'prd-milk', quantity: 1 }]);
    expect((await till.post('/pos/returns', request)).status).toBe(409);
    await till.post('/pos/cash', { direction: 'in', amount: 1_000, reason: 'Размен' });
    const first = await till.post('/pos/returns', request);
    const again = await till.post('/pos/returns', request);
    expect(first.status).toBe(201);
    expect(again.text).toBe(first.text);
    expect((await till.control.state()).returns).toHaveLength(1);
  });
});

describe('customers, profile and company', () => {
  it('creates customers with only the members given and finds them', async () => {
    const till = await openTill();
    const made = await till.post('/pos/customers', { name: '  Марат ', phone: '+7 777 000 11 22' });
    expect(made.status).toBe(201);
    expect(made.body).toEqual({ id: expect.any(String), name: 'Марат', phone: '+7 777 000 11 22' });
    const byPhone = await till.get<{ name: string }[]>('/pos/customers?query=7770001');
    expect(byPhone.body.map((c) => c.name)).toEqual(['Марат']);
    expect((await till.post('/pos/customers', { name: ' ' })).status).toBe(400);
  });

  it('keeps the theme and language of the profile', async () => {
    const till = await openTill();
    expect((await till.call('PATCH', '/profile', { body: { uiTheme: 'dark' } })).status).toBe(200);
    expect((await till.call('PATCH', '/profile', { body: { locale: 'kk' } })).status).toBe(200);
    const profile = await till.get<{ user: object }>('/profile');
    expect(profile.body.user).toMatchObject({ uiTheme: 'dark', locale: 'kk' });
    const both = await till.call('PATCH', '/profile', { body: { uiTheme: 'dark', locale: 'kk' } });
    expect(both.status).toBe(400);
    const settings = await till.get('/tenants/tnt-demo/settings');
    expect(settings.body).toEqual({ defaultLocale: 'ru', fallbackLocale: 'ru' });
    expect((await till.get('/tenants/tnt-north/settings')).status).toBe(403);
  });
});

describe('updates', () => {
  const checkPath = (build: number) =>
    `/pos-app/updates/check?deviceId=d&platform=windows&arch=x86_64&version=0.1.1&build=${build}&channel=stable&queueSize=2&oldestQueuedAt=2024-06-01T10%3A00%3A00.000Z`;

  it('offers the newest release above the running build, else nothing', async () => {
    const till = await openTill();
    expect((await till.get<UpdateCheck>(checkPath(3), { noStore: true })).body).toEqual({
      action: 'none',
      mandatory: false,
    });
    const older = await till.get<UpdateCheck>(checkPath(1), { noStore: true });
    expect(older.body).toMatchObject({
      action: 'update',
      release: { version: '0.1.1', build: 3 },
      artifact: { manifestUrl: expect.stringMatching(/^https:\/\//) },
    });
    await till.control.setUpdateCheck({ action: 'block', mandatory: false });
    expect((await till.get<UpdateCheck>(checkPath(3), { noStore: true })).body.action).toBe(
      'block',
    );
    const missing = await till.get('/pos-app/updates/check?deviceId=d', { noStore: true });
    expect(missing.status).toBe(400);
  });

  it('lists the releases of the platform and keeps the reports', async () => {
    const till = await openTill();
    const list = await till.get<{ build: number; current: boolean }[]>(
      '/pos-app/releases?platform=windows&channel=stable',
      { noStore: true },
    );
    expect(list.body.map((r) => [r.build, r.current])).toEqual([
      [2, false],
      [3, true],
    ]);
    const report = {
      deviceId: 'd',
      fromBuild: 3,
      toBuild: 4,
      action: 'update',
      result: 'failed',
      error: 'после установки сборка 3',
    };
    await till.post('/pos-app/updates/report', report, { noStore: true });
    expect(await till.control.updateReports()).toEqual([report]);
    const bad = await till.post(
      '/pos-app/updates/report',
      { ...report, error: undefined },
      { noStore: true },
    );
    expect(bad.status).toBe(400);
  });
});
