import { MoneyJournal } from '../money';
import { memoryJournalStore } from '../testing/journal.fixture';
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/errors';
import type { PaymentGroup, PaymentKind, PaymentMethod, PosSaleRequest } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import { workspaceTotals } from '../helpers';
import { readOfflineQueue, type OfflineStorage } from '../money';
import {
  addedTendered,
  applicableCash,
  buildSaleRequest,
  canConfirm,
  isOverpaid,
  paymentStart,
  pressPaymentKey,
  readPaymentGroups,
  readSaleResponse,
  requestChange,
  type PaymentFlowSources,
} from './payment';
import { shiftOpenState, testLine as line } from '../testing/flowState.fixture';
import { useTestPaymentFlow } from '../testing/paymentFlow.fixture';
import type { PaymentsByKind, WorkspaceState } from '../workspaceState';

const copy = posCopyFor('ru');

function method(
  id: string,
  fiscalKind: PaymentMethod['fiscalKind'],
  extra: Partial<PaymentMethod> = {},
) {
  return { id, title: '', kind: fiscalKind, fiscalKind, connectionId: null, ...extra };
}

const cashFirst: PaymentGroup[] = [
  { id: 'g', methods: [method('cash', 'cash'), method('card', 'card')] },
];
const cardFirst: PaymentGroup[] = [
  { id: 'g', methods: [method('card', 'card'), method('cash', 'cash')] },
];

function shiftState(change: Partial<WorkspaceState> = {}): WorkspaceState {
  return shiftOpenState('sale', { paymentGroups: cashFirst, cart: [line('tea', 5000)], ...change });
}

describe('opening the payment screen', () => {
  const offCash = method('cash', 'cash', { enabled: false });
  const provider = method('qr', 'mobile', { kind: 'provider', connectionId: 'conn' });
  it.each([
    ['cash first', cashFirst, { cash: 5000, card: 0, mobile: 0 }, 'cash', '5000'],
    ['card first', cardFirst, { cash: 0, card: 5000, mobile: 0 }, 'card', '0'],
    [
      'a switched-off cash method before card',
      [{ id: 'g', methods: [offCash, method('card', 'card')] }],
      { cash: 0, card: 5000, mobile: 0 },
      'card',
      '0',
    ],
    [
      'only a connected provider',
      [{ id: 'g', methods: [provider] }],
      { cash: 0, card: 0, mobile: 0 },
      'mobile',
      '0',
    ],
    ['no groups received', null, { cash: 0, card: 0, mobile: 0 }, 'cash', '0'],
  ] as const)('%s', (_, groups, payments, activeKind, tendered) => {
    expect(paymentStart(groups as PaymentGroup[] | null, 5000)).toEqual({
      payments,
      activeKind,
      tendered,
    });
  });
});

describe('the amount pad', () => {
  const card = {
    activeKind: 'card' as const,
    payments: { cash: 0, card: 5000, mobile: 0 },
    tendered: '0',
  };
  const cash = {
    activeKind: 'cash' as const,
    payments: { cash: 5000, card: 0, mobile: 0 },
    tendered: '5000',
  };
  it.each([
    ['card clear', card, 'clear', { payments: { cash: 0, card: 0, mobile: 0 } }],
    ['card digit', card, '3', { payments: { cash: 0, card: 50003, mobile: 0 } }],
    [
      'card backspace',
      { ...card, payments: { cash: 0, card: 3005, mobile: 0 } },
      'backspace',
      { payments: { cash: 0, card: 300, mobile: 0 } },
    ],
    ['cash digit edits only the tendered', cash, '0', { tendered: '50000' }],
    ['cash backspace on one character', { ...cash, tendered: '7' }, 'backspace', { tendered: '0' }],
    ['cash "00" on "0"', { ...cash, tendered: '0' }, '00', { tendered: '0' }],
    [
      'a tenth digit is ignored',
      { ...cash, tendered: '123456789' },
      '1',
      { tendered: '123456789' },
    ],
  ] as const)('%s', (_, state, key, change) => {
    expect(pressPaymentKey(state, key)).toEqual(change);
  });

  it('applies cash only up to what card and mobile leave, never below 0', () => {
    expect(applicableCash(5000, { cash: 0, card: 3000, mobile: 0 }, '5000')).toBe(2000);
    expect(applicableCash(5000, { cash: 0, card: 4000, mobile: 2000 }, '5000')).toBe(0);
    expect(applicableCash(5000, { cash: 0, card: 0, mobile: 0 }, '1500')).toBe(1500);
  });
});

