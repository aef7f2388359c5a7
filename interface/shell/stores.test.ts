import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell, type FakeShell } from './fakeShell';

// The store memo lives for the page's life: every test gets a fresh page.
async function freshStores() {
  vi.resetModules();
  return import('./stores');
}

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('inside the shell', () => {
  let shell: FakeShell;

  beforeEach(() => {
    shell = installFakeShell();
  });

  it('opens an empty store on first start: every key reads null, the first set creates the file', async () => {
    const { openKvStore, storeKeys } = await freshStores();
    for (const [file, keys] of Object.entries(storeKeys)) {
      const store = await openKvStore(file as keyof typeof storeKeys);
      for (const key of keys) await expect(store.get(key)).resolves.toBeNull();
    }
    expect([...shell.files.values()].every((content) => content.size === 0)).toBe(true);

    const device = await openKvStore('pos-device.json');
    await device.set('id', 'a1');
    expect(shell.files.get('pos-device.json')?.get('id')).toBe('a1');
    await expect(device.get('id')).resolves.toBe('a1');
  });

  it('asks the plugin to save by itself 200 ms after a change, with no default entries', async () => {
    const { openKvStore } = await freshStores();
    await openKvStore('pos-settings.json');
    const [load] = shell.calls('plugin:store|load');
    expect(JSON.stringify(load)).toContain('"autoSave":200');
    expect(JSON.stringify(load)).toContain('"defaults":{}');
    expect(JSON.stringify(load)).toContain('"pos-settings.json"');
  });

  it('shares one pending opening and one load between concurrent callers', async () => {
    const { openKvStore } = await freshStores();
    const [first, second] = await Promise.all([
      openKvStore('pos-session.json'),
      openKvStore('pos-session.json'),
    ]);
    expect(second).toBe(first);
    expect(await openKvStore('pos-session.json')).toBe(first);
    expect(shell.calls('plugin:store|load')).toHaveLength(1);
  });

  it('reads JSON null like a missing key and deletes a missing key without failing', async () => {
    const { openKvStore } = await freshStores();
    const store = await openKvStore('pos-session.json');
    await store.set('session', null);
    expect(shell.files.get('pos-session.json')?.has('session')).toBe(true);
    await expect(store.get('session')).resolves.toBeNull();
    await expect(store.delete('remembered')).resolves.toBeUndefined();
    await expect(store.get('remembered')).resolves.toBeNull();
  });

  it('returns values as they were set', async () => {
    const { openKvStore } = await freshStores();
    const store = await openKvStore('pos-pairing.json');
    const pairing = {
      registerId: 'r-1',
      storeId: 's-1',
      pointName: 'Алматы, Абая 1',
      nested: [1, 'два'],
    };
    await store.set('pairing', pairing);
    await expect(store.get('pairing')).resolves.toEqual(pairing);
    await store.delete('pairing');
    await expect(store.get('pairing')).resolves.toBeNull();
  });

  it('shares a failing opening, then tries the file again on the next opening', async () => {
    let locked = true;
    removeFakeShell();
    shell = installFakeShell({
      'plugin:store|load': (args) => {
        if (locked && JSON.stringify(args).includes('pos-pairing.json')) {
          throw 'store file is locked';
        }
        return 7;
      },
    });
    const { openKvStore } = await freshStores();
    const [first, second] = await Promise.allSettled([
      openKvStore('pos-pairing.json'),
      openKvStore('pos-pairing.json'),
    ]);
    expect(first).toEqual({ status: 'rejected', reason: 'store file is locked' });
    expect(second).toEqual(first);
    expect(shell.calls('plugin:store|load')).toHaveLength(1);
    await expect(openKvStore('pos-device.json')).resolves.toBeDefined();

    await expect(openKvStore('pos-pairing.json')).rejects.toBe('store file is locked');
    locked = false;
    const store = await openKvStore('pos-pairing.json');
    expect(await openKvStore('pos-pairing.json')).toBe(store);
    expect(shell.calls('plugin:store|load')).toHaveLength(4);
  });

  it.each(['get', 'set', 'delete'] as const)(
    'passes a failed %s through unchanged',
    async (operation) => {
      removeFakeShell();
      shell = installFakeShell({
        [`plugin:store|${operation}`]: () => {
          throw 'disk full';
        },
      });
      const { openKvStore } = await freshStores();
      const store = await openKvStore('pos-settings.json');
      const call = operation === 'set' ? store.set('settings', {}) : store[operation]('settings');
      await expect(call).rejects.toBe('disk full');
    },
  );
});

describe('in a browser', () => {
  const item = 'vorn.pos.pos-device.json.id';

  it('keeps each key under "vorn.pos." + file + "." + key, as JSON', async () => {
    const { openKvStore } = await freshStores();
    const store = await openKvStore('pos-settings.json');
    await store.set('settings', { locale: 'kk' });
    expect(localStorage.getItem('vorn.pos.pos-settings.json.settings')).toBe('{"locale":"kk"}');
    await expect(store.get('settings')).resolves.toEqual({ locale: 'kk' });
    expect(await openKvStore('pos-settings.json')).toBe(store);
    await store.delete('settings');
    expect(localStorage.getItem('vorn.pos.pos-settings.json.settings')).toBeNull();
  });

  it.each([
    ['missing', null],
    ['empty', ''],
    ['not JSON', '7c9e-6679'],
    ['JSON null', 'null'],
  ])('reads a %s item as null', async (_, text) => {
    if (text !== null) localStorage.setItem(item, text);
    const { openKvStore } = await freshStores();
    const store = await openKvStore('pos-device.json');
    await expect(store.get('id')).resolves.toBeNull();
  });

  it('reads null when local storage refuses access, and fails writes as local storage does', async () => {
    const { openKvStore } = await freshStores();
    const store = await openKvStore('pos-device.json');
    const denied = new DOMException('Storage is disabled', 'SecurityError');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw denied;
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw denied;
    });
    await expect(store.get('id')).resolves.toBeNull();
    await expect(store.set('id', 'a1')).rejects.toBe(denied);
  });
});
