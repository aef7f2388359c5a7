import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/errors';
import type { PaymentGroup, PosProduct, PosSaleRequest } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import { offlineSalePlaceholder } from '../helpers';
import { readOfflineQueue } from '../money';
import { PaymentScreen, type PaymentScreenProps } from './PaymentScreen';
import { renderWorkspace, testEnvironment } from '../testing/workspace.fixture';
import { SaleDoneScreen } from './SaleDoneScreen';
import type { LastSale } from '../workspaceState';

const copy = posCopyFor('ru');

const tea: PosProduct = {
  id: 'tea',
  sku: 'TEA-1',
  barcode: null,
  titleTranslations: { ru: 'Чай' },
  price: 5000,
  available: 3,
  imageUrl: null,
};

const groups: PaymentGroup[] = [
  {
    id: 'g',
    title: 'Основные',
    methods: [
      { id: 'cash', title: '', kind: 'cash', fiscalKind: 'cash', connectionId: null },
      { id: 'card', title: 'Карта банка', kind: 'card', fiscalKind: 'card', connectionId: null },
    ],
  },
];

function showWorkspace(createPosSale: (body: PosSaleRequest) => Promise<unknown>) {
  const api = {
    fetchShiftState: async () => ({
      shift: { id: 'sh1', warehouseId: 'wh-1', openedAt: '' },
      expired: false,
    }),
    fetchRegisterWarehouses: async () => [{ id: 'wh-1', name: 'Зал', isDefault: true }],
    fetchParkedReceipts: async () => [],
    fetchPosProducts: async () => [tea],
    fetchRegisterPayments: async () => ({ groups }),
    createPosSale: vi.fn(createPosSale),
    fetchSalesForReturn: async () => [],
    // The receipt request is dropped before any answer.
    fetchSaleReceipt: vi.fn(() => Promise.reject(new Error('Empty reply from server'))),
  };
  const environment = testEnvironment({ api });
  renderWorkspace(environment);
  return api;
}

async function payForTea() {
  fireEvent.click(await screen.findByTestId('pos-shelf-tile'));
  // The methods arrive with the shift.
  await waitFor(() => expect(screen.getByTestId('pos-pay')).toHaveProperty('disabled', false));
  await new Promise((resolve) => setTimeout(resolve, 0));
  fireEvent.click(screen.getByTestId('pos-pay'));
  return screen.findByTestId('pos-payment');
}

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
});

