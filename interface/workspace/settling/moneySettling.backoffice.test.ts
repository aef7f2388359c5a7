// The money record's settling against the stand-in back office: what a page
// left in the record is carried to a clear answer by the next page.
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FaultMode } from '../../../testing/backoffice/control';
import {
  signedInTransport,
  standInForFile,
} from '../../../testing/backoffice/standInSession.fixture';
import { createPosApi, type PosApi } from '../../api/posApi';
import type { CashMovementRequest } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import {
  MoneyJournal,
  readJournal,
  readKeptEntries,
  type JournalProvider,
  type JournalReturn,
} from '../money';
import { readProviderPayment } from '../payment';
import { movementSettleMs, useCashDrawerFlow } from '../shift';
import { shiftOpenState, useTestFlowState } from '../testing/flowState.fixture';
import { memoryJournalStore } from '../testing/journal.fixture';
import { settleMoneyJournal } from './moneySettling';
import { spySinks } from './settling.fixture';

const copy = posCopyFor('ru');

const standIn = standInForFile();

/** A fresh back office with the seeded cashier signed in and a shift open. */
async function tillWithShift() {
  await standIn.backoffice.control.reset();
  const api = createPosApi(await signedInTransport(standIn.backoffice));
  const shift = await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  return { api, shift };
}

/** A new page's settling over `store`: its passes and the notices they gave. */
function nextPage(api: PosApi, store: ReturnType<typeof memoryJournalStore>) {
  const journal = new MoneyJournal(() => Promise.resolve(store));
  const notices: string[] = [];
  const pass = () =>
    settleMoneyJournal({
      api,
      journal,
      storage: localStorage,
      copy,
      sinks: { ...spySinks(), onNotice: (text: string) => notices.push(text) },
    });
  return { notices, pass };
}

describe('a cash movement whose outcome is not known', () => {
  const payIn: CashMovementRequest = { direction: 'in', amount: 700, reason: 'Размен' };
  const notRecorded = copy.cash.lostMovement.replace(
    '{movement}',
    `Внести ${formatMoney(700)}, Размен`,
  );

  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ['recorded before its answer was lost', { mode: 'drop-after-commit' }, 'before', 1, []],
    ['lost on its way', { mode: 'offline' }, 'never', 0, [notRecorded]],
    ['answered by a portal’s page, never seen', { mode: 'page' }, 'never', 0, [notRecorded]],
    [
      'recorded, then answered by a portal’s page',
      { mode: 'page', afterCommit: true },
      'before',
      1,
      [],
    ],
    // The back office was still at work on it when the next page first looked.
    ['recorded late, after its answer was lost', { mode: 'offline' }, 'late', 1, []],
  ] as [string, { mode: FaultMode; afterCommit?: true }, string, number, string[]][])(
    '%s stays money on its way, in the record, until the next page can tell it',
    async (_name, fault, recorded, held, notices) => {
      vi.useFakeTimers({ toFake: ['Date'] });
      const { api, shift } = await tillWithShift();
      const store = memoryJournalStore();
      const journal = new MoneyJournal(() => Promise.resolve(store));
      let inFlight = false;
      const page = renderHook(() => {
        const flow = useTestFlowState(shiftOpenState('sale', { shift }), (view) => {
          inFlight = view.inFlight;
        });
        return {
          state: flow.state,
          drawer: useCashDrawerFlow({ ...flow, copy, environment: { api }, journal }),
        };
      });
      await act(() => page.result.current.drawer.openCashDrawer());
      await standIn.backoffice.control.addFault({
        ...fault,
        method: 'POST',
        route: '/pos/cash',
        times: 1,
      });
      await standIn.backoffice.control.addFault({ mode: 'offline', route: '/pos/shifts/*/report' });
      await act(() => page.result.current.drawer.recordCash(payIn));
      expect(page.result.current.state.cashCheck).toBe('unknown');
      expect(inFlight).toBe(true);
      expect(readJournal(store.saved)).toEqual([
        expect.objectContaining({
          kind: 'movement',
          shiftId: shift.id,
          body: payIn,
          before: 0,
          unclearAt: new Date().toISOString(),
        }),
      ]);
      // The page goes (a sign-out, a reload); the next one can't read the shift yet.
      page.unmount();
      const next = nextPage(api, store);
      await next.pass();
      expect(readJournal(store.saved)).toHaveLength(1);

      // Readable again seconds after the send: missing proves nothing yet.
      await standIn.backoffice.control.clearFaults();
      vi.setSystemTime(Date.now() + 5_000);
      await next.pass();
      expect(readJournal(store.saved)).toHaveLength(recorded === 'before' ? 0 : 1);
      expect(next.notices).toEqual([]);
      if (recorded === 'late') await api.recordCashMovement(payIn);

      vi.setSystemTime(Date.now() + movementSettleMs);
      await next.pass();
      expect(store.saved).toEqual([]);
      expect(next.notices).toEqual(notices);
      const { shifts } = await standIn.backoffice.control.state();
      expect(shifts.find((open) => open.id === shift.id)?.movements).toHaveLength(held);
    },
  );
});