describe('amounts compared in whole tiyn', () => {
  it('fractional prices paid exactly leave nothing and are not overpaid', () => {
    const cart = [line('a', 0.1), line('b', 0.2)];
    const totals = workspaceTotals({
      cart,
      discount: null,
      payments: { cash: 0, card: 0.3, mobile: 0 },
      tendered: '0',
    });
    expect(totals.left).toBe(0);
    expect(canConfirm({ busy: false, providerHeld: false, groups: cashFirst, ...totals })).toBe(
      true,
    );
    // The same drift the other way: paid 0.1 + 0.2 against 0.3.
    const split = workspaceTotals({
      cart: [line('c', 0.3)],
      discount: null,
      payments: { cash: 0.1, card: 0.2, mobile: 0 },
      tendered: '0.1',
    });
    expect(canConfirm({ busy: false, providerHeld: false, groups: cashFirst, ...split })).toBe(
      true,
    );
    expect(split.change).toBe(0);
  });

  it('a quick button adds without drift', () => {
    expect(addedTendered('0.1', 1000)).toBe('1000.1');
  });
});

describe('a total with tiyn', () => {
  /** A receipt of one line at `price`, with the amounts typed on the kinds. */
  function receipt(
    price: number,
    typed: Partial<PaymentsByKind>,
    activeKind: PaymentKind,
    tendered: string,
  ) {
    return {
      cart: [line('cheese', price)],
      payments: { cash: 0, card: 0, mobile: 0, ...typed },
      activeKind,
      tendered,
      customer: null,
      discount: null,
    };
  }

  // The screen shows whole tenge: 1 234.5 ₸ shows as 1 235 ₸, 1 234.4 ₸ as 1 234 ₸.
  it.each([
    [
      'card only, the total typed as shown',
      1234.5,
      { card: 1235 },
      'card',
      '0',
      ['', true, { card: 1234.5 }, 0],
    ],
    [
      'mobile only, the total typed as shown',
      1234.5,
      { mobile: 1235 },
      'mobile',
      '0',
      ['', true, { mobile: 1234.5 }, 0],
    ],
    [
      'card only, rounded down as shown',
      1234.4,
      { card: 1234 },
      'card',
      '0',
      ['', true, { card: 1234.4 }, 0],
    ],
    ['card a tenge short', 1234.5, { card: 1234 }, 'card', '0', ['1 ₸', false, null, 0]],
    ['card a tenge over', 1234.5, { card: 1236 }, 'card', '0', ['overpaid', false, null, 0]],
    [
      'cash as the screen opens',
      1234.5,
      { cash: 1234.5 },
      'cash',
      '1234.5',
      ['', true, { cash: 1234.5 }, 0],
    ],
    [
      'card and the rest applied as cash',
      1234.5,
      { card: 1000, cash: 234.5 },
      'cash',
      '500',
      ['', true, { cash: 234.5, card: 1000 }, 265.5],
    ],
    [
      'cash and card typed as shown',
      1234.5,
      { cash: 235, card: 1000 },
      'cash',
      '500',
      ['', true, { cash: 235, card: 999.5 }, 265],
    ],
    [
      'cash a tenge short of the rest',
      1234.5,
      { card: 1000, cash: 234 },
      'cash',
      '234',
      ['1 ₸', false, null, 0],
    ],
  ] as const)('%s', (_, price, typed, activeKind, tendered, [left, ready, sent, change]) => {
    const source = receipt(price, typed, activeKind, tendered);
    const totals = workspaceTotals(source);
    const shownLeft = isOverpaid(totals.paid, totals.total)
      ? 'overpaid'
      : totals.left > 0
        ? formatMoney(totals.left)
        : '';
    expect(shownLeft).toBe(left);
    expect(canConfirm({ busy: false, providerHeld: false, groups: cashFirst, ...totals })).toBe(
      ready,
    );
    if (sent === null) return;
    const body = buildSaleRequest(source, 'k');
    expect(Object.fromEntries(body.payments.map((paid) => [paid.kind, paid.amount]))).toEqual(sent);
    expect(body.payments.reduce((sum, paid) => sum + paid.amount, 0)).toBe(price);
    // The change shown is the change the request implies.
    expect(totals.change).toBe(change);
    expect(requestChange(body)).toBe(change);
  });

  it('puts a total nothing was typed for on the kind being edited', () => {
    // 0.4 ₸ shows as 0 ₸: nothing is left, and the request still pays it.
    const source = receipt(0.4, {}, 'card', '0');
    expect(workspaceTotals(source).left).toBe(0);
    expect(buildSaleRequest(source, 'k').payments).toEqual([{ kind: 'card', amount: 0.4 }]);
  });
});

