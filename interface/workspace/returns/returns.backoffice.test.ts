// A return against the stand-in back office whose answer is lost after it
// was booked: the cashier submits the same form again and the back office
// refunds once.
import { act } from '@testing-library/react';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startBackoffice, type Backoffice } from '../../../testing/backoffice/server';
import { createPosApi } from '../../api/posApi';
import { signedInTransport } from '../../../testing/backoffice/standInSession.fixture';
import { mountReturnsFlow } from './returnsFlow.fixture';

let backoffice: Backoffice;

beforeAll(async () => {
  backoffice = await startBackoffice({ seed: 'demo' });
});
afterAll(async () => {
  await backoffice?.close();
});

it('books a return once when its answer is lost and the same form is sent again', async () => {
  const api = createPosApi(await signedInTransport(backoffice));
  await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
  const hook = mountReturnsFlow(api);
  await act(() => hook.result.current.flow.searchReturnSales('102'));
  const [sale] = hook.result.current.state.returnSales;
  expect(sale.items.map((item) => item.variantId)).toEqual(['var-s', 'var-m']);
  act(() => hook.result.current.flow.pickSale(sale));

  await backoffice.control.addFault({ mode: 'drop-after-commit', route: '/pos/returns', times: 1 });
  const form = { quantities: { 'prd-shirt::var-m': 1 }, refundKind: null, reason: '' };
  await act(() => hook.result.current.flow.submitReturn(form));
  expect(hook.result.current.state.returnError).not.toBe('');
  expect(hook.result.current.state.returnReceipt).toBeNull();

  await act(() => hook.result.current.flow.submitReturn(form));
  expect(hook.result.current.state.returnError).toBe('');
  expect(hook.result.current.state.returnReceipt?.total).toBe(sale.items[1].price);
  const { returns } = await backoffice.control.state();
  expect(returns.filter((booked) => booked.saleId === sale.id)).toHaveLength(1);
});
