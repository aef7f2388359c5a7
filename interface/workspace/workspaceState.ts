/**
 * Everything the cashier's work holds in the main window, in one record that
 * the workspace controller owns; the views get values from it and report
 * events back.
 */
import type {
  CashMovement,
  ClosedShiftSummary,
  NegativeStockItem,
  ParkedReceipt,
  PaymentGroup,
  PaymentKind,
  PaymentMethod,
  PosCustomer,
  PosProduct,
  PosSaleResponse,
  ProviderPayment,
  ReceiptDiscount,
  ReturnableSale,
  ReturnReceipt,
  Shift,
  ShiftTotals,
  Warehouse,
} from '../api/wire';
import type { PrintableReceipt } from '../printing/receipt';
import type { OfflineSaleRecord } from './helpers';
import type { RestartItem } from './restartReport';
import type { JournalReturn, JournalSale } from './money';
import type { QueuedSale } from './money';
import type { PosScreen, PosScreenFlags } from './routes';

/** One line of the open receipt. */
export interface CartLine {
  productId: string;
  /** The product's title when the line was created. */
  title: string;
  sku: string;
  /** Tenge, as when the line was created. */
  price: number;
  /** Whole, at least 1. */
  quantity: number;
  imageUrl: string | null;
}

/** A scanned code that went into no receipt, with the products found for it. */
export interface NotAddedCode {
  /** Tells two scans of the same code apart. */
  id: number;
  /** The code as scanned, trimmed. */
  code: string;
  /** The first products found for it, in the order listed. */
  products: PosProduct[];
  /** How many more products were found than are kept. */
  more: number;
}

/**
 * What the cash drawer knows of a movement whose answer was lost: its
 * movements are being read again ("checking"), could not be read ("unknown"),
 * do not hold it yet while the back office may still be recording it
 * ("waiting": read again by itself once that time has passed), or the
 * movement was found ("recorded") or found missing by a read taken after
 * that time ("notRecorded": it may be sent again). Until then a movement
 * like it waits; another one may be recorded.
 */
export type CashCheck = 'checking' | 'unknown' | 'waiting' | 'recorded' | 'notRecorded';

/** The discounts of parked receipts, by receipt id. */
export type ParkedDiscounts = ReadonlyMap<string, ReceiptDiscount>;

/** The amount put on each payment kind, in tenge. */
export type PaymentsByKind = Record<PaymentKind, number>;

/** What the done screen shows: the booked sale, or the placeholder of a queued one with its change. */
export type LastSale = PosSaleResponse | { sale: OfflineSaleRecord; change: number };

export interface WorkspaceState {
  screen: PosScreen;
  hasShift: boolean;
  shift: Shift | null;
  expired: boolean;
  warehouses: Warehouse[];
  warehouseId: string;
  openingCash: string;
  loading: boolean;
  /** The first load failed: the opening screen offers a retry and does not open a shift. */
  loadFailed: boolean;
  /** The warehouse list of the last load failed: the opening screen says so and offers a retry. */
  warehousesFailed: boolean;
  error: string;
  query: string;
  results: PosProduct[];
  searching: boolean;
  cart: CartLine[];
  /** Scanned codes that added nothing, oldest first: each stays until added or dismissed. */
  notAdded: NotAddedCode[];
  shelf: PosProduct[];
  shelfVersion: number;
  discount: ReceiptDiscount | null;
  discountOpen: boolean;
  payments: PaymentsByKind;
  activeKind: PaymentKind;
  tendered: string;
  lastSale: LastSale | null;
  printReceipt: PrintableReceipt | null;
  negativeStock: NegativeStockItem[];
  queue: QueuedSale[];
  online: boolean;
  providerPayment: ProviderPayment | null;
  providerMethod: PaymentMethod | null;
  providerError: string;
  customer: PosCustomer | null;
  customerOpen: boolean;
  parkedReceipts: ParkedReceipt[];
  /** The discounts the parked receipts left with, kept in local storage (parked.ts). */
  parkedDiscounts: ParkedDiscounts;
  userId: string | null;
  locked: boolean;
  lockError: string;
  reportOpen: boolean;
  cashOpen: boolean;
  movements: CashMovement[];
  cashError: string;
  /** What the drawer knows of a movement whose answer was lost; null when nothing is in question. */
  cashCheck: CashCheck | null;
  /** Movements this window saw recorded; the drawer's form starts afresh at each. */
  cashRecorded: number;
  expectedCash: number;
  returnSales: ReturnableSale[];
  returnSearching: boolean;
  picked: ReturnableSale | null;
  returnError: string;
  returnReceipt: ReturnReceipt | null;
  paymentGroups: PaymentGroup[] | null;
  shiftTotals: ShiftTotals | null;
  /** The shift `shiftTotals` were fetched for: totals of another shift are never shown as this one's. */
  totalsShiftId: string | null;
  /** The counted cash as typed on the close screen; null until typed, while it follows the expected cash. */
  countedCash: string | null;
  closedSummary: ClosedShiftSummary | null;
  /**
   * A sale whose outcome the back office left unclear (an answer that may
   * have booked it, or one lost and not queued): the receipt stays as it was
   * sent until the same request, with the same key, gets a clear answer.
   */
  heldSale: JournalSale | null;
  /**
   * What the failure that holds `heldSale` said: the sale's own error line,
   * shown again on its payment screen and never over the returns.
   */
  heldSaleError: string;
  /** The same for a return: the form stays as it was sent. */
  heldReturn: JournalReturn | null;
  /**
   * The receipt being made, by identity: a new one each time goods go into an
   * empty cart. A payment booked late ends a receipt only if it is this one.
   */
  receiptId: string;
  /** Money steps an earlier run left, with what became of each (the restart's sheet). */
  restartItems: RestartItem[];
  /** The restart's sheet is open: it stays until the cashier acknowledges it. */
  restartOpen: boolean;
  /**
   * The name the money record's file was kept under when it could not be
   * read at start (the restart's sheet says so until acknowledged), or null.
   */
  restartSetAside: string | null;
}

