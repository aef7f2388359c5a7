import { act, cleanup, fireEvent, renderHook, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import {
  enqueueOfflineSale,
  handledSalesKey,
  markQueuedSaleFailed,
  readOfflineQueue,
  type QueuedSale,
} from '../money';
import { useRefusedSales } from './refusedSales';
import type { HandledCopyStore } from '../money';
import { useTestFlowState } from '../testing/flowState.fixture';
import { renderWorkspace, testEnvironment } from '../testing/workspace.fixture';
import { initialWorkspaceState } from '../workspaceState';

const copy = posCopyFor('ru');
const storage = window.localStorage;

function sale(id: string, total = 1890): QueuedSale {
  return {
    id,
    body: {
      items: [{ productId: 'prd-tea', quantity: 1 }],
      payments: [{ kind: 'cash', amount: total }],
      cashTendered: total,
      idempotencyKey: id,
    },
    total,
    createdAt: '2026-01-05T07:30:00.000Z',
    attempts: 1,
    lastError: null,
  };
}

/** Stores `id` as a sale the back office refused for good with `code`. */
function storeRefused(id: string, code: string | null = 'shift_closed', message = 'closed') {
  enqueueOfflineSale(storage, sale(id));
  markQueuedSaleFailed(storage, id, 'Смена уже закрыта', {
    status: 409,
    code,
    message,
    at: '2026-01-06T08:00:00.000Z',
  });
}

const kept = () => JSON.parse(storage.getItem(handledSalesKey) ?? 'null') as unknown;

beforeEach(() => storage.clear());
afterEach(() => {
  cleanup();
  storage.clear();
  window.history.replaceState(null, '', '/');
});

/** The drawn workspace with shift sh1 open; queued sales are never answered. */
async function openWorkspace() {
  const api = {
    fetchShiftState: vi.fn(async () => ({
      shift: { id: 'sh1', warehouseId: 'wh-1', openedAt: '' },
      expired: false,
    })),
    fetchRegisterWarehouses: vi.fn(async () => [{ id: 'wh-1', name: 'Зал', isDefault: true }]),
    fetchParkedReceipts: vi.fn(async () => []),
    fetchPosProducts: vi.fn(async () => []),
    fetchRegisterPayments: vi.fn(async () => ({ groups: [] })),
    fetchShiftReport: vi.fn(async () => ({
      totals: {
        byPayment: { cash: 0, card: 0, mobile: 0 },
        cashIn: 0,
        cashOut: 0,
        refundsTotal: 0,
        expectedCash: 0,
      },
      cashMovements: [],
    })),
    closeShift: vi.fn(async () => ({ totals: { expectedCash: 0 }, difference: 0 })),
    createPosSale: vi.fn(() => new Promise(() => {})),
  };
  renderWorkspace(testEnvironment({ api }));
  await screen.findByTestId('pos-screen-sale');
  return api;
}

describe('sales refused for good in the workspace', () => {
  it('are shown apart from the unsent ones, each with its time, total and reason, until marked handled', async () => {
    storeRefused('refused-1');
    enqueueOfflineSale(storage, sale('waiting-1', 500));
    const api = await openWorkspace();

    await vi.waitFor(() => expect(api.createPosSale).toHaveBeenCalledTimes(1));
    expect(api.createPosSale.mock.calls[0]).toEqual([sale('waiting-1', 500).body]);
    expect(screen.getByTestId('pos-queued-badge').textContent).toBe('Чеков не отправлено: 1');
    fireEvent.click(screen.getByTestId('pos-refused-open'));
    expect(screen.getByTestId('pos-refused-open').textContent).toBe('Отклонено сервером: 1');

    const entries = screen.getAllByTestId('pos-refused-entry');
    expect(entries.map((entry) => entry.dataset.saleId)).toEqual(['refused-1']);
    const entry = within(entries[0]);
    // 07:30 UTC is 12:30 in the shop.
    expect(entry.getByText(/05\.01\.2026.*12:30/)).toBeTruthy();
    expect(entries[0].textContent).toContain(formatMoney(1890));
    expect(entry.getByTestId('pos-refused-reason').textContent).toBe('Причина: Смена уже закрыта');

    await act(async () => fireEvent.click(entry.getByTestId('pos-refused-handled')));
    expect(readOfflineQueue(storage).map((item) => item.id)).toEqual(['waiting-1']);
    expect(kept()).toEqual([
      expect.objectContaining({
        id: 'refused-1',
        body: sale('refused-1').body,
        refusal: expect.objectContaining({ code: 'shift_closed' }),
        handledAt: expect.stringMatching(/^\d{4}-\d{2}-\d{2}T.*Z$/),
      }),
    ]);
    expect(screen.getByTestId('pos-refused-empty').textContent).toBe(copy.refused.empty);
    expect(screen.queryByTestId('pos-refused-open')).toBeNull();
  });

  it.each([
    ['a code the dictionary lists', 'shift_expired', 'x', copy.errors.codes.shift_expired],
    [
      'another code: the back office message',
      'product_unknown',
      'Товар p1 не найден',
      'Товар p1 не найден',
    ],
    ['no code and no message: the last refusal text', null, '', 'Смена уже закрыта'],
  ])('give as the reason %s', async (_name, code, message, reason) => {
    storeRefused('r1', code, message);
    await openWorkspace();
    fireEvent.click(screen.getByTestId('pos-refused-open'));
    expect(screen.getByTestId('pos-refused-reason').textContent).toBe(`Причина: ${reason}`);
  });

  it('leave the shift free to close, and stay kept through the close', async () => {
    storeRefused('refused-1');
    const api = await openWorkspace();
    expect(screen.queryByTestId('pos-queued-badge')).toBeNull();
    fireEvent.click(within(screen.getByTestId('pos-header')).getByText(copy.shift.close));
    await screen.findByTestId('pos-shift-close');
    expect(screen.queryByTestId('pos-close-blocked')).toBeNull();
    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await screen.findByTestId('pos-shift-opening');
    expect(api.closeShift).toHaveBeenCalledWith('sh1', { countedCash: 0 });
    expect(api.createPosSale).not.toHaveBeenCalled();
    expect(readOfflineQueue(storage).map((item) => item.id)).toEqual(['refused-1']);
    expect(screen.getByTestId('pos-refused-open')).toBeTruthy();
  });
});

describe('marking a refused sale handled', () => {
  /** A store file in memory; `failing` makes its writes fail. */
  function memoryStore(initial: unknown = null) {
    const held = { value: initial, saved: null as unknown, failing: false };
    const store: HandledCopyStore = {
      get: async <T,>() => held.value as T | null,
      set: async (_key, value) => {
        if (held.failing) throw new Error('disk full');
        held.value = JSON.parse(JSON.stringify(value)) as unknown;
      },
      delete: async () => {},
      save: async () => {
        held.saved = held.value;
      },
    };
    return { held, store };
  }

  function mount(store: HandledCopyStore | null) {
    return renderHook(() => {
      const { state, update } = useTestFlowState(() => ({
        ...initialWorkspaceState('sale'),
        queue: readOfflineQueue(storage),
      }));
      const flow = useRefusedSales({
        environment: { storage },
        copy,
        update,
        openHandledCopy: () => (store ? Promise.resolve(store) : null),
      });
      return { state, flow };
    });
  }

  it('writes it to the copy on disk, after what the copy holds, before it leaves the queue', async () => {
    storeRefused('a');
    storeRefused('b');
    const { held, store } = memoryStore([{ id: 'earlier' }]);
    const view = mount(store);
    await act(async () => view.result.current.flow.markHandled('a'));
    expect((held.saved as { id: string }[]).map((entry) => entry.id)).toEqual(['earlier', 'a']);
    expect(view.result.current.state.queue.map((entry) => entry.id)).toEqual(['b']);
    expect(readOfflineQueue(storage).map((entry) => entry.id)).toEqual(['b']);
  });

  it('keeps it in the queue, with the reason why, when the copy cannot be written; once', async () => {
    storeRefused('a');
    const { held, store } = memoryStore();
    held.failing = true;
    const view = mount(store);
    await act(async () => view.result.current.flow.markHandled('a'));
    expect(view.result.current.flow.error).toBe(copy.refused.keepFailed);
    expect(readOfflineQueue(storage).map((entry) => entry.id)).toEqual(['a']);

    held.failing = false;
    await act(async () => view.result.current.flow.markHandled('a'));
    expect(view.result.current.flow.error).toBe('');
    expect(readOfflineQueue(storage)).toEqual([]);
    expect((kept() as { id: string }[]).map((entry) => entry.id)).toEqual(['a']);
    expect((held.saved as { id: string }[]).map((entry) => entry.id)).toEqual(['a']);
  });

  it('keeps it in the queue when the kept record holds something else than a list', async () => {
    storeRefused('a');
    storage.setItem(handledSalesKey, '{"not":"a list"}');
    const view = mount(null);
    await act(async () => view.result.current.flow.markHandled('a'));
    expect(view.result.current.flow.error).toBe(copy.refused.keepFailed);
    expect(readOfflineQueue(storage).map((entry) => entry.id)).toEqual(['a']);
    expect(storage.getItem(handledSalesKey)).toBe('{"not":"a list"}');
  });

  it('moves nothing for a sale that is still waiting', async () => {
    enqueueOfflineSale(storage, sale('w'));
    const view = mount(null);
    await act(async () => view.result.current.flow.markHandled('w'));
    expect(readOfflineQueue(storage).map((entry) => entry.id)).toEqual(['w']);
    expect(kept()).toBeNull();
  });
});
