import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openMainWindow } from '../shell/commands';
import { ApiError, isTextBody, parseResponseBody, refusalText } from '../api/errors';
import { json, stubFetch, type FakeAnswer } from '../api/fakeFetch';
import {
  loginCashier,
  offeredTenants,
  shownRefusal,
  type LoginAttempt,
  type LoginOutcome,
} from './login';
import type { PosPairing } from '../api/pairing';
import { loadRemembered, loadSession } from '../api/session';
import { serverLabel } from './StatusLine';

vi.mock('../shell/commands', () => ({ openMainWindow: vi.fn(async () => {}) }));

const base = 'https://bo.example/api/v1';

const pairing: PosPairing = {
  registerId: 'reg-1',
  token: 'tok-1',
  storeId: 'st-1',
  pointId: 'wh-1',
  pointName: 'Зал',
  tenantName: 'ТОО Дала',
  pairedAt: '2026-01-01T00:00:00.000Z',
};

const attempt: LoginAttempt = {
  settings: { serverUrl: base, deviceName: 'Касса у входа' },
  pairing,
  phone: '+7 701 111 22 33',
  password: 'secret',
  tenantId: '',
};

const user = { id: 'u-1', tenantId: 't-1', email: 'aigerim@shop.kz', role: 'cashier' };
const accepted = json({ accessToken: 'a-1', refreshToken: 'r-1', user });
const failed: LoginOutcome = { kind: 'refused', message: null };
const chooseTenant = (tenants: unknown, message = 'Выберите компанию') =>
  json({ code: 'POS_LOGIN_CHOOSE_TENANT', message, tenants }, 409);

beforeEach(() => vi.mocked(openMainWindow).mockClear());

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('loginCashier', () => {
  it('sends the credentials, device and register, stores the session and asks for the main window', async () => {
    const { sent } = stubFetch(() => accepted);
    expect(await loginCashier(attempt)).toEqual({ kind: 'signed-in' });

    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ url: `${base}/auth/pos/login`, method: 'POST' });
    expect(sent[0].headers).not.toHaveProperty('authorization');
    const body = JSON.parse(sent[0].body!) as Record<string, unknown>;
    expect(Object.keys(body)).toEqual(['phone', 'password', 'device', 'register']);
    expect(body).toMatchObject({
      phone: '+7 701 111 22 33',
      password: 'secret',
      device: { name: 'Касса у входа', buildNumber: 3 },
      register: { registerId: 'reg-1', token: 'tok-1' },
    });

    expect(await loadSession()).toEqual({
      accessToken: 'a-1',
      refreshToken: 'r-1',
      user,
      tenantId: 't-1',
      storeId: 'st-1',
      storeName: 'Зал',
      cashierName: 'aigerim',
      phone: '+7 701 111 22 33',
      signedInAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
    });
    expect(await loadRemembered()).toEqual({ name: 'aigerim', phone: '+7 701 111 22 33' });
    expect(openMainWindow).toHaveBeenCalledOnce();
  });

  it('sends the chosen company after the password, and keeps an e-mail without "@" whole', async () => {
    const { sent } = stubFetch(() =>
      json({ accessToken: 'a', refreshToken: 'r', user: { ...user, email: 'kassa' } }),
    );
    await loginCashier({ ...attempt, tenantId: 't-2' });
    expect(Object.keys(JSON.parse(sent[0].body!) as object)).toEqual([
      'phone',
      'password',
      'tenantId',
      'device',
      'register',
    ]);
    expect(JSON.parse(sent[0].body!)).toHaveProperty('tenantId', 't-2');
    expect(await loadSession()).toHaveProperty('cashierName', 'kassa');
  });

  it.each<[string, FakeAnswer, LoginOutcome]>([
    ['a revocation with 409', json({ code: 'POS_PAIRING_REVOKED' }, 409), { kind: 'revoked' }],
    ['a revocation with 404', json({ code: 'POS_PAIRING_REVOKED' }, 404), { kind: 'revoked' }],
    [
      'a company choice',
      chooseTenant([
        { tenantId: 't-1', name: 'ТОО Дала' },
        { tenantId: 't-2', name: 'ИП Север' },
      ]),
      {
        kind: 'choose-tenant',
        tenants: [
          { tenantId: 't-1', name: 'ТОО Дала' },
          { tenantId: 't-2', name: 'ИП Север' },
        ],
      },
    ],
    [
      'a company choice with an empty list',
      chooseTenant([]),
      { kind: 'refused', message: 'Выберите компанию' },
    ],
    [
      'a company choice whose list is not a list',
      chooseTenant({ tenantId: 't-1' }),
      { kind: 'refused', message: 'Выберите компанию' },
    ],
    [
      'a refusal with a message',
      json({ message: 'Неверный телефон или пароль' }, 401),
      { kind: 'refused', message: 'Неверный телефон или пароль' },
    ],
    ['a refusal without a body', { status: 500 }, { kind: 'refused', message: null }],
    [
      'a refusal whose message is an object',
      json({ message: { ru: 'Ошибка' } }, 400),
      { kind: 'refused', message: null },
    ],
    [
      'a refusal whose body is an error page, not JSON',
      { status: 502, body: '<html><body><h1>502 Bad Gateway</h1></body></html>' },
      { kind: 'refused', message: null },
    ],
    ['no connection', new TypeError('Failed to fetch'), { kind: 'offline' }],
    // An answer that cannot make a session is a failed sign-in.
    ['an empty answer', { status: 200 }, failed],
    ['an answer that is a list', json([{ accessToken: 'a', refreshToken: 'r', user }]), failed],
    ['an answer without user', json({ accessToken: 'a', refreshToken: 'r' }), failed],
    [
      'an answer whose user has no e-mail',
      json({ accessToken: 'a', refreshToken: 'r', user: { id: 'u', tenantId: 't' } }),
      failed,
    ],
    ...(
      [
        ['without an access token', { refreshToken: 'r' }],
        ['with a null refresh token', { accessToken: 'a', refreshToken: null }],
        ['with an empty access token', { accessToken: '', refreshToken: 'r' }],
        ['with a numeric refresh token', { accessToken: 'a', refreshToken: 42 }],
        ['with a line break in a token', { accessToken: 'a\r\nx-admin: 1', refreshToken: 'r' }],
        ['with a space in a token', { accessToken: 'Bearer a', refreshToken: 'r' }],
        ['with a letter outside ASCII in a token', { accessToken: 'a', refreshToken: 'ключ' }],
      ] as const
    ).map(([name, tokens]): [string, FakeAnswer, LoginOutcome] => [
      `an answer ${name}`,
      json({ ...tokens, user }),
      failed,
    ]),
  ])('%s ends as %o, with nothing stored', async (_, answer, outcome) => {
    stubFetch(() => answer);
    expect(await loginCashier(attempt)).toEqual(outcome);
    expect(await loadSession()).toBeNull();
    expect(openMainWindow).not.toHaveBeenCalled();
  });

  it('counts a main window that does not open as no connection', async () => {
    stubFetch(() => accepted);
    vi.mocked(openMainWindow).mockRejectedValueOnce('Command open_main_window not found');
    expect(await loginCashier(attempt)).toEqual({ kind: 'offline' });
  });
});