export const emptyPayments: Readonly<PaymentsByKind> = Object.freeze({
  cash: 0,
  card: 0,
  mobile: 0,
});

/** The state a controller starts with: its screen from the first address, loading. */
export function initialWorkspaceState(screen: PosScreen): WorkspaceState {
  return {
    screen,
    hasShift: false,
    shift: null,
    expired: false,
    warehouses: [],
    warehouseId: '',
    openingCash: '0',
    loading: true,
    loadFailed: false,
    warehousesFailed: false,
    error: '',
    query: '',
    results: [],
    searching: false,
    cart: [],
    notAdded: [],
    shelf: [],
    shelfVersion: 0,
    discount: null,
    discountOpen: false,
    payments: { ...emptyPayments },
    activeKind: 'cash',
    tendered: '0',
    lastSale: null,
    printReceipt: null,
    negativeStock: [],
    queue: [],
    online: true,
    providerPayment: null,
    providerMethod: null,
    providerError: '',
    customer: null,
    customerOpen: false,
    parkedReceipts: [],
    parkedDiscounts: new Map(),
    userId: null,
    locked: false,
    lockError: '',
    reportOpen: false,
    cashOpen: false,
    movements: [],
    cashError: '',
    cashCheck: null,
    cashRecorded: 0,
    expectedCash: 0,
    returnSales: [],
    returnSearching: false,
    picked: null,
    returnError: '',
    returnReceipt: null,
    paymentGroups: null,
    shiftTotals: null,
    totalsShiftId: null,
    countedCash: null,
    closedSummary: null,
    heldSale: null,
    heldSaleError: '',
    heldReturn: null,
    receiptId: newReceiptId(),
    restartItems: [],
    restartOpen: false,
    restartSetAside: null,
  };
}

/** The screen flags of the state, as the screen guard reads them. */
export function screenFlagsOf(state: WorkspaceState): PosScreenFlags {
  return {
    hasCart: state.cart.length > 0,
    hasSale: state.lastSale !== null,
    hasTotals: shiftTotalsOf(state) !== null,
  };
}

/** The held shift totals when they belong to the open shift, else null. */
export function shiftTotalsOf(
  state: Pick<WorkspaceState, 'shift' | 'shiftTotals' | 'totalsShiftId'>,
): ShiftTotals | null {
  if (state.shift === null || state.totalsShiftId !== state.shift.id) return null;
  return state.shiftTotals;
}

/** What a change of shift resets: the open receipt and everything around it. */
export function receiptResetFor(shift: Shift | null): Partial<WorkspaceState> {
  return {
    hasShift: shift !== null,
    cart: [],
    notAdded: [],
    payments: { ...emptyPayments },
    tendered: '0',
    query: '',
    results: [],
    customer: null,
    discount: null,
    lastSale: null,
    printReceipt: null,
    negativeStock: [],
  };
}

/** The warehouse the load chooses: the one kept, else the default, else the first, else none. */
export function loadedWarehouseId(current: string, warehouses: readonly Warehouse[]): string {
  if (current !== '') return current;
  return (warehouses.find((warehouse) => warehouse.isDefault) ?? warehouses[0])?.id ?? '';
}

let receiptsMade = 0;

/** An identity no other receipt of this or an earlier run has. */
export function newReceiptId(): string {
  receiptsMade += 1;
  return `receipt:${Date.now().toString(36)}:${receiptsMade}:${Math.random().toString(36).slice(2, 10)}`;
}