describe('the change', () => {
  // A receipt of 990: what the screen shows as change is what the request implies.
  it.each([
    ['card only, 990 still typed as handed over', '990', { cash: 0, card: 990, mobile: 0 }, 0],
    ['mobile only, a quick 5 000 added', '5990', { cash: 0, card: 0, mobile: 990 }, 0],
    ['cash paid exactly', '990', { cash: 990, card: 0, mobile: 0 }, 0],
    ['cash with change', '2000', { cash: 990, card: 0, mobile: 0 }, 1010],
    ['cash and card split', '1000', { cash: 490, card: 500, mobile: 0 }, 510],
    ['handed over lowered below the cash', '500', { cash: 990, card: 0, mobile: 0 }, 0],
    ['nothing typed as handed over', '', { cash: 990, card: 0, mobile: 0 }, 0],
    ['in tiyn', '1000', { cash: 489.99, card: 500.01, mobile: 0 }, 510.01],
  ] as const)('%s', (_, tendered, payments, change) => {
    const source = {
      cart: [line('apples', 990)],
      payments,
      activeKind: 'cash' as const,
      tendered,
      customer: null,
      discount: null,
    };
    expect(workspaceTotals({ ...source, discount: null }).change).toBe(change);
    expect(requestChange(buildSaleRequest(source, 'k'))).toBe(change);
  });
});

describe('the sale request', () => {
  it('writes its members in order, customer and discount only when set', () => {
    const source = {
      cart: [line('tea', 2000, 2), line('cup', 1000)],
      payments: { cash: 2000, card: 3000, mobile: 0 },
      activeKind: 'cash' as const,
      tendered: '5000',
      customer: { id: 'c1', name: 'Айгерим', phone: '+7 701 000 00 00' },
      discount: { kind: 'amount' as const, value: 100, reason: '  ' },
    };
    const body = buildSaleRequest(source, 'sh1:1:2');
    expect(Object.keys(body)).toEqual([
      'items',
      'payments',
      'cashTendered',
      'customerId',
      'customer',
      'discount',
      'idempotencyKey',
    ]);
    expect(body.customer).toEqual({ name: 'Айгерим', phone: '+7 701 000 00 00' });
    expect(body.discount).toEqual({ kind: 'amount', value: 100 });

    const plain = JSON.stringify(
      buildSaleRequest({ ...source, customer: null, discount: null }, 'k'),
    );
    expect(plain).not.toMatch(/customerId|"customer"|discount/);
    expect(Object.keys(JSON.parse(plain) as object)).toEqual([
      'items',
      'payments',
      'cashTendered',
      'idempotencyKey',
    ]);
  });
});

describe('reading answers', () => {
  it('reads payment groups member by member', () => {
    expect(
      readPaymentGroups({
        groups: [
          {
            id: 'g',
            title: 7,
            methods: [
              {
                id: 'm',
                title: 'Касса',
                kind: 'cash',
                fiscalKind: 'cash',
                connectionId: 3,
                enabled: false,
              },
              { id: 'x', fiscalKind: 'crypto' },
              'junk',
            ],
          },
        ],
      }),
    ).toEqual([
      {
        id: 'g',
        methods: [
          {
            id: 'm',
            title: 'Касса',
            kind: 'cash',
            fiscalKind: 'cash',
            connectionId: null,
            enabled: false,
          },
        ],
      },
    ]);
    expect(readPaymentGroups({ groups: 'none' })).toBeNull();
    expect(readPaymentGroups(null)).toBeNull();
  });

  it('reads a booked sale, keeping the key as id when the answer has none', () => {
    expect(
      readSaleResponse(
        { sale: { id: 's1', receiptNumber: 42, payload: { orderNumber: 'A-17' } }, change: 500 },
        'k',
      ),
    ).toEqual({
      sale: { id: 's1', receiptNumber: 42, payload: { orderNumber: 'A-17' } },
      change: 500,
    });
    expect(readSaleResponse('garbage', 'k')).toEqual({
      sale: { id: 'k', receiptNumber: 0 },
      change: 0,
    });
  });
});

