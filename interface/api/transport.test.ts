import { afterEach, describe, expect, it } from 'vitest';
import { vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../shell/fakeShell';
import { ApiError, apiErrorBody, isApiError } from './errors';
import { json, stubFetch, type FakeAnswer } from './fakeFetch';
import { loadSession, saveSession, type PosSession } from './session';
import { createTransport, postJson, resolveImageFetch } from './transport';

const base = 'https://bo.example/api/v1';

const session = {
  accessToken: 'acc-1',
  refreshToken: 'ref-1',
  user: { id: 'u1', tenantId: 't1', email: 'kassa@shop.kz' },
  tenantId: 't1',
  storeId: 'st-1',
  storeName: 'Зал',
  cashierName: 'kassa',
  phone: '+7 701 111 22 33',
  signedInAt: '2026-01-01T00:00:00.000Z',
} satisfies PosSession;

function transportWith(current: PosSession | null) {
  return createTransport({
    baseUrl: () => base,
    session: () => current,
    onTokensRefreshed: () => {},
    onSessionLost: () => {},
  });
}

/** How a call ended: the value, or the error's kind, status, message and body. */
async function outcome(call: Promise<unknown>) {
  try {
    return { value: await call };
  } catch (error) {
    if (!isApiError(error)) return { failed: error };
    return { status: error.status, message: error.message, body: error.body };
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  removeFakeShell();
});

describe('reading answers', () => {
  const page = '<html><body><h1>502 Bad Gateway</h1><script>alert(1)</script></body></html>';
  it.each<[string, FakeAnswer, object]>([
    ['an empty 2xx is null', { status: 204 }, { value: null }],
    ['a JSON 2xx is its value', json([1, 'a']), { value: [1, 'a'] }],
    [
      'a plain-text 2xx is {message}',
      { status: 200, body: 'готово' },
      { value: { message: 'готово' } },
    ],
    [
      'a list message gives its first text',
      json({ message: ['first', 'second'] }, 400),
      { status: 400, message: 'first', body: { message: ['first', 'second'] } },
    ],
    ['an empty message stays empty', json({ message: '' }, 422), { status: 422, message: '' }],
    [
      'no message gives the status text',
      json({ code: 'x' }, 500),
      { status: 500, message: 'API request failed with status 500', body: { code: 'x' } },
    ],
    [
      'an empty refusal has a null body',
      { status: 500 },
      { status: 500, message: 'API request failed with status 500', body: null },
    ],
    [
      'a message that is no text gives the status text',
      json({ message: [5] }, 400),
      { status: 400, message: 'API request failed with status 400' },
    ],
    [
      "an HTML page is kept as the peer's text, markup and all",
      { status: 502, body: page },
      { status: 502, message: page, body: { message: page } },
    ],
  ])('%s', async (_, answer, expected) => {
    stubFetch(() => answer);
    expect(await outcome(transportWith(session).request('/x'))).toMatchObject(expected);
    expect(await outcome(postJson(base, '/x', {}))).toMatchObject(expected);
  });

  it('passes a failure without status on unchanged', async () => {
    const failure = new TypeError('fetch failed');
    stubFetch(() => failure);
    expect(await outcome(transportWith(session).request('/x'))).toEqual({ failed: failure });
    expect(await outcome(postJson(base, '/x', {}))).toEqual({ failed: failure });
  });

  it.each([
    ['an ApiError with an object body', new ApiError(409, { code: 'c' }), true, { code: 'c' }],
    ['an ApiError with a text body', new ApiError(400, 'text'), true, null],
    ['an ApiError with a list body', new ApiError(400, ['a']), true, null],
    ['an error without status', new TypeError('offline'), false, null],
    ['an object with a status that is no error', { status: 400, body: {} }, false, null],
  ])('tells %s', (_, value, isApi, body) => {
    expect(isApiError(value)).toBe(isApi);
    expect(apiErrorBody(value)).toEqual(body);
  });
});

describe('telling that the back office answered', () => {
  const page = '<html><body>Войдите в сеть Wi-Fi</body></html>';
  it.each<[string, FakeAnswer, boolean]>([
    ['its JSON', json([]), true],
    ['an empty 2xx', { status: 204 }, true],
    ['its JSON refusal', json({ code: 'shift_required' }, 409), true],
    ['a portal’s page answered 200', { status: 200, body: page }, false],
    ['a gateway’s page', { status: 502, body: page }, false],
    ['an empty gateway error', { status: 504 }, false],
    ['no answer at all', new TypeError('fetch failed'), false],
  ])('%s', async (_, answer, told) => {
    stubFetch(() => answer);
    const onAnswer = vi.fn();
    const transport = createTransport({
      baseUrl: () => base,
      session: () => session,
      onTokensRefreshed: () => {},
      onSessionLost: () => {},
      onAnswer,
    });
    await outcome(transport.request('/pos/products?query=1'));
    expect(onAnswer).toHaveBeenCalledTimes(told ? 1 : 0);
  });
});

describe('request headers', () => {
  const withStore = session;
  const withoutStore = { ...session, storeId: '' };
  it.each<[string, PosSession | null, object, Record<string, string>]>([
    ['no session', null, {}, {}],
    ['a session without store id', withoutStore, {}, { authorization: 'Bearer acc-1' }],
    ['a session', withStore, {}, { authorization: 'Bearer acc-1', 'x-store-id': 'st-1' }],
    ['skipActiveStore', withStore, { skipActiveStore: true }, { authorization: 'Bearer acc-1' }],
    [
      "a caller's authorization (overwritten)",
      withStore,
      { headers: { Authorization: 'Basic x' } },
      { authorization: 'Bearer acc-1', 'x-store-id': 'st-1' },
    ],
    [
      "a caller's x-store-id (kept)",
      withStore,
      { headers: { 'X-Store-Id': 'st-9' } },
      { authorization: 'Bearer acc-1', 'x-store-id': 'st-9' },
    ],
    ['a body', null, { method: 'POST', body: '{}' }, { 'content-type': 'application/json' }],
    [
      "a body with the caller's content type",
      null,
      { method: 'PUT', body: 'x', headers: { 'Content-Type': 'text/plain' } },
      { 'content-type': 'text/plain' },
    ],
  ])('with %s', async (_, current, options, headers) => {
    const { sent } = stubFetch(() => json({}));
    await transportWith(current).request('/pos/warehouses', options);
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe(`${base}/pos/warehouses`);
    expect(sent[0].method).toBe((options as { method?: string }).method ?? 'GET');
    expect(sent[0].headers).toEqual(headers);
  });

  it('gives out the user of the session and nothing else', () => {
    expect(transportWith(session).session()).toEqual({ user: session.user });
    expect(transportWith(null).session()).toBeNull();
    expect(transportWith(session).baseUrl()).toBe(base);
  });

  it('sends an unauthenticated POST with the JSON content type only, undefined members left out', async () => {
    const { sent } = stubFetch(() => json({ ok: true }));
    await postJson(base, '/pos-app/pair', { code: '123456', tenantId: undefined });
    expect(sent).toEqual([
      {
        url: `${base}/pos-app/pair`,
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: '{"code":"123456"}',
      },
    ]);
  });
});

describe('inside the desktop shell', () => {
  it("goes through the shell's HTTP client, never the page's fetch", async () => {
    const page = stubFetch(() => json('page'));
    const body = btoa(JSON.stringify({ shift: null, expired: false }));
    let chunks = [body];
    const shell = installFakeShell({
      'plugin:http|fetch': () => 1,
      'plugin:http|fetch_send': () => ({
        status: 200,
        statusText: 'OK',
        url: '',
        headers: [],
        rid: 2,
      }),
      'plugin:http|fetch_read_body': () => chunks.shift() ?? null,
    });
    await expect(transportWith(session).request('/pos/shifts/current')).resolves.toEqual({
      shift: null,
      expired: false,
    });
    chunks = [];
    await expect((await resolveImageFetch())(`${base}/img.png`)).resolves.toHaveProperty(
      'status',
      200,
    );
    const sent = shell.calls('plugin:http|fetch');
    expect(sent.map(({ url }) => url)).toEqual([`${base}/pos/shifts/current`, `${base}/img.png`]);
    expect(sent[0].headers).toEqual([
      ['authorization', 'Bearer acc-1'],
      ['x-store-id', 'st-1'],
    ]);
    expect(sent[1].headers).toEqual([]);
    expect(page.fetch).not.toHaveBeenCalled();
  });
});

describe('renewing the tokens', () => {
  const expired = json({ message: 'Access token expired' }, 401);

  /** A transport whose owner keeps renewed tokens, as the main window does. */
  function ownedTransport(start: PosSession) {
    const owner = { session: start, lost: vi.fn(), renewals: [] as string[][] };
    const transport = createTransport({
      baseUrl: () => base,
      session: () => owner.session,
      onTokensRefreshed(accessToken, refreshToken) {
        owner.renewals.push([accessToken, refreshToken]);
        owner.session = { ...owner.session, accessToken, refreshToken };
      },
      onSessionLost: owner.lost,
    });
    return { owner, transport };
  }

  afterEach(() => localStorage.clear());

  it.each<[string, unknown]>([
    ['no refresh token', { accessToken: 'acc-2' }],
    ['a null access token', { accessToken: null, refreshToken: 'ref-2' }],
    ['an empty refresh token', { accessToken: 'acc-2', refreshToken: '' }],
    ['a token with a line break', { accessToken: 'acc-2\r\nx-store-id: st-9', refreshToken: 'r' }],
    ['a token outside ASCII', { accessToken: 'acc-2', refreshToken: 'рефреш' }],
    ['a list', ['acc-2', 'ref-2']],
  ])('counts a renewal answer with %s as failed', async (_, answer) => {
    await saveSession(session);
    stubFetch((request) => (request.url.endsWith('/auth/refresh') ? json(answer) : expired));
    const { owner, transport } = ownedTransport(session);
    expect(await outcome(transport.request('/x'))).toMatchObject({ status: 401 });
    expect(owner.lost).toHaveBeenCalledOnce();
    expect(owner.renewals).toEqual([]);
    expect(await loadSession()).toEqual(session);
  });

  it('keeps the session when the renewal finds no connection; the call fails as offline', async () => {
    await saveSession(session);
    const failure = new TypeError('fetch failed');
    const { sent } = stubFetch((request) =>
      request.url.endsWith('/auth/refresh') ? failure : expired,
    );
    const { owner, transport } = ownedTransport(session);
    expect(await outcome(transport.request('/x'))).toEqual({ failed: failure });
    expect(owner.lost).not.toHaveBeenCalled();
    expect(await loadSession()).toEqual(session);
    expect(sent.map(({ url }) => url)).toEqual([`${base}/x`, `${base}/auth/refresh`]);
  });

  it.each<[string, Partial<PosSession>, string[]]>([
    [
      "takes over another window's renewal without posting one",
      { accessToken: 'acc-2', refreshToken: 'ref-2' },
      ['/x', '/x'],
    ],
    [
      'renews itself when the stored session is of another cashier',
      { accessToken: 'acc-2', refreshToken: 'ref-2', user: { ...session.user, id: 'u2' } },
      ['/x', '/auth/refresh', '/x'],
    ],
    ['renews itself when the stored pair is its own', {}, ['/x', '/auth/refresh', '/x']],
  ])('%s', async (_, stored, paths) => {
    await saveSession({ ...session, ...stored });
    const { sent } = stubFetch((request) => {
      if (request.url.endsWith('/auth/refresh')) {
        return json({ accessToken: 'acc-3', refreshToken: 'ref-3' });
      }
      const valid = ['Bearer acc-2', 'Bearer acc-3'];
      return valid.includes(request.headers.authorization) ? json({ ok: true }) : expired;
    });
    const { owner, transport } = ownedTransport(session);
    expect(await outcome(transport.request('/x'))).toEqual({ value: { ok: true } });
    expect(sent.map(({ url }) => url.slice(base.length))).toEqual(paths);
    expect(owner.lost).not.toHaveBeenCalled();
    expect(owner.renewals).toEqual([[owner.session.accessToken, owner.session.refreshToken]]);
    expect(sent.at(-1)?.headers.authorization).toBe(`Bearer ${owner.session.accessToken}`);
  });

  it('repeats a call refused after the tokens changed with the current token, without renewing', async () => {
    await saveSession(session);
    let answerLate!: () => void;
    const late = new Promise<void>((resolve) => (answerLate = resolve));
    const { sent } = stubFetch(async (request) => {
      if (request.url.endsWith('/auth/refresh')) {
        return json({ accessToken: 'acc-2', refreshToken: 'ref-2' });
      }
      // The first call's refusal comes back only after the second call renewed.
      if (request.url.endsWith('/late') && request.headers.authorization === 'Bearer acc-1') {
        await late;
      }
      return request.headers.authorization === 'Bearer acc-2' ? json({ ok: true }) : expired;
    });
    const { owner, transport } = ownedTransport(session);
    const first = outcome(transport.request('/late'));
    expect(await outcome(transport.request('/soon'))).toEqual({ value: { ok: true } });
    answerLate();
    expect(await first).toEqual({ value: { ok: true } });
    expect(sent.filter(({ url }) => url.endsWith('/auth/refresh'))).toHaveLength(1);
    expect(sent.at(-1)).toMatchObject({
      url: `${base}/late`,
      headers: { authorization: 'Bearer acc-2' },
    });
    expect(owner.lost).not.toHaveBeenCalled();
  });
});
