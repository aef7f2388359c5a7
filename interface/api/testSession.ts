import type { PosSession } from './session';

/** A signed-in cashier for the tests that need a stored session. */
export const testSession: PosSession = Object.freeze({
  accessToken: 'access',
  refreshToken: 'refresh',
  user: { id: 'u1', tenantId: 't1', email: 'anna@shop.kz' },
  tenantId: 't1',
  storeId: 's1',
  storeName: 'Магазин',
  cashierName: 'anna',
  phone: '+7 701 000 00 00',
  signedInAt: '2026-01-01T00:00:00.000Z',
});