describe('a movement of an earlier run beside one made on this page', () => {
  const change: CashMovementRequest = { direction: 'in', amount: 5000, reason: 'Размен' };
  const lost = copy.cash.lostMovement.replace('{movement}', `Внести ${formatMoney(5000)}, Размен`);

  it.each([
    ['lost on its way', false, [lost]],
    ['recorded before its answer was lost', true, []],
  ] as [string, boolean, string[]][])(
    'an identical movement waits until the settling has looked at the earlier one, %s',
    async (_name, recordedBefore, notices) => {
      const { api, shift } = await tillWithShift();
      if (recordedBefore) await api.recordCashMovement(change);
      const earlier = {
        kind: 'movement',
        id: 'cash:earlier',
        shiftId: shift.id,
        body: change,
        before: 0,
        createdAt: '2026-12-17T10:00:00.000Z',
      };
      const store = memoryJournalStore([earlier]);
      const journal = new MoneyJournal(() => Promise.resolve(store));
      const page = renderHook(() => {
        const flow = useTestFlowState(shiftOpenState('sale', { shift }));
        return {
          state: flow.state,
          drawer: useCashDrawerFlow({ ...flow, copy, environment: { api }, journal }),
        };
      });
      const drawerMovements = async () =>
        (await standIn.backoffice.control.state()).shifts.find((open) => open.id === shift.id)
          ?.movements ?? [];

      // The cashier records the same movement before the settling has looked.
      await act(() => page.result.current.drawer.openCashDrawer());
      await act(() => page.result.current.drawer.recordCash(change));
      expect(page.result.current.state.cashError).toBe(copy.cash.earlierWaits);
      expect(await drawerMovements()).toHaveLength(recordedBefore ? 1 : 0);
      expect(readJournal(store.saved)).toEqual([earlier]);

      const told: string[] = [];
      const sinks = { ...spySinks(), onNotice: (text: string) => told.push(text) };
      await settleMoneyJournal({ api, journal, storage: localStorage, copy, sinks });
      expect(told).toEqual(notices);
      expect(sinks.onSettled).toHaveBeenCalledWith('cash:earlier', {
        outcome: recordedBefore ? 'booked' : 'refused',
      });
      expect(store.saved).toEqual([]);

      // Looked at, it no longer holds this one back.
      await act(() => page.result.current.drawer.recordCash(change));
      expect(page.result.current.state.cashError).toBe('');
      expect(await drawerMovements()).toHaveLength(recordedBefore ? 2 : 1);
    },
  );
});

