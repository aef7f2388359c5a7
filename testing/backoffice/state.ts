import { randomBytes } from 'node:crypto';
import type {
  CashMovement,
  FiscalInfo,
  PaymentAmount,
  PaymentGroup,
  PaymentKind,
  ReceiptDiscount,
  Release,
  TenantSettings,
  ThemeMode,
  Locale,
  TranslationMap,
  UpdateCheck,
  UpdateReport,
} from '../../interface/api/wire';
import type { SeedInfo } from './control';

export type { SeedInfo };

/** The back office's own records. Nothing here is a wire record; handlers map them. */

export interface TenantRecord {
  id: string;
  name: string;
  bin: string;
  active: boolean;
  settings: TenantSettings;
}

export interface StoreRecord {
  id: string;
  tenantId: string;
  name: string;
}

export interface WarehouseRecord {
  id: string;
  storeId: string;
  name: string;
  isDefault: boolean;
  city: string;
  address: string;
  /** Sales here get fiscal data on their receipts. */
  fiscal: boolean;
  payments: PaymentGroup[];
}

export interface Membership {
  tenantId: string;
  active: boolean;
}

/** A member of staff; the same telephone may belong to several companies. */
export interface PersonRecord {
  id: string;
  name: string;
  /** The ten national digits. */
  phone: string;
  password: string;
  email: string;
  uiTheme?: ThemeMode;
  locale?: Locale;
  memberships: Membership[];
}

/** A register's link to a payment provider. */
export interface ProviderConnection {
  id: string;
  providerKey: string;
}

export interface PairingCodeRecord {
  code: string;
  storeId: string;
  pointId: string;
  /** Answer the pairing without a register token. */
  omitToken: boolean;
}

export interface RegisterRecord {
  id: string;
  name: string;
  token: string;
  storeId: string;
  pointId: string;
  /** The device the register was paired on: its pairing checks carry this id. */
  deviceId: string;
  pairedAt: string;
  /** Set once the register is disconnected: the status its refusals carry. */
  revoked: 404 | 409 | null;
}

export interface SessionRecord {
  accessToken: string;
  refreshToken: string;
  accessExpiresAt: number;
  personId: string;
  tenantId: string;
  storeId: string;
  registerId: string;
  /** False once rotated, revoked or replaced. */
  active: boolean;
}

export interface ProductRecord {
  id: string;
  tenantId: string;
  sku: string;
  barcode: string | null;
  titleTranslations: TranslationMap;
  price: number;
  /** A store asset name (served under /public/store-assets), an absolute address, or null. */
  image: string | null;
}

export interface ShiftRecord {
  id: string;
  registerId: string;
  storeId: string;
  warehouseId: string;
  cashierId: string;
  openedAt: number;
  openingCash: number;
  forcedExpired: boolean;
  closedAt: number | null;
  countedCash: number | null;
  movements: CashMovement[];
}

export interface SaleLine {
  productId: string;
  variantId: string | null;
  title: string;
  sku: string;
  price: number;
  quantity: number;
  total: number;
  /** The unit price after the receipt discount: what a return refunds per unit. */
  refundPrice: number;
  returned: number;
}

export interface SaleRecord {
  id: string;
  storeId: string;
  shiftId: string;
  warehouseId: string;
  receiptNumber: number;
  orderId: string | null;
  orderNumber: string | null;
  createdAt: string;
  lines: SaleLine[];
  subtotal: number;
  discountTotal: number;
  total: number;
  payments: PaymentAmount[];
  cashTendered: number;
  change: number;
  customerId: string | null;
  customerName: string | null;
  idempotencyKey: string;
  fiscal: FiscalInfo | null;
  refundedTotal: number;
}

export interface ReturnRecord {
  id: string;
  number: number;
  saleId: string;
  shiftId: string;
  total: number;
  payments: PaymentAmount[];
  reason: string | null;
  createdAt: string;
  items: { productId: string; variantId: string | null; quantity: number; amount: number }[];
}

export interface CustomerRecord {
  id: string;
  tenantId: string;
  name: string;
  phone?: string;
  email?: string;
}

