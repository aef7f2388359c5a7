// Returns against the stand-in back office whose answer is lost, or replaced
// by a gateway's 504, after they were booked: the cashier submits the same
// form again (after signing in again when the session ended meanwhile) and
// the back office refunds once. A return answered by a portal's page is held
// the same way; a refusal of its sending again is believed only when the
// sale's lines show nothing went, and said to have maybe gone through when
// they went down.
import { standInForFile } from '../../../testing/backoffice/standInSession.fixture';
import { act } from '@testing-library/react';
import { expect, it } from 'vitest';
import type { FaultSpec } from '../../../testing/backoffice/control';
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

/** A fresh back office with a shift open and the returns form on sale 102, one shirt M asked back. */
async function shirtReturn() {
  await standIn.backoffice.control.reset('demo');
  const api = createPosApi(await signedInTransport(standIn.backoffice));
  await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  const journalStore = memoryJournalStore();
  const hook = mountReturnsFlow(api, {}, new MoneyJournal(() => Promise.resolve(journalStore)));
  await act(() => hook.result.current.flow.searchReturnSales('102'));
  const [sale] = hook.result.current.state.returnSales;
  act(() => hook.result.current.flow.pickSale(sale));
  const form = { quantities: { 'prd-shirt::var-m': 1 }, refundKind: null, reason: '' };
  return {
    sale,
    hook,
    submit: () => act(() => hook.result.current.flow.submitReturn(form)),
    recorded: () => readJournal(journalStore.saved).map((entry) => entry.id),
    refunds: async () =>
      (await standIn.backoffice.control.state()).returns.filter(
        (booked) => booked.saleId === sale.id,
      ),
  };
}

it.each([
  ['before the back office saw it', false, 0],
  ['after the back office booked it', true, 1],
])(
  'holds a return a portal answered with its page %s, and books it once when sent again',
  async (_name, afterCommit, bookedFirst) => {
    const copy = posCopyFor('ru');
    const ret = await shirtReturn();
    await standIn.backoffice.control.addFault({
      mode: 'page',
      method: 'POST',
      route: '/pos/returns',
      times: 1,
      ...(afterCommit ? { afterCommit } : {}),
    });
    await ret.submit();
    const key = ret.hook.result.current.state.heldReturn?.id ?? '';
    expect(key).not.toBe('');
    expect(ret.hook.result.current.state).toMatchObject({
      returnReceipt: null,
      returnError: `${copy.returns.failed}. ${copy.returns.held}`,
    });
    expect(ret.recorded()).toEqual([key]);
    expect(await ret.refunds()).toHaveLength(bookedFirst);

    await ret.submit();
    expect(ret.hook.result.current.state).toMatchObject({ heldReturn: null, returnError: '' });
    expect(ret.hook.result.current.state.returnReceipt?.total).toBe(ret.sale.items[1].price);
    expect(ret.recorded()).toEqual([]);
    expect(await ret.refunds()).toHaveLength(1);
  },
);

