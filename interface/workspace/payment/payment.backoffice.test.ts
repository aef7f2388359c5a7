// A sale against the stand-in back office that is booked while a gateway
// answers 504, then sent again after the cashier's session has ended: the
// sale stays held and in the money record, and once the cashier signs in
// again it goes with the same key and is booked once.
import { act, renderHook } from '@testing-library/react';
import { expect, it } from 'vitest';
import { signedInTill, standInForFile } from '../../../testing/backoffice/standInSession.fixture';
import { createPosApi } from '../../api/posApi';
import { posCopyFor } from '../../i18n';
import { MoneyJournal, readJournal } from '../money';
import { shiftOpenState, testLine } from '../testing/flowState.fixture';
import { memoryJournalStore } from '../testing/journal.fixture';
import { useTestPaymentFlow } from '../testing/paymentFlow.fixture';

const copy = posCopyFor('ru');
const standIn = standInForFile();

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