describe('offeredTenants', () => {
  it.each<[unknown, object[]]>([
    [null, []],
    ['t-1', []],
    [{ tenantId: 't-1', name: 'А' }, []],
    [[{ tenantId: 't-1', name: 'А' }], [{ tenantId: 't-1', name: 'А' }]],
    [[{ tenantId: 't-1' }, { name: 'без id' }, 'x', null], [{ tenantId: 't-1', name: 't-1' }]],
  ])('%j offers %j', (value, tenants) => {
    expect(offeredTenants(value)).toEqual(tenants);
  });
});

describe('refusalText', () => {
  it.each<[string, unknown, string | null]>([
    ['a text', { message: 'Код не найден' }, 'Код не найден'],
    ['markup, kept as text', { message: '<b>нет</b>' }, '<b>нет</b>'],
    ['an empty text', { message: '' }, null],
    ['a list of texts', { message: ['Телефон пуст', 'Пароль пуст'] }, 'Телефон пуст; Пароль пуст'],
    ['a list with other values', { message: [1, 'Пароль пуст', '', null] }, 'Пароль пуст'],
    ['a list without texts', { message: [{}, 2] }, null],
    ['an object', { message: { text: 'x' } }, null],
    ['a number', { message: 404 }, null],
    ['no message', { code: 'x' }, null],
    ['no body', null, null],
  ])('%s gives %j', (_, body, text) => {
    expect(refusalText(new ApiError(400, body))).toBe(text);
  });

  it('gives nothing for a failure without a status', () => {
    expect(refusalText(new TypeError('Failed to fetch'))).toBeNull();
  });
});

describe('shownRefusal', () => {
  const long = 'Ошибка '.repeat(150_000);
  it.each<[string, unknown, string | null]>([
    ['a message of the back office', { message: 'Код не найден' }, 'Код не найден'],
    ['a text that is not JSON', '<html><body>Bad gateway</body></html>', null],
    ['a message as long as may be shown', { message: 'я'.repeat(120) }, 'я'.repeat(120)],
    ['a longer message', { message: long }, `${long.slice(0, 119)}…`],
    ['as many wide characters as may be shown', { message: '😀'.repeat(120) }, '😀'.repeat(120)],
    ['a longer message of wide characters', { message: '😀'.repeat(121) }, `${'😀'.repeat(119)}…`],
    ['no message', { code: 'x' }, null],
  ])('%s', (_, body, text) => {
    const answer = typeof body === 'string' ? body : JSON.stringify(body);
    expect(shownRefusal(new ApiError(400, parseResponseBody(answer)))).toBe(text);
  });

  it('gives nothing for a failure without a status', () => {
    expect(shownRefusal(new TypeError('Failed to fetch'))).toBeNull();
  });
});

describe('isTextBody', () => {
  it('tells a body made from a text that is not JSON from the same record sent as JSON', () => {
    const page = '<html><body>502 Bad Gateway</body></html>';
    const fromText = parseResponseBody(page);
    const fromJson = parseResponseBody(JSON.stringify({ message: page }));
    expect(fromText).toEqual(fromJson);
    expect([isTextBody(fromText), isTextBody(fromJson)]).toEqual([true, false]);
    expect([isTextBody(null), isTextBody('text'), isTextBody({ message: page })]).toEqual([
      false,
      false,
      false,
    ]);
  });
});

describe('serverLabel', () => {
  it.each([
    ['https://cloud.vorn.kz/api/v1', 'cloud.vorn.kz'],
    ['https://cloud.vorn.kz/api/v1/', 'cloud.vorn.kz'],
    ['http://127.0.0.1:8080/api/v1', '127.0.0.1:8080'],
    ['https://bo.test/api/v1/extra', 'bo.test/api/v1/extra'],
    ['bo.test', 'bo.test'],
  ])('%s is shown as %s', (address, shown) => {
    expect(serverLabel(address)).toBe(shown);
  });
});