it.each<[string, boolean, FaultSpec | null, 'mayBeBooked' | 'refused' | 'held', number]>([
  [
    'booked behind the 504: the line went down since, so it may have gone through',
    true,
    null,
    'mayBeBooked',
    1,
  ],
  ['not booked: the line is as it was, so the refusal stands', false, null, 'refused', 0],
  [
    'the sale’s lines answered by a portal’s page: it stays held',
    true,
    { mode: 'page', route: '/pos/returns/sales', times: 1 },
    'held',
    1,
  ],
  [
    'no answer to the sale’s lines: it stays held',
    true,
    { mode: 'offline', route: '/pos/returns/sales', times: 1 },
    'held',
    1,
  ],
])(
  'a held return whose sending again is refused, %s',
  async (_name, bookedFirst, lookUpFault, outcome, refunded) => {
    const copy = posCopyFor('ru');
    const ret = await shirtReturn();
    await standIn.backoffice.control.addFault({
      mode: 'refuse',
      method: 'POST',
      route: '/pos/returns',
      times: 1,
      status: 504,
      bodyKind: 'html',
      ...(bookedFirst ? { afterCommit: true } : {}),
    });
    await ret.submit();
    const key = ret.hook.result.current.state.heldReturn?.id ?? '';
    expect(key).not.toBe('');

    await standIn.backoffice.control.addFault({
      mode: 'refuse',
      method: 'POST',
      route: '/pos/returns',
      times: 1,
      status: 409,
      body: { code: 'shift_closed', message: 'Смена уже закрыта' },
    });
    if (lookUpFault) await standIn.backoffice.control.addFault(lookUpFault);
    await ret.submit();
    expect(await ret.refunds()).toHaveLength(refunded);
    const { state } = ret.hook.result.current;
    const refusal = copy.errors.codes.shift_closed;
    expect(state.returnReceipt).toBeNull();
    if (outcome === 'held') {
      expect(state.heldReturn?.id).toBe(key);
      expect(state.returnError).toBe(`${refusal}. ${copy.returns.held}`);
      expect(ret.recorded()).toEqual([key]);
      return;
    }
    expect(state.heldReturn).toBeNull();
    expect(state.returnError).toBe(
      outcome === 'mayBeBooked' ? `${refusal}. ${copy.returns.mayBeBooked}` : refusal,
    );
    expect(ret.recorded()).toEqual([]);
  },
);

it('holds a new return of a sale back while an earlier run’s return of it waits for its answer', async () => {
  const copy = posCopyFor('ru');
  await standIn.backoffice.control.reset('demo');
  const api = createPosApi(await signedInTransport(standIn.backoffice));
  await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  // An earlier run sent one shirt M of sale 102 back, and its answer never came.
  const earlier = {
    kind: 'return',
    id: 'sale-102:1:earlier',
    body: {
      saleId: 'sale-102',
      items: [{ productId: 'prd-shirt', variantId: 'var-m', quantity: 1 }],
      idempotencyKey: 'sale-102:1:earlier',
    },
    createdAt: '2026-12-17T10:00:00.000Z',
  };
  const journalStore = memoryJournalStore([earlier]);
  const journal = new MoneyJournal(() => Promise.resolve(journalStore));
  const hook = mountReturnsFlow(api, {}, journal);
  const refunds = async (saleId: string) =>
    (await standIn.backoffice.control.state()).returns.filter((booked) => booked.saleId === saleId);
  const returnOf = async (receipt: string, line: string) => {
    await act(() => hook.result.current.flow.searchReturnSales(receipt));
    act(() => hook.result.current.flow.pickSale(hook.result.current.state.returnSales[0]));
    await act(() =>
      hook.result.current.flow.submitReturn({
        quantities: { [line]: 1 },
        refundKind: 'card',
        reason: '',
      }),
    );
    return hook.result.current.state;
  };

  // Another line of the same sale waits, with the reason; nothing is sent.
  expect(await returnOf('102', 'prd-shirt::var-s')).toMatchObject({
    returnError: copy.returns.earlierWaits,
    returnReceipt: null,
  });
  expect(await refunds('sale-102')).toHaveLength(0);
  expect(readJournal(journalStore.saved)).toEqual([earlier]);
  // Another sale's return goes on.
  expect((await returnOf('101', 'prd-bread::')).returnReceipt).not.toBeNull();
  expect(await refunds('sale-101')).toHaveLength(1);

  // Once the earlier one is answered (as the record's settling sends it), the sale's next return goes.
  await api.createPosReturn(earlier.body);
  await journal.remove(earlier.id);
  expect(await refunds('sale-102')).toHaveLength(1);
  expect((await returnOf('102', 'prd-shirt::var-s')).returnError).toBe('');
  expect(await refunds('sale-102')).toHaveLength(2);
});
