import type { PaymentAmount, PaymentGroup } from '../../interface/api/wire';
import { roundMoney } from './money';
import {
  emptyState,
  formatPhone,
  newPairingCode,
  type BackofficeState,
  type ProductRecord,
  type SaleRecord,
} from './state';

/** Named starting states of the back office. */
export const seeds: Record<string, (now: number) => BackofficeState> = {
  demo: demoState,
};

const hour = 3_600_000;

/** The device the demo's front register is paired on (a till laid out as paired uses it). */
export const frontDeviceId = '6f1c7f7e-2d4b-4d8a-9a55-0c1e3a9b7d21';

const mainPayments: PaymentGroup[] = [
  {
    id: 'grp-main',
    title: 'Основные',
    methods: [
      {
        id: 'pm-cash',
        title: 'Наличные',
        kind: 'cash',
        fiscalKind: 'cash',
        connectionId: null,
        enabled: true,
      },
      { id: 'pm-card', title: 'Карта', kind: 'card', fiscalKind: 'card', connectionId: null },
      {
        id: 'pm-transfer',
        title: '',
        kind: 'transfer',
        fiscalKind: 'mobile',
        connectionId: null,
        enabled: true,
      },
      {
        id: 'pm-gift',
        title: 'Подарочный сертификат',
        kind: 'certificate',
        fiscalKind: 'card',
        connectionId: null,
        enabled: false,
      },
    ],
  },
  {
    id: 'grp-qr',
    title: 'QR',
    methods: [
      {
        id: 'pm-qr',
        title: 'Оплата по QR',
        kind: 'provider',
        fiscalKind: 'mobile',
        connectionId: 'conn-qr',
        enabled: true,
      },
      {
        id: 'pm-qr-unlinked',
        title: 'QR без подключения',
        kind: 'provider',
        fiscalKind: 'mobile',
        connectionId: null,
        enabled: true,
      },
    ],
  },
];

const stockroomPayments: PaymentGroup[] = [
  {
    id: 'grp-stock',
    methods: [
      { id: 'pm-s-cash', title: 'Наличные', kind: 'cash', fiscalKind: 'cash', connectionId: null },
      { id: 'pm-s-card', title: 'Карта', kind: 'card', fiscalKind: 'card', connectionId: null },
    ],
  },
];

function product(
  id: string,
  sku: string,
  barcode: string | null,
  titles: ProductRecord['titleTranslations'],
  price: number,
  image: string | null = null,
  tenantId = 'tnt-demo',
): ProductRecord {
  return { id, tenantId, sku, barcode, titleTranslations: titles, price, image };
}

const demoProducts: ProductRecord[] = [
  product(
    'prd-bread',
    'BRD-001',
    '4870001000012',
    { ru: 'Хлеб белый', kk: 'Ақ нан', en: 'White bread' },
    250,
    'bread',
  ),
  product(
    'prd-milk',
    'MLK-025',
    '4870001000029',
    { ru: 'Молоко 2,5 %', kk: 'Сүт 2,5 %', en: 'Milk 2.5 %' },
    520,
    'milk',
  ),
  product(
    'prd-cheese',
    'CHS-100',
    '4870001000081',
    { ru: 'Сыр весовой, 100 г', kk: 'Ірімшік, 100 г', en: 'Cheese, 100 g' },
    1234.5,
  ),
  product(
    'prd-tea',
    'TEA-100',
    '4870001000036',
    { ru: 'Чай чёрный, 100 пакетиков', kk: 'Қара шай', en: 'Black tea, 100 bags' },
    1890,
    'tea',
  ),
  product(
    'prd-apples',
    'APL-1KG',
    '4870001000098',
    { ru: 'Яблоки Апорт, 1 кг', kk: 'Апорт алмасы, 1 кг', en: 'Aport apples, 1 kg' },
    990,
    'apples',
  ),
  product('prd-bag', 'BAG', null, { ru: 'Пакет-майка', kk: 'Пакет', en: 'Carrier bag' }, 30),
  product('prd-water', 'WTR-05', '4870001000043', { ru: 'Вода негазированная 0,5 л' }, 180),
  product('prd-noname', 'SKU-NONAME', null, {}, 100),
  product(
    'prd-shirt',
    'TSH-01',
    '4870001000050',
    { ru: 'Футболка хлопок', kk: 'Мақта футболка', en: 'Cotton T-shirt' },
    5900,
    'shirt',
  ),
  product(
    'prd-choc',
    'CHOC-70',
    '4870001000067',
    { ru: 'Шоколад горький 70 %', kk: 'Ащы шоколад 70 %', en: 'Dark chocolate 70 %' },
    790,
  ),
  product(
    'prd-pen-blue',
    'PEN-B',
    '4870001000074',
    { ru: 'Ручка синяя', kk: 'Көк қалам', en: 'Blue pen' },
    150,
  ),
  product(
    'prd-pen-red',
    'PEN-R',
    '4870001000074',
    { ru: 'Ручка красная', kk: 'Қызыл қалам', en: 'Red pen' },
    150,
  ),
  product(
    'prd-kumis',
    'KMS-1',
    '4870002000011',
    { ru: 'Кумыс 1 л', kk: 'Қымыз 1 л', en: 'Kumis 1 l' },
    1500,
    null,
    'tnt-north',
  ),
];

