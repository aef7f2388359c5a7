import { afterEach, describe, expect, it } from 'vitest';
import {
  clearSession,
  loadRemembered,
  loadSession,
  maskPhone,
  saveSession,
  updateSessionTokens,
  type PosSession,
} from './session';

const session: PosSession = {
  accessToken: 'acc-1',
  refreshToken: 'ref-1',
  user: { id: 'u1', tenantId: 't1', email: 'aigerim@shop.kz' },
  tenantId: 't1',
  storeId: 'st-1',
  storeName: 'Зал',
  cashierName: 'aigerim',
  phone: '+7 701 234 56 78',
  signedInAt: '2026-01-01T00:00:00.000Z',
};

const item = (key: string) => localStorage.getItem(`vorn.pos.pos-session.json.${key}`);

afterEach(() => {
  localStorage.clear();
});

describe('maskPhone', () => {
  it.each([
    ['+7 701 234 56 78', '+7 ••• ••• 56 78'],
    ['87012345678', '+7 ••• ••• 56 78'],
    ['+1 (555) 010-5678', '+7 ••• ••• 56 78'],
    ['1234', '+7 ••• ••• 12 34'],
    ['+7 1', '+7 1'],
    ['123', '123'],
    ['', ''],
  ])('shows %j as %j', (phone, shown) => {
    expect(maskPhone(phone)).toBe(shown);
  });
});

describe('the stored session', () => {
  it('is saved with its cashier remembered, and cleared without forgetting the cashier', async () => {
    await saveSession(session);
    expect(await loadSession()).toEqual(session);
    expect(item('remembered')).toBe('{"name":"aigerim","phone":"+7 701 234 56 78"}');

    await clearSession();
    expect(await loadSession()).toBeNull();
    expect(await loadRemembered()).toEqual({ name: 'aigerim', phone: '+7 701 234 56 78' });
  });

  it('takes renewed tokens in place of the old ones, every other member unchanged', async () => {
    await saveSession(session);
    await updateSessionTokens('acc-2', 'ref-2');
    expect(item('session')).toBe(
      JSON.stringify({ ...session, accessToken: 'acc-2', refreshToken: 'ref-2' }),
    );
  });

  it('never makes a session out of renewed tokens', async () => {
    await updateSessionTokens('acc-2', 'ref-2');
    expect(item('session')).toBeNull();
    expect(await loadSession()).toBeNull();
  });
});
