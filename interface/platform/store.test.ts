import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { ShellBridge } from './shell';
import { load, loadStore, type Store } from './store';

let invoke: Mock<ShellBridge['invoke']>;

beforeEach(() => {
  // Stores get ids in load order, as the shell hands them out.
  const rids = new Map<unknown, number>();
  invoke = vi.fn(async (cmd, args) => {
    if (cmd !== 'plugin:store|load') return null;
    if (!rids.has(args?.path)) rids.set(args?.path, rids.size + 1);
    return rids.get(args?.path);
  });
  window.__shell__ = { label: 'main', invoke, listen: vi.fn() } as ShellBridge;
});

afterEach(() => {
  delete window.__shell__;
});

describe('load', () => {
  it.each([
    ['with options', { autoSave: 200, defaults: { theme: 'light' } }],
    ['without options', undefined],
  ])('loads %s and keeps the id the shell gave', async (_, options) => {
    const store = await load('settings.json', options);
    expect(invoke).toHaveBeenCalledExactlyOnceWith('plugin:store|load', {
      path: 'settings.json',
      options: options ?? {},
    });
    expect(store).toMatchObject({ path: 'settings.json', rid: 1 });
  });

  it('rejects with the shell text unchanged', async () => {
    const text = 'store path "../x.json" refused: ".." would leave the data directory';
    invoke.mockRejectedValueOnce(text);
    await expect(loadStore('../x.json')).rejects.toBe(text);
  });
});

describe('a store', () => {
  it.each<[string, (store: Store) => Promise<unknown>, string, object, unknown, unknown]>([
    // what, call, command, arguments, the shell's answer, what the call resolves with
    ['get', (s) => s.get('token'), 'get', { key: 'token' }, ['abc', true], 'abc'],
    [
      'get of a key holding null',
      (s) => s.get('token'),
      'get',
      { key: 'token' },
      [null, true],
      null,
    ],
    [
      'get of a missing key',
      (s) => s.get('token'),
      'get',
      { key: 'token' },
      [null, false],
      undefined,
    ],
    [
      'set',
      (s) => s.set('cart', { lines: [1] }),
      'set',
      { key: 'cart', value: { lines: [1] } },
      null,
      null,
    ],
    ['set of null', (s) => s.set('cart', null), 'set', { key: 'cart', value: null }, null, null],
    ['has', (s) => s.has('token'), 'has', { key: 'token' }, false, false],
    ['delete', (s) => s.delete('token'), 'delete', { key: 'token' }, true, true],
    ['keys', (s) => s.keys(), 'keys', {}, ['a', 'b'], ['a', 'b']],
    ['save', (s) => s.save(), 'save', {}, null, null],
    ['reload', (s) => s.reload(), 'reload', {}, null, null],
  ])('%s sends its command with the store id', async (_, use, command, args, answer, result) => {
    const store = await load('session.json');
    invoke.mockClear();
    invoke.mockResolvedValueOnce(answer);
    await expect(use(store)).resolves.toStrictEqual(result);
    expect(invoke).toHaveBeenCalledExactlyOnceWith(`plugin:store|${command}`, {
      rid: store.rid,
      ...args,
    });
  });

  it('keeps to its own id when another store is loaded after it', async () => {
    const session = await load('session.json');
    const settings = await load('settings.json');
    invoke.mockResolvedValue([null, false]);
    await session.get('token');
    await settings.get('theme');
    expect(invoke).toHaveBeenNthCalledWith(3, 'plugin:store|get', {
      rid: session.rid,
      key: 'token',
    });
    expect(invoke).toHaveBeenNthCalledWith(4, 'plugin:store|get', {
      rid: settings.rid,
      key: 'theme',
    });
    expect(session.rid).not.toBe(settings.rid);
  });

  it.each<[string, (store: Store) => Promise<unknown>]>([
    ['get', (s) => s.get('token')],
    ['save', (s) => s.save()],
  ])('%s passes rejections through unchanged', async (_, use) => {
    const store = await load('session.json');
    invoke.mockRejectedValueOnce('cannot replace session.json: No space left on device');
    await expect(use(store)).rejects.toBe('cannot replace session.json: No space left on device');
  });
});

describe('save after changes', () => {
  it.each<[string, (store: Store) => Promise<unknown>]>([
    ['set', (s) => s.set('queue', [1])],
    ['delete', (s) => s.delete('queue')],
  ])('asks for the write only once an earlier %s has been taken, answered or refused', async (_, change) => {
    const store = await load('pos-queue.json');
    const answers: Array<(fail: boolean) => void> = [];
    invoke.mockImplementation(
      (cmd) =>
        new Promise((resolve, reject) => {
          if (cmd === 'plugin:store|save') resolve(null);
          else answers.push((fail) => (fail ? reject('refused') : resolve(null)));
        }),
    );
    for (const fail of [false, true]) {
      invoke.mockClear();
      const changed = change(store).catch(() => {});
      const saved = store.save();
      await Promise.resolve();
      expect(invoke.mock.calls.map(([cmd]) => cmd)).not.toContain('plugin:store|save');
      answers.shift()!(fail);
      await changed;
      await expect(saved).resolves.toBeNull();
      expect(invoke.mock.calls.map(([cmd]) => cmd).at(-1)).toBe('plugin:store|save');
    }
  });
});
