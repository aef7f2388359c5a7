import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { DeviceDescriptor } from '../shell/device';
import { installFakeShell, removeFakeShell } from '../shell/fakeShell';
import { testTransport } from './testTransport';

type Client = typeof import('./updateClient');
let client: Client;

// Stores are opened once per page: every test is a fresh page.
beforeEach(async () => {
  vi.resetModules();
  client = await import('./updateClient');
});

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
});

const device: DeviceDescriptor = {
  id: 'dev-1',
  name: 'Касса',
  platform: 'linux',
  arch: 'x86_64',
  model: null,
  appVersion: '0.1.1',
  buildNumber: 3,
};

const pendingItem = 'vorn.pos.pos-updates.json.pending';
const storedPending = () => JSON.parse(localStorage.getItem(pendingItem) ?? 'null') as unknown;
const queueItem = 'vorn.pos.offline-queue';

describe('readOfflineQueueStats', () => {
  it.each<[string, string | null, number, string | null]>([
    ['no queue', null, 0, null],
    ['an empty text', '', 0, null],
    ['text that is not JSON', '[{"id":', 0, null],
    ['an object', '{"id":"s1"}', 0, null],
    ['a null element', '[{"createdAt":"2026-01-01T00:00:00.000Z"},null]', 0, null],
    [
      'every element, the earliest time among those that have one',
      '[{"createdAt":"2026-03-02T10:00:00.000Z"},{"createdAt":"2026-03-01T09:00:00.000Z"},{"createdAt":7},5,"x"]',
      5,
      '2026-03-01T09:00:00.000Z',
    ],
    ['entries without times', '[{"id":"s1"}]', 1, null],
    [
      'all but the sales refused for good, the earliest time among those counted',
      JSON.stringify([
        {
          createdAt: '2026-03-01T09:00:00.000Z',
          refusal: { status: 409, code: 'shift_closed', message: '', at: '2026-03-03T00:00:00Z' },
        },
        { createdAt: '2026-03-02T10:00:00.000Z' },
        { createdAt: '2026-03-02T11:00:00.000Z', refusal: { status: 503, code: null } },
      ]),
      2,
      '2026-03-02T10:00:00.000Z',
    ],
  ])('counts %s', (_, text, size, oldestAt) => {
    if (text !== null) localStorage.setItem(queueItem, text);
    expect(client.readOfflineQueueStats(localStorage)).toEqual({ size, oldestAt });
  });
});

describe('answers from the back office', () => {
  it('reads a check member by member and refuses one without a known action', () => {
    expect(
      client.readUpdateCheck({
        action: 'update',
        mandatory: 'yes',
        release: { id: 'r7', version: '0.2.0', build: 7, notes: 5, cancelReason: '' },
        artifact: { manifestUrl: 'https://cdn.test/m.json' },
        extra: 1,
      }),
    ).toEqual({
      action: 'update',
      mandatory: false,
      release: { id: 'r7', version: '0.2.0', build: 7, notes: '' },
      artifact: { manifestUrl: 'https://cdn.test/m.json' },
    });
    expect(
      client.readUpdateCheck({
        action: 'block',
        mandatory: true,
        release: { id: 'r', build: '7' },
      }),
    ).toEqual({ action: 'block', mandatory: true });
    for (const answer of [null, [], { action: 'remove' }, { mandatory: true }]) {
      expect(() => client.readUpdateCheck(answer)).toThrow(TypeError);
    }
  });

  it('lists the readable releases in the order received', async () => {
    const { transport, sent } = testTransport(() => [
      { id: 'r2', version: '0.1.0', build: 2, notes: 'a', current: false },
      { id: 'bad', version: '0.1.5', build: 2.5 },
      { id: 'r3', version: '0.1.1', build: 3, notes: 'b', artifact: { manifestUrl: '' } },
    ]);
    const list = await client.fetchReleases(transport, 'windows', 'stable');
    expect(list.map((release) => release.id)).toEqual(['r2', 'r3']);
    expect(list[1].artifact).toBeUndefined();
    expect(sent).toEqual([
      {
        path: '/pos-app/releases?platform=windows&channel=stable',
        options: { skipActiveStore: true },
      },
    ]);
    const notAList = testTransport(() => ({ releases: [] }));
    await expect(client.fetchReleases(notAList.transport, 'windows', 'stable')).rejects.toThrow();
  });
});