/** Stock of the hall and the stockroom; null: not counted; absent: not sold there. */
const hallStock: Record<string, number | null> = {
  'prd-bread': 40,
  'prd-milk': 24,
  'prd-cheese': 10,
  'prd-bag': null,
  'prd-tea': 0,
  'prd-apples': 3,
  'prd-water': 60,
  'prd-noname': 5,
  'prd-shirt': 12,
  'prd-choc': 18,
  'prd-pen-blue': 30,
  'prd-pen-red': 30,
};

const stockroomStock: Record<string, number | null> = {
  'prd-bread': 100,
  'prd-milk': 48,
  'prd-bag': null,
  'prd-water': 200,
};

function demoState(now: number): BackofficeState {
  const state = emptyState();

  for (const tenant of [
    {
      id: 'tnt-demo',
      name: 'ТОО «Ворн Демо»',
      bin: '180540012345',
      active: true,
      settings: { defaultLocale: 'ru', fallbackLocale: 'ru' },
    },
    {
      id: 'tnt-north',
      name: 'ИП «Северный ветер»',
      bin: '950101300123',
      active: true,
      settings: { defaultLocale: 'kk' },
    },
    { id: 'tnt-gone-1', name: 'ТОО «Закрыто»', bin: '', active: false, settings: {} },
    { id: 'tnt-gone-2', name: 'ИП «Архив»', bin: '', active: false, settings: {} },
  ]) {
    state.tenants.set(tenant.id, tenant);
  }

  state.stores.set('store-abay', {
    id: 'store-abay',
    tenantId: 'tnt-demo',
    name: 'Магазин на Абая',
  });
  state.stores.set('store-north', { id: 'store-north', tenantId: 'tnt-north', name: 'Северный' });

  state.warehouses.set('wh-hall', {
    id: 'wh-hall',
    storeId: 'store-abay',
    name: 'Торговый зал',
    isDefault: true,
    city: 'Алматы',
    address: 'пр. Абая, 150',
    fiscal: true,
    payments: mainPayments,
  });
  state.warehouses.set('wh-stockroom', {
    id: 'wh-stockroom',
    storeId: 'store-abay',
    name: 'Склад Самал',
    isDefault: false,
    city: '',
    address: 'мкр. Самал-2, 58',
    fiscal: false,
    payments: stockroomPayments,
  });
  state.warehouses.set('wh-north', {
    id: 'wh-north',
    storeId: 'store-north',
    name: 'Северный — зал',
    isDefault: true,
    city: 'Астана',
    address: 'ул. Кенесары, 40',
    fiscal: false,
    payments: stockroomPayments,
  });
  state.connections.set('conn-qr', { id: 'conn-qr', providerKey: 'kaspi_pay' });

  for (const person of [
    {
      id: 'usr-aigerim',
      name: 'Айгерим Сапарова',
      phone: '7011112233',
      password: 'kassa123',
      email: 'aigerim@demo.vorn.test',
      memberships: [{ tenantId: 'tnt-demo', active: true }],
    },
    {
      id: 'usr-daniyar',
      name: 'Данияр Ахметов',
      phone: '7022223344',
      password: 'kassa123',
      email: 'daniyar@demo.vorn.test',
      memberships: [
        { tenantId: 'tnt-demo', active: true },
        { tenantId: 'tnt-north', active: true },
      ],
    },
    {
      id: 'usr-yerzhan',
      name: 'Ержан Касымов',
      phone: '7033334455',
      password: 'kassa123',
      email: 'yerzhan',
      memberships: [
        { tenantId: 'tnt-gone-1', active: false },
        { tenantId: 'tnt-gone-2', active: false },
      ],
    },
    {
      id: 'usr-asel',
      name: 'Асель Нурланова',
      phone: '7044445566',
      password: 'kassa123',
      email: 'asel@north.vorn.test',
      memberships: [{ tenantId: 'tnt-north', active: true }],
    },
  ]) {
    state.people.set(person.id, person);
  }

  const pairingCode = newPairingCode(state);
  state.pairingCodes.set(pairingCode, {
    code: pairingCode,
    storeId: 'store-abay',
    pointId: 'wh-hall',
    omitToken: false,
  });
  const pairedAt = new Date(now - 30 * 24 * hour).toISOString();
  state.registers.set('reg-front', {
    id: 'reg-front',
    name: 'Касса 1',
    token: 'front-register-token',
    storeId: 'store-abay',
    pointId: 'wh-hall',
    deviceId: frontDeviceId,
    pairedAt,
    revoked: null,
  });
  state.registers.set('reg-north', {
    id: 'reg-north',
    name: 'Касса Север',
    token: 'north-register-token',
    storeId: 'store-north',
    pointId: 'wh-north',
    deviceId: '2c9e4b1a-7d3f-4e8b-a6c5-9f0d1e2b3a4c',
    pairedAt,
    revoked: null,
  });

  for (const item of demoProducts) state.products.set(item.id, item);
  state.stock.set('wh-hall', new Map(Object.entries(hallStock)));
  state.stock.set('wh-stockroom', new Map(Object.entries(stockroomStock)));
  state.stock.set('wh-north', new Map([['prd-kumis', 20]]));

  for (const customer of [
    {
      id: 'cst-aigerim',
      tenantId: 'tnt-demo',
      name: 'Айгерим Бекова',
      phone: '+7 701 555 66 77',
      email: 'aigerim.bekova@mail.test',
    },
    { id: 'cst-bekzat', tenantId: 'tnt-demo', name: 'Бекзат', phone: '+7 705 123 45 67' },
    { id: 'cst-alfa', tenantId: 'tnt-demo', name: 'ТОО «Альфа»', email: 'buh@alfa.test' },
  ]) {
    state.customers.set(customer.id, customer);
  }

  seedHistory(state, now);

  state.releases = [
    {
      id: 'rel-0-1-0',
      platform: 'windows',
      channel: 'stable',
      version: '0.1.0',
      build: 2,
      notes: 'Первый выпуск.\nПродажи, возвраты и смены.',
      current: false,
      artifact: { manifestUrl: 'https://updates.vorn.test/windows/stable/0.1.0/manifest.json' },
    },
    {
      id: 'rel-0-1-1',
      platform: 'windows',
      channel: 'stable',
      version: '0.1.1',
      build: 3,
      notes: 'Оплата по QR.\nОтложенные чеки.',
      current: true,
      artifact: { manifestUrl: 'https://updates.vorn.test/windows/stable/0.1.1/manifest.json' },
    },
  ];

  const cashier = state.people.get('usr-aigerim')!;
  state.seedInfo = {
    seed: 'demo',
    pairingCode,
    cashier: {
      name: cashier.name,
      phone: formatPhone(cashier.phone),
      password: cashier.password,
      email: cashier.email,
    },
    /** Already paired to the hall: lets a suite sign in without pairing first. */
    register: {
      registerId: 'reg-front',
      token: 'front-register-token',
      storeId: 'store-abay',
      pointId: 'wh-hall',
    },
    /** The device id of that register: its pairing checks must carry it. */
    deviceId: frontDeviceId,
    /** Staff of two companies: the sign-in asks for a choice. */
    multiCompanyCashier: { phone: formatPhone('7022223344'), password: 'kassa123' },
    /** Staff of two closed companies: the choice offered is empty. */
    noCompanyCashier: { phone: formatPhone('7033334455'), password: 'kassa123' },
    /** Staff of another company only. */
    otherCompanyCashier: { phone: formatPhone('7044445566'), password: 'kassa123' },
    pastReceipts: {
      plain: 101,
      variants: 102,
      partlyReturned: 103,
      fullyReturned: 104,
      discounted: 105,
    },
  };
  return state;
}

