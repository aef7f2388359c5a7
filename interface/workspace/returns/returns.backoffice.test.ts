// Returns against the stand-in back office whose answer is lost, or replaced
// by a gateway's 504, after they were booked: the cashier submits the same
// form again (after signing in again when the session ended meanwhile) and
// the back office refunds once.
import { standInForFile } from '../../../testing/backoffice/standInSession.fixture';
import { act } from '@testing-library/react';
import { expect, it } from 'vitest';
import { createPosApi } from '../../api/posApi';
import {
  signedInTill,
  signedInTransport,
} from '../../../testing/backoffice/standInSession.fixture';
import { posCopyFor } from '../../i18n';
import { MoneyJournal, readJournal } from '../money';
import { memoryJournalStore } from '../testing/journal.fixture';
import { mountReturnsFlow } from './returnsFlow.fixture';

const standIn = standInForFile();

it('books a return once when its answer is lost and the same form is sent again', async () => {
  const api = createPosApi(await signedInTransport(standIn.backoffice));
  await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  const hook = mountReturnsFlow(api);
  await act(() => hook.result.current.flow.searchReturnSales('102'));
  const [sale] = hook.result.current.state.returnSales;
  expect(sale.items.map((item) => item.variantId)).toEqual(['var-s', 'var-m']);
  act(() => hook.result.current.flow.pickSale(sale));

  await standIn.backoffice.control.addFault({
    mode: 'drop-after-commit',
    route: '/pos/returns',
    times: 1,
  });
  const form = { quantities: { 'prd-shirt::var-m': 1 }, refundKind: null, reason: '' };
  await act(() => hook.result.current.flow.submitReturn(form));
  expect(hook.result.current.state.returnError).not.toBe('');
  expect(hook.result.current.state.returnReceipt).toBeNull();

  await act(() => hook.result.current.flow.submitReturn(form));
  expect(hook.result.current.state.returnError).toBe('');
  expect(hook.result.current.state.returnReceipt?.total).toBe(sale.items[1].price);
  const { returns } = await standIn.backoffice.control.state();
  expect(returns.filter((booked) => booked.saleId === sale.id)).toHaveLength(1);
});

it('keeps a held return through an ended session and books it once after the next sign-in', async () => {
  await standIn.backoffice.control.reset('demo');
  const copy = posCopyFor('ru');
  const till = await signedInTill(standIn.backoffice);
  const api = createPosApi(till.transport);
  await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  const journalStore = memoryJournalStore();
  const journal = new MoneyJournal(() => Promise.resolve(journalStore));
  const hook = mountReturnsFlow(api, {}, journal);
  await act(() => hook.result.current.flow.searchReturnSales('102'));
  const [sale] = hook.result.current.state.returnSales;
  act(() => hook.result.current.flow.pickSale(sale));
  const form = { quantities: { 'prd-shirt::var-m': 1 }, refundKind: null, reason: '' };
  const submit = () => act(() => hook.result.current.flow.submitReturn(form));
  const refunds = async () =>
    (await standIn.backoffice.control.state()).returns.filter(
      (booked) => booked.saleId === sale.id,
    );

  await standIn.backoffice.control.bookedBehindGatewayTimeout('/pos/returns');
  await submit();
  const key = hook.result.current.state.heldReturn?.id;
  expect(await refunds()).toHaveLength(1);

  // The next send meets a 401 and the renewal is refused: the session has ended.
  await standIn.backoffice.control.unauthorizedOnce('/pos/returns');
  await standIn.backoffice.control.refuseRefresh();
  await submit();
  expect(hook.result.current.state.heldReturn?.id).toBe(key);
  expect(hook.result.current.state.returnError).toBe(
    `${copy.errors.sessionLost}. ${copy.returns.held}`,
  );
  expect(readJournal(journalStore.saved).map((entry) => entry.id)).toEqual([key]);

  await standIn.backoffice.control.clearFaults();
  await till.signIn();
  await submit();
  expect(hook.result.current.state).toMatchObject({ heldReturn: null, returnError: '' });
  expect(hook.result.current.state.returnReceipt?.total).toBe(sale.items[1].price);
  expect(readJournal(journalStore.saved)).toEqual([]);
  expect(await refunds()).toHaveLength(1);
});
