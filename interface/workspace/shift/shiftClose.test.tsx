import {
  act,
  cleanup,
  fireEvent,
  render,
  renderHook,
  screen,
  within,
} from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, parseResponseBody } from '../../api/errors';
import type { CashMovement, CashMovementRequest, ShiftTotals } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import { enqueueOfflineSale, type QueuedSale } from '../money';
import { readClosedSummary, readShiftReport, useShiftCloseFlow } from './shiftClose';
import { CashDrawerSheet } from './CashDrawerSheet';
import { cashRefusalText, movementRecheckMs, movementSettleMs } from './cashDrawer';
import { ShiftCloseScreen } from './ShiftCloseScreen';
import { ShiftReportSheet } from './ShiftReportSheet';
import { renderWorkspace, testEnvironment } from '../testing/workspace.fixture';
import { initialWorkspaceState } from '../workspaceState';

const copy = posCopyFor('ru');

function totals(change: Partial<ShiftTotals> = {}): ShiftTotals {
  return {
    byPayment: { cash: 10000, card: 2500, mobile: 0 },
    cashIn: 0,
    cashOut: 0,
    refundsTotal: 0,
    expectedCash: 12500,
    ...change,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const shift1 = { id: 'sh1', warehouseId: 'wh-1', openedAt: '' };
const shift2 = { id: 'sh2', warehouseId: 'wh-1', openedAt: '' };

/** A workspace with shift `sh1` open; `calls` replace the default answers. */
async function openWorkspace(calls: Record<string, unknown> = {}) {
  let current: typeof shift1 | null = shift1;
  const api = {
    fetchShiftState: vi.fn(async () => ({ shift: current, expired: false })),
    fetchRegisterWarehouses: vi.fn(async () => [{ id: 'wh-1', name: 'Зал', isDefault: true }]),
    fetchParkedReceipts: vi.fn(async () => []),
    fetchPosProducts: vi.fn(async () => []),
    fetchRegisterPayments: vi.fn(async () => ({ groups: [] })),
    fetchShiftReport: vi.fn(async () => ({ totals: totals(), cashMovements: [] })),
    closeShift: vi.fn(async () => {
      current = null;
      return { totals: { expectedCash: 12500 }, difference: -500 };
    }),
    openShift: vi.fn(async () => (current = shift2)),
    recordCashMovement: vi.fn(async () => ({ totals: { expectedCash: 13000 } })),
    createPosSale: vi.fn(() => new Promise(() => {})),
    ...calls,
  };
  const setShift = (shift: typeof shift1 | null) => (current = shift);
  renderWorkspace(testEnvironment({ api }));
  await screen.findByTestId('pos-screen-sale');
  return { api, setShift };
}

function header() {
  return within(screen.getByTestId('pos-header'));
}

async function enterClose() {
  fireEvent.click(header().getByText(copy.shift.close));
  await screen.findByTestId('pos-shift-close');
}

function keypad(...keys: string[]) {
  const pad = within(screen.getByTestId('pos-shift-close'));
  for (const key of keys) fireEvent.click(pad.getByText(key, { selector: 'button' }));
}

function queued(id: string): QueuedSale {
  return {
    id,
    body: {
      items: [{ productId: 'p', quantity: 1 }],
      payments: [{ kind: 'cash', amount: 100 }],
      cashTendered: 100,
      idempotencyKey: id,
    },
    total: 100,
    createdAt: '2026-01-01T00:00:00.000Z',
    attempts: 1,
    lastError: null,
  };
}

beforeEach(() => {
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
});

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
});

