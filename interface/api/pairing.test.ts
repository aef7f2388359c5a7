import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../shell/fakeShell';
import type { DeviceDescriptor } from '../shell/device';
import { json, stubFetch, type FakeAnswer } from './fakeFetch';
import {
  checkPairing,
  clearPairing,
  loadPairing,
  pairingWatchIntervalMs,
  pairRegister,
  savePairing,
  usePairingWatch,
  type PosPairing,
} from './pairing';
import { isApiError } from './errors';
import { saveSession, type PosSession } from './session';

const events = vi.hoisted(() => [] as string[]);
vi.mock('../shell/commands', () => ({
  openLoginWindow: vi.fn(async () => {
    events.push('open login window');
  }),
}));

const base = 'https://bo.example/api/v1';
const revoked = { code: 'POS_PAIRING_REVOKED', message: 'Касса отключена' };

const pairing: PosPairing = {
  registerId: 'reg-1',
  token: 'tok-1',
  storeId: 'st-1',
  pointId: 'wh-1',
  pointName: 'Зал',
  tenantName: 'ТОО Дала',
  registerName: 'Касса у входа',
  pairedAt: '2026-01-01T00:00:00.000Z',
};

const device: DeviceDescriptor = {
  id: 'dev-1',
  name: 'Касса',
  platform: 'linux',
  arch: 'x86_64',
  model: null,
  appVersion: '0.0.0-dev',
  buildNumber: 3,
};

const pairingItem = 'vorn.pos.pos-pairing.json.pairing';
const storedPairing = () => JSON.parse(localStorage.getItem(pairingItem) ?? 'null') as unknown;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeFakeShell();
  localStorage.clear();
  events.length = 0;
});

describe('pairRegister', () => {
  it('stores the whole answer, a missing token and names as the empty text, and the time of pairing', async () => {
    const { sent } = stubFetch(() =>
      json({ registerId: 'reg-1', storeId: 'st-1', pointId: 'wh-1', extra: { a: 1 } }),
    );
    const paired = await pairRegister(base, '123456', device);
    expect(paired).toEqual({
      registerId: 'reg-1',
      storeId: 'st-1',
      pointId: 'wh-1',
      extra: { a: 1 },
      token: '',
      pointName: '',
      tenantName: '',
      pairedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
    });
    expect(storedPairing()).toEqual(paired);
    expect(sent).toEqual([
      {
        url: `${base}/pos-app/pair`,
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ code: '123456', device }),
      },
    ]);
  });

  it.each<[string, FakeAnswer, boolean]>([
    ['a refusal', json({ message: 'Код не найден', code: 'pairing_code_invalid' }, 404), true],
    ['no connection', new TypeError('fetch failed'), false],
    ['an empty answer', { status: 200 }, false],
    ['an answer that is no record', json(['reg-1']), false],
    ['an answer without a register id', json({ storeId: 'st-1', token: 'tok-1' }), false],
  ])('fails on %s and stores nothing', async (_, answer, withStatus) => {
    stubFetch(() => answer);
    const failure = await pairRegister(base, '123456', device).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(isApiError(failure)).toBe(withStatus);
    expect(storedPairing()).toBeNull();
  });
});

describe('loadPairing', () => {
  it.each<[string, unknown, PosPairing | null]>([
    ['a whole pairing', pairing, pairing],
    [
      'members of the wrong type, read as empty texts; others kept',
      { ...pairing, token: 5, pointName: ['Зал'], tenantName: null, extra: [1] },
      { ...pairing, token: '', pointName: '', tenantName: '', extra: [1] },
    ],
    ['no register id', { ...pairing, registerId: undefined }, null],
    ['a numeric register id', { ...pairing, registerId: 12 }, null],
    ['a list', [pairing], null],
    ['a text', 'reg-1', null],
  ])('reads %s', async (_, stored, expected) => {
    localStorage.setItem(pairingItem, JSON.stringify(stored));
    expect(await loadPairing()).toEqual(expected);
  });
});

