// The shift's close against the stand-in back office while money an earlier
// run left is still on its way: the close waits until the back office has
// booked it, so its cash is counted in the shift it was taken in.
import { act, renderHook } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { signedInTill, standInForFile } from '../../../testing/backoffice/standInSession.fixture';
import { createPosApi } from '../../api/posApi';
import type { Shift } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { MoneyJournal, type JournalReturn, type JournalSale } from '../money';
import { sendQueuedSales } from '../queue';
import { settleMoneyJournal } from './moneySettling';
import { spySinks } from './settling.fixture';
import { shiftOpenState, useTestFlowState } from '../testing/flowState.fixture';
import { memoryJournalStore } from '../testing/journal.fixture';
import { useShiftCloseFlow } from '../shift';

const copy = posCopyFor('ru');
const standIn = standInForFile();

it('waits for a sale an earlier run left while its return is re-sent, and counts it in the shift', async () => {
  const { control } = standIn.backoffice;
  const till = await signedInTill(standIn.backoffice);
  const api = createPosApi(till.transport);
  const shift = (await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 })) as Shift;
  const [sold] = await api.fetchSalesForReturn('102');
  const returnKey = `${sold.id}:1718000000000:abc`;
  const leftReturn: JournalReturn = {
    kind: 'return',
    id: returnKey,
    body: {
      saleId: sold.id,
      items: [{ productId: 'prd-shirt', variantId: 'var-m', quantity: 1 }],
      idempotencyKey: returnKey,
    },
    createdAt: new Date().toISOString(),
  };
  const saleKey = `${shift.id}:1718000000001:1`;
  const leftSale: JournalSale = {
    kind: 'sale',
    id: saleKey,
    body: {
      items: [{ productId: 'prd-apples', quantity: 1 }],
      payments: [{ kind: 'cash', amount: 990 }],
      cashTendered: 990,
      idempotencyKey: saleKey,
    },
    total: 990,
    createdAt: new Date().toISOString(),
  };
  // The last run left a return and a sale in the record; this run's settling
  // re-sends the return first, and the back office is slow to answer it.
  const journal = new MoneyJournal(() =>
    Promise.resolve(memoryJournalStore([leftReturn, leftSale])),
  );
  const slow = await control.addFault({ mode: 'hold', method: 'POST', route: '/pos/returns' });
  const settling = settleMoneyJournal({
    api,
    journal,
    storage: localStorage,
    copy,
    sinks: spySinks(),
  });
  await vi.waitFor(async () => expect(await control.held()).toHaveLength(1));

  const page = renderHook(() => {
    const flow = useTestFlowState(shiftOpenState('close', { shift }));
    const close = useShiftCloseFlow({
      ...flow,
      copy,
      environment: { api, storage: localStorage },
      setShift: (next) => flow.update({ shift: next }),
      inFlight: () => false,
      journal,
    });
    return { state: flow.state, update: flow.update, close };
  });
  const closedAt = async () =>
    (await control.state()).shifts.find((known) => known.id === shift.id)?.closedAt ?? null;

  await act(() => page.result.current.close.confirmShiftClose());
  expect(await closedAt()).toBeNull();

  // The return is answered; the sale goes into the queue, where it still waits.
  await control.release(slow.id);
  await settling;
  await act(() => page.result.current.close.confirmShiftClose());
  expect(await closedAt()).toBeNull();

  await act(() =>
    sendQueuedSales({
      api,
      storage: localStorage,
      copy,
      onQueue: (queue) => page.result.current.update({ queue }),
      onOnline: () => {},
      onNegativeStock: () => {},
    }),
  );
  await act(() => page.result.current.close.confirmShiftClose());
  expect(await closedAt()).not.toBeNull();
  expect(page.result.current.state.shift).toBeNull();
  const { sales } = await control.state();
  expect(sales.filter((booked) => booked.idempotencyKey === saleKey)).toEqual([
    expect.objectContaining({ shiftId: shift.id, total: 990 }),
  ]);
});
