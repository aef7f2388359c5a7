import {
  act,
  cleanup,
  fireEvent,
  render,
  renderHook,
  screen,
  within,
} from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/errors';
import type { ParkedReceipt, ParkReceiptRequest } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import {
  parkedDiscountsKey,
  parkRequest,
  readParkedDiscounts,
  resumedCart,
  resumedCustomer,
} from './parked';
import { ParkedSheet } from './ParkedSheet';
import { useWorkspaceController } from '../workspaceController';
import { renderWorkspace, testEnvironment } from '../testing/workspace.fixture';
import type { CartLine } from '../workspaceState';

const copy = posCopyFor('ru');

function line(productId: string, price: number, quantity = 1): CartLine {
  return {
    productId,
    title: `Товар ${productId}`,
    sku: productId,
    price,
    quantity,
    imageUrl: null,
  };
}

function parked(id: string, extra: Partial<ParkedReceipt> = {}): ParkedReceipt {
  return {
    id,
    label: null,
    customerId: null,
    customerName: null,
    customerPhone: null,
    createdAt: '2026-03-01T09:05:00Z',
    total: 1000,
    ...extra,
  };
}

const aigerim = { id: 'c1', name: 'Айгерим', phone: '+7 701 000 00 00' };

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
});

describe('the park request', () => {
  it.each([
    [
      'a customer names the receipt and travels without e-mail',
      { ...aigerim, email: 'a@example.kz' },
      {
        items: [{ productId: 'tea', quantity: 2 }],
        label: 'Айгерим',
        customerId: 'c1',
        customer: { name: 'Айгерим', phone: '+7 701 000 00 00' },
      },
    ],
    [
      'without a customer the first line names it',
      null,
      { items: [{ productId: 'tea', quantity: 2 }], label: 'Товар tea' },
    ],
    [
      'a customer without phone leaves the phone out',
      { id: 'c2', name: 'Ерлан' },
      {
        items: [{ productId: 'tea', quantity: 2 }],
        label: 'Ерлан',
        customerId: 'c2',
        customer: { name: 'Ерлан' },
      },
    ],
  ])('%s', (_, customer, request) => {
    expect(parkRequest([line('tea', 500, 2)], customer)).toEqual(request);
  });

  it('leaves the label out when the customer and the first line have no name', () => {
    expect(parkRequest([{ ...line('tea', 500), title: '' }], null)).toEqual({
      items: [{ productId: 'tea', quantity: 1 }],
    });
  });
});

describe('a receipt taken back', () => {
  it('fills missing item fields and keeps the answer order', () => {
    expect(
      resumedCart({
        items: [
          { productId: 'milk', quantity: 3 },
          { productId: 'tea', title: 'Чай', sku: 'TEA', price: 900, quantity: 1, imageUrl: '/t' },
          { productId: '', quantity: 1 },
          { productId: 'odd', quantity: 'two' },
        ],
      }),
    ).toEqual([
      { productId: 'milk', title: 'milk', sku: '', price: 0, quantity: 3, imageUrl: null },
      { productId: 'tea', title: 'Чай', sku: 'TEA', price: 900, quantity: 1, imageUrl: '/t' },
    ]);
    expect(resumedCart({ lines: [] })).toBeNull();
  });

  it.each([
    ['id and name', { customerId: 'c1', customerName: 'Айгерим' }, { id: 'c1', name: 'Айгерим' }],
    ['an id without a name', { customerId: 'c1' }, null],
    ['a name without an id', { customerName: 'Айгерим' }, null],
  ])('restores the customer only with %s', (_, extra, customer) => {
    expect(resumedCustomer(parked('p1', extra))).toEqual(customer);
  });
});

describe('the parked sheet', () => {
  it('names entries by label, customer or id, with the shop time and total', () => {
    const onResume = vi.fn();
    render(
      <ParkedSheet
        copy={copy}
        open
        receipts={[
          parked('p1', { label: 'Айгерим' }),
          parked('p2', { customerName: 'Ерлан' }),
          parked('abcdefgh'),
        ]}
        discounts={new Map([['p2', { kind: 'percent', value: 150 }]])}
        receiptOpen={false}
        onResume={onResume}
        onClose={() => {}}
      />,
    );
    const entries = screen.getAllByTestId('pos-parked-entry');
    // What the customer will pay: a discount of 150 % leaves nothing to pay.
    expect(entries.map((entry) => entry.textContent)).toEqual(
      [
        ['Айгерим', 1000],
        ['Ерлан', 0],
        ['№ abcdef', 1000],
      ].map(([title, total]) => `${title}отложен в 14:05${formatMoney(total as number)}`),
    );
    fireEvent.click(entries[2]);
    expect(onResume).toHaveBeenCalledWith(expect.objectContaining({ id: 'abcdefgh' }));
  });

  it('says so when there are none', () => {
    render(
      <ParkedSheet
        copy={copy}
        open
        receipts={[]}
        discounts={new Map()}
        receiptOpen={false}
        onResume={() => {}}
        onClose={() => {}}
      />,
    );
    expect(screen.getByTestId('pos-parked-panel').textContent).toContain('Отложенных чеков нет');
  });
});