describe('checkPairing', () => {
  it.each<[string, string, FakeAnswer]>([
    ['an answer', 'ok', json({})],
    ['409 with the revocation code', 'revoked', json(revoked, 409)],
    ['404 with the revocation code', 'revoked', json(revoked, 404)],
    ['400 with the revocation code', 'offline', json(revoked, 400)],
    ['409 without a code', 'offline', json({ message: 'Conflict' }, 409)],
    ['409 with an empty body', 'offline', { status: 409 }],
    ['401', 'offline', json(revoked, 401)],
    ['500', 'offline', json({ message: 'boom' }, 500)],
    ['no connection', 'offline', new TypeError('fetch failed')],
  ])('takes %s as %s', async (_, status, answer) => {
    await savePairing(pairing);
    const { sent } = stubFetch(() => answer);
    expect(await checkPairing(base, pairing, 'dev-1')).toBe(status);
    expect(sent).toEqual([
      {
        url: `${base}/pos-app/pairing/check`,
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: '{"registerId":"reg-1","token":"tok-1","deviceId":"dev-1"}',
      },
    ]);
  });

  it('is offline when the store fails', async () => {
    await savePairing(pairing);
    stubFetch(() => json({ pointName: 'Зал 2' }));
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    expect(await checkPairing(base, pairing, 'dev-1')).toBe('offline');
  });

  it.each<[string, FakeAnswer, object]>([
    ['a new point name', json({ pointName: 'Зал 2' }), { ...pairing, pointName: 'Зал 2' }],
    [
      'another token',
      json({ token: 'tok-2', tenantName: 'ТОО' }),
      { ...pairing, tenantName: 'ТОО' },
    ],
    ['a member never seen before', json({ cashDesk: 3 }), { ...pairing, cashDesk: 3 }],
    [
      'names that are not texts, those left as they were',
      json({ pointName: null, tenantName: { ru: 'ТОО' }, storeId: 7, pointId: 'wh-2' }),
      { ...pairing, pointId: 'wh-2' },
    ],
    ['a text', json('renamed'), pairing],
    ['a list', json([{ pointName: 'Зал 2' }]), pairing],
    ['an answer that is not JSON', { status: 200, body: 'pointName=Зал 2' }, pairing],
    ['an empty answer', { status: 200 }, pairing],
  ])('merges %s as a plain object only', async (_, answer, expected) => {
    await savePairing(pairing);
    stubFetch(() => answer);
    expect(await checkPairing(base, pairing, 'dev-1')).toBe('ok');
    expect(storedPairing()).toEqual(expected);
  });

  it.each([
    ['no pairing is stored', null],
    ['another register is stored by now', { ...pairing, registerId: 'reg-2' }],
  ])('stores nothing when %s', async (_, stored) => {
    if (stored) await savePairing(stored);
    stubFetch(() => json({ pointName: 'Зал 2' }));
    expect(await checkPairing(base, pairing, 'dev-1')).toBe('ok');
    expect(storedPairing()).toEqual(stored);
  });

  it.each<[string, (pairing: typeof import('./pairing')) => Promise<void>, PosPairing | null]>([
    ['a reset', (module) => module.clearPairing(), null],
    [
      'a new pairing',
      (module) => module.savePairing({ ...pairing, registerId: 'reg-2' }),
      { ...pairing, registerId: 'reg-2' },
    ],
  ])('never undoes %s made while its merge reads the store', async (_, write, expected) => {
    // A fresh page inside the shell, whose store reads can be held once they took their value.
    let body: string | null = btoa(JSON.stringify({ pointName: 'Hall 2' }));
    const shell = installFakeShell({
      'plugin:http|fetch': () => 1,
      'plugin:http|fetch_send': () => ({
        status: 200,
        statusText: '',
        url: '',
        headers: [],
        rid: 2,
      }),
      'plugin:http|fetch_read_body': () => [body, (body = null)][0],
    });
    vi.resetModules();
    const module = await import('./pairing');
    await module.savePairing(pairing);
    const invoke = window.__shell__!.invoke;
    let reading!: () => void;
    const readTaken = new Promise<void>((resolve) => (reading = resolve));
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    window.__shell__ = {
      ...window.__shell__!,
      async invoke(cmd, args) {
        const value = await invoke(cmd, args);
        if (cmd === 'plugin:store|get') {
          reading();
          await released;
        }
        return value;
      },
    };

    const checking = module.checkPairing(base, pairing, 'dev-1');
    await readTaken;
    const writing = write(module);
    release();
    expect(await checking).toBe('ok');
    await writing;
    expect(shell.files.get('pos-pairing.json')?.get('pairing') ?? null).toEqual(expected);
  });
});

