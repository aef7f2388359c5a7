import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi, type Mock } from 'vitest';
import { ApiError } from '../../api/errors';
import type { PosReturnRequest, ReturnableSale } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import {
  buildReturnRequest,
  readReturnableSales,
  type ReturnForm,
  type ReturnsFlowSources,
} from './returns';
import { ReturnsScreen } from './ReturnsScreen';
import { mountReturnsFlow } from './returnsFlow.fixture';
import { renderWorkspace, testEnvironment } from '../testing/workspace.fixture';
import type { WorkspaceState } from '../workspaceState';

const copy = posCopyFor('ru');

const sale: ReturnableSale = {
  id: 'sale-7',
  receiptNumber: 7,
  orderNumber: 'W-7',
  customerName: '',
  createdAt: '2026-03-01T09:05:00Z',
  total: 12_000,
  refundedTotal: 0,
  items: [
    { productId: 'shirt', variantId: 'var-s', title: 'Рубашка S', price: 5900, returnable: 1 },
    { productId: 'shirt', variantId: 'var-m', title: 'Рубашка M', price: 5900, returnable: 2 },
    { productId: 'bread', variantId: null, title: 'Хлеб', price: 0.1, returnable: 3 },
    { productId: 'milk', title: 'Молоко', price: 0.2, returnable: 1 },
  ],
};

function form(quantities: Record<string, number>, change: Partial<ReturnForm> = {}): ReturnForm {
  return { quantities, refundKind: null, reason: '', ...change };
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  window.history.replaceState(null, '', '/');
});

describe('the return request', () => {
  it.each<[string, ReturnForm, Omit<PosReturnRequest, 'saleId' | 'idempotencyKey'>]>([
    [
      'two variants of one product keep their own quantities; a line without a variant sends none',
      form({ 'shirt::var-m': 2, 'shirt::var-s': 0, 'bread::': 1 }),
      {
        items: [
          { productId: 'shirt', variantId: 'var-m', quantity: 2 },
          { productId: 'bread', quantity: 1 },
        ],
      },
    ],
    [
      'card: one payment of the whole total, summed without float drift',
      form({ 'bread::': 1, 'milk::': 1 }, { refundKind: 'card' }),
      {
        items: [
          { productId: 'bread', quantity: 1 },
          { productId: 'milk', quantity: 1 },
        ],
        payments: [{ kind: 'card', amount: 0.3 }],
      },
    ],
    [
      'a reason is trimmed; a reason of spaces is not sent',
      form({ 'shirt::var-s': 1 }, { reason: '  брак ' }),
      { items: [{ productId: 'shirt', variantId: 'var-s', quantity: 1 }], reason: 'брак' },
    ],
    [
      'the same way as paid: no payments',
      form({ 'shirt::var-s': 1 }, { reason: '   ' }),
      { items: [{ productId: 'shirt', variantId: 'var-s', quantity: 1 }] },
    ],
  ])('%s', (_, returnForm, expected) => {
    const request = buildReturnRequest(sale, returnForm, 'key');
    expect(request).toStrictEqual({ saleId: 'sale-7', ...expected, idempotencyKey: 'key' });
    // Members go out in their fixed order.
    expect(Object.keys(request)).toEqual(['saleId', ...Object.keys(expected), 'idempotencyKey']);
  });

  it('reads the offered sales member by member', () => {
    const [read] = readReturnableSales([
      {
        id: 'sale-1',
        receiptNumber: 3,
        total: '100',
        items: [
          { productId: 'a', variantId: 5, price: 10, returnable: 2.7 },
          { productId: '', price: 1, returnable: 1 },
          { productId: 'b', price: 'x', returnable: 1 },
        ],
      },
      { receiptNumber: 4 },
      'noise',
    ]);
    expect(read).toEqual({
      id: 'sale-1',
      receiptNumber: 3,
      orderNumber: '',
      customerName: '',
      createdAt: '',
      total: 0,
      refundedTotal: 0,
      items: [{ productId: 'a', price: 10, returnable: 2 }],
    });
  });
});