/** A back office with a shift open and these receipts parked, answered by the test; `api` adds to it. */
function parkedApi(list: ParkedReceipt[], api: Record<string, unknown>) {
  return {
    fetchShiftState: async () => ({
      shift: { id: 'sh1', warehouseId: 'wh-1', openedAt: '' },
      expired: false,
    }),
    fetchRegisterWarehouses: async () => [],
    fetchRegisterPayments: async () => ({ groups: [] }),
    fetchPosProducts: async () => [],
    fetchParkedReceipts: vi.fn(async () => list),
    ...api,
  };
}

/** A controller over a shift with receipts parked in a back office that the test answers. */
async function controllerWith(api: Record<string, unknown>, list: ParkedReceipt[]) {
  const environment = testEnvironment({ api: parkedApi(list, api) });
  const hook = renderHook(() => useWorkspaceController(environment));
  await vi.waitFor(() => {
    expect(hook.result.current.state.shift).not.toBeNull();
    expect(hook.result.current.state.parkedReceipts).toEqual(list);
  });
  return hook;
}

describe('parking and taking back in the workspace', () => {
  it('parks a receipt under its customer, with its discount, and reloads the list', async () => {
    const sent: ParkReceiptRequest[] = [];
    const after = [parked('p9', { label: 'Айгерим' })];
    const fetchParkedReceipts = vi.fn().mockResolvedValueOnce([]).mockResolvedValue(after);
    const { result } = await controllerWith(
      {
        fetchParkedReceipts,
        parkPosReceipt: async (request: ParkReceiptRequest) => sent.push(request),
      },
      [],
    );
    const discount = { kind: 'percent' as const, value: 10, reason: '' };
    act(() => result.current.update({ cart: [line('tea', 500)], customer: aigerim, discount }));
    await act(() => result.current.parked.parkReceipt());
    expect(sent[0].label).toBe('Айгерим');
    expect(result.current.state).toMatchObject({
      cart: [],
      customer: null,
      discount: null,
      parkedReceipts: after,
      screen: 'sale',
    });
    expect(result.current.state.parkedDiscounts).toEqual(new Map([['p9', discount]]));
  });

  it.each([
    ['named by the park answer', { id: 'p9' }, vi.fn(async () => [parked('p9'), parked('p1')])],
    [
      'found as the one new entry of the reloaded list',
      null,
      vi.fn(async () => [parked('p9'), parked('p1')]),
    ],
  ])(
    'the discount leaves with the receipt %s and comes back with it',
    async (_, parkAnswer, reload) => {
      const fetchParkedReceipts = vi.fn().mockResolvedValueOnce([parked('p1')]);
      fetchParkedReceipts.mockImplementation(reload);
      const resumeParkedReceipt = vi.fn(async () => ({
        items: [{ productId: 'tea', quantity: 1 }],
      }));
      const { result } = await controllerWith(
        { fetchParkedReceipts, parkPosReceipt: async () => parkAnswer, resumeParkedReceipt },
        [parked('p1')],
      );
      const half = { kind: 'percent' as const, value: 50, reason: 'Уценка' };
      act(() => result.current.update({ cart: [line('tea', 1000)], discount: half }));
      await act(() => result.current.parked.parkReceipt());
      // The next customer's receipt starts without it.
      expect(result.current.state.discount).toBeNull();
      expect(readParkedDiscounts(window.localStorage)).toEqual(new Map([['p9', half]]));

      await act(() => result.current.parked.resumeParked(parked('p9')));
      expect(result.current.state.discount).toEqual(half);
      expect(result.current.state.parkedDiscounts.size).toBe(0);
      expect(window.localStorage.getItem(parkedDiscountsKey)).toBeNull();

      // A receipt taken back without a kept discount brings none, and drops the one in force.
      act(() => result.current.update({ cart: [] }));
      await act(() => result.current.parked.resumeParked(parked('p1')));
      expect(result.current.state.discount).toBeNull();
    },
  );

  it('drops the discounts of receipts no longer listed, but not on a failed load', async () => {
    const kept = { p1: { kind: 'amount', value: 100 }, gone: { kind: 'percent', value: 10 } };
    window.localStorage.setItem(parkedDiscountsKey, JSON.stringify(kept));
    const failing = testEnvironment({
      api: {
        fetchShiftState: async () => ({ shift: { id: 'sh1', warehouseId: 'wh-1', openedAt: '' } }),
        fetchRegisterWarehouses: async () => [],
        fetchPosProducts: async () => [],
        fetchParkedReceipts: async () => Promise.reject(new TypeError('fetch failed')),
      },
    });
    const unlisted = renderHook(() => useWorkspaceController(failing));
    await vi.waitFor(() => expect(unlisted.result.current.state.shift).not.toBeNull());
    await act(async () => {});
    expect(readParkedDiscounts(window.localStorage).size).toBe(2);
    unlisted.unmount();

    const { result } = await controllerWith({}, [parked('p1')]);
    expect(result.current.state.parkedDiscounts).toEqual(
      new Map([['p1', { kind: 'amount', value: 100 }]]),
    );
    expect(readParkedDiscounts(window.localStorage)).toEqual(result.current.state.parkedDiscounts);
  });
  it('a refused park keeps the cart and customer and shows the error', async () => {
    const { result } = await controllerWith(
      {
        parkPosReceipt: async () => {
          throw new ApiError(409, { code: 'shift_required', message: 'no shift' });
        },
      },
      [],
    );
    act(() => result.current.update({ cart: [line('tea', 500)], customer: aigerim }));
    await act(() => result.current.parked.parkReceipt());
    expect(result.current.state).toMatchObject({ cart: [line('tea', 500)], customer: aigerim });
    expect(result.current.state.error).toBe(copy.errors.codes.shift_required);
  });

  it('taking back fills the empty cart with its lines and customer and drops the entry', async () => {
    const receipt = parked('p1', { customerId: 'c1', customerName: 'Айгерим' });
    const resumeParkedReceipt = vi.fn(async () => ({
      items: [{ productId: 'milk', title: 'Молоко', quantity: 2 }],
    }));
    const { result } = await controllerWith({ resumeParkedReceipt }, [receipt, parked('p2')]);
    act(() => result.current.goTo('parked'));
    await act(() => result.current.parked.resumeParked(receipt));
    expect(resumeParkedReceipt).toHaveBeenCalledWith('p1');
    const { state } = result.current;
    expect(state.cart.map((entry) => [entry.productId, entry.quantity])).toEqual([['milk', 2]]);
    expect(state.customer).toEqual({ id: 'c1', name: 'Айгерим' });
    expect(state.parkedReceipts.map((entry) => entry.id)).toEqual(['p2']);
    expect(state.screen).toBe('sale');
  });

  it('a failed take-back changes nothing but the error line', async () => {
    const receipt = parked('p1');
    const { result } = await controllerWith(
      { resumeParkedReceipt: async () => Promise.reject(new ApiError(500, null)) },
      [receipt],
    );
    act(() => result.current.update({ customer: aigerim }));
    act(() => result.current.goTo('parked'));
    await act(() => result.current.parked.resumeParked(receipt));
    expect(result.current.state).toMatchObject({
      cart: [],
      customer: aigerim,
      parkedReceipts: [receipt],
      screen: 'parked',
      error: `${copy.errors.loadFailed} (500)`,
    });
  });

  it('refuses while the receipt is being paid for, and a second take-back while one runs', async () => {
    let answer: (value: unknown) => void = () => {};
    const resumeParkedReceipt = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    const parkPosReceipt = vi.fn(async () => ({}));
    const { result } = await controllerWith({ resumeParkedReceipt, parkPosReceipt }, [
      parked('p1'),
      parked('p2'),
    ]);
    act(() => result.current.update({ cart: [line('tea', 500)] }));

    // A provider payment waits for its customer: neither parking nor a take-back starts.
    const release = result.current.holdStep('providerPayment')!;
    await act(() => result.current.parked.parkReceipt());
    expect(parkPosReceipt).not.toHaveBeenCalled();
    act(() => result.current.update({ cart: [] }));
    await act(() => result.current.parked.resumeParked(parked('p1')));
    expect(resumeParkedReceipt).not.toHaveBeenCalled();
    release();

    // A sale confirmation under way refuses them the same way.
    let confirmed: () => void = () => {};
    void result.current.runStep('confirmSale', () => new Promise<void>((r) => (confirmed = r)));
    await act(() => result.current.parked.resumeParked(parked('p1')));
    expect(resumeParkedReceipt).not.toHaveBeenCalled();
    await act(async () => confirmed());

    const first = result.current.parked.resumeParked(parked('p1'));
    await act(() => result.current.parked.resumeParked(parked('p2')));
    await act(async () => {
      answer({ items: [{ productId: 'milk', quantity: 1 }] });
      await first;
    });
    expect(resumeParkedReceipt.mock.calls).toEqual([['p1']]);
    expect(result.current.state.parkedReceipts.map((entry) => entry.id)).toEqual(['p2']);
  });
});

