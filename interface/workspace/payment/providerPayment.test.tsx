import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatMoney } from '../../shell/format';
import { ApiError } from '../../api/errors';
import type {
  PaymentMethod,
  PosSaleRequest,
  ProviderPayment,
  ProviderPaymentRequest,
} from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { MoneyJournal, readJournal } from '../money';
import { useMoneySettling, type SettlingApi } from '../settling';
import {
  providerPollMs,
  readProviderPayment,
  useProviderPaymentFlow,
  type ProviderPaymentSources,
} from './providerPayment';
import { PaymentScreen } from './PaymentScreen';
import { QrPaymentPanel } from './QrPaymentPanel';
import { idleSteps, type StepsView } from '../steps';
import { shiftOpenState, testLine as line, useTestFlowState } from '../testing/flowState.fixture';
import { memoryJournalStore } from '../testing/journal.fixture';
import type { WorkspaceState } from '../workspaceState';

const copy = posCopyFor('ru');

const qrMethod: PaymentMethod = {
  id: 'pm-qr',
  title: 'QR',
  kind: 'provider',
  fiscalKind: 'mobile',
  connectionId: 'conn',
};

const waiting: ProviderPayment = {
  paymentId: 'pay-1',
  orderId: 'ord-1',
  amount: 5400,
  paid: false,
  qrValue: 'https://pay.example/qr/pay-1',
  providerKey: 'kaspi_pay',
};
const paid = { ...waiting, paid: true };
const booked = { sale: { id: 's1', receiptNumber: 7, payload: { orderNumber: 'Q-1' } }, change: 0 };

function paymentState(change: Partial<WorkspaceState> = {}): WorkspaceState {
  return shiftOpenState('payment', {
    cart: [line('tea', 2000, 2), line('cup', 1400)],
    customer: { id: 'c1', name: 'Айгерим', phone: '+7 701 000 00 00' },
    discount: { kind: 'amount', value: 100, reason: ' ' },
    ...change,
  });
}

type Answer<T> = () => Promise<T>;

/** The back office's provider calls, each answered by the test's queue of answers. */
function providerApi() {
  const starts: Answer<unknown>[] = [];
  const polls: Answer<unknown>[] = [];
  const sales: Answer<unknown>[] = [];
  const next = (queue: Answer<unknown>[], fallback: Answer<unknown>) =>
    (queue.shift() ?? fallback)();
  const api = {
    startProviderPayment: vi.fn((request: ProviderPaymentRequest) => {
      void request;
      return next(starts, async () => waiting);
    }),
    fetchProviderPayment: vi.fn((paymentId: string) => {
      void paymentId;
      return next(polls, async () => waiting);
    }),
    cancelProviderPayment: vi.fn(async (paymentId: string) => ({ paymentId })),
    createPosSale: vi.fn((body: PosSaleRequest) => {
      void body;
      return next(sales, async () => booked);
    }),
  };
  return { api, starts, polls, sales };
}

/** The flow over a small state holder with a real step tracker. */
function holder(
  first: WorkspaceState = paymentState(),
  journalStore = memoryJournalStore(),
  otherMoneyInFlight = () => false,
) {
  const calls = providerApi();
  const journal = new MoneyJournal(() => Promise.resolve(journalStore));
  const hook = renderHook(() => {
    const [steps, setSteps] = useState<StepsView>(idleSteps);
    const { state, latest, update, runStep, holdStep, goTo } = useTestFlowState(first, setSteps);
    useMoneySettling({
      environment: {
        api: calls.api as unknown as SettlingApi,
        storage: localStorage,
      },
      journal,
      copy,
      latest,
      update,
      goTo,
    });
    const flow = useProviderPaymentFlow({
      environment: {
        api: calls.api as unknown as ProviderPaymentSources['environment']['api'],
      },
      copy,
      state,
      latest,
      update,
      goTo,
      runStep,
      holdStep,
      busy: steps.busy,
      journal,
      otherMoneyInFlight,
    });
    return { state, steps, flow, runStep, update };
  });
  return { ...calls, hook, journal, journalStore };
}

