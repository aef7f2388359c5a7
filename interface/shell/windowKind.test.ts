import { afterEach, describe, expect, it } from 'vitest';
import type { ShellBridge } from '../platform/shell';
import { resolveWindowKind, windowKindOf } from './windowKind';

describe('windowKindOf', () => {
  it.each([
    ['main', 'main'],
    ['settings', 'settings'],
    ['login', 'login'],
    ['MAIN', 'login'],
    ['Settings ', 'login'],
    ['', 'login'],
    [undefined, 'login'],
    [null, 'login'],
    [42, 'login'],
  ])('%j → %s', (value, kind) => {
    expect(windowKindOf(value)).toBe(kind);
  });
});

describe('resolveWindowKind', () => {
  afterEach(() => {
    delete window.__shell__;
    history.replaceState(null, '', '/');
  });

  it.each([
    { label: 'settings', search: '?window=main', kind: 'settings' },
    { label: 'main', search: '', kind: 'main' },
    { label: 'MAIN', search: '?window=main', kind: 'login' },
  ])(
    'inside the shell reads the label $label, not the address',
    async ({ label, search, kind }) => {
      history.replaceState(null, '', `/${search}`);
      window.__shell__ = { label } as ShellBridge;
      await expect(resolveWindowKind()).resolves.toBe(kind);
    },
  );

  it.each([
    ['?window=settings', 'settings'],
    ['?window=main&x=1', 'main'],
    ['?window=MAIN', 'login'],
    ['?window=', 'login'],
    ['', 'login'],
  ])('in a browser reads the address %j', async (search, kind) => {
    history.replaceState(null, '', `/${search}`);
    await expect(resolveWindowKind()).resolves.toBe(kind);
  });
});
