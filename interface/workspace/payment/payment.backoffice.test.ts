// Confirmations against the stand-in back office whose answers leave it
// unclear whether they were booked: a portal's page answered 200, a gateway's
// 504 after the sale was booked, an ended session. The sale stays held and in
// the money record until a clear answer comes, a refusal of its sending again
// is believed only once its receipt, asked for under its key, is not found,
// and the back office books it once. A receipt whose QR payment's cancel is
// unanswered is paid by nothing else until the answer comes.
import { act, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { expect, it, vi } from 'vitest';
import type { FaultSpec } from '../../../testing/backoffice/control';
import {
  signedInTill,
  standInForFile,
  receiptRoute,
  shiftClosedElsewhere,
} from '../../../testing/backoffice/standInSession.fixture';
import { createPosApi } from '../../api/posApi';
import type { PaymentMethod } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { MoneyJournal, readJournal } from '../money';
import { useMoneySettling } from '../settling';
import { idleSteps, type StepsView } from '../steps';
import { shiftOpenState, testLine, useTestFlowState } from '../testing/flowState.fixture';
import { memoryJournalStore } from '../testing/journal.fixture';
import { useTestPaymentFlow } from '../testing/paymentFlow.fixture';
import { usePaymentFlow } from './payment';
import { useProviderPaymentFlow } from './providerPayment';

const copy = posCopyFor('ru');
const standIn = standInForFile();
/** The hall's QR method, connected to its provider. */
const qrMethod: PaymentMethod = {
  id: 'pm-qr',
  title: 'Оплата по QR',
  kind: 'provider',
  fiscalKind: 'mobile',
  connectionId: 'conn-qr',
};

/** A payment flow over the stand-in with one bread on the receipt, paid in cash, in a fresh shift. */
async function breadSale() {
  await standIn.backoffice.control.reset();
  const till = await signedInTill(standIn.backoffice);
  const api = createPosApi(till.transport);
  const shift = await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  const journalStore = memoryJournalStore();
  const journal = new MoneyJournal(() => Promise.resolve(journalStore));
  const hook = renderHook(() =>
    useTestPaymentFlow({ environment: { api, storage: localStorage }, copy, journal }, () =>
      shiftOpenState('payment', {
        shift,
        cart: [{ ...testLine('prd-bread', 250), title: 'Хлеб' }],
        payments: { cash: 250, card: 0, mobile: 0 },
        tendered: '250',
      }),
    ),
  );
  return {
    till,
    hook,
    journalStore,
    confirm: () => act(() => hook.result.current.flow.confirmSale()),
    recorded: () => readJournal(journalStore.saved).map((entry) => entry.id),
    shiftSales: async () =>
      (await standIn.backoffice.control.state()).sales.filter((sale) => sale.shiftId === shift.id),
  };
}

it.each([
  ['before the back office saw it', false, 0],
  ['after the back office booked it', true, 1],
])(
  'holds a sale a portal answered with its page %s, and books it once when sent again',
  async (_name, afterCommit, booked) => {
    const sale = await breadSale();
    await standIn.backoffice.control.addFault({
      mode: 'page',
      method: 'POST',
      route: '/pos/sales',
      times: 1,
      ...(afterCommit ? { afterCommit } : {}),
    });
    const first = await sale.confirm();
    expect(first.kind).toBe('held');
    const key = 'key' in first ? first.key : '';
    expect(sale.hook.result.current.state).toMatchObject({
      screen: 'payment',
      error: copy.errors.saleFailed,
      heldSale: { id: key },
    });
    expect(sale.recorded()).toEqual([key]);
    expect(await sale.shiftSales()).toHaveLength(booked);

    expect(await sale.confirm()).toMatchObject({ kind: 'booked', key });
    expect(sale.hook.result.current.state).toMatchObject({ heldSale: null, screen: 'done' });
    expect(sale.recorded()).toEqual([]);
    expect((await sale.shiftSales()).map((entry) => entry.idempotencyKey)).toEqual([key]);
  },
);

it.each<[string, boolean, FaultSpec | null, 'booked' | 'held' | 'refused', number]>([
  ['booked behind the 504: its receipt is found, and it ends booked', true, null, 'booked', 1],
  [
    'booked behind the 504, the receipt answered by a portal’s page: it stays held',
    true,
    { mode: 'page', route: receiptRoute, times: 1 },
    'held',
    1,
  ],
  [
    'booked behind the 504, no answer to the receipt: it stays held',
    true,
    { mode: 'offline', route: receiptRoute, times: 1 },
    'held',
    1,
  ],
  [
    'booked behind the 504, the receipt answered 503: it stays held',
    true,
    { mode: 'refuse', route: receiptRoute, times: 1, status: 503, body: { message: 'нет' } },
    'held',
    1,
  ],
  [
    'not booked: the back office knows no receipt, and the refusal stands',
    false,
    null,
    'refused',
    0,
  ],
])(
  'a held sale whose sending again is refused, %s',
  async (_name, bookedFirst, lookUpFault, outcome, booked) => {
    const sale = await breadSale();
    await standIn.backoffice.control.addFault({
      mode: 'refuse',
      method: 'POST',
      route: '/pos/sales',
      times: 1,
      status: 504,
      bodyKind: 'html',
      ...(bookedFirst ? { afterCommit: true } : {}),
    });
    const first = await sale.confirm();
    expect(first.kind).toBe('held');
    const key = 'key' in first ? first.key : '';

    await standIn.backoffice.control.addFault(shiftClosedElsewhere);
    if (lookUpFault) await standIn.backoffice.control.addFault(lookUpFault);
    expect(await sale.confirm()).toMatchObject({ kind: outcome, key });
    const sales = await sale.shiftSales();
    expect(sales).toHaveLength(booked);
    const { state } = sale.hook.result.current;
    if (outcome === 'booked') {
      expect(state).toMatchObject({
        screen: 'done',
        heldSale: null,
        cart: [],
        lastSale: { sale: { id: key, receiptNumber: sales[0].receiptNumber }, change: 0 },
      });
      expect(sale.recorded()).toEqual([]);
    } else if (outcome === 'held') {
      expect(state).toMatchObject({ screen: 'payment', heldSale: { id: key } });
      expect(state.error).toBe(copy.errors.codes.shift_closed);
      expect(sale.recorded()).toEqual([key]);
    } else {
      expect(state).toMatchObject({ screen: 'payment', heldSale: null });
      expect(state.error).toBe(copy.errors.codes.shift_closed);
      expect(state.cart).toHaveLength(1);
      expect(sale.recorded()).toEqual([]);
    }
  },
);

it('keeps a held sale through an ended session and books it once after the next sign-in', async () => {
  const { till, hook, confirm, recorded, shiftSales } = await breadSale();
  await standIn.backoffice.control.bookedBehindGatewayTimeout('/pos/sales');
  const first = await confirm();
  expect(first.kind).toBe('held');
  const key = 'key' in first ? first.key : '';
  expect((await shiftSales()).map((sale) => sale.idempotencyKey)).toEqual([key]);

  // The next send meets a 401 and the renewal is refused: the session has ended.
  await standIn.backoffice.control.unauthorizedOnce('/pos/sales');
  await standIn.backoffice.control.refuseRefresh();
  expect(await confirm()).toEqual({ kind: 'held', key });
  expect(hook.result.current.state.error).toBe(copy.errors.sessionLost);
  expect(hook.result.current.state.heldSale?.id).toBe(key);
  expect(recorded()).toEqual([key]);

  await standIn.backoffice.control.clearFaults();
  await till.signIn();
  expect(await confirm()).toMatchObject({ kind: 'booked', key });
  expect(hook.result.current.state).toMatchObject({ heldSale: null, screen: 'done' });
  expect(recorded()).toEqual([]);
  expect((await shiftSales()).map((sale) => sale.idempotencyKey)).toEqual([key]);
});

it.each([
  ['paid: the QR sale is booked and ends the receipt', true],
  ['not paid: the cash sale goes once the cancel is answered', false],
])(
  'sends no other payment of a receipt while its QR payment’s cancel is unanswered; %s',
  async (_name, customerPaid) => {
    const { control } = standIn.backoffice;
    await control.reset();
    await control.settings({ providerPaidAfterPolls: null });
    const api = createPosApi((await signedInTill(standIn.backoffice)).transport);
    const shift = await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
    const journal = new MoneyJournal(() => Promise.resolve(memoryJournalStore()));
    const hook = renderHook(() => {
      const [steps, setSteps] = useState<StepsView>(idleSteps);
      const flow = useTestFlowState(
        () =>
          shiftOpenState('payment', {
            shift,
            cart: [{ ...testLine('prd-bread', 250), title: 'Хлеб' }],
            payments: { cash: 250, card: 0, mobile: 0 },
            tendered: '250',
          }),
        setSteps,
      );
      const environment = { api, storage: localStorage };
      useMoneySettling({ ...flow, environment, copy, journal });
      const provider = useProviderPaymentFlow({
        ...flow,
        environment,
        copy,
        busy: steps.busy,
        journal,
        otherMoneyInFlight: () => false,
      });
      const payment = usePaymentFlow({ ...flow, environment, copy, journal, provider });
      return { state: flow.state, provider, payment };
    });
    const confirm = () => act(() => hook.result.current.payment.confirmSale());
    const shiftSales = async () =>
      (await control.state()).sales.filter((sale) => sale.shiftId === shift.id);
    const soon = { timeout: 5000 };

    act(() => hook.result.current.provider.startQrPayment(qrMethod));
    await vi.waitFor(() => expect(hook.result.current.state.providerPayment).not.toBeNull(), soon);
    const { paymentId, orderId } = hook.result.current.state.providerPayment!;
    // The cancel gets no answer.
    const cancel = await control.addFault({
      mode: 'hold',
      method: 'POST',
      route: '/pos/payments/provider/*/cancel',
      times: 1,
    });
    act(() => hook.result.current.provider.cancelQrPayment());
    await vi.waitFor(async () => expect(await control.held()).toHaveLength(1), soon);
    if (customerPaid) await control.markPaid(paymentId);

    // The cashier takes cash for the same receipt: nothing goes out, and the line says why.
    expect(await confirm()).toEqual({ kind: 'providerPending' });
    expect(hook.result.current.state.error).toBe(copy.payment.qrCancelWaits);
    expect(await shiftSales()).toEqual([]);

    await control.release(cancel.id);
    if (customerPaid) {
      await vi.waitFor(() => expect(hook.result.current.state.screen).toBe('done'), soon);
    } else {
      await vi.waitFor(() => expect(hook.result.current.state.error).toBe(''), soon);
      expect(await confirm()).toMatchObject({ kind: 'booked' });
    }
    expect(hook.result.current.state).toMatchObject({ screen: 'done', cart: [], error: '' });
    expect(await shiftSales()).toEqual([
      customerPaid
        ? expect.objectContaining({ orderId, payments: [{ kind: 'mobile', amount: 250 }] })
        : expect.objectContaining({ orderId: null, payments: [{ kind: 'cash', amount: 250 }] }),
    ]);
    hook.unmount();
  },
);
