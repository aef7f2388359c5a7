import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/errors';
import type { PosApi } from '../../api/posApi';
import { posCopyFor } from '../../i18n';
import { MoneyJournal, readJournal, type JournalEntry } from '../money';
import { settleMoneyJournal, useMoneySettling, type SettlingApi } from './moneySettling';
import { readOfflineQueue } from '../money';
import { spySinks } from './settling.fixture';
import { providerPollMs, usePaymentFlow } from '../payment';
import { shiftOpenState, testLine, useTestFlowState } from '../testing/flowState.fixture';
import { memoryJournalStore, recordedSale } from '../testing/journal.fixture';
import { initialWorkspaceState, type WorkspaceState } from '../workspaceState';

const copy = posCopyFor('ru');

const sale: JournalEntry = recordedSale;
const refund: JournalEntry = {
  kind: 'return',
  id: 'sale-7:1:abc',
  body: {
    saleId: 'sale-7',
    items: [{ productId: 'tea', quantity: 1 }],
    idempotencyKey: 'sale-7:1:abc',
  },
  createdAt: '2026-12-17T10:00:00.000Z',
};

function settle(
  entries: JournalEntry[],
  api: Partial<SettlingApi>,
  keepQueueCopy?: () => Promise<void>,
) {
  const store = memoryJournalStore(entries);
  const journal = new MoneyJournal(() => Promise.resolve(store));
  const sinks = spySinks();
  const run = () =>
    settleMoneyJournal({
      api: api as SettlingApi,
      journal,
      storage: localStorage,
      copy,
      keepQueueCopy,
      sinks,
    });
  return { store, journal, sinks, run };
}

beforeEach(() => localStorage.clear());

/** The settling run by the workspace over a held state, with the back office calls given; the state. */
function useSettlingOver(
  first: WorkspaceState,
  api: Record<string, unknown>,
  journal: MoneyJournal,
): WorkspaceState {
  const { state, latest, update, goTo } = useTestFlowState(first);
  useMoneySettling({
    environment: { api: api as unknown as SettlingApi, storage: localStorage },
    journal,
    copy,
    latest,
    update,
    goTo,
  });
  return state;
}

describe('an entry a flow gives up', () => {
  it('is taken up at once: a sale whose queue copy could not be written leaves the record once it can be', async () => {
    const store = memoryJournalStore();
    const journal = new MoneyJournal(() => Promise.resolve(store));
    // The disk is full for the first copy only.
    const keepQueueCopy = vi.fn(async () => {
      if (keepQueueCopy.mock.calls.length === 1) throw new Error('No space left on device');
    });
    const api = {
      createPosSale: vi.fn(async () => Promise.reject(new TypeError('fetch failed'))),
    };
    const environment = { api: api as unknown as PosApi, storage: localStorage };
    const hook = renderHook(() => {
      const flow = useTestFlowState(
        shiftOpenState('payment', {
          cart: [testLine('tea', 500)],
          payments: { cash: 500, card: 0, mobile: 0 },
          tendered: '500',
        }),
      );
      useMoneySettling({ ...flow, environment, journal, copy, keepQueueCopy });
      return usePaymentFlow({ ...flow, environment, journal, copy, keepQueueCopy });
    });
    await act(() => hook.result.current.confirmSale());
    expect(readOfflineQueue(localStorage)).toHaveLength(1);
    // No restart and nothing else waiting: the settling writes the copy again by itself.
    await vi.waitFor(() => expect(store.saved).toEqual([]));
    expect(keepQueueCopy).toHaveBeenCalledTimes(2);
    expect(api.createPosSale).toHaveBeenCalledTimes(1);
  });
});