describe('the payment screen in the workspace', () => {
  it('books a cash sale with change and shows the done screen', async () => {
    const api = showWorkspace(async () => ({
      sale: { id: 's1', receiptNumber: 42, payload: { orderNumber: 'A-17' } },
      change: 2000,
    }));
    await payForTea();
    expect(screen.getByTestId('pos-pad-value').textContent).toBe(formatMoney(5000));
    fireEvent.click(screen.getAllByTestId('pos-cash-quick')[1]);
    expect(screen.getByTestId('pos-change').textContent).toBe(formatMoney(2000));
    fireEvent.click(screen.getByTestId('pos-confirm'));
    await screen.findByTestId('pos-done');
    expect(api.createPosSale.mock.calls[0][0]).toMatchObject({
      items: [{ productId: 'tea', quantity: 1 }],
      payments: [{ kind: 'cash', amount: 5000 }],
      cashTendered: 7000,
    });
    expect(screen.getByTestId('pos-done-receipt').textContent).toBe('Чек №42 · Заказ A-17');
    expect(screen.getByTestId('pos-done-change').textContent).toBe(formatMoney(2000));
    // A print whose request got no answer speaks the workspace's language, until the next sale.
    fireEvent.click(screen.getByTestId('pos-print'));
    await waitFor(() =>
      expect(screen.getByTestId('pos-error-line').textContent).toBe(copy.offline.needNetwork),
    );
    expect(api.fetchSaleReceipt).toHaveBeenCalledWith('s1');
    fireEvent.click(screen.getByTestId('pos-next-sale'));
    expect(await screen.findByTestId('pos-cart')).toBeTruthy();
    expect(screen.queryAllByTestId('pos-cart-line')).toHaveLength(0);
    expect(screen.queryByTestId('pos-error-line')).toBeNull();
  });

  it('a held sale keeps its figures and its error line, which stays off the returns', async () => {
    let answer: () => Promise<unknown> = () => Promise.reject(new ApiError(503, null));
    const api = showWorkspace(() => answer());
    await payForTea();
    fireEvent.click(screen.getAllByTestId('pos-cash-quick')[1]);
    fireEvent.click(screen.getByTestId('pos-confirm'));
    const failed = 'Не удалось провести продажу (503)';
    await waitFor(() => expect(screen.getByTestId('pos-error-line').textContent).toBe(failed));
    await screen.findByTestId('pos-payment-held');

    fireEvent.click(screen.getByTestId('pos-returns-open'));
    await screen.findByTestId('pos-return');
    expect(screen.queryByTestId('pos-error-line')).toBeNull();
    fireEvent.click(screen.getByTestId('pos-return-back'));
    fireEvent.click(await screen.findByTestId('pos-pay'));
    await screen.findByTestId('pos-payment');
    // Received 7000 for 5000, change 2000: as the request being sent again says.
    expect(screen.getByTestId('pos-pad-value').textContent).toBe(formatMoney(7000));
    expect(screen.getByTestId('pos-change').textContent).toBe(formatMoney(2000));
    expect(screen.getByTestId('pos-error-line').textContent).toBe(failed);

    answer = async () => ({ sale: { id: 's1', receiptNumber: 42 }, change: 2000 });
    fireEvent.click(screen.getByTestId('pos-confirm'));
    await screen.findByTestId('pos-done');
    expect(api.createPosSale.mock.calls[1][0]).toEqual(api.createPosSale.mock.calls[0][0]);
    expect(api.createPosSale.mock.calls[1][0]).toMatchObject({ cashTendered: 7000 });
  });

  it('offline: the sale is queued under its key and the done screen shows Чек №0', async () => {
    const api = showWorkspace(() => Promise.reject(new TypeError('Failed to fetch')));
    await payForTea();
    fireEvent.click(screen.getByTestId('pos-confirm'));
    await screen.findByTestId('pos-done');
    const key = api.createPosSale.mock.calls[0][0].idempotencyKey;
    expect(key).toMatch(/^sh1:\d+:1$/);
    expect(readOfflineQueue(window.localStorage).map((entry) => entry.id)).toEqual([key]);
    expect(screen.getByTestId('pos-done-receipt').textContent).toBe('Чек №0');
    expect(screen.queryByTestId('pos-done-change')).toBeNull();
    expect(screen.getByTestId('pos-done-print-later').textContent).toBe(copy.done.printAfterSend);
    expect(screen.getByTestId('pos-print')).toHaveProperty('disabled', true);
    expect(api.fetchSaleReceipt).not.toHaveBeenCalled();
  });
});

function props(change: Partial<PaymentScreenProps> = {}): PaymentScreenProps {
  return {
    copy,
    total: 5000,
    groups,
    payments: { cash: 5000, card: 0, mobile: 0 },
    activeKind: 'cash',
    tendered: '5000',
    left: 0,
    change: 0,
    busy: false,
    providerPayment: null,
    providerError: '',
    onMethod: () => {},
    onKey: () => {},
    onExact: () => {},
    onAddCash: () => {},
    onApplyCash: () => {},
    onCancelProvider: () => {},
    onBack: () => {},
    onSubmit: () => {},
    ...change,
  };
}