describe('usePairingWatch', () => {
  const session = { accessToken: 'a', cashierName: 'k', phone: '1' } as PosSession;

  beforeEach(async () => {
    vi.useFakeTimers();
    await savePairing(pairing);
    await saveSession(session);
    const remove = Storage.prototype.removeItem;
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(function (this: Storage, key) {
      events.push(`delete ${key}`);
      remove.call(this, key);
    });
  });

  const watch = (server = base, name = 'Касса 1') =>
    renderHook(({ server, name }) => usePairingWatch(server, name), {
      initialProps: { server, name },
    });

  it('checks at once and then every five minutes, until unmounted', async () => {
    const { sent } = stubFetch(() => json({}));
    const { unmount } = watch();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(1);
    expect(JSON.parse(sent[0].body!)).toMatchObject({ registerId: 'reg-1', token: 'tok-1' });
    await vi.advanceTimersByTimeAsync(pairingWatchIntervalMs - 1);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toHaveLength(2);
    unmount();
    await vi.advanceTimersByTimeAsync(2 * pairingWatchIntervalMs);
    expect(sent).toHaveLength(2);
    expect(events).toEqual([]);
  });

  it('never calls the back office without a stored pairing', async () => {
    await clearPairing();
    events.length = 0;
    const { sent } = stubFetch(() => json({}));
    watch();
    await vi.advanceTimersByTimeAsync(3 * pairingWatchIntervalMs);
    expect(sent).toEqual([]);
  });

  it('on a revocation deletes the pairing, then the session, then opens the login window', async () => {
    stubFetch(() => json(revoked, 409));
    watch();
    await vi.advanceTimersByTimeAsync(0);
    expect(events).toEqual([
      'delete vorn.pos.pos-pairing.json.pairing',
      'delete vorn.pos.pos-session.json.session',
      'open login window',
    ]);
  });

  it('leaves alone a pairing made anew while the check that finds the old one revoked was under way', async () => {
    const renewed = { ...pairing, registerId: 'reg-2', token: 'tok-2' };
    stubFetch(async () => {
      await savePairing(renewed);
      return json(revoked, 409);
    });
    watch();
    await vi.advanceTimersByTimeAsync(0);
    expect(events).toEqual([]);
    expect(storedPairing()).toEqual(renewed);
  });

  it('starts anew with a check at once when the address or the device name change', async () => {
    const { sent } = stubFetch(() => json({}));
    const { rerender } = watch();
    await vi.advanceTimersByTimeAsync(0);
    rerender({ server: 'https://other.example/api/v1', name: 'Касса 1' });
    await vi.advanceTimersByTimeAsync(0);
    rerender({ server: 'https://other.example/api/v1', name: 'Касса 2' });
    await vi.advanceTimersByTimeAsync(pairingWatchIntervalMs);
    expect(sent.map(({ url }) => new URL(url).host)).toEqual([
      'bo.example',
      'other.example',
      'other.example',
      'other.example',
    ]);
  });

  it('keeps watching after a check that failed on the way', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementationOnce(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    const { sent } = stubFetch(() => json({}));
    watch();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(pairingWatchIntervalMs);
    expect(sent).toHaveLength(1);
  });
});
