import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/errors';
import { posCopyFor } from '../../i18n';
import { runTrackedStep } from '../flow';
import { printDialogDelayMs, useReceiptPrint } from './receiptPrint';
import { StepTracker, type StepKind, type StepsView } from '../steps';
import type { WorkspaceState } from '../workspaceState';

const copy = posCopyFor('ru');

const answer = {
  seller: { name: 'ТОО Лавка' },
  receiptNumber: 12,
  createdAt: '2025-03-01T09:30:00Z',
  items: [{ title: 'Чай', quantity: 1, price: 500, total: 500 }],
  discountTotal: 0,
  subtotal: 500,
  total: 500,
  payments: [{ kind: 'cash', amount: 500 }],
  changeGiven: 0,
};

function printStep(fetchSaleReceipt: (saleId: string) => Promise<unknown>) {
  const changes: Partial<WorkspaceState>[] = [];
  const busy: boolean[] = [];
  const tracker = new StepTracker((view: StepsView) => busy.push(view.busy));
  const print = vi.fn();
  const api = { fetchSaleReceipt: vi.fn(fetchSaleReceipt) };
  const { result } = renderHook(() =>
    useReceiptPrint({
      api: api as never,
      copy,
      update: (change) => changes.push(change),
      runStep: <T>(kind: StepKind, fn: () => Promise<T>) => runTrackedStep(tracker, kind, fn),
      print,
    }),
  );
  return { printSale: result.current, api, print, changes, busy };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('printing a sale receipt', () => {
  it('stores the fetched receipt, opens the print dialog 50 ms later, and is busy meanwhile', async () => {
    const step = printStep(async () => answer);
    await act(() => step.printSale('sale-1'));
    expect(step.api.fetchSaleReceipt).toHaveBeenCalledWith('sale-1');
    expect(step.changes).toEqual([
      { printReceipt: expect.objectContaining({ receiptNumber: '12', total: 500 }) },
    ]);
    expect(step.busy).toEqual([true, false]);
    vi.advanceTimersByTime(printDialogDelayMs - 1);
    expect(step.print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(step.print).toHaveBeenCalledTimes(1);
  });

  it('fetches once for a second press before the first has ended', async () => {
    let answerNow: (value: unknown) => void = () => {};
    let calls = 0;
    const step = printStep(() =>
      ++calls === 1 ? new Promise((resolve) => (answerNow = resolve)) : Promise.resolve(answer),
    );
    const first = step.printSale('sale-1');
    const second = step.printSale('sale-1');
    await vi.waitFor(() => expect(step.api.fetchSaleReceipt).toHaveBeenCalled());
    answerNow(answer);
    await act(() => Promise.all([first, second]));
    vi.advanceTimersByTime(printDialogDelayMs);
    expect(step.api.fetchSaleReceipt).toHaveBeenCalledTimes(1);
    expect(step.print).toHaveBeenCalledTimes(1);
    // Once it has ended, the next press asks again.
    await act(() => step.printSale('sale-1'));
    expect(step.api.fetchSaleReceipt).toHaveBeenCalledTimes(2);
  });

  it.each([
    [
      'a refusal with the server message',
      new ApiError(404, { code: 'sale_not_found', message: 'Чек не найден' }),
      'Чек не найден',
    ],
    ['no connection', new TypeError('Failed to fetch'), copy.offline.needNetwork],
    ['an empty reply', new Error('Empty reply from server'), copy.offline.needNetwork],
    ['an answer that is no receipt', null, copy.errors.loadFailed],
  ])('shows %s on the error line and never prints', async (_name, failure, shown) => {
    const step = printStep(async () => {
      if (failure instanceof Error) throw failure;
      return failure;
    });
    await act(() => step.printSale('sale-1'));
    vi.advanceTimersByTime(printDialogDelayMs * 10);
    expect(step.changes).toEqual([{ error: shown }]);
    expect(step.print).not.toHaveBeenCalled();
    expect(step.busy).toEqual([true, false]);
  });
});
