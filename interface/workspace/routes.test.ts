import { describe, expect, it } from 'vitest';
import type { Warehouse } from '../api/wire';
import {
  canEnterPosScreen,
  guardPosScreen,
  type PosScreen,
  type PosScreenFlags,
  posScreenFromPath,
  posScreenPath,
  posScreenSegments,
  visibleWarehouses,
} from './routes';

const none: PosScreenFlags = { hasCart: false, hasSale: false, hasTotals: false };
const all: PosScreenFlags = { hasCart: true, hasSale: true, hasTotals: true };

describe('posScreenPath', () => {
  it.each([
    ['ru', 'done', '/ru/pos/receipt'],
    ['kk', 'shift', '/kk/pos'],
    ['kk', 'sale', '/kk/pos'],
    ['en', 'payment', '/en/pos/payment'],
    ['ru', 'close', '/ru/pos/close'],
    ['ru', 'parked', '/ru/pos/parked'],
    ['ru', 'return', '/ru/pos/return'],
  ] as const)('%s %s gives %s', (locale, screen, path) => {
    expect(posScreenPath(locale, screen)).toBe(path);
  });

  it('decodes every screen it writes (shift and sale share one address)', () => {
    for (const screen of Object.keys(posScreenSegments) as PosScreen[]) {
      const decoded = posScreenFromPath(posScreenPath('ru', screen), screen !== 'shift');
      expect(decoded).toBe(screen);
    }
  });
});

describe('posScreenFromPath', () => {
  it.each([
    ['/ru/pos/receipt', false, 'done'],
    ['/ru/pos', false, 'shift'],
    ['/ru/pos', true, 'sale'],
    ['/ru/pos/abc', false, 'shift'],
    ['/ru/pos/abc', true, 'sale'],
    ['/en/pos/return', false, 'return'],
    ['/payment', false, 'payment'],
    ['/ru', true, 'sale'],
    ['/ru', false, 'shift'],
    ['', false, 'shift'],
    ['/ru/pos/', true, 'sale'],
    ['//ru//pos//close', false, 'close'],
    ['/ru/pos/shift', true, 'sale'],
    ['/ru/pos/done', true, 'sale'],
    ['/ru/pos/PAYMENT', true, 'sale'],
    ['/pos/pos/parked', false, 'shift'],
  ] as const)('%s (shift open: %s) gives %s', (path, hasShift, screen) => {
    expect(posScreenFromPath(path, hasShift)).toBe(screen);
  });

  it('assumes no shift when not told', () => {
    expect(posScreenFromPath('/ru/pos')).toBe('shift');
  });
});

describe('guardPosScreen', () => {
  it.each([
    ['payment', none, 'sale'],
    ['payment', { ...none, hasCart: true }, 'payment'],
    ['done', { ...all, hasSale: false }, 'sale'],
    ['done', { ...none, hasSale: true }, 'done'],
    ['close', { ...all, hasTotals: false }, 'sale'],
    ['close', { ...none, hasTotals: true }, 'close'],
    ['shift', none, 'shift'],
    ['sale', none, 'sale'],
    ['parked', none, 'parked'],
    ['return', none, 'return'],
  ] as const)('%s with %o gives %s', (screen, flags, expected) => {
    expect(guardPosScreen(screen, flags)).toBe(expected);
    expect(canEnterPosScreen(screen, flags)).toBe(expected === screen);
  });

  it('turns a reload of payment, done or closing into the sale screen', () => {
    const screens = ['/ru/pos/payment', '/ru/pos/receipt', '/ru/pos/close', '/ru/pos/parked'].map(
      (path) => guardPosScreen(posScreenFromPath(path, true), none),
    );
    expect(screens).toEqual(['sale', 'sale', 'sale', 'parked']);
  });
});

describe('visibleWarehouses', () => {
  const warehouses: Warehouse[] = [
    { id: 'w1', name: 'Склад 1', isDefault: false },
    { id: 'w2', name: 'Склад 2', isDefault: true },
    { id: 'w3', name: 'Склад 3', isDefault: false },
  ];

  it.each([
    ['no bound point', warehouses, '', ['w1', 'w2', 'w3'], false],
    ['the second bound', warehouses, 'w2', ['w2'], false],
    ['a point no warehouse has', warehouses, 'w9', [], true],
    ['an empty list', [], 'w2', [], false],
  ] as const)('%s', (_name, list, bound, visible, missing) => {
    const view = visibleWarehouses(list, bound);
    expect(view.visible.map((warehouse) => warehouse.id)).toEqual(visible);
    expect(view.missing).toBe(missing);
  });

  it('offers every warehouse when no bound id is given', () => {
    expect(visibleWarehouses(warehouses).visible).toEqual(warehouses);
  });
});
