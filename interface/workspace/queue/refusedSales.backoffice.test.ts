// Queued sales the stand-in back office refuses at a later send: one it
// booked at its first send (the answer lost), one whose first send never got
// through, and one with no earlier send of unclear outcome. The booked one is
// found under its key and leaves the queue as booked; the refused ones go to
// the sheet, the one sent before without a clear answer with the warning
// that it may already be booked. A sale whose send is answered by a portal's
// page, or whose receipt can't be asked for now, keeps waiting instead.
import { act, render, renderHook, screen, within } from '@testing-library/react';
import { createElement } from 'react';
import { expect, it } from 'vitest';
import type { FaultSpec } from '../../../testing/backoffice/control';
import {
  signedInTransport,
  standInForFile,
  receiptRoute,
  shiftClosedElsewhere,
} from '../../../testing/backoffice/standInSession.fixture';
import { createPosApi, type PosApi } from '../../api/posApi';
import { posCopyFor } from '../../i18n';
import { MoneyJournal } from '../money';
import {
  enqueueOfflineSale,
  readOfflineQueue,
  refusedSales,
  waitingSales,
  type QueuedSale,
} from '../money';
import { shiftOpenState, testLine } from '../testing/flowState.fixture';
import { memoryJournalStore } from '../testing/journal.fixture';
import { useTestPaymentFlow } from '../testing/paymentFlow.fixture';
import { sendQueuedSales } from './offlineQueue';
import { RefusedSalesSheet } from './RefusedSalesSheet';

const copy = posCopyFor('ru');
const standIn = standInForFile();

/** One pass of the queue over local storage, its sinks ignored. */
function queuePass(api: PosApi) {
  return sendQueuedSales({
    api,
    storage: localStorage,
    copy,
    onQueue: () => {},
    onOnline: () => {},
    onNegativeStock: () => {},
  });
}

/** Puts one bread sold for 250 in cash into the local queue under `key`, sent once before. */
function queueBread(key: string, extra: Partial<QueuedSale> = {}): void {
  enqueueOfflineSale(localStorage, {
    id: key,
    body: {
      items: [{ productId: 'prd-bread', quantity: 1 }],
      payments: [{ kind: 'cash', amount: 250 }],
      cashTendered: 250,
      idempotencyKey: key,
    },
    total: 250,
    createdAt: new Date().toISOString(),
    attempts: 1,
    lastError: null,
    ...extra,
  });
}

it('takes a refused sale the back office holds under its key as booked, and warns of one sent unclearly', async () => {
  const api = createPosApi(await signedInTransport(standIn.backoffice));
  const shift = await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  let clock = Date.now();
  const hook = renderHook(() =>
    useTestPaymentFlow(
      {
        environment: { api, storage: localStorage },
        copy,
        now: () => (clock += 1),
        journal: new MoneyJournal(() => Promise.resolve(memoryJournalStore())),
      },
      () => shiftOpenState('payment', { shift }),
    ),
  );
  const sell = async () => {
    act(() =>
      hook.result.current.update({
        cart: [{ ...testLine('prd-bread', 250), title: 'Хлеб' }],
        payments: { cash: 250, card: 0, mobile: 0 },
        tendered: '250',
      }),
    );
    const outcome = await act(() => hook.result.current.flow.confirmSale());
    expect(outcome.kind).toBe('queued');
    return 'key' in outcome ? outcome.key : '';
  };

  // Booked at its first send, the answer lost: queued.
  await standIn.backoffice.control.addFault({
    mode: 'drop-after-commit',
    route: '/pos/sales',
    times: 1,
  });
  const booked = await sell();
  // The first send never got through: queued.
  await standIn.backoffice.control.addFault({ mode: 'offline', route: '/pos/sales', times: 1 });
  const unsent = await sell();
  // Queued by an earlier till, never sent.
  const first = `${shift.id}:${(clock += 1)}:1`;
  queueBread(first);

  await standIn.backoffice.control.addFault({
    mode: 'refuse',
    method: 'POST',
    route: '/pos/sales',
    times: 3,
    status: 409,
    body: { code: 'payments_mismatch', message: 'Сумма оплат не совпадает с суммой чека' },
  });
  await queuePass(api);

  const sales = (await standIn.backoffice.control.state()).sales.filter(
    (s) => s.shiftId === shift.id,
  );
  expect(sales.map((sale) => sale.idempotencyKey)).toEqual([booked]);
  const queue = readOfflineQueue(localStorage);
  expect(refusedSales(queue).map((entry) => entry.id)).toEqual([unsent, first]);
  expect(queue).toHaveLength(2);

  render(
    createElement(RefusedSalesSheet, {
      copy,
      open: true,
      sales: refusedSales(queue),
      marking: null,
      error: '',
      onHandled: () => {},
      onClose: () => {},
    }),
  );
  const [warned, plain] = screen.getAllByTestId('pos-refused-entry');
  const [before, after] = copy.refused.mayBeBooked.split('{time}');
  const line = within(warned).getByTestId('pos-refused-unclear').textContent ?? '';
  expect(line.startsWith(before)).toBe(true);
  expect(line.endsWith(after)).toBe(true);
  expect(line.slice(before.length, line.length - after.length)).toMatch(
    /^\d{2}\.\d{2}\.\d{4}, \d{2}:\d{2}$/,
  );
  expect(within(plain).queryByTestId('pos-refused-unclear')).toBeNull();
});

it.each<[string, FaultSpec[], number]>([
  [
    'its send is answered by a portal’s page',
    [{ mode: 'page', method: 'POST', route: '/pos/sales', times: 1 }],
    0,
  ],
  [
    'its send is booked and answered by a portal’s page',
    [{ mode: 'page', method: 'POST', route: '/pos/sales', times: 1, afterCommit: true }],
    1,
  ],
  [
    'it is refused and its receipt is answered by a portal’s page',
    [shiftClosedElsewhere, { mode: 'page', route: receiptRoute, times: 1 }],
    0,
  ],
  [
    'it is refused and its receipt gets no answer',
    [shiftClosedElsewhere, { mode: 'offline', route: receiptRoute, times: 1 }],
    0,
  ],
  [
    'it is refused and its receipt is answered 503',
    [
      shiftClosedElsewhere,
      { mode: 'refuse', route: receiptRoute, times: 1, status: 503, body: {} },
    ],
    0,
  ],
])(
  'keeps a queued sale waiting when %s, and books it once at the next pass',
  async (_name, faults, bookedFirst) => {
    await standIn.backoffice.control.reset();
    localStorage.clear();
    const api = createPosApi(await signedInTransport(standIn.backoffice));
    const shift = await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
    const key = `${shift.id}:${Date.now()}:1`;
    // Sent once already without a clear answer.
    queueBread(key, { unclearAt: new Date().toISOString() });
    const pass = () => queuePass(api);
    const booked = async () =>
      (await standIn.backoffice.control.state()).sales
        .filter((sale) => sale.shiftId === shift.id)
        .map((sale) => sale.idempotencyKey);

    for (const fault of faults) await standIn.backoffice.control.addFault(fault);
    await pass();
    const queue = readOfflineQueue(localStorage);
    expect(waitingSales(queue).map((entry) => entry.id)).toEqual([key]);
    expect(refusedSales(queue)).toEqual([]);
    expect(await booked()).toHaveLength(bookedFirst);

    await pass();
    expect(readOfflineQueue(localStorage)).toEqual([]);
    expect(await booked()).toEqual([key]);
  },
);