describe('PaymentScreen', () => {
  it.each([
    ['ready', {}, true, null],
    ['busy', { busy: true }, false, null],
    ['something left', { payments: { cash: 3000, card: 0, mobile: 0 }, left: 2000 }, false, null],
    [
      'overpaid by card',
      { payments: { cash: 0, card: 6000, mobile: 0 }, activeKind: 'card' as const },
      false,
      'Оплата больше суммы чека',
    ],
    ['no groups yet', { groups: null }, false, null],
    ['no offered method', { groups: [{ id: 'g', methods: [] }] }, false, null],
  ])('%s', (_, change, enabled, overpaidText) => {
    render(<PaymentScreen {...props(change)} />);
    expect(screen.getByTestId('pos-confirm')).toHaveProperty('disabled', !enabled);
    expect(screen.queryByTestId('pos-overpaid')?.textContent ?? null).toBe(overpaidText);
  });

  it('lights every method of the active kind, names an untitled one by its kind, shows cash buttons only for cash', () => {
    render(
      <PaymentScreen
        {...props({ activeKind: 'card', payments: { cash: 0, card: 5000, mobile: 0 } })}
      />,
    );
    const buttons = screen.getAllByTestId('pos-payment-method');
    expect(buttons.map((button) => button.getAttribute('aria-pressed'))).toEqual(['false', 'true']);
    expect(within(buttons[0]).getByText('Наличные')).toBeTruthy();
    expect(screen.queryByTestId('pos-cash-quick')).toBeNull();
    expect(screen.getByTestId('pos-payment-group').textContent).toBe('Основные');
  });

  it('says when methods are unknown or none is offered', () => {
    render(<PaymentScreen {...props({ groups: null })} />);
    expect(screen.getByTestId('pos-payment-methods-unknown').textContent).toBe(
      copy.payment.methodsUnknown,
    );
    cleanup();
    render(<PaymentScreen {...props({ groups: [{ id: 'g', methods: [] }] })} />);
    expect(screen.getByTestId('pos-payment-no-methods').textContent).toBe(copy.payment.noMethods);
  });
});

describe('SaleDoneScreen', () => {
  const booked = (orderNumber?: string, change = 0): LastSale => ({
    sale: {
      id: 's1',
      receiptNumber: 42,
      ...(orderNumber === undefined ? {} : { payload: { orderNumber } }),
    },
    change,
  });
  it.each([
    [
      'booked with order and change',
      booked('A-17', 500),
      false,
      'Чек №42 · Заказ A-17',
      formatMoney(500),
    ],
    ['paid exactly', booked(), false, 'Чек №42', null],
    ['empty order number', booked(''), false, 'Чек №42', null],
    [
      'queued with its own change',
      { sale: offlineSalePlaceholder('sh1:1:1', 5000), change: 2000 },
      true,
      'Чек №0',
      formatMoney(2000),
    ],
  ])('%s', (_, result, awaitingSend, line, change) => {
    const onPrint = vi.fn();
    render(
      <SaleDoneScreen
        copy={copy}
        result={result}
        busy={false}
        awaitingSend={awaitingSend}
        onPrint={onPrint}
        onNext={() => {}}
      />,
    );
    expect(screen.getByTestId('pos-done-receipt').textContent).toBe(line);
    expect(screen.queryByTestId('pos-done-change')?.textContent ?? null).toBe(change);
    // A queued sale has no receipt at the back office yet: print waits for the send.
    expect(screen.queryByTestId('pos-done-print-later')?.textContent ?? null).toBe(
      awaitingSend ? copy.done.printAfterSend : null,
    );
    fireEvent.click(screen.getByTestId('pos-print'));
    expect(onPrint).toHaveBeenCalledTimes(awaitingSend ? 0 : 1);
  });

  it('draws nothing without a sale; print waits while busy, the next sale never does', () => {
    const { container } = render(
      <SaleDoneScreen
        copy={copy}
        result={null}
        busy={false}
        awaitingSend={false}
        onPrint={() => {}}
        onNext={() => {}}
      />,
    );
    expect(container.textContent).toBe('');
    cleanup();
    render(
      <SaleDoneScreen
        copy={copy}
        result={booked()}
        busy
        awaitingSend={false}
        onPrint={() => {}}
        onNext={() => {}}
      />,
    );
    expect(screen.getByTestId('pos-print')).toHaveProperty('disabled', true);
    expect(screen.getByTestId('pos-next-sale')).toHaveProperty('disabled', false);
  });
});