describe('the close screen', () => {
  it('counts from the expected cash, shows the difference and closes with the counted cash', async () => {
    const { api } = await openWorkspace();
    await enterClose();
    const difference = () => screen.getByTestId('pos-difference');
    expect(screen.getByTestId('pos-counted-cash').textContent).toBe(formatMoney(12500));
    expect(difference().textContent).toBe(formatMoney(0));
    expect(difference().dataset.tone).toBe('ok');

    keypad('C', '1', '2', '0', '0', '0');
    expect(screen.getByTestId('pos-counted-cash').textContent).toBe(formatMoney(12000));
    expect(difference().textContent).toBe(formatMoney(-500));
    expect(difference().dataset.tone).toBe('warn');
    expect(difference().className).toContain('text-warning');

    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await screen.findByTestId('pos-shift-opening');
    expect(api.closeShift).toHaveBeenCalledWith('sh1', { countedCash: 12000 });
    expect(screen.getByTestId('pos-closed-difference').textContent).toContain(formatMoney(-500));
  });

  it('is blocked by two queued sales while back works, and lifts by itself when they are sent', async () => {
    enqueueOfflineSale(window.localStorage, queued('k1'));
    enqueueOfflineSale(window.localStorage, queued('k2'));
    const sent: ReturnType<typeof deferred<unknown>>[] = [];
    const { api } = await openWorkspace({
      createPosSale: vi.fn(() => {
        const answer = deferred<unknown>();
        sent.push(answer);
        return answer.promise;
      }),
    });
    await enterClose();
    expect(screen.getByTestId('pos-close-blocked').textContent).toContain('Чеков не отправлено: 2');
    expect(screen.getByTestId('pos-close-shift')).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByTestId('pos-close-back'));
    await screen.findByTestId('pos-screen-sale');

    await enterClose();
    for (let index = 0; index < 2; index += 1) {
      await vi.waitFor(() => expect(sent.length).toBe(index + 1));
      await act(async () => sent[index].resolve({ sale: { id: `s${index}`, receiptNumber: 1 } }));
    }
    await vi.waitFor(() => expect(screen.queryByTestId('pos-close-blocked')).toBeNull());
    expect(screen.getByTestId('pos-close-shift')).toHaveProperty('disabled', false);
    expect(api.closeShift).not.toHaveBeenCalled();
  });

  it('reads the stored queue itself when it is pressed', async () => {
    const { api } = await openWorkspace();
    await enterClose();
    // Stored behind the screen's back: the button still looks free.
    window.localStorage.setItem('vorn.pos.offline-queue', JSON.stringify([queued('k1')]));
    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await screen.findByTestId('pos-close-blocked');
    expect(api.closeShift).not.toHaveBeenCalled();
  });

  it.each([
    ['refused with the shift still open', true, 'pos-shift-close'],
    ['lost after the back office closed it', false, 'pos-shift-opening'],
  ])('after a close %s asks the shift again', async (_, stillOpen, shown) => {
    const { api, setShift } = await openWorkspace({
      closeShift: vi.fn(async () => {
        if (!stillOpen) setShift(null);
        throw stillOpen
          ? new ApiError(409, { code: 'cash_not_enough', message: 'нет' })
          : new TypeError('Failed to fetch');
      }),
    });
    await enterClose();
    keypad('C', '7', '7');
    const before = api.fetchShiftState.mock.calls.length;
    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await vi.waitFor(() => expect(api.fetchShiftState.mock.calls.length).toBe(before + 1));
    await screen.findByTestId(shown);
    if (stillOpen) {
      expect(screen.getByTestId('pos-error-line').textContent).toBe(
        copy.errors.codes.cash_not_enough,
      );
      expect(screen.getByTestId('pos-counted-cash').textContent).toBe(formatMoney(77));
    } else {
      // Closed after all: no error, and no summary, since its figures never came.
      expect(screen.queryByTestId('pos-error-line')).toBeNull();
      expect(screen.queryByTestId('pos-closed-summary')).toBeNull();
    }
  });

  it("shows no earlier shift's summary after a close whose answer was lost", async () => {
    const { api, setShift } = await openWorkspace();
    await enterClose();
    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await screen.findByTestId('pos-closed-summary');
    fireEvent.click(screen.getByTestId('pos-shift-open'));
    await screen.findByTestId('pos-screen-sale');

    // The second shift's close is made, but its answer never arrives.
    api.closeShift.mockImplementation(async () => {
      setShift(null);
      throw new TypeError('fetch failed');
    });
    await enterClose();
    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await screen.findByTestId('pos-shift-opening');
    expect(api.closeShift).toHaveBeenLastCalledWith('sh2', { countedCash: 12500 });
    expect(screen.queryByTestId('pos-closed-summary')).toBeNull();
    expect(screen.queryByTestId('pos-error-line')).toBeNull();
  });

  it('shows the offline text, not the raw failure, when neither the close nor the check gets through', async () => {
    const { api } = await openWorkspace({
      closeShift: vi.fn(async () => Promise.reject(new TypeError('fetch failed'))),
    });
    await enterClose();
    api.fetchShiftState.mockImplementation(async () =>
      Promise.reject(new TypeError('fetch failed')),
    );
    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await vi.waitFor(() =>
      expect(screen.getByTestId('pos-error-line').textContent).toBe(copy.offline.needNetwork),
    );
    expect(screen.getByTestId('pos-shift-close')).toBeDefined();
  });
});

