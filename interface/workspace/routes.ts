/**
 * The workspace's screens and their addresses in the page's address fragment,
 * so that a reload and the web view's back and forward moves come back to a
 * screen; and the guard that refuses screens whose data is gone.
 */

import type { Warehouse } from '../api/wire';

/** The screens of the main window. */
export type PosScreen = 'shift' | 'sale' | 'payment' | 'done' | 'close' | 'parked' | 'return';

/**
 * Each screen's address segment (null: the plain workspace address, shared by
 * "shift" and "sale"), in the order in which an address is decoded.
 */
export const posScreenSegments: Readonly<Record<PosScreen, string | null>> = {
  shift: null,
  sale: null,
  payment: 'payment',
  done: 'receipt',
  close: 'close',
  parked: 'parked',
  return: 'return',
};

const screensInOrder: readonly PosScreen[] = [
  'shift',
  'sale',
  'payment',
  'done',
  'close',
  'parked',
  'return',
];

/** What the controller holds that some screens need before they can be shown. */
export interface PosScreenFlags {
  /** The cart has at least one line. */
  hasCart: boolean;
  /** A sale result is held for the done screen. */
  hasSale: boolean;
  /** Shift totals have been loaded. */
  hasTotals: boolean;
}

/** The warehouses the shift opening screen offers. */
export interface WarehouseView {
  visible: Warehouse[];
  /** The bound point is not among the register's warehouses. */
  missing: boolean;
}

/** The screen's address: "/<locale>/pos", followed by "/<segment>" for a screen that has one. */
export function posScreenPath(locale: string, screen: PosScreen): string {
  const segment = posScreenSegments[screen];
  return segment === null ? `/${locale}/pos` : `/${locale}/pos/${segment}`;
}

/**
 * The screen an address names: the part after "pos" (the first part when
 * there is no "pos"), when that is a screen's segment; else "sale" with an
 * open shift and "shift" without. The locale part is ignored.
 */
export function posScreenFromPath(path: string, hasShift = false): PosScreen {
  const parts = path.split('/').filter((part) => part !== '');
  const pos = parts.indexOf('pos');
  const segment = (pos < 0 ? parts[0] : parts[pos + 1]) ?? '';
  if (segment !== '') {
    const screen = screensInOrder.find((value) => posScreenSegments[value] === segment);
    if (screen) return screen;
  }
  return hasShift ? 'sale' : 'shift';
}

/** Payment needs a cart, the done screen a sale result, closing the shift totals; the rest is always open. */
export function canEnterPosScreen(screen: PosScreen, flags: PosScreenFlags): boolean {
  switch (screen) {
    case 'payment':
      return flags.hasCart;
    case 'done':
      return flags.hasSale;
    case 'close':
      return flags.hasTotals;
    default:
      return true;
  }
}

/** The screen itself when it can be entered, else the sale screen. */
export function guardPosScreen(screen: PosScreen, flags: PosScreenFlags): PosScreen {
  return canEnterPosScreen(screen, flags) ? screen : 'sale';
}

/**
 * The warehouses a shift may be opened in: all of them for a register bound
 * to no point, else only the bound point's; `missing` when the register's
 * list is known but lacks that point.
 */
export function visibleWarehouses(
  warehouses: readonly Warehouse[],
  boundWarehouseId = '',
): WarehouseView {
  if (boundWarehouseId === '') return { visible: [...warehouses], missing: false };
  const visible = warehouses.filter((warehouse) => warehouse.id === boundWarehouseId);
  return { visible, missing: visible.length === 0 && warehouses.length > 0 };
}