describe('taking back while the receipt has lines', () => {
  it('is refused in the parked sheet: the cart keeps its lines and nothing is sent', async () => {
    const chocolate = {
      id: 'choc',
      sku: 'CHOC',
      barcode: null,
      titleTranslations: { ru: 'Шоколад' },
      price: 790,
      available: 5,
      imageUrl: null,
    };
    const resumeParkedReceipt = vi.fn(async () => ({ items: [{ productId: 'tea', quantity: 1 }] }));
    renderWorkspace(
      testEnvironment({
        api: parkedApi([parked('p1', { label: 'Айгерим' })], {
          fetchPosProducts: async () => [chocolate],
          resumeParkedReceipt,
        }),
      }),
    );
    fireEvent.click(await screen.findByTestId('pos-shelf-tile'));
    fireEvent.click(await screen.findByTestId('pos-parked-open'));
    const sheet = within(screen.getByTestId('pos-parked-panel'));
    expect(sheet.getByTestId('pos-parked-blocked').textContent).toBe(
      'Сначала завершите или отложите чек',
    );
    fireEvent.click(sheet.getByTestId('pos-parked-entry'));
    await act(async () => {});
    expect(resumeParkedReceipt).not.toHaveBeenCalled();
    expect(screen.getByTestId('pos-cart').textContent).toContain('Шоколад');
    expect(screen.getByTestId('pos-parked-panel')).toBeDefined();
  });

  it('is refused by the flow too, whoever asks', async () => {
    const resumeParkedReceipt = vi.fn(async () => ({ items: [{ productId: 'tea', quantity: 1 }] }));
    const { result } = await controllerWith({ resumeParkedReceipt }, [parked('p1')]);
    act(() => result.current.update({ cart: [line('choc', 790)] }));
    await act(() => result.current.parked.resumeParked(parked('p1')));
    expect(resumeParkedReceipt).not.toHaveBeenCalled();
    expect(result.current.state.cart).toEqual([line('choc', 790)]);
    expect(result.current.state.parkedReceipts).toEqual([parked('p1')]);
  });
});