describe('reportUpdateResult', () => {
  const pending = {
    fromBuild: 3,
    toBuild: 4,
    action: 'update',
    startedAt: '2026-12-17T08:00:00.000Z',
  };

  it.each<[string, unknown, boolean]>([
    ['accepted', null, false],
    ['refused with 400', new ApiError(400, { message: 'bad' }), false],
    ['refused with 404', new ApiError(404, null), false],
    ['refused with 503', new ApiError(503, null), true],
    ['refused with 408', new ApiError(408, null), true],
    ['refused with 429', new ApiError(429, null), true],
    ['unanswered', new TypeError('Failed to fetch'), true],
  ])(
    '%s: the record is kept only for a refusal that may pass or no answer',
    async (_, answer, kept) => {
      localStorage.setItem(pendingItem, JSON.stringify(pending));
      const { transport, sent } = testTransport(() => answer);
      await client.reportUpdateResult(transport, device);
      expect(sent).toHaveLength(1);
      expect(storedPending()).toEqual(kept ? pending : null);
    },
  );

  it.each<[number, string, string | null]>([
    [4, 'failed', 'после установки сборка 3'],
    [3, 'installed', null],
  ])('reports an install aimed at build %i as %s', async (toBuild, result, error) => {
    localStorage.setItem(pendingItem, JSON.stringify({ ...pending, toBuild, action: 'downgrade' }));
    const { transport, sent } = testTransport(() => null);
    await client.reportUpdateResult(transport, device);
    expect(sent[0].path).toBe('/pos-app/updates/report');
    expect(sent[0].options).toMatchObject({ method: 'POST', skipActiveStore: true });
    expect(sent[0].options.body).toBe(
      JSON.stringify({
        deviceId: 'dev-1',
        fromBuild: 3,
        toBuild,
        action: 'downgrade',
        result,
        error,
      }),
    );
  });

  it.each([
    ['no record', null],
    ['a record that is not one', '{"fromBuild":3,"toBuild":"4","action":"update"}'],
  ])('sends nothing for %s', async (_, text) => {
    if (text !== null) localStorage.setItem(pendingItem, text);
    const { transport, sent } = testTransport(() => null);
    await client.reportUpdateResult(transport, device);
    expect(sent).toEqual([]);
  });
});

describe('installUpdate', () => {
  const target = { fromBuild: 3, toBuild: 7, action: 'update' as const };

  it('outside the program stores the record, then fails with its message', async () => {
    await expect(client.installUpdate('https://cdn.test/m.json', target)).rejects.toThrow(
      'Установка доступна только в приложении',
    );
    expect(storedPending()).toEqual({
      ...target,
      startedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
    });
  });

  it('in the program calls the command once the record is written and gives its answer', async () => {
    const shell = installFakeShell({
      'plugin:store|save': () => null,
      install_update: () => {
        expect(shell.files.get('pos-updates.json')?.get('pending')).toMatchObject(target);
        return false;
      },
    });
    expect(await client.installUpdate('https://cdn.test/m.json', target)).toBe(false);
    expect(shell.calls('install_update')).toEqual([{ manifestUrl: 'https://cdn.test/m.json' }]);
    const order = shell.invoke.mock.calls.map(([cmd]) => cmd);
    expect(order.indexOf('plugin:store|save')).toBeLessThan(order.indexOf('install_update'));
  });
});

describe('listenUpdateProgress', () => {
  it('passes readable progress on until removed, and a remover used early ends it too', async () => {
    installFakeShell();
    const handlers: ((payload: unknown) => void)[] = [];
    const unlisten = vi.fn();
    window.__shell__ = {
      ...window.__shell__!,
      listen: (event, handler) => {
        expect(event).toBe('pos-update-progress');
        handlers.push(handler);
        return unlisten;
      },
    };
    const seen: unknown[] = [];
    const remove = client.listenUpdateProgress((progress) => seen.push(progress));
    await vi.waitFor(() => expect(handlers).toHaveLength(1));
    for (const payload of [
      { downloaded: 10, total: 30 },
      { downloaded: 20, total: null },
      { downloaded: '30', total: 30 },
      null,
    ]) {
      handlers[0](payload);
    }
    expect(seen).toEqual([
      { downloaded: 10, total: 30 },
      { downloaded: 20, total: null },
    ]);
    remove();
    expect(unlisten).toHaveBeenCalledOnce();

    client.listenUpdateProgress(() => {})();
    await new Promise((settle) => setTimeout(settle, 0));
    expect(handlers).toHaveLength(1);
  });

  it('outside the program never calls back', () => {
    const callback = vi.fn();
    client.listenUpdateProgress(callback)();
    expect(callback).not.toHaveBeenCalled();
  });
});
