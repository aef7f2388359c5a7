// Confirmations against the stand-in back office. A sale booked while a
// gateway answers 504, then sent again after the cashier's session has ended,
// stays held and in the money record, and once the cashier signs in again it
// goes with the same key and is booked once. A receipt whose QR payment's
// cancel is unanswered is paid by nothing else until the answer comes.
import { act, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { expect, it, vi } from 'vitest';
import { signedInTill, standInForFile } from '../../../testing/backoffice/standInSession.fixture';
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

it('keeps a held sale through an ended session and books it once after the next sign-in', async () => {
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
  const confirm = () => act(() => hook.result.current.flow.confirmSale());
  const shiftSales = async () =>
    (await standIn.backoffice.control.state()).sales.filter((sale) => sale.shiftId === shift.id);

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
  expect(readJournal(journalStore.saved).map((entry) => entry.id)).toEqual([key]);

  await standIn.backoffice.control.clearFaults();
  await till.signIn();
  expect(await confirm()).toMatchObject({ kind: 'booked', key });
  expect(hook.result.current.state).toMatchObject({ heldSale: null, screen: 'done' });
  expect(readJournal(journalStore.saved)).toEqual([]);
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
      const settleNow = useMoneySettling({ ...flow, environment, copy, journal });
      const provider = useProviderPaymentFlow({
        ...flow,
        environment,
        copy,
        busy: steps.busy,
        journal,
        otherMoneyInFlight: () => false,
        settleNow,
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