describe('the kept discounts read back', () => {
  it.each([
    ['not JSON', '{"p1":'],
    ['a list', '[{"kind":"percent","value":5}]'],
    ['too long', JSON.stringify({ p1: { kind: 'percent', value: 5, reason: 'x'.repeat(70_000) } })],
  ])('are none when the record is %s', (_, text) => {
    window.localStorage.setItem(parkedDiscountsKey, text);
    expect(readParkedDiscounts(window.localStorage).size).toBe(0);
  });

  it('keep only entries of a known kind with a whole value above 0 and a text reason', () => {
    window.localStorage.setItem(
      parkedDiscountsKey,
      JSON.stringify({
        ok: { kind: 'percent', value: 10, reason: 'Уценка', extra: 1 },
        bare: { kind: 'amount', value: 300 },
        kind: { kind: 'gift', value: 10 },
        zero: { kind: 'amount', value: 0 },
        half: { kind: 'amount', value: 2.5 },
        text: { kind: 'amount', value: '5' },
        reason: { kind: 'amount', value: 5, reason: 7 },
      }),
    );
    expect(readParkedDiscounts(window.localStorage)).toEqual(
      new Map<string, unknown>([
        ['ok', { kind: 'percent', value: 10, reason: 'Уценка' }],
        ['bare', { kind: 'amount', value: 300 }],
      ]),
    );
  });
});
