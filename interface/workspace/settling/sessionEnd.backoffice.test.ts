// The settling of a return an earlier run left in the money record, against
// the stand-in back office: the return was booked while a gateway answered
// 504, and its re-send meets an ended session. The entry stays, and once the
// cashier signs in again it goes with the same key and is booked once.
import { expect, it } from 'vitest';
import { signedInTill, standInForFile } from '../../../testing/backoffice/standInSession.fixture';
import { createPosApi } from '../../api/posApi';
import type { PosReturnRequest } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { MoneyJournal, readJournal, type JournalReturn } from '../money';
import { memoryJournalStore } from '../testing/journal.fixture';
import { settleMoneyJournal } from './moneySettling';
import { spySinks } from './settling.fixture';

const standIn = standInForFile();

it('keeps a return through an ended session and books it once after the next sign-in', async () => {
  const till = await signedInTill(standIn.backoffice);
  const api = createPosApi(till.transport);
  await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  const [sale] = await api.fetchSalesForReturn('102');
  const key = `${sale.id}:1718000000000:abc`;
  const body: PosReturnRequest = {
    saleId: sale.id,
    items: [{ productId: 'prd-shirt', variantId: 'var-m', quantity: 1 }],
    idempotencyKey: key,
  };
  const left: JournalReturn = {
    kind: 'return',
    id: key,
    body,
    createdAt: new Date().toISOString(),
  };
  const refunds = async () =>
    (await standIn.backoffice.control.state()).returns.filter(
      (booked) => booked.saleId === sale.id,
    );

  // The earlier run wrote the return to the record and sent it; a gateway answered 504.
  await standIn.backoffice.control.bookedBehindGatewayTimeout('/pos/returns');
  await expect(api.createPosReturn(body)).rejects.toMatchObject({ status: 504 });
  expect(await refunds()).toHaveLength(1);

  const store = memoryJournalStore([left]);
  const sinks = spySinks();
  const settle = () =>
    settleMoneyJournal({
      api,
      journal: new MoneyJournal(() => Promise.resolve(store)),
      storage: localStorage,
      copy: posCopyFor('ru'),
      sinks,
    });

  // This run's re-send meets a 401 and the renewal is refused: the session has ended.
  await standIn.backoffice.control.unauthorizedOnce('/pos/returns');
  await standIn.backoffice.control.refuseRefresh();
  await settle();
  expect(readJournal(await store.get('pending'))).toEqual([left]);
  expect(sinks.onNotice).not.toHaveBeenCalled();

  await standIn.backoffice.control.clearFaults();
  await till.signIn();
  await standIn.backoffice.control.clearRequests();
  await settle();
  const sent = (await standIn.backoffice.control.requests()).filter(
    (request) => request.path === '/api/v1/pos/returns',
  );
  expect(sent.map((request) => JSON.parse(request.body) as unknown)).toEqual([body]);
  expect(readJournal(await store.get('pending'))).toEqual([]);
  expect(sinks.onReturnBooked).toHaveBeenCalledTimes(1);
  expect(await refunds()).toHaveLength(1);
});