// ---- the flow over a small state holder -------------------------------------------------

const epoch = 1_700_000_000_000;

interface Api {
  createPosSale: ReturnType<typeof vi.fn<(body: PosSaleRequest) => Promise<unknown>>>;
  fetchRegisterPayments: ReturnType<typeof vi.fn<(warehouseId: string) => Promise<unknown>>>;
}

function memoryStorage(refuseWrites = false): OfflineStorage {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      if (refuseWrites) throw new DOMException('full', 'QuotaExceededError');
      items.set(key, value);
    },
    removeItem: (key) => void items.delete(key),
    key: (index) => [...items.keys()][index] ?? null,
    get length() {
      return items.size;
    },
  };
}

function holder(
  first: WorkspaceState,
  sale: (body: PosSaleRequest) => Promise<unknown>,
  storage = memoryStorage(),
  journalStore = memoryJournalStore(),
) {
  const journal = new MoneyJournal(() => Promise.resolve(journalStore));
  let time = epoch;
  const api: Api = {
    createPosSale: vi.fn(sale),
    fetchRegisterPayments: vi.fn(async () => ({ groups: first.paymentGroups ?? [] })),
  };
  const hook = renderHook(() =>
    useTestPaymentFlow(
      {
        environment: { api: api as unknown as PaymentFlowSources['environment']['api'], storage },
        copy,
        journal,
        now: () => (time += 1000),
      },
      first,
    ),
  );
  return { api, hook, storage, journal, journalStore };
}

const booked = { sale: { id: 's1', receiptNumber: 42 }, change: 0 };
const lastBody = (api: Api) => api.createPosSale.mock.calls.at(-1)![0];

afterEach(() => vi.restoreAllMocks());