describe('settling what an earlier run left', () => {
  it('puts a sale into the queue once, and lets it go only when the queue copy is on disk', async () => {
    let copyFails = true;
    const { store, run } = settle([sale], {}, async () => {
      if (copyFails) throw new Error('No space left on device');
    });
    await run();
    // Its send, made when it was written, may have been booked: the queue knows it as unclear.
    expect(readOfflineQueue(localStorage).map((queued) => [queued.id, queued.unclearAt])).toEqual([
      [sale.id, sale.createdAt],
    ]);
    expect(readJournal(store.saved)).toEqual([sale]);
    copyFails = false;
    await run();
    expect(readOfflineQueue(localStorage).map((queued) => queued.id)).toEqual([sale.id]);
    expect(store.saved).toEqual([]);
  });

  it.each([
    ['booked', async () => ({ receipt: { total: 500 } }), [], { outcome: 'booked', amount: 500 }],
    ['lost again', async () => Promise.reject(new TypeError('fetch failed')), [refund], null],
    ['unclear', async () => Promise.reject(new ApiError(502, null)), [refund], null],
    [
      'session gone',
      async () => Promise.reject(new ApiError(401, { message: 'Unauthorized' })),
      [refund],
      null,
    ],
    [
      'refused, after a send that may have been booked',
      async () => Promise.reject(new ApiError(422, { code: 'refund_too_many' })),
      [],
      { outcome: 'mayBeBooked', reason: copy.errors.codes.refund_too_many },
    ],
  ])('sends a return again with its key: %s', async (_name, answer, left, told) => {
    const createPosReturn = vi.fn(answer) as unknown as SettlingApi['createPosReturn'];
    const { store, sinks, run } = settle([refund], { createPosReturn });
    await run();
    expect(createPosReturn).toHaveBeenCalledWith(refund.body);
    expect(readJournal(store.saved)).toEqual(left);
    if (told) expect(sinks.onSettled).toHaveBeenCalledExactlyOnceWith(refund.id, told);
    else expect(sinks.onSettled).not.toHaveBeenCalled();
  });

  it('tells what an earlier run left before settling it, then what became of each, once', async () => {
    const createPosReturn = vi.fn(async () => ({
      receipt: { total: 500 },
    })) as unknown as SettlingApi['createPosReturn'];
    const { journal, sinks, run } = settle([sale, refund], { createPosReturn });
    // A step of this page is never told as one of an earlier run.
    journal.claim('sh1:2:1');
    await journal.put({
      ...sale,
      id: 'sh1:2:1',
      body: { ...sale.body, idempotencyKey: 'sh1:2:1' },
    });
    await run();
    expect(sinks.onEarlierRun).toHaveBeenCalledExactlyOnceWith([sale, refund]);
    expect(vi.mocked(sinks.onSettled).mock.calls).toEqual([
      [sale.id, { outcome: 'queued' }],
      [refund.id, { outcome: 'booked', amount: 500 }],
    ]);
    await run();
    expect(sinks.onEarlierRun).toHaveBeenCalledTimes(1);
  });

  it('reads stored entries with their types and leaves out the rest', () => {
    expect(
      readJournal([
        sale,
        { ...sale },
        { ...refund, body: { ...refund.body, idempotencyKey: 'other' } },
        { kind: 'provider', id: 'qr:1', payment: { paymentId: '1' }, sale: sale.body },
        { kind: 'wire', id: 'x' },
        7,
      ]),
    ).toEqual([sale]);
    expect(readJournal({ length: 1 })).toEqual([]);
  });
});

describe('a record that could not be read at start', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('is read again at the next pass, and what it holds is settled', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = memoryJournalStore([refund]);
    store.failReads = 1;
    const journal = new MoneyJournal(() => Promise.resolve(store));
    const createPosReturn = vi.fn(async () => ({ receipt: { total: 500 } }));
    renderHook(() => useSettlingOver(initialWorkspaceState('sale'), { createPosReturn }, journal));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(createPosReturn).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(providerPollMs));
    expect(createPosReturn).toHaveBeenCalledWith(refund.body);
    expect(store.saved).toEqual([]);
  });
});

describe('the workspace told by the settling', () => {
  it('counts a return an earlier run left in the drawer and on an open close screen at once', async () => {
    const journal = new MoneyJournal(() => Promise.resolve(memoryJournalStore([refund])));
    const createPosReturn = vi.fn(async () => ({
      receipt: { total: 500 },
      totals: { expectedCash: 4500 },
    }));
    const totals = { byPayment: { cash: 5000, card: 0, mobile: 0 }, cashIn: 0, cashOut: 0 };
    const hook = renderHook(() =>
      useSettlingOver(
        {
          ...initialWorkspaceState('close'),
          expectedCash: 5000,
          shiftTotals: { ...totals, refundsTotal: 0, expectedCash: 5000 },
        },
        { createPosReturn },
        journal,
      ),
    );
    await act(async () => {});
    expect(hook.result.current.expectedCash).toBe(4500);
    expect(hook.result.current.shiftTotals?.expectedCash).toBe(4500);
    expect(hook.result.current.restartItems).toEqual([
      expect.objectContaining({ id: refund.id, outcome: 'booked', amount: 500 }),
    ]);
  });
});