/** A closed shift of yesterday with sales to return against. */
function seedHistory(state: BackofficeState, now: number): void {
  const openedAt = now - 26 * hour;
  state.shifts.set('shf-yesterday', {
    id: 'shf-yesterday',
    registerId: 'reg-front',
    storeId: 'store-abay',
    warehouseId: 'wh-hall',
    cashierId: 'usr-aigerim',
    openedAt,
    openingCash: 10_000,
    forcedExpired: false,
    closedAt: openedAt + 10 * hour,
    countedCash: 12_270,
    movements: [],
  });

  const sale = (
    receiptNumber: number,
    minutes: number,
    lines: [string, string | null, number, number][],
    payments: PaymentAmount[],
    extra: Partial<SaleRecord> = {},
  ): void => {
    const subtotal = roundMoney(
      lines.reduce((sum, [id, , quantity]) => sum + price(id) * quantity, 0),
    );
    const discountTotal = extra.discountTotal ?? 0;
    const total = roundMoney(subtotal - discountTotal);
    const factor = subtotal > 0 ? total / subtotal : 0;
    const id = `sale-${receiptNumber}`;
    state.sales.set(id, {
      id,
      storeId: 'store-abay',
      shiftId: 'shf-yesterday',
      warehouseId: 'wh-hall',
      receiptNumber,
      orderId: null,
      orderNumber: null,
      createdAt: new Date(openedAt + minutes * 60_000).toISOString(),
      lines: lines.map(([productId, variantId, quantity, returned]) => {
        const record = state.products.get(productId)!;
        return {
          productId,
          variantId,
          title:
            (record.titleTranslations.ru ?? record.sku) +
            (variantId ? `, ${variantId.slice(4).toUpperCase()}` : ''),
          sku: record.sku,
          price: record.price,
          quantity,
          total: roundMoney(record.price * quantity),
          refundPrice: roundMoney(record.price * factor),
          returned,
        };
      }),
      subtotal,
      discountTotal,
      total,
      payments,
      cashTendered: payments.find((p) => p.kind === 'cash')?.amount ?? 0,
      change: 0,
      customerId: null,
      customerName: null,
      idempotencyKey: `shf-yesterday:${openedAt + minutes * 60_000}:${lines.length}`,
      fiscal: null,
      refundedTotal: 0,
      ...extra,
    });
  };
  const price = (id: string) => state.products.get(id)!.price;

  sale(
    101,
    15,
    [
      ['prd-bread', null, 2, 0],
      ['prd-milk', null, 1, 0],
    ],
    [{ kind: 'cash', amount: 1020 }],
  );
  sale(
    102,
    40,
    [
      ['prd-shirt', 'var-s', 1, 0],
      ['prd-shirt', 'var-m', 2, 0],
    ],
    [{ kind: 'card', amount: 17_700 }],
    { customerId: 'cst-aigerim', customerName: 'Айгерим Бекова', orderNumber: 'W-1017' },
  );
  sale(103, 95, [['prd-bread', null, 3, 1]], [{ kind: 'cash', amount: 750 }], {
    refundedTotal: 250,
  });
  sale(104, 130, [['prd-water', null, 2, 2]], [{ kind: 'mobile', amount: 360 }], {
    refundedTotal: 360,
  });
  sale(105, 200, [['prd-milk', null, 2, 0]], [{ kind: 'cash', amount: 936 }], {
    discountTotal: 104,
  });
  state.counters.set('receipt:store-abay', 105);
}