/** Lets the fake clock run `ms` milliseconds and every answer due in them arrive. */
async function elapse(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

async function start(hook: ReturnType<typeof holder>['hook']) {
  await act(async () => hook.result.current.flow.startQrPayment(qrMethod));
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('a provider payment', () => {
  it('starts with the receipt, polls every 3 s, and books once when paid on the second poll', async () => {
    const { api, polls, hook } = holder();
    polls.push(
      async () => waiting,
      async () => paid,
    );
    await start(hook);
    expect(api.startProviderPayment).toHaveBeenCalledWith({
      items: [
        { productId: 'tea', quantity: 2 },
        { productId: 'cup', quantity: 1 },
      ],
      methodId: 'pm-qr',
      customerId: 'c1',
      customer: { name: 'Айгерим', phone: '+7 701 000 00 00' },
      discount: { kind: 'amount', value: 100 },
    });
    expect(hook.result.current.state).toMatchObject({
      providerPayment: waiting,
      providerMethod: qrMethod,
    });
    // Sign-out and the language switch see the payment while it is held.
    expect(hook.result.current.steps.inFlight).toBe(true);

    await elapse(providerPollMs - 1);
    expect(api.fetchProviderPayment).not.toHaveBeenCalled();
    await elapse(1);
    expect(api.fetchProviderPayment).toHaveBeenCalledTimes(1);
    await elapse(providerPollMs);
    expect(api.fetchProviderPayment).toHaveBeenCalledTimes(2);

    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    const body = api.createPosSale.mock.calls[0][0];
    expect(JSON.stringify(body)).toBe(
      JSON.stringify({
        orderId: 'ord-1',
        items: [
          { productId: 'tea', quantity: 2 },
          { productId: 'cup', quantity: 1 },
        ],
        payments: [{ kind: 'mobile', amount: 5400 }],
        cashTendered: 0,
        customerId: 'c1',
        customer: { name: 'Айгерим', phone: '+7 701 000 00 00' },
        idempotencyKey: 'qr:pay-1',
      }),
    );
    expect(hook.result.current.state).toMatchObject({
      screen: 'done',
      lastSale: booked,
      cart: [],
      customer: null,
      discount: null,
      providerPayment: null,
      providerMethod: null,
      shelfVersion: 1,
    });
    expect(hook.result.current.steps.inFlight).toBe(false);

    await elapse(providerPollMs * 3);
    expect(api.fetchProviderPayment).toHaveBeenCalledTimes(2);
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    expect(api.cancelProviderPayment).not.toHaveBeenCalled();
  });

  it('keeps polling after a failed poll, one poll at a time, and books a payment paid during another step once it ends', async () => {
    const { api, polls, hook } = holder();
    let answerSlowPoll: (value: unknown) => void = () => {};
    polls.push(
      () => Promise.reject(new TypeError('offline')),
      () => new Promise((resolve) => (answerSlowPoll = resolve)),
    );
    // Booking waits behind another step so that the paid payment stays held.
    let endOther: () => void = () => {};
    await start(hook);
    await elapse(providerPollMs);
    expect(hook.result.current.state.providerPayment).toEqual(waiting);
    await elapse(providerPollMs);
    expect(api.fetchProviderPayment).toHaveBeenCalledTimes(2);
    await elapse(providerPollMs * 3);
    expect(api.fetchProviderPayment).toHaveBeenCalledTimes(2);

    void act(() => {
      void hook.result.current.runStep('other', () => new Promise<void>((r) => (endOther = r)));
    });
    await act(async () => answerSlowPoll(paid));
    expect(hook.result.current.state.providerPayment?.paid).toBe(true);
    expect(api.createPosSale).not.toHaveBeenCalled();
    await elapse(providerPollMs * 2);
    // Paid: the poll has stopped.
    expect(api.fetchProviderPayment).toHaveBeenCalledTimes(2);
    await act(async () => endOther());
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    expect(hook.result.current.state.screen).toBe('done');
  });

  it('a cancelled payment is cancelled once and a late poll answer holds nothing again', async () => {
    const { api, polls, hook } = holder();
    let answerPoll: (value: unknown) => void = () => {};
    polls.push(() => new Promise((resolve) => (answerPoll = resolve)));
    await start(hook);
    await elapse(providerPollMs);
    act(() => hook.result.current.flow.cancelQrPayment());
    act(() => hook.result.current.flow.cancelQrPayment());
    expect(hook.result.current.state).toMatchObject({
      providerPayment: null,
      providerMethod: null,
    });
    await act(async () => answerPoll(paid));
    await elapse(providerPollMs * 2);
    expect(hook.result.current.state.providerPayment).toBeNull();
    expect(api.cancelProviderPayment).toHaveBeenCalledTimes(1);
    expect(api.cancelProviderPayment).toHaveBeenCalledWith('pay-1');
    expect(api.fetchProviderPayment).toHaveBeenCalledTimes(1);
    expect(api.createPosSale).not.toHaveBeenCalled();
    expect(hook.result.current.steps.inFlight).toBe(false);
  });

  it('a start answered after a cancel is cancelled and not held; a second start waits', async () => {
    const { api, starts, hook } = holder();
    let answerStart: (value: unknown) => void = () => {};
    starts.push(() => new Promise((resolve) => (answerStart = resolve)));
    await start(hook);
    await start(hook);
    expect(api.startProviderPayment).toHaveBeenCalledTimes(1);
    act(() => hook.result.current.flow.cancelQrPayment());
    await act(async () => answerStart(waiting));
    expect(hook.result.current.state.providerPayment).toBeNull();
    expect(api.cancelProviderPayment).toHaveBeenCalledWith('pay-1');
    await elapse(providerPollMs * 2);
    expect(api.fetchProviderPayment).not.toHaveBeenCalled();
    // Held, a payment refuses another start.
    await start(hook);
    await start(hook);
    expect(api.startProviderPayment).toHaveBeenCalledTimes(2);
  });

  it('a start answered already paid after a cancel has taken the money: it is booked, not cancelled', async () => {
    const { api, starts, hook } = holder();
    let answerStart: (value: unknown) => void = () => {};
    starts.push(() => new Promise((resolve) => (answerStart = resolve)));
    await start(hook);
    act(() => hook.result.current.flow.cancelQrPayment());
    await act(async () => answerStart(paid));
    expect(api.cancelProviderPayment).not.toHaveBeenCalled();
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    expect(api.createPosSale.mock.calls[0][0].idempotencyKey).toBe('qr:pay-1');
    expect(hook.result.current.state.screen).toBe('done');
  });

  it('a cancel refused because the customer had just paid holds the payment again and books it', async () => {
    const { api, polls, hook } = holder();
    api.cancelProviderPayment.mockImplementationOnce(() =>
      Promise.reject(new ApiError(409, { code: 'payment_already_paid' })),
    );
    polls.push(async () => paid);
    await start(hook);
    act(() => hook.result.current.flow.cancelQrPayment());
    expect(hook.result.current.state.providerPayment).toBeNull();
    await elapse(0);
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    expect(api.createPosSale.mock.calls[0][0]).toMatchObject({
      idempotencyKey: 'qr:pay-1',
      items: [
        { productId: 'tea', quantity: 2 },
        { productId: 'cup', quantity: 1 },
      ],
    });
    expect(hook.result.current.state.screen).toBe('done');
    expect(api.cancelProviderPayment).toHaveBeenCalledTimes(1);
  });

  it('a failed booking stays paid and held, is never cancelled, and is tried again with the same key', async () => {
    const { api, polls, sales, hook } = holder();
    polls.push(async () => paid);
    sales.push(
      () => Promise.reject(new TypeError('Failed to fetch')),
      () => Promise.reject(new ApiError(503, { message: 'Сервис недоступен' })),
    );
    await start(hook);
    await elapse(providerPollMs);
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    expect(hook.result.current.state).toMatchObject({
      providerPayment: paid,
      screen: 'payment',
      error: copy.errors.saleFailed,
    });
    expect(hook.result.current.flow.bookingFailed).toBe(true);
    expect(hook.result.current.steps.inFlight).toBe(true);
    act(() => hook.result.current.flow.cancelQrPayment());
    expect(hook.result.current.state.providerPayment).toEqual(paid);

    // The next tick tries again; then the retry button books it.
    await elapse(providerPollMs);
    expect(api.createPosSale).toHaveBeenCalledTimes(2);
    expect(hook.result.current.state.error).toBe('Сервис недоступен');
    await act(async () => hook.result.current.flow.retryQrBooking());
    expect(api.createPosSale).toHaveBeenCalledTimes(3);
    const keys = api.createPosSale.mock.calls.map(([body]) => body.idempotencyKey);
    expect(keys).toEqual(['qr:pay-1', 'qr:pay-1', 'qr:pay-1']);
    expect(hook.result.current.state).toMatchObject({ screen: 'done', providerPayment: null });
    expect(api.cancelProviderPayment).not.toHaveBeenCalled();
  });

  it('books the items and customer of the start, whatever the cart became', async () => {
    const { api, polls, hook } = holder();
    polls.push(async () => paid);
    await start(hook);
    act(() => hook.result.current.update({ cart: [line('other', 10)], customer: null }));
    await elapse(providerPollMs);
    expect(api.createPosSale.mock.calls[0][0]).toMatchObject({
      items: [
        { productId: 'tea', quantity: 2 },
        { productId: 'cup', quantity: 1 },
      ],
      customerId: 'c1',
    });
  });

  it.each([
    ['offline', { online: false }, copy.offline.needNetwork],
    ['refused', {}, 'Этот способ оплаты не подключён к провайдеру'],
    ['unreadable', {}, copy.payment.qrFailed],
  ])('a start %s shows its text and holds nothing', async (kind, change, text) => {
    const { api, starts, hook } = holder(paymentState(change));
    if (kind === 'refused') {
      starts.push(() =>
        Promise.reject(
          new ApiError(422, { message: 'Этот способ оплаты не подключён к провайдеру' }),
        ),
      );
    }
    if (kind === 'unreadable') starts.push(async () => ({ paymentId: 7 }));
    await start(hook);
    expect(api.startProviderPayment).toHaveBeenCalledTimes(kind === 'offline' ? 0 : 1);
    expect(hook.result.current.state).toMatchObject({ providerError: text, providerPayment: null });
    expect(hook.result.current.steps.inFlight).toBe(false);
  });
});

describe('a provider payment and the money record', () => {
  it('starts nothing while another money step is under way, and says so', async () => {
    const { api, hook } = holder(paymentState(), undefined, () => true);
    await start(hook);
    expect(api.startProviderPayment).not.toHaveBeenCalled();
    expect(hook.result.current.state.providerError).toBe(copy.payment.providerWaits);
  });

  it('is on disk before its code is shown, until it is booked', async () => {
    const journalStore = memoryJournalStore();
    const { polls, hook } = holder(paymentState(), journalStore);
    polls.push(async () => paid);
    await start(hook);
    expect(journalStore.saved).toEqual([
      expect.objectContaining({
        kind: 'provider',
        id: 'qr:pay-1',
        cancelling: false,
        sale: expect.objectContaining({ idempotencyKey: 'qr:pay-1', orderId: 'ord-1' }),
      }),
    ]);
    await elapse(providerPollMs);
    expect(hook.result.current.state.screen).toBe('done');
    expect(journalStore.saved).toEqual([]);
  });

  it('keeps in the record the sale its booking sends when the paid answer changed its figures', async () => {
    const journalStore = memoryJournalStore();
    const { api, polls, sales, hook } = holder(paymentState(), journalStore);
    polls.push(async () => ({ ...paid, amount: 5300 }));
    sales.push(() => Promise.reject(new TypeError('Failed to fetch')));
    await start(hook);
    await elapse(providerPollMs);
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    expect(api.createPosSale.mock.calls[0][0].payments).toEqual([{ kind: 'mobile', amount: 5300 }]);
    expect(readJournal(journalStore.saved)).toEqual([
      expect.objectContaining({ sale: api.createPosSale.mock.calls[0][0] }),
    ]);
  });

  it('a cancel without an answer keeps the payment and asks again; paid meanwhile, it is booked once', async () => {
    const journalStore = memoryJournalStore();
    const { api, polls, hook } = holder(paymentState(), journalStore);
    await start(hook);
    api.cancelProviderPayment.mockImplementationOnce(() =>
      Promise.reject(new TypeError('Failed to fetch')),
    );
    api.cancelProviderPayment.mockImplementationOnce(() =>
      Promise.reject(new ApiError(409, { code: 'payment_already_paid' })),
    );
    polls.push(async () => paid);
    act(() => hook.result.current.flow.cancelQrPayment());
    await elapse(0);
    expect(hook.result.current.state.providerPayment).toBeNull();
    expect(journalStore.saved).toEqual([expect.objectContaining({ cancelling: true })]);
    await elapse(providerPollMs);
    expect(api.cancelProviderPayment).toHaveBeenCalledTimes(2);
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    expect(api.createPosSale.mock.calls[0][0].idempotencyKey).toBe('qr:pay-1');
    expect(journalStore.saved).toEqual([]);
    await elapse(providerPollMs * 3);
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
  });

  it('paid after its cancel, it never ends the next receipt of the same goods, and no payment starts meanwhile', async () => {
    const { api, polls, hook } = holder(paymentState());
    await start(hook);
    const goods = hook.result.current.state.cart;
    api.cancelProviderPayment.mockImplementationOnce(() =>
      Promise.reject(new TypeError('Failed to fetch')),
    );
    act(() => hook.result.current.flow.cancelQrPayment());
    await elapse(0);
    // The cancel is unanswered: the customer may still have paid it.
    await start(hook);
    expect(api.startProviderPayment).toHaveBeenCalledTimes(1);
    expect(hook.result.current.state.providerError).toBe(copy.payment.providerWaits);

    // The customer pays otherwise; the next customer brings the same goods.
    act(() => hook.result.current.update({ cart: [] }));
    act(() => hook.result.current.update({ cart: goods }));
    api.cancelProviderPayment.mockImplementationOnce(() =>
      Promise.reject(new ApiError(409, { code: 'payment_already_paid' })),
    );
    polls.push(async () => paid);
    await elapse(providerPollMs);
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
    const { state } = hook.result.current;
    expect(state.cart).toEqual(goods);
    expect(state.screen).not.toBe('done');
    expect(state.error).toContain(copy.payment.qrLatePaid.replace('{number}', '7'));
    expect(state.error).toContain('ord-1');
    expect(state.error).toContain(formatMoney(5400));
  });

  it.each([
    ['paid', paid, 1, 0],
    ['not paid', waiting, 0, 1],
  ])(
    'one left by a window that went is settled at the next start: %s',
    async (_name, answer, bookings, cancels) => {
      const stored = memoryJournalStore();
      const first = holder(paymentState(), stored);
      await start(first.hook);
      first.hook.unmount();

      const cart = [line('bread', 300)];
      const { api, polls, hook } = holder(paymentState({ cart, customer: null }), stored);
      polls.push(async () => answer);
      await elapse(0);
      expect(api.createPosSale).toHaveBeenCalledTimes(bookings);
      expect(api.cancelProviderPayment).toHaveBeenCalledTimes(cancels);
      expect(stored.saved).toEqual([]);
      // The next customer's receipt is never touched by it.
      expect(hook.result.current.state.cart).toEqual(cart);
      if (bookings > 0) {
        expect(api.createPosSale.mock.calls[0][0]).toMatchObject({
          idempotencyKey: 'qr:pay-1',
          items: [
            { productId: 'tea', quantity: 2 },
            { productId: 'cup', quantity: 1 },
          ],
        });
        expect(hook.result.current.state.error).toContain(
          copy.payment.qrLatePaid.replace('{number}', '7'),
        );
      }
    },
  );
});

describe('reading a provider payment', () => {
  it('reads member by member and needs a payment id', () => {
    expect(
      readProviderPayment({
        paymentId: 'p',
        orderId: 3,
        amount: 'lots',
        paid: 'yes',
        qrValue: 'v',
        providerKey: 'x',
        qrDeepLink: '',
        payUrl: 'https://pay.example/p',
      }),
    ).toEqual({
      paymentId: 'p',
      orderId: '',
      amount: 0,
      paid: false,
      qrValue: 'v',
      providerKey: 'x',
      payUrl: 'https://pay.example/p',
    });
    expect(readProviderPayment({ orderId: 'o' })).toBeNull();
    expect(readProviderPayment([waiting])).toBeNull();
  });
});

describe('the QR panel', () => {
  it.each([
    [
      'both addresses',
      { qrDeepLink: 'bank://pay/1', payUrl: 'https://pay/1' },
      'bank://pay/1',
      false,
    ],
    ['the page only', { payUrl: 'https://pay/1' }, 'https://pay/1', true],
    ['no address', {}, null, false],
  ])('with %s offers its one link', (_, links, href, payUrl) => {
    render(
      <QrPaymentPanel
        copy={copy}
        payment={{ ...waiting, ...links }}
        busy={false}
        error=""
        onCancel={() => {}}
        renderQr={() => new Promise(() => {})}
      />,
    );
    const shown = screen.queryAllByRole('link');
    expect(shown.map((link) => link.getAttribute('href'))).toEqual(href ? [href] : []);
    for (const link of shown) {
      expect(link.textContent).toBe(copy.payment.qrOpenApp);
      expect(link.getAttribute('target')).toBe('_blank');
      expect(link.getAttribute('rel')).toContain('noreferrer');
    }
    expect(screen.queryByTestId('pos-qr-pay-url') !== null).toBe(payUrl);
  });

  it('draws the code, keeps the placeholder for an empty value or a failed drawing', async () => {
    const renderQr = vi.fn(async (payload: string) => {
      if (payload === 'broken') throw new Error('QR canvas context is unavailable');
      return 'data:image/png;base64,AAAA';
    });
    const panel = (payment: ProviderPayment, busy = false) => (
      <QrPaymentPanel
        copy={copy}
        payment={payment}
        busy={busy}
        error=""
        onCancel={() => {}}
        renderQr={renderQr}
      />
    );
    const { rerender } = render(panel(waiting));
    await act(async () => {});
    expect(renderQr).toHaveBeenCalledWith(waiting.qrValue, 'kaspi_pay');
    expect(screen.getByTestId('pos-qr-image').getAttribute('alt')).toBe(copy.payment.qrTitle);
    expect(screen.getByTestId('pos-qr-status').textContent).toBe(copy.payment.qrWaiting);
    expect(screen.getByTestId('pos-qr-cancel')).toHaveProperty('disabled', false);

    rerender(panel({ ...paid, qrValue: 'broken' }));
    await act(async () => {});
    expect(screen.queryByTestId('pos-qr-image')).toBeNull();
    expect(screen.getByTestId('pos-qr-placeholder').textContent).toBe('QR');
    expect(screen.getByTestId('pos-qr-status').textContent).toBe(copy.payment.qrPaid);
    expect(screen.getByTestId('pos-qr-cancel')).toHaveProperty('disabled', true);

    rerender(panel({ ...waiting, qrValue: '' }, true));
    await act(async () => {});
    expect(renderQr).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId('pos-qr-placeholder')).toBeDefined();
    expect(screen.getByTestId('pos-qr-cancel')).toHaveProperty('disabled', true);
  });
});

describe('the payment screen with a provider payment held', () => {
  it.each([
    ['waiting', waiting, false],
    ['paid', paid, true],
  ])('shows the panel in place of the pad and methods (%s)', (_, payment, backLocked) => {
    render(
      <PaymentScreen
        copy={copy}
        total={5400}
        groups={[{ id: 'g', methods: [qrMethod] }]}
        payments={{ cash: 0, card: 0, mobile: 0 }}
        activeKind="mobile"
        tendered="0"
        left={5400}
        change={0}
        busy={false}
        providerPayment={payment}
        providerError="Счёт выставить не удалось"
        onMethod={() => {}}
        onKey={() => {}}
        onExact={() => {}}
        onAddCash={() => {}}
        onApplyCash={() => {}}
        onCancelProvider={() => {}}
        onBack={() => {}}
        onSubmit={() => {}}
      />,
    );
    expect(screen.getByTestId('pos-qr-panel')).toBeDefined();
    expect(screen.queryByTestId('pos-pad-value')).toBeNull();
    expect(screen.getByTestId('pos-payment-methods').className).toContain('hidden');
    // The error shows once, in the panel.
    expect(screen.getAllByRole('alert').map((alert) => alert.textContent)).toEqual([
      'Счёт выставить не удалось',
    ]);
    expect(screen.getByTestId('pos-confirm')).toHaveProperty('disabled', true);
    // A paid payment is booked, never taken back to the sale screen.
    expect(screen.getByTestId('pos-payment-back')).toHaveProperty('disabled', backLocked);
  });
});