describe('the counted cash', () => {
  const counted = () => screen.getByTestId('pos-counted-cash').textContent;
  const difference = () => screen.getByTestId('pos-difference').textContent;

  it('follows the expected cash until the cashier types, then stays as typed', async () => {
    const { api } = await openWorkspace();
    await enterClose();
    api.fetchShiftReport.mockImplementation(async () => ({
      totals: totals({ expectedCash: 12530 }),
      cashMovements: [],
    }));
    fireEvent.click(screen.getByTestId('pos-report-open'));
    await vi.waitFor(() => expect(counted()).toBe(formatMoney(12530)));
    expect(difference()).toBe(formatMoney(0));
    const sheet = within(screen.getByTestId('pos-shift-report'));
    fireEvent.click(sheet.getByRole('button', { name: copy.shift.report }));

    keypad('⌫');
    expect(counted()).toBe(formatMoney(1253));
    api.fetchShiftReport.mockImplementation(async () => ({
      totals: totals({ expectedCash: 12600 }),
      cashMovements: [],
    }));
    fireEvent.click(screen.getByTestId('pos-report-open'));
    await vi.waitFor(() => expect(difference()).toBe(formatMoney(1253 - 12600)));
    expect(counted()).toBe(formatMoney(1253));
  });

  it('fetches the figures again when a queued sale is sent, and closes with the new expected cash', async () => {
    enqueueOfflineSale(window.localStorage, queued('k1'));
    const sent = deferred<unknown>();
    const { api } = await openWorkspace({ createPosSale: vi.fn(() => sent.promise) });
    await enterClose();
    expect(counted()).toBe(formatMoney(12500));
    api.fetchShiftReport.mockImplementation(async () => ({
      totals: totals({ expectedCash: 12600 }),
      cashMovements: [],
    }));
    await act(async () => sent.resolve({ sale: { id: 's1', receiptNumber: 1 } }));
    await vi.waitFor(() => expect(counted()).toBe(formatMoney(12600)));
    expect(difference()).toBe(formatMoney(0));
    await vi.waitFor(() =>
      expect(screen.getByTestId('pos-close-shift')).toHaveProperty('disabled', false),
    );
    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await screen.findByTestId('pos-shift-opening');
    expect(api.closeShift).toHaveBeenCalledWith('sh1', { countedCash: 12600 });
  });

  it("never comes back through history with the closed shift's totals", async () => {
    await openWorkspace();
    await enterClose();
    fireEvent.click(screen.getByTestId('pos-close-shift'));
    await screen.findByTestId('pos-shift-opening');
    fireEvent.click(screen.getByTestId('pos-shift-open'));
    await screen.findByTestId('pos-screen-sale');

    act(() => {
      window.history.pushState(null, '', '#/ru/pos/close');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    expect(screen.queryByTestId('pos-shift-close')).toBeNull();
    expect(screen.getByTestId('pos-screen-sale')).toBeDefined();
  });
});

describe('the close screen drawn', () => {
  it.each([
    ['money on its way', true, 0, true],
    ['sales waiting in the queue', false, 2, false],
    ['nothing on its way', false, 0, false],
  ])('with %s says why the close waits', (_case, moneyMoving, queuedCount, told) => {
    render(
      <ShiftCloseScreen
        copy={copy}
        totals={totals({})}
        negativeStock={[]}
        queuedCount={queuedCount}
        countedCash={null}
        busy={false}
        moneyMoving={moneyMoving}
        onCountedCash={() => {}}
        onBack={() => {}}
        onSubmit={() => {}}
      />,
    );
    expect(screen.queryByTestId('pos-close-money-moving')?.textContent ?? null).toBe(
      told ? copy.shift.moneyOnItsWay : null,
    );
    expect(screen.getByTestId<HTMLButtonElement>('pos-close-shift').disabled).toBe(
      moneyMoving || queuedCount > 0,
    );
  });

  it('lists negative stock by title or product id and shows only the cash-out tile beside the kinds', () => {
    render(
      <ShiftCloseScreen
        copy={copy}
        totals={totals({ cashIn: 0, cashOut: 300 })}
        negativeStock={[{ productId: 'p1', title: 'Чай' }, { productId: 'p2' }]}
        queuedCount={0}
        countedCash="12500"
        busy={false}
        moneyMoving={false}
        onCountedCash={() => {}}
        onBack={() => {}}
        onSubmit={() => {}}
      />,
    );
    expect(screen.getByTestId('pos-negative-stock').textContent).toContain(
      'Остаток ушёл в минус: Чай, p2',
    );
    expect(screen.getAllByRole('term').map((term) => term.textContent)).toEqual([
      copy.payment.kinds.cash,
      copy.payment.kinds.card,
      copy.payment.kinds.mobile,
      copy.cash.withdraw,
    ]);
    expect(screen.getByTestId('pos-close-shift')).toHaveProperty('disabled', false);
  });
});

describe('the shift report', () => {
  it.each([
    ['only the three kinds', {}, []],
    [
      'cash in, cash out and refunds',
      { cashIn: 1000, cashOut: 300, refundsTotal: 450 },
      [copy.cash.deposit, copy.cash.withdraw, copy.returns.open],
    ],
    ['only cash out', { cashOut: 300 }, [copy.cash.withdraw]],
  ])('shows %s', (_, change, extra) => {
    render(
      <ShiftReportSheet copy={copy} open totals={totals(change)} busy={false} onClose={() => {}} />,
    );
    const labels = screen.getAllByRole('term').map((term) => term.textContent);
    expect(labels).toEqual([
      copy.payment.kinds.cash,
      copy.payment.kinds.card,
      copy.payment.kinds.mobile,
      ...extra,
    ]);
    expect(screen.getByTestId('pos-report-cash').textContent).toContain(formatMoney(10000));
    expect(screen.getByTestId('pos-report-expected').textContent).toBe(formatMoney(12500));
  });

  it('shows "…" until the first answer, then the tiles; a failed one closes with the error line', async () => {
    const first = deferred<unknown>();
    const { api } = await openWorkspace({ fetchShiftReport: vi.fn(() => first.promise) });
    fireEvent.click(screen.getByTestId('pos-report-open'));
    expect(screen.getByTestId('pos-report-empty').textContent).toBe('…');
    await act(async () => first.resolve({ totals: totals() }));
    expect(screen.getByTestId('pos-report-expected').textContent).toBe(formatMoney(12500));
    const sheet = within(screen.getByTestId('pos-shift-report'));
    fireEvent.click(sheet.getByRole('button', { name: copy.shift.report }));
    expect(screen.queryByTestId('pos-shift-report')).toBeNull();

    api.fetchShiftReport.mockImplementation(() => Promise.reject(new ApiError(500, null)));
    fireEvent.click(screen.getByTestId('pos-report-open'));
    await vi.waitFor(() => expect(screen.queryByTestId('pos-shift-report')).toBeNull());
    expect(screen.getByTestId('pos-error-line').textContent).toBe(
      `${copy.errors.loadFailed} (500)`,
    );
  });
});

describe('the cash drawer', () => {
  async function openDrawer(calls: Record<string, unknown> = {}) {
    const opened = await openWorkspace(calls);
    fireEvent.click(screen.getByTestId('pos-cash-open'));
    await screen.findByTestId('pos-cash-panel');
    return opened;
  }

  function fill(amount: string, reason: string) {
    fireEvent.change(screen.getByTestId('pos-cash-amount'), { target: { value: amount } });
    fireEvent.change(screen.getByTestId('pos-cash-reason'), { target: { value: reason } });
  }

  it('keeps the digits typed and sends them as an amount with the reason trimmed', async () => {
    const { api } = await openDrawer();
    fill('1 500', '  Размен ');
    expect(screen.getByTestId('pos-cash-amount')).toHaveProperty('value', '1500');
    fireEvent.click(screen.getByTestId('pos-cash-submit'));
    await vi.waitFor(() => expect(api.fetchShiftReport).toHaveBeenCalledTimes(2));
    expect(api.recordCashMovement).toHaveBeenCalledWith({
      direction: 'in',
      amount: 1500,
      reason: 'Размен',
    });
  });

  it.each([
    ['zeros only', '000', 'Размен'],
    ['a blank reason', '500', '   '],
    ['past the largest safe integer', '99999999999999999', 'Размен'],
  ])('keeps submit disabled with %s', async (_, amount, reason) => {
    await openDrawer();
    fill(amount, reason);
    expect(screen.getByTestId('pos-cash-submit')).toHaveProperty('disabled', true);
  });

  it('shows the load text when the movement was recorded but the report failed', async () => {
    const { api } = await openDrawer();
    api.fetchShiftReport.mockImplementation(() => Promise.reject(new TypeError('')));
    fill('500', 'Инкассация');
    fireEvent.click(screen.getByTestId('pos-cash-submit'));
    await screen.findByTestId('pos-cash-error');
    expect(screen.getByTestId('pos-cash-error').textContent).toBe(copy.errors.loadFailed);
    expect(screen.getByTestId('pos-cash-expected').textContent).toBe(formatMoney(13000));
  });

  it('never lets an older report answer overwrite newer figures', async () => {
    const slow = deferred<unknown>();
    const movement = { id: 'm1', direction: 'in', amount: 500, reason: 'Размен', createdAt: '' };
    const fetchShiftReport = vi
      .fn()
      .mockImplementationOnce(() => slow.promise)
      .mockImplementation(async () => ({
        totals: totals({ expectedCash: 13000 }),
        cashMovements: [movement],
      }));
    await openDrawer({ fetchShiftReport });
    fill('500', 'Размен');
    fireEvent.click(screen.getByTestId('pos-cash-submit'));
    await screen.findByTestId('pos-cash-history');
    // The opening's report answers last, with the figures from before the movement.
    await act(async () => slow.resolve({ totals: totals(), cashMovements: [] }));
    expect(screen.getByTestId('pos-cash-expected').textContent).toBe(formatMoney(13000));
    expect(screen.getAllByTestId('pos-cash-movement')).toHaveLength(1);
  });
});

describe('a movement whose answer was lost', () => {
  /**
   * A back office that keeps the shift's movements: `record` books a
   * movement or not, then answers or fails as the case says.
   */
  function drawerOffice(outcome: { books: boolean; failure: unknown }) {
    const office = { movements: [] as CashMovement[], reportFails: false, outcome };
    const expected = () =>
      office.movements.reduce(
        (sum, movement) => sum + (movement.direction === 'in' ? 1 : -1) * movement.amount,
        12500,
      );
    const calls = {
      fetchShiftReport: vi.fn(async () => {
        if (office.reportFails) throw new TypeError('fetch failed');
        return {
          totals: totals({ expectedCash: expected() }),
          cashMovements: [...office.movements],
        };
      }),
      recordCashMovement: vi.fn(async (request: CashMovementRequest) => {
        const { books, failure } = office.outcome;
        if (books) {
          office.movements.push({ id: `m${office.movements.length}`, createdAt: '', ...request });
        }
        if (failure) throw failure;
        return { totals: { expectedCash: expected() } };
      }),
    };
    return { office, calls };
  }

  async function drawer(office: ReturnType<typeof drawerOffice>) {
    const { api } = await openWorkspace(office.calls);
    fireEvent.click(screen.getByTestId('pos-cash-open'));
    await screen.findByTestId('pos-cash-panel');
    return api;
  }

  function withdraw(amount: string, reason: string) {
    fireEvent.click(screen.getByTestId('pos-cash-direction-out'));
    fireEvent.change(screen.getByTestId('pos-cash-amount'), { target: { value: amount } });
    fireEvent.change(screen.getByTestId('pos-cash-reason'), { target: { value: reason } });
    fireEvent.click(screen.getByTestId('pos-cash-submit'));
  }

  const status = () => screen.queryByTestId('pos-cash-check-status')?.dataset.check ?? null;
  const submit = () => screen.getByTestId<HTMLButtonElement>('pos-cash-submit');
  const amount = () => screen.getByTestId<HTMLInputElement>('pos-cash-amount').value;
  const takeOut = { direction: 'out', amount: 100, reason: 'Инкассация' } as const;

  // The drawer's own wait for a movement whose answer was lost, on a clock the test moves.
  beforeEach(() => {
    vi.useFakeTimers({
      shouldAdvanceTime: true,
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
    });
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  it.each([
    ['booked, then the connection dropped', 'before', new TypeError('fetch failed')],
    ['booked, then a 503', 'before', new ApiError(503, null)],
    ['booked, then a proxy page', 'before', new ApiError(404, parseResponseBody('<html>'))],
    ['booked while the first read was taken', 'later', new TypeError('fetch failed')],
    ['booked after a proxy timed it out', 'later', new ApiError(408, null)],
    ['lost on the way', 'never', new TypeError('fetch failed')],
    ['timed out at a proxy, never booked', 'never', new ApiError(408, null)],
    ['the session ended', 'never', new ApiError(401, { message: 'Unauthorized' })],
  ] as const)('%s: the movements tell it, read once it can be told', async (_, booked, failure) => {
    const office = drawerOffice({ books: booked === 'before', failure });
    // The same movement made earlier in the shift is not taken for this one.
    office.office.movements.push({ id: 'old', createdAt: '', ...takeOut });
    const api = await drawer(office);
    await vi.waitFor(() => expect(screen.getAllByTestId('pos-cash-movement')).toHaveLength(1));
    withdraw('100', 'Инкассация');
    if (booked !== 'before') {
      // Not in the shift yet, but the back office may still be recording it: a movement
      // like it waits, and nothing is sent for it.
      await vi.waitFor(() => expect(status()).toBe('waiting'));
      expect(screen.getByTestId('pos-cash-check-status').textContent).toBe(copy.cash.waiting);
      fireEvent.click(submit());
      await vi.waitFor(() =>
        expect(screen.getByTestId('pos-cash-error').textContent).toBe(copy.cash.earlierWaits),
      );
      await wait(movementSettleMs / 2);
      expect(status()).toBe('waiting');
      if (booked === 'later')
        office.office.movements.push({ id: 'late', createdAt: '', ...takeOut });
      await wait(movementSettleMs / 2 + 1_000);
    }
    const told = booked === 'never' ? 'notRecorded' : 'recorded';
    await vi.waitFor(() => expect(status()).toBe(told));
    expect(screen.getByTestId('pos-cash-check-status').textContent).toBe(copy.cash[told]);
    expect(screen.queryByTestId('pos-cash-error')).toBeNull();
    expect(screen.getAllByTestId('pos-cash-movement')).toHaveLength(told === 'recorded' ? 2 : 1);
    expect(screen.getByTestId('pos-cash-expected').textContent).toBe(
      formatMoney(told === 'recorded' ? 12300 : 12400),
    );
    expect(api.recordCashMovement).toHaveBeenCalledTimes(1);
    if (told === 'recorded') {
      // The form starts afresh: one more press records nothing.
      expect(amount()).toBe('');
      expect(submit().disabled).toBe(true);
    } else {
      // Only a movement found missing may be sent again, and is, once.
      expect(amount()).toBe('100');
      office.office.outcome = { books: true, failure: null };
      fireEvent.click(submit());
      await vi.waitFor(() => expect(screen.getAllByTestId('pos-cash-movement')).toHaveLength(2));
      expect(api.recordCashMovement).toHaveBeenCalledTimes(2);
      expect(amount()).toBe('');
    }
  });

  it('records another movement while one waits, and tells the waiting one when the sheet is closed', async () => {
    const office = drawerOffice({ books: false, failure: new TypeError('fetch failed') });
    const api = await drawer(office);
    withdraw('100', 'Инкассация');
    await vi.waitFor(() => expect(status()).toBe('waiting'));
    office.office.outcome = { books: true, failure: null };
    withdraw('200', 'Размен');
    await vi.waitFor(() => expect(screen.getAllByTestId('pos-cash-movement')).toHaveLength(1));
    expect(api.recordCashMovement).toHaveBeenCalledTimes(2);
    // The first is still being checked, and says so.
    expect(status()).toBe('waiting');

    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await vi.waitFor(() => expect(screen.queryByTestId('pos-cash-panel')).toBeNull());
    await wait(movementSettleMs + 1_000);
    await vi.waitFor(() =>
      expect(screen.getByText(/Движение по ящику, ответ на которое не пришёл/)).toBeTruthy(),
    );
    expect(api.recordCashMovement).toHaveBeenCalledTimes(2);
  });

  it('reads the movements again by itself while they cannot be read, and tells once they can', async () => {
    const office = drawerOffice({ books: true, failure: new TypeError('fetch failed') });
    const api = await drawer(office);
    office.office.reportFails = true;
    withdraw('100', 'Инкассация');
    await vi.waitFor(() => expect(status()).toBe('unknown'));
    expect(screen.getByTestId('pos-cash-check-status').textContent).toBe(copy.cash.unknown);
    expect(screen.getByTestId('pos-cash-error').textContent).toBe(copy.offline.needNetwork);
    expect(amount()).toBe('100');

    // Still out of reach: the check says so again.
    fireEvent.click(screen.getByTestId('pos-cash-check'));
    await vi.waitFor(() => expect(status()).toBe('unknown'));
    // Within reach again: the drawer looks by itself.
    office.office.reportFails = false;
    await wait(movementRecheckMs + 1_000);
    await vi.waitFor(() => expect(status()).toBe('recorded'));
    expect(screen.getByTestId('pos-cash-expected').textContent).toBe(formatMoney(12400));
    expect(api.recordCashMovement).toHaveBeenCalledTimes(1);
  });

  it('starts the form afresh after a recorded movement, and keeps it after a refusal', async () => {
    const office = drawerOffice({
      books: false,
      failure: new ApiError(409, { code: 'cash_not_enough', message: 'мало' }),
    });
    const api = await drawer(office);
    withdraw('100', 'Инкассация');
    await screen.findByTestId('pos-cash-error');
    expect(screen.getByTestId('pos-cash-error').textContent).toBe(
      'В ящике меньше этой суммы: уменьшите сумму изъятия',
    );
    expect(amount()).toBe('100');
    expect(screen.getByTestId('pos-cash-direction-out').getAttribute('aria-pressed')).toBe('true');

    office.office.outcome = { books: true, failure: null };
    fireEvent.click(submit());
    await vi.waitFor(() => expect(screen.getAllByTestId('pos-cash-movement')).toHaveLength(1));
    expect(amount()).toBe('');
    expect(screen.getByTestId<HTMLInputElement>('pos-cash-reason').value).toBe('');
    expect(screen.getByTestId('pos-cash-direction-out').getAttribute('aria-pressed')).toBe('true');
    expect(status()).toBeNull();
    expect(api.recordCashMovement).toHaveBeenCalledTimes(2);
  });

  it('opens again on the direction last used', async () => {
    const pressed = (direction: string) =>
      screen.getByTestId(`pos-cash-direction-${direction}`).getAttribute('aria-pressed');
    const openAgain = async () => {
      fireEvent.keyDown(document.body, { key: 'Escape' });
      await vi.waitFor(() => expect(screen.queryByTestId('pos-cash-panel')).toBeNull());
      fireEvent.click(screen.getByTestId('pos-cash-open'));
      await screen.findByTestId('pos-cash-panel');
    };
    const office = drawerOffice({ books: true, failure: null });
    const api = await drawer(office);
    withdraw('100', 'Инкассация');
    await vi.waitFor(() => expect(screen.getAllByTestId('pos-cash-movement')).toHaveLength(1));
    await openAgain();
    expect(pressed('out')).toBe('true');
    expect(api.recordCashMovement).toHaveBeenCalledWith(takeOut);

    // Chosen but not used: the next opening keeps the last movement's direction.
    fireEvent.click(screen.getByTestId('pos-cash-direction-in'));
    await openAgain();
    expect(pressed('out')).toBe('true');
  });
});

describe('a refused movement', () => {
  const tooLittle = new ApiError(409, { code: 'cash_not_enough', message: 'мало' });
  it.each([
    ['kk', tooLittle, 'Жәшікте бұл сомадан аз: алынатын соманы азайтыңыз'],
    ['en', tooLittle, 'The drawer holds less than this: lower the amount to take out'],
    ['ru', new ApiError(409, { code: 'shift_closed' }), 'Смена уже закрыта'],
    ['ru', new ApiError(422, { message: 'Сумма велика' }), 'Сумма велика'],
  ] as const)('in %s says what applies to the drawer', (locale, failure, shown) => {
    expect(cashRefusalText(failure, posCopyFor(locale))).toBe(shown);
  });
});

describe('the drawer drawn', () => {
  it.each([
    ['1500.50', '20', 20],
    ['1,500', '20', 20],
    ['1 500', '1500', 1500],
    ['1500.00', '1500.00', 1500],
  ])('a pasted %j leaves %j in the amount field and records %i', (pasted, shown, recorded) => {
    const onSubmit = vi.fn();
    render(
      <CashDrawerSheet
        copy={copy}
        open
        expectedCash={0}
        movements={[]}
        busy={false}
        error=""
        check={null}
        recorded={0}
        onSubmit={onSubmit}
        onCheckAgain={() => {}}
        onClose={() => {}}
      />,
    );
    const field = screen.getByTestId<HTMLInputElement>('pos-cash-amount');
    fireEvent.change(field, { target: { value: '20' } });
    fireEvent.change(field, { target: { value: pasted } });
    expect(field.value).toBe(shown);
    fireEvent.change(screen.getByTestId('pos-cash-reason'), { target: { value: 'Размен' } });
    fireEvent.click(screen.getByTestId('pos-cash-submit'));
    expect(onSubmit).toHaveBeenCalledWith({ direction: 'in', amount: recorded, reason: 'Размен' });
  });

  it('shows a movement out with a minus in the destructive colour, and one without a reason with its time', () => {
    render(
      <CashDrawerSheet
        copy={copy}
        open
        expectedCash={0}
        movements={[
          {
            id: 'm1',
            direction: 'out',
            amount: 500,
            reason: null,
            createdAt: '2026-01-01T06:05:00Z',
          },
        ]}
        busy={false}
        error=""
        check={null}
        recorded={0}
        onSubmit={() => {}}
        onCheckAgain={() => {}}
        onClose={() => {}}
      />,
    );
    const row = screen.getByTestId('pos-cash-movement');
    const [reason, time] = row.querySelectorAll('p');
    expect(reason.textContent).toBe('');
    expect(time.textContent).toBe('11:05');
    const amount = row.querySelector('span')!;
    expect(amount.textContent).toBe(`\u2212${formatMoney(500)}`);
    expect(amount.className).toContain('text-destructive');
  });
});

describe('confirmShiftClose', () => {
  it.each([
    ['a provider payment is held', true, { readable: true, pending: false }, false],
    [
      'the money record holds an earlier run’s sale',
      false,
      { readable: true, pending: true },
      false,
    ],
    ['the money record could not be read', false, { readable: false, pending: false }, false],
    ['no money is on its way', false, { readable: true, pending: false }, true],
  ])('while %s', async (_case, running, journal, closes) => {
    localStorage.clear();
    const closeShift = vi.fn(async () => ({ totals: { expectedCash: 0 }, difference: 0 }));
    const state = { ...initialWorkspaceState('close'), shift: shift1, hasShift: true };
    const { result } = renderHook(() =>
      useShiftCloseFlow({
        environment: {
          api: { closeShift, fetchShiftReport: vi.fn(), fetchShiftState: vi.fn() },
          storage: window.localStorage,
        },
        copy,
        state,
        latest: { current: state },
        update: vi.fn(),
        setShift: vi.fn(),
        goTo: vi.fn(),
        runStep: (_kind, fn) => fn(),
        inFlight: () => running,
        journal,
      }),
    );
    await act(() => result.current.confirmShiftClose());
    expect(closeShift).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});

describe('reading answers', () => {
  it('takes a report only with a number expected cash, and movements member by member', () => {
    expect(readShiftReport({ totals: { byPayment: 'x' } })).toBeNull();
    expect(
      readShiftReport({
        totals: { expectedCash: 5, cashIn: '7' },
        cashMovements: [{ id: 'm', direction: 'sideways', amount: 3, reason: 9 }, { amount: 'x' }],
      }),
    ).toEqual({
      totals: {
        byPayment: { cash: 0, card: 0, mobile: 0 },
        cashIn: 0,
        cashOut: 0,
        refundsTotal: 0,
        expectedCash: 5,
      },
      cashMovements: [{ id: 'm', direction: 'out', amount: 3, reason: null, createdAt: '' }],
    });
    expect(readClosedSummary({ totals: { expectedCash: 1 }, difference: '2' })).toBeNull();
  });
});