describe('confirming a sale', () => {
  it('books the split example: cash 2000 and card 3000, 5000 tendered, change 3000', async () => {
    const { api, hook } = holder(shiftState({ paymentGroups: cardFirst }), async () => booked);
    act(() => hook.result.current.flow.beginPayment());
    expect(hook.result.current.state.payments).toEqual({ cash: 0, card: 5000, mobile: 0 });
    act(() => hook.result.current.flow.pressKey('clear'));
    for (const key of ['3', '0', '0', '0']) act(() => hook.result.current.flow.pressKey(key));
    act(() => hook.result.current.flow.pickMethod(method('cash', 'cash')));
    act(() => hook.result.current.flow.addCash(5000));
    act(() => hook.result.current.flow.applyCash());
    const { state } = hook.result.current;
    expect(state.payments).toEqual({ cash: 2000, card: 3000, mobile: 0 });
    expect(workspaceTotals(state)).toMatchObject({ left: 0, change: 3000 });

    await act(() => hook.result.current.flow.confirmSale());
    const body = lastBody(api);
    expect(body.payments).toEqual([
      { kind: 'cash', amount: 2000 },
      { kind: 'card', amount: 3000 },
    ]);
    expect(body.cashTendered).toBe(5000);
    expect(body.idempotencyKey).toMatch(/^sh1:\d+:1$/);
    expect(hook.result.current.state).toMatchObject({ screen: 'done', cart: [], online: true });
    // The done screen's change is the one the request implies, whatever the answer says.
    expect(hook.result.current.state.lastSale).toEqual({ ...booked, change: 3000 });
  });

  it('a 150 % discount: total 0, ready at once, payments empty and value 150 sent', async () => {
    const { api, hook } = holder(
      shiftState({ discount: { kind: 'percent', value: 150 } }),
      async () => booked,
    );
    act(() => hook.result.current.flow.beginPayment());
    const totals = workspaceTotals(hook.result.current.state);
    expect(totals.total).toBe(0);
    expect(canConfirm({ busy: false, providerHeld: false, groups: cashFirst, ...totals })).toBe(
      true,
    );
    await act(() => hook.result.current.flow.confirmSale());
    expect(lastBody(api)).toMatchObject({
      payments: [],
      cashTendered: 0,
      discount: { kind: 'percent', value: 150 },
    });
  });

  it('a payments_mismatch refusal shows its text and keeps the payment screen', async () => {
    const { hook } = holder(shiftState({ screen: 'payment' }), async () => {
      throw new ApiError(409, { code: 'payments_mismatch', message: 'mismatch' });
    });
    act(() => hook.result.current.flow.beginPayment());
    const outcome = await act(() => hook.result.current.flow.confirmSale());
    expect(outcome).toMatchObject({ kind: 'refused', status: 409 });
    const { state } = hook.result.current;
    expect(state.error).toBe('Сумма оплат не совпадает с суммой чека');
    expect(state).toMatchObject({ screen: 'payment', cart: [line('tea', 5000)], tendered: '5000' });
  });

  it('without a connection queues the body under its key and shows receipt 0', async () => {
    const { api, hook, storage } = holder(shiftState(), async () => {
      throw new TypeError('connection refused');
    });
    act(() => hook.result.current.flow.beginPayment());
    act(() => hook.result.current.flow.addCash(2000));
    await act(() => hook.result.current.flow.confirmSale());
    const body = lastBody(api);
    const queue = readOfflineQueue(storage);
    expect(queue).toHaveLength(1);
    expect(queue[0]).toMatchObject({
      id: body.idempotencyKey,
      body,
      total: 5000,
      attempts: 1,
      lastError: null,
    });
    const { state } = hook.result.current;
    expect(state).toMatchObject({ screen: 'done', cart: [], online: false, queue });
    expect(state.lastSale).toEqual({
      sale: {
        id: body.idempotencyKey,
        orderId: '',
        receiptNumber: 0,
        total: 5000,
        cashTendered: 0,
        changeGiven: 0,
        payments: [],
      },
      change: 2000,
    });
  });

  it('keeps the cart and shows an error when the queue cannot keep the sale', async () => {
    const { api, hook } = holder(
      shiftState(),
      async () => {
        throw new TypeError('offline');
      },
      memoryStorage(true),
    );
    act(() => hook.result.current.flow.beginPayment());
    const outcome = await act(() => hook.result.current.flow.confirmSale());
    expect(outcome.kind).toBe('notStored');
    const { state } = hook.result.current;
    expect(state).toMatchObject({ screen: 'payment', cart: [line('tea', 5000)], lastSale: null });
    expect(state.error).toBe(copy.errors.queueFailed);
    // Pressed again unchanged, the same key goes: the first exchange may have booked it.
    const first = lastBody(api).idempotencyKey;
    await act(() => hook.result.current.flow.confirmSale());
    expect(lastBody(api).idempotencyKey).toBe(first);
  });

  it.each([
    [500, true],
    [503, true],
    [408, true],
    [429, true],
    [401, true],
    [409, false],
    [422, false],
  ])(
    'after a refusal with status %i the receipt is held and sent again unchanged: %s',
    async (status, held) => {
      let answer: () => Promise<unknown> = () =>
        Promise.reject(new ApiError(status, { message: 'refused' }));
      const { api, hook, journalStore } = holder(shiftState(), () => answer());
      act(() => hook.result.current.flow.beginPayment());
      await act(() => hook.result.current.flow.confirmSale());
      const first = lastBody(api);
      expect(hook.result.current.state.heldSale !== null).toBe(held);
      // An unclear refusal leaves the sale in the record on disk; a clear one takes it out.
      expect((journalStore.saved as unknown[]).length).toBe(held ? 1 : 0);
      // Whatever the cashier changed meanwhile, a held sale goes again exactly as sent.
      act(() => hook.result.current.flow.addCash(5000));
      answer = async () => booked;
      await act(() => hook.result.current.flow.confirmSale());
      expect(lastBody(api).idempotencyKey === first.idempotencyKey).toBe(held);
      if (held) expect(lastBody(api)).toEqual(first);
      expect(hook.result.current.state).toMatchObject({ heldSale: null, screen: 'done' });
      expect(journalStore.saved).toEqual([]);
    },
  );

  it('opens a held sale again with the amounts and cash of the request being sent again', async () => {
    const { hook } = holder(shiftState({ paymentGroups: cardFirst }), () =>
      Promise.reject(new ApiError(503, null)),
    );
    act(() => hook.result.current.flow.beginPayment());
    act(() => hook.result.current.flow.pressKey('clear'));
    for (const key of ['3', '0', '0', '0']) act(() => hook.result.current.flow.pressKey(key));
    act(() => hook.result.current.flow.pickMethod(method('cash', 'cash')));
    act(() => hook.result.current.flow.addCash(5000));
    act(() => hook.result.current.flow.applyCash());
    act(() => hook.result.current.flow.pickMethod(method('card', 'card')));
    expect((await act(() => hook.result.current.flow.confirmSale())).kind).toBe('held');

    // The cashier went to the returns and back: "Оплата" again.
    act(() => hook.result.current.update({ screen: 'return', error: '' }));
    act(() => hook.result.current.flow.beginPayment());
    const { state } = hook.result.current;
    expect(state).toMatchObject({
      screen: 'payment',
      payments: { cash: 2000, card: 3000, mobile: 0 },
      tendered: '5000',
      activeKind: 'cash',
      error: `${copy.errors.saleFailed} (503)`,
    });
    expect(workspaceTotals(state)).toMatchObject({ left: 0, change: 3000 });
  });

  it('writes the sale to disk before sending it, and sends nothing when the disk refuses', async () => {
    const journalStore = memoryJournalStore();
    let onDisk: unknown = null;
    const { api, hook } = holder(
      shiftState(),
      async () => {
        onDisk = journalStore.saved;
        return booked;
      },
      undefined,
      journalStore,
    );
    act(() => hook.result.current.flow.beginPayment());
    await act(() => hook.result.current.flow.confirmSale());
    expect(onDisk).toEqual([
      expect.objectContaining({
        kind: 'sale',
        id: lastBody(api).idempotencyKey,
        body: lastBody(api),
      }),
    ]);

    journalStore.failWrites = true;
    hook.result.current.state.cart.push(line('tea', 5000));
    act(() => hook.result.current.flow.beginPayment());
    await act(() => hook.result.current.flow.confirmSale());
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    expect(hook.result.current.state).toMatchObject({
      screen: 'payment',
      error: copy.errors.diskFailed,
    });
    expect(hook.result.current.state.cart).toHaveLength(1);
  });

  it('sends nothing while an update install runs, and keeps the receipt', async () => {
    localStorage.setItem(
      'vorn.pos.pos-updates.json.installing',
      JSON.stringify({ beat: Date.now() }),
    );
    const { api, hook, journalStore } = holder(shiftState(), async () => booked);
    act(() => hook.result.current.flow.beginPayment());
    expect((await act(() => hook.result.current.flow.confirmSale())).kind).toBe('installing');
    expect(api.createPosSale).not.toHaveBeenCalled();
    expect(journalStore.saved).toEqual([]);
    expect(hook.result.current.state).toMatchObject({
      screen: 'payment',
      error: copy.errors.installing,
    });
    localStorage.clear();
  });

  it('never queues a booked sale whose answer does not read', async () => {
    const { hook, storage } = holder(shiftState(), async () => 'not a sale');
    act(() => hook.result.current.flow.beginPayment());
    const outcome = await act(() => hook.result.current.flow.confirmSale());
    expect(outcome.kind).toBe('booked');
    expect(readOfflineQueue(storage)).toEqual([]);
    expect(hook.result.current.state).toMatchObject({ screen: 'done', online: true, error: '' });
  });

  it('neither starts payment nor sends anything for an empty receipt', async () => {
    const { api, hook } = holder(shiftState({ cart: [] }), async () => booked);
    act(() => hook.result.current.flow.beginPayment());
    expect(hook.result.current.state.screen).not.toBe('payment');
    const outcome = await act(() => hook.result.current.flow.confirmSale());
    expect(outcome).toEqual({ kind: 'skipped' });
    expect(api.createPosSale).not.toHaveBeenCalled();
  });
});