describe('a provider payment the back office does not know', () => {
  const unknown: JournalProvider = {
    kind: 'provider',
    id: 'qr:pay_elsewhere',
    payment: {
      paymentId: 'pay_elsewhere',
      orderId: 'ord_elsewhere',
      amount: 2500,
      paid: false,
      qrValue: '',
      providerKey: 'kaspi',
    },
    sale: {
      orderId: 'ord_elsewhere',
      items: [{ productId: 'prd-tea', quantity: 1 }],
      payments: [{ kind: 'mobile', amount: 2500 }],
      cashTendered: 0,
      idempotencyKey: 'qr:pay_elsewhere',
    },
    fiscalKind: 'mobile',
    cancelling: false,
    createdAt: '2026-12-17T10:00:00.000Z',
  };
  it('answering 404 both to the question and to the cancel, it is kept aside and the cashier told', async () => {
    const { api } = await tillWithShift();
    const store = memoryJournalStore([unknown]);
    const next = nextPage(api, store);
    await next.pass();
    expect(readJournal(store.saved)).toEqual([]);
    expect(readKeptEntries(store.savedKept)).toEqual([
      { ...unknown, cancelling: true, keptAt: expect.any(String) },
    ]);
    expect(next.notices).toEqual([
      copy.payment.qrNotKnown.replace('{payment}', `Заказ ord_elsewhere, ${formatMoney(2500)}`),
    ]);
  });
});

describe('an answer that is not the back office’s', () => {
  it('keeps a provider payment whose cancel a portal answered with its page, and cancels it at the next pass', async () => {
    const { api } = await tillWithShift();
    const items = [{ productId: 'prd-milk', quantity: 1 }];
    const payment = readProviderPayment(
      await api.startProviderPayment({ items, methodId: 'pm-qr' }),
    )!;
    const key = `qr:${payment.paymentId}`;
    const entry: JournalProvider = {
      kind: 'provider',
      id: key,
      payment,
      sale: {
        orderId: payment.orderId,
        items,
        payments: [{ kind: 'mobile', amount: payment.amount }],
        cashTendered: 0,
        idempotencyKey: key,
      },
      fiscalKind: 'mobile',
      // The cashier cancelled it; the cancel is not answered yet.
      cancelling: true,
      createdAt: new Date().toISOString(),
    };
    const store = memoryJournalStore([entry]);
    const next = nextPage(api, store);
    const status = async () =>
      (await standIn.backoffice.control.state()).providerPayments.find(
        (held) => held.paymentId === payment.paymentId,
      )?.status;

    await standIn.backoffice.control.portalPage(
      `/pos/payments/provider/${payment.paymentId}/cancel`,
      1,
    );
    await next.pass();
    expect(readJournal(store.saved).map((kept) => kept.id)).toEqual([entry.id]);
    expect(await status()).toBe('waiting');

    await next.pass();
    expect(readJournal(store.saved)).toEqual([]);
    expect(await status()).toBe('cancelled');
  });

  it('keeps a return a portal answered with its page, and books it once at the next pass', async () => {
    await standIn.backoffice.control.reset('demo');
    const api = createPosApi(await signedInTransport(standIn.backoffice));
    await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
    const [sale] = await api.fetchSalesForReturn('102');
    const key = `${sale.id}:1:page`;
    const entry: JournalReturn = {
      kind: 'return',
      id: key,
      body: {
        saleId: sale.id,
        items: [{ productId: 'prd-shirt', variantId: 'var-m', quantity: 1 }],
        idempotencyKey: key,
      },
      createdAt: new Date().toISOString(),
    };
    const store = memoryJournalStore([entry]);
    const next = nextPage(api, store);
    const refunds = async () =>
      (await standIn.backoffice.control.state()).returns.filter(
        (booked) => booked.saleId === sale.id,
      );

    await standIn.backoffice.control.portalPage('/pos/returns', 1);
    await next.pass();
    expect(readJournal(store.saved).map((kept) => kept.id)).toEqual([key]);
    expect(await refunds()).toHaveLength(0);

    await next.pass();
    expect(readJournal(store.saved)).toEqual([]);
    expect(await refunds()).toHaveLength(1);
  });
});