describe('the returns form', () => {
  function showForm(picked: ReturnableSale, onSubmit = vi.fn()) {
    render(
      <ReturnsScreen
        copy={copy}
        sales={[picked]}
        searching={false}
        picked={picked}
        busy={false}
        error=""
        done={null}
        onQuery={() => {}}
        onPick={() => {}}
        onSubmit={onSubmit}
        onBack={() => {}}
        onAgain={() => {}}
      />,
    );
    return onSubmit;
  }
  const quantities = () =>
    screen.getAllByTestId('pos-return-qty-shirt').map((element) => element.textContent);

  it('steps each line between 0 and its returnable quantity, variants apart', () => {
    const onSubmit = showForm(sale);
    const [minusS, minusM] = screen.getAllByTestId('pos-return-minus-shirt');
    const [plusS, plusM] = screen.getAllByTestId('pos-return-plus-shirt');
    expect(minusS).toHaveProperty('disabled', true);
    expect(screen.getByTestId('pos-return-submit')).toHaveProperty('disabled', true);

    for (let press = 0; press < 3; press += 1) fireEvent.click(plusM);
    expect(quantities()).toEqual(['0', '2']);
    expect(plusM).toHaveProperty('disabled', true);
    fireEvent.click(plusS);
    fireEvent.click(minusM);
    expect(quantities()).toEqual(['1', '1']);
    fireEvent.click(minusS);
    expect(minusS).toHaveProperty('disabled', true);
    expect(screen.getByTestId('pos-return-total').textContent).toBe(formatMoney(5900));

    fireEvent.click(screen.getByTestId('pos-return-kind-card'));
    fireEvent.click(screen.getByTestId('pos-return-submit'));
    expect(onSubmit).toHaveBeenCalledWith({
      quantities: { 'shirt::var-m': 1, 'shirt::var-s': 0 },
      refundKind: 'card',
      reason: '',
    });
  });

  it.each([
    ['nothing left to return shows only that', 0, 5, false],
    ['lines priced 0 keep the submit button disabled', 2, 0, true],
  ])('%s', (_, returnable, price, submitShown) => {
    showForm({ ...sale, items: [{ productId: 'gift', price, returnable }] });
    expect(screen.queryByText(copy.returns.nothingLeft) === null).toBe(submitShown);
    if (submitShown) {
      fireEvent.click(screen.getByTestId('pos-return-plus-gift'));
      expect(screen.getByTestId('pos-return-submit')).toHaveProperty('disabled', true);
    } else {
      expect(screen.queryByTestId('pos-return-submit')).toBeNull();
    }
  });
});

type Api = {
  fetchSalesForReturn: Mock<(query: string) => Promise<unknown>>;
  createPosReturn: Mock<(request: PosReturnRequest) => Promise<unknown>>;
};

const mountFlow = (api: Api, start: Partial<WorkspaceState> = {}) => ({
  hook: mountReturnsFlow(api as unknown as ReturnsFlowSources['environment']['api'], start),
});

function pending<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

