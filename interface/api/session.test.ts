import { afterEach, describe, expect, it } from 'vitest';
import {
  clearSession,
  loadRemembered,
  loadSession,
  maskPhone,
  readSession,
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

describe('reading stored records member by member', () => {
  const store = (key: string, value: unknown) =>
    localStorage.setItem(`vorn.pos.pos-session.json.${key}`, JSON.stringify(value));

  it.each<[string, unknown, PosSession | null]>([
    ['a whole session', session, session],
    [
      'texts of the wrong type, read as empty; members of its own left out',
      { ...session, storeName: 5, phone: null, signedInAt: {}, extra: 1 },
      { ...session, storeName: '', phone: '', signedInAt: '' },
    ],
    ['no store id', { ...session, storeId: undefined }, { ...session, storeId: '' }],
    ['a list', [session], null],
    ['a text', 'session', null],
    ['no access token', { ...session, accessToken: undefined }, null],
    ['a null refresh token', { ...session, refreshToken: null }, null],
    ['an empty access token', { ...session, accessToken: '' }, null],
    ['a token with a line break', { ...session, accessToken: 'acc\nx' }, null],
    ['a token outside ASCII', { ...session, refreshToken: 'рефреш' }, null],
    ['a store id with a line break', { ...session, storeId: 'st\r\n1' }, null],
    ['no user', { ...session, user: null }, null],
    ['a user without id', { ...session, user: { tenantId: 't1', email: 'a@b' } }, null],
  ])('%s', async (_, stored, expected) => {
    store('session', stored);
    expect(readSession(stored)).toEqual(expected);
    expect(await loadSession()).toEqual(expected);
  });

  it('leaves a stored session it cannot read alone when tokens are renewed', async () => {
    store('session', { ...session, accessToken: 'acc\n' });
    await updateSessionTokens('acc-2', 'ref-2');
    expect(item('session')).toBe(JSON.stringify({ ...session, accessToken: 'acc\n' }));
  });

  it.each<[unknown, object | null]>([
    [
      { name: 'aigerim', phone: '+7 701 234 56 78' },
      { name: 'aigerim', phone: '+7 701 234 56 78' },
    ],
    [{ name: 'aigerim', phone: 87012345678 }, null],
    [{ phone: '+7 701 234 56 78' }, null],
    [['aigerim'], null],
  ])('remembers %j as %j', async (stored, expected) => {
    store('remembered', stored);
    expect(await loadRemembered()).toEqual(expected);
  });
});
