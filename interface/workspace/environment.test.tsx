import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { testSession as session } from '../api/testSession';
import { defaultSettings, type PosSettings } from '../shell/settings';
import {
  createHashNavigation,
  createReloadStep,
  fetchImageObject,
  idleLockMsOf,
  memoizeAsyncLoader,
  tenantFallbackLocale,
  usePosEnvironmentValue,
  type EnvironmentSources,
} from './environment';

const settings: PosSettings = { ...defaultSettings, serverUrl: 'http://127.0.0.1:9/api/v1' };

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

function sources(): EnvironmentSources {
  return {
    setUiLocale: vi.fn(),
    saveSettings: vi.fn(async () => ({})),
    reloadAt: vi.fn(),
    endSession: vi.fn(async () => {}),
    storage: () => window.localStorage,
  };
}

describe('usePosEnvironmentValue', () => {
  beforeEach(() => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{"fallbackLocale":"kk"}', { status: 200 })),
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it('keeps every identity across renders and copies of the same settings', async () => {
    const given = sources();
    const { result, rerender } = renderHook(
      ({ value }) => usePosEnvironmentValue(session, value, null, given),
      { initialProps: { value: settings } },
    );
    // The tenant's fallback language arrives once, and then stays put.
    await vi.waitFor(() => expect(result.current.localization.fallbackLocale).toBe('kk'));
    const first = result.current;
    rerender({ value: { ...settings } });
    rerender({ value: { ...settings } });
    expect(result.current).toBe(first);
    expect(result.current.navigation).toBe(first.navigation);

    rerender({ value: { ...settings, serverUrl: 'http://127.0.0.1:8/api/v1' } });
    expect(result.current.transport).not.toBe(first.transport);
    expect(result.current.api).not.toBe(first.api);
    expect(result.current.navigation).toBe(first.navigation);
  });

  it.each([
    [{ fallbackLocale: 'kk' }, 'kk'],
    [{ defaultLocale: 'en' }, 'en'],
    [{ fallbackLocale: 'de', defaultLocale: 'en' }, null],
    [null, null],
    ['kk', null],
  ])('tenant settings %j give the fallback %s', (answer, expected) => {
    expect(tenantFallbackLocale(answer, 'ru')).toBe(expected);
  });

  it.each([
    [0, 60_000],
    [30, 1_800_000],
    [480, 28_800_000],
  ])('%i idle minutes lock after %i ms', (minutes, ms) => {
    expect(idleLockMsOf(minutes)).toBe(ms);
  });
});

describe('createHashNavigation', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it.each([
    ['', '/ru/pos'],
    ['#pos/payment', '/ru/pos'],
    ['#/kk/pos/payment', '/kk/pos/payment'],
  ])('the fragment %j gives %s', (fragment, path) => {
    window.history.replaceState(null, '', `/${fragment}`);
    const navigation = createHashNavigation('/ru/pos', () => {});
    expect(navigation.currentPath).toBe(path);
    expect(navigation.initialPath).toBe(path);
  });

  it('pushes an entry without a history-move notice and reports back moves', async () => {
    const navigation = createHashNavigation('/ru/pos', () => {});
    const listener = vi.fn();
    const remove = navigation.subscribe(listener);
    navigation.push('/ru/pos/return', { posScreen: 'return' });
    expect(navigation.currentPath).toBe('/ru/pos/return');
    expect(window.history.state).toEqual({ posScreen: 'return' });
    expect(listener).not.toHaveBeenCalled();
    window.history.back();
    await vi.waitFor(() => expect(listener).toHaveBeenCalledTimes(1));
    remove();
  });
});

describe('the main window reload step', () => {
  it.each([
    ['/kk/pos/payment', 'kk'],
    ['/en/pos', 'en'],
  ])('%s in a Russian window saves %s, then reloads there', async (path, locale) => {
    const saved = deferred<unknown>();
    const step = {
      locale: 'ru' as const,
      setUiLocale: vi.fn(),
      saveSettings: vi.fn(() => saved.promise),
      reloadAt: vi.fn(),
    };
    createReloadStep(step)(path);
    expect(step.setUiLocale).toHaveBeenCalledWith(locale);
    expect(step.saveSettings).toHaveBeenCalledWith({ locale });
    expect(step.reloadAt).not.toHaveBeenCalled();
    saved.resolve({});
    await vi.waitFor(() => expect(step.reloadAt).toHaveBeenCalledWith(path));
  });

  it.each(['/ru/pos', '/pos/return', '/de/pos', ''])(
    '%j in a Russian window reloads at once without saving',
    (path) => {
      const step = {
        locale: 'ru' as const,
        setUiLocale: vi.fn(),
        saveSettings: vi.fn(),
        reloadAt: vi.fn(),
      };
      createReloadStep(step)(path);
      expect(step.saveSettings).not.toHaveBeenCalled();
      expect(step.setUiLocale).not.toHaveBeenCalled();
      expect(step.reloadAt).toHaveBeenCalledWith(path);
    },
  );

  it('does not reload when the new language could not be saved', async () => {
    const step = {
      locale: 'ru' as const,
      setUiLocale: vi.fn(),
      saveSettings: vi.fn(async () => Promise.reject(new Error('disk full'))),
      reloadAt: vi.fn(),
    };
    createReloadStep(step)('/kk/pos');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(step.setUiLocale).toHaveBeenCalledWith('kk');
    expect(step.reloadAt).not.toHaveBeenCalled();
  });
});

describe('product images', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('loads an address once for concurrent asks and remembers what it got', async () => {
    const pending = deferred<string>();
    const loader = vi.fn(() => pending.promise);
    const load = memoizeAsyncLoader(loader);
    const first = load('https://cdn/a.png');
    const second = load('https://cdn/a.png');
    expect(loader).toHaveBeenCalledTimes(1);
    pending.resolve('blob:a');
    expect(await first).toBe('blob:a');
    expect(await second).toBe('blob:a');
    expect(await load('https://cdn/a.png')).toBe('blob:a');
    expect(await load('')).toBe('');
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it('fetches without any header; a refused image gives its address, and that is kept', async () => {
    const fetch = vi.fn(async () => new Response('missing', { status: 404 }));
    vi.stubGlobal('fetch', fetch);
    const load = memoizeAsyncLoader(fetchImageObject);
    const address = 'https://cdn/b.png';
    expect(await Promise.all([load(address), load(address)])).toEqual([address, address]);
    expect(await load(address)).toBe(address);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch).toHaveBeenCalledWith(address, { method: 'GET' });
  });

  it('turns the bytes of a found image into an object address', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(new Uint8Array([137, 80]), { status: 200 })),
    );
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:c') }));
    expect(await memoizeAsyncLoader(fetchImageObject)('https://cdn/c.png')).toBe('blob:c');
  });
});