describe('the returns flow', () => {
  it('shows the newest text’s answer when answers arrive out of order', async () => {
    const answers = new Map([
      ['1', pending<unknown>()],
      ['12', pending<unknown>()],
    ]);
    const api: Api = {
      fetchSalesForReturn: vi.fn((query: string) => answers.get(query)!.promise),
      createPosReturn: vi.fn(),
    };
    const { hook } = mountFlow(api);
    const older = hook.result.current.flow.searchReturnSales('1');
    const newer = hook.result.current.flow.searchReturnSales('12');
    await act(async () => {
      answers.get('12')!.resolve([{ ...sale, id: 'newer' }]);
      await newer;
    });
    expect(hook.result.current.state.returnSearching).toBe(false);
    await act(async () => {
      answers.get('1')!.resolve([{ ...sale, id: 'older' }]);
      await older;
    });
    expect(hook.result.current.state.returnSales.map((found) => found.id)).toEqual(['newer']);
    expect(hook.result.current.state.returnSearching).toBe(false);
  });

  it('holds a return whose outcome is unclear and sends it again unchanged; a clear answer lets it go', async () => {
    const outcomes: (() => Promise<unknown>)[] = [
      async () => Promise.reject(new TypeError('Failed to fetch')),
      async () => Promise.reject(new ApiError(503, { message: 'Сервер недоступен' })),
      async () => Promise.reject(new ApiError(422, { code: 'refund_too_many' })),
      async () => ({ receipt: { total: 11_800 }, totals: { expectedCash: 4200 } }),
      async () => ({ receipt: { total: 11_800 }, totals: { expectedCash: 0 } }),
    ];
    const api: Api = {
      // The sale's lines as they were: the lost sends took nothing, so the refusal stands.
      fetchSalesForReturn: vi.fn(async () => [sale]),
      createPosReturn: vi.fn(() => outcomes.shift()!()),
    };
    const { hook } = mountFlow(api, { picked: sale, expectedCash: 10_000 });
    const submit = async (returnForm: ReturnForm) => {
      await act(() => hook.result.current.flow.submitReturn(returnForm));
      return api.createPosReturn.mock.calls.at(-1)![0];
    };
    const two = form({ 'shirt::var-m': 2 });

    const lost = await submit(two);
    expect(lost.idempotencyKey).toMatch(/^sale-7:\d+:[0-9a-z]{1,8}$/);
    expect(hook.result.current.state.heldReturn?.body).toEqual(lost);
    expect(hook.result.current.state.returnError).toBe(
      `${copy.offline.needNetwork}. ${copy.returns.held}`,
    );
    // Held: another reason or refund kind changes nothing of what is sent, and no other sale is picked.
    act(() => hook.result.current.flow.pickSale(null));
    expect(hook.result.current.state.picked).toBe(sale);
    expect(await submit({ ...two, reason: 'брак', refundKind: 'card' })).toEqual(lost);
    expect(hook.result.current.state.returnError).toBe(`Сервер недоступен. ${copy.returns.held}`);
    expect(await submit(two)).toEqual(lost);
    expect(hook.result.current.state).toMatchObject({
      heldReturn: null,
      returnError: copy.errors.codes.refund_too_many,
    });
    const next = await submit(two);
    expect(next.idempotencyKey).not.toBe(lost.idempotencyKey);
    expect(hook.result.current.state).toMatchObject({
      returnReceipt: { total: 11_800 },
      picked: null,
      expectedCash: 4200,
      returnError: '',
    });

    // The same sale picked again for the same quantities is a new return.
    act(() => hook.result.current.flow.pickSale(sale));
    expect((await submit(two)).idempotencyKey).not.toBe(next.idempotencyKey);
  });
});

describe('opening returns', () => {
  const shift = { id: 'sh1', warehouseId: 'wh-hall', openedAt: '' };
  it.each([
    ['online: the returns screen with the recent sales', true],
    ['offline: the text, and the screen stays', false],
  ])('%s', async (_, online) => {
    const api = {
      fetchShiftState: vi.fn(async () => ({ shift, expired: false })),
      fetchRegisterWarehouses: vi.fn(async () => []),
      fetchParkedReceipts: vi.fn(async () => []),
      fetchRegisterPayments: vi.fn(async () => ({ groups: [] })),
      fetchPosProducts: vi.fn(async () => []),
      fetchSalesForReturn: vi.fn(async () => [sale]),
    };
    renderWorkspace(testEnvironment({ api }));
    await screen.findByTestId('pos-screen-sale');
    if (!online) act(() => void window.dispatchEvent(new Event('offline')));
    fireEvent.click(screen.getByTestId('pos-returns-open'));
    if (online) {
      expect((await screen.findAllByTestId('pos-return-sale')).length).toBe(1);
      expect(api.fetchSalesForReturn).toHaveBeenCalledWith('');
      expect(screen.getByTestId('pos-return-search-line').textContent).toBe(copy.returns.recent);
    } else {
      expect(screen.getByTestId('pos-error-line').textContent).toBe(copy.offline.needNetwork);
      expect(screen.getByTestId('pos-screen-sale')).toBeDefined();
      expect(api.fetchSalesForReturn).not.toHaveBeenCalled();
    }
  });
});