export interface ParkedRecord {
  id: string;
  registerId: string;
  shiftId: string;
  items: { productId: string; quantity: number }[];
  label: string | null;
  customerId: string | null;
  customerName: string | null;
  customerPhone: string | null;
  createdAt: string;
  total: number;
}

/** A provider payment and the back-office order it pays for. */
export interface ProviderPaymentRecord {
  paymentId: string;
  orderId: string;
  orderNumber: string;
  storeId: string;
  warehouseId: string;
  registerId: string;
  methodId: string;
  fiscalKind: PaymentKind;
  providerKey: string;
  items: { productId: string; quantity: number }[];
  discount: ReceiptDiscount | null;
  customerId: string | null;
  customerName: string | null;
  amount: number;
  status: 'waiting' | 'paid' | 'cancelled';
  polls: number;
  saleId: string | null;
  createdAt: string;
}

export interface ReleaseRecord extends Release {
  platform: string;
  channel: string;
}

/** The first successful answer to a sale or return, kept by its idempotency key. */
export interface IdempotentAnswer {
  fingerprint: string;
  status: number;
  body: unknown;
}

export interface BackofficeState {
  tenants: Map<string, TenantRecord>;
  stores: Map<string, StoreRecord>;
  warehouses: Map<string, WarehouseRecord>;
  connections: Map<string, ProviderConnection>;
  people: Map<string, PersonRecord>;
  pairingCodes: Map<string, PairingCodeRecord>;
  registers: Map<string, RegisterRecord>;
  sessions: SessionRecord[];
  products: Map<string, ProductRecord>;
  /** Stock per warehouse and product; null: not counted. A product with no entry is not sold there. */
  stock: Map<string, Map<string, number | null>>;
  shifts: Map<string, ShiftRecord>;
  sales: Map<string, SaleRecord>;
  returns: Map<string, ReturnRecord>;
  customers: Map<string, CustomerRecord>;
  parked: Map<string, ParkedRecord>;
  providerPayments: Map<string, ProviderPaymentRecord>;
  /** Receipt, order and return numbers, per store. */
  counters: Map<string, number>;
  idempotency: Map<string, IdempotentAnswer>;
  releases: ReleaseRecord[];
  /** When set, every update check gets this answer. */
  updateCheck: UpdateCheck | null;
  updateReports: UpdateReport[];
  /** Polls after which a waiting provider payment turns paid; 0 at once, null never. */
  providerPaidAfterPolls: number | null;
  accessTokenTtlMs: number;
  seedInfo: SeedInfo;
}

export function emptyState(): BackofficeState {
  return {
    tenants: new Map(),
    stores: new Map(),
    warehouses: new Map(),
    connections: new Map(),
    people: new Map(),
    pairingCodes: new Map(),
    registers: new Map(),
    sessions: [],
    products: new Map(),
    stock: new Map(),
    shifts: new Map(),
    sales: new Map(),
    returns: new Map(),
    customers: new Map(),
    parked: new Map(),
    providerPayments: new Map(),
    counters: new Map(),
    idempotency: new Map(),
    releases: [],
    updateCheck: null,
    updateReports: [],
    providerPaidAfterPolls: 2,
    accessTokenTtlMs: 15 * 60_000,
    seedInfo: {
      seed: 'empty',
      pairingCode: '',
      cashier: { name: '', phone: '', password: '', email: '' },
    },
  };
}

export function newId(prefix: string): string {
  return `${prefix}_${randomBytes(6).toString('hex')}`;
}

export function newSecret(): string {
  return randomBytes(24).toString('base64url');
}

/** The next number of a per-store sequence. */
export function nextNumber(state: BackofficeState, key: string, start = 1): number {
  const next = (state.counters.get(key) ?? start - 1) + 1;
  state.counters.set(key, next);
  return next;
}

/** A six-digit pairing code that is not in use. */
export function newPairingCode(state: BackofficeState): string {
  for (;;) {
    const code = String(100000 + (randomBytes(4).readUInt32BE() % 900000));
    if (!state.pairingCodes.has(code)) return code;
  }
}

/** "+7 701 111 22 33" */
export function formatPhone(national: string): string {
  const d = national.padEnd(10, ' ');
  return `+7 ${d.slice(0, 3)} ${d.slice(3, 6)} ${d.slice(6, 8)} ${d.slice(8, 10)}`.trim();
}
