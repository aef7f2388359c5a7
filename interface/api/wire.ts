/**
 * Every record that crosses the wire between the till and the back office.
 *
 * Records the till sends list their members in the order they are written; optional
 * members are absent when there is no value (never null, unless a member says so).
 * Records the till receives list the members it reads; the back office may send more.
 * Identifiers are texts, amounts are numbers in tenge, quantities whole numbers, times
 * ISO 8601 texts (sent in UTC with milliseconds and "Z").
 */

import type { TranslationMap } from '../shell/format';
import { plainObject } from '../shell/plainObject';
import type { Locale } from '../shell/locale';
import type { ThemeMode } from '../shell/theme';
export type { Locale, ThemeMode, TranslationMap };
/** The fiscal kind every payment method maps to. */
export type PaymentKind = 'cash' | 'card' | 'mobile';

// The till's descriptor is the shell's own record (members in the order sent:
// id, name, platform, arch, model, appVersion, buildNumber).
import type { DeviceDescriptor } from '../shell/device';
export type { DeviceDescriptor };

// ---- errors ------------------------------------------------------------------------------

/** Codes that change what the till does, with the status they come with. */
export type PairingRevokedCode = 'POS_PAIRING_REVOKED'; // 404 or 409
export type ChooseTenantCode = 'POS_LOGIN_CHOOSE_TENANT'; // 409, with `tenants`

/** The codes the workspace shows in its own words. */
export type PosErrorCode =
  | 'shift_required'
  | 'shift_expired'
  | 'shift_closed'
  | 'wrong_password'
  | 'payment_kind_not_allowed'
  | 'payment_kinds_empty'
  | 'payments_mismatch'
  | 'refund_mismatch'
  | 'refund_too_many'
  | 'refund_empty'
  | 'refund_line_unknown'
  | 'cash_not_enough'
  | 'order_other_warehouse'
  | 'order_not_paid'
  | 'order_already_sold'
  | 'sale_not_found';

/** The body of a refused call as the till reads it; nothing in it is guaranteed. */
export interface ApiErrorBody {
  /** A text, or a list whose first text is the message. */
  message?: string | string[];
  code?: string;
  /** Present with POS_LOGIN_CHOOSE_TENANT. */
  tenants?: TenantOption[];
}

// ---- pairing and sign-in -----------------------------------------------------------------

/** Sent to POST /pos-app/pair. `code` is exactly six digits. */
export interface PairingRequest {
  code: string;
  device: DeviceDescriptor;
}

/** Stored whole by the till (members it does not name included). */
export interface PairingResponse {
  registerId: string;
  token?: string;
  storeId: string;
  pointId: string;
  pointName: string;
  tenantName: string;
  [member: string]: unknown;
}

/** Sent to POST /pos-app/pairing/check, in this order. */
export interface PairingCheckRequest {
  registerId: string;
  token: string;
  deviceId: string;
}

/** Any object: each member replaces the stored pairing's, `token` excepted. */
export type PairingCheckResponse = Partial<Omit<PairingResponse, 'token'>> & {
  [member: string]: unknown;
};

export interface RegisterCredentials {
  registerId: string;
  token: string;
}

/** Sent to POST /auth/pos/login, in this order; `tenantId` only after a tenant choice. */
export interface PosLoginRequest {
  phone: string;
  password: string;
  tenantId?: string;
  device: DeviceDescriptor;
  register: RegisterCredentials;
}

/** Stored whole in the session. */
export interface CurrentUser {
  id: string;
  tenantId: string;
  email: string;
  /** Read only from the profile, and used only when it is a `ThemeMode`. */
  uiTheme?: string;
  [member: string]: unknown;
}

export interface PosLoginResponse {
  accessToken: string;
  refreshToken: string;
  user: CurrentUser;
}

export interface TenantOption {
  tenantId: string;
  name: string;
}

/** Sent to POST /auth/refresh. */
export interface TokenRefreshRequest {
  refreshToken: string;
}

/** Both must be non-empty texts, else the renewal failed. */
export interface TokenPair {
  accessToken: string;
  refreshToken: string;
}

// ---- profile and company -----------------------------------------------------------------

export interface ProfileResponse {
  user: CurrentUser;
}

/** Exactly one member. */
export type ProfilePatch = { uiTheme: ThemeMode } | { locale: Locale };

export interface TenantSettings {
  fallbackLocale?: string;
  defaultLocale?: string;
}

// ---- shift -------------------------------------------------------------------------------

export interface Shift {
  id: string;
  warehouseId: string;
  openedAt: string;
}

export interface ShiftState {
  shift: Shift | null;
  /** The open shift is older than a day and must be closed before selling on. */
  expired: boolean;
}

/** Sent to POST /pos/shifts/open, in this order. */
export interface OpenShiftRequest {
  warehouseId: string;
  openingCash: number;
}

export interface ShiftTotals {
  byPayment: Record<PaymentKind, number>;
  cashIn: number;
  cashOut: number;
  refundsTotal: number;
  expectedCash: number;
}

export interface CashMovement {
  id: string;
  direction: 'in' | 'out';
  amount: number;
  reason: string | null;
  createdAt: string;
}

export interface ShiftReport {
  totals: ShiftTotals;
  /** Absent counts as none. */
  cashMovements?: CashMovement[];
}

/** Sent to POST /pos/cash, in this order; `amount` whole and above 0, `reason` trimmed. */
export interface CashMovementRequest {
  direction: 'in' | 'out';
  amount: number;
  reason: string;
}

export interface CashMovementResponse {
  totals: Pick<ShiftTotals, 'expectedCash'> & Partial<ShiftTotals>;
}

/** Sent to POST /pos/shifts/{shiftId}/close. */
export interface CloseShiftRequest {
  countedCash: number;
}

export interface ClosedShiftSummary {
  totals: Pick<ShiftTotals, 'expectedCash'> & Partial<ShiftTotals>;
  /** Counted minus expected. */
  difference: number;
}

// ---- goods and warehouses ----------------------------------------------------------------

export interface Warehouse {
  id: string;
  name: string;
  isDefault: boolean;
}

export interface PosProduct {
  id: string;
  sku: string;
  barcode: string | null;
  titleTranslations: TranslationMap;
  price: number;
  /** Null: stock is not tracked. */
  available: number | null;
  /** Absolute, or a path on the back office beginning "/api/". */
  imageUrl: string | null;
}

// ---- sale --------------------------------------------------------------------------------

export interface SaleItem {
  productId: string;
  quantity: number;
}

export interface PaymentAmount {
  kind: PaymentKind;
  amount: number;
}

/** In this order; `phone` and `email` absent when empty. */
export interface CustomerInput {
  name: string;
  phone?: string;
  email?: string;
}

export interface PosCustomer {
  id: string;
  name: string;
  phone?: string;
  email?: string;
}

/** In this order; `reason` only when not empty. `value` is sent as typed (150 % stays 150). */
export interface ReceiptDiscount {
  kind: 'percent' | 'amount';
  value: number;
  reason?: string;
}

/**
 * Sent to POST /pos/sales. An ordinary sale writes its members in the order
 * items, payments, cashTendered, customerId, customer, discount, idempotencyKey;
 * a provider (QR) sale writes orderId first and never a discount, and its key is
 * "qr:" followed by the provider payment id.
 */
export interface PosSaleRequest {
  orderId?: string;
  items: SaleItem[];
  /** Only kinds with an amount above 0, in the order cash, card, mobile. */
  payments: PaymentAmount[];
  cashTendered: number;
  customerId?: string;
  customer?: CustomerInput;
  discount?: ReceiptDiscount;
  idempotencyKey: string;
}

export interface PosSale {
  id: string;
  receiptNumber: number | string;
  payload?: { orderNumber?: string; [member: string]: unknown };
  [member: string]: unknown;
}

export interface NegativeStockItem {
  productId: string;
  title?: string;
}

export interface PosSaleResponse {
  sale: PosSale;
  change: number;
  negativeStock?: NegativeStockItem[];
}

// ---- payment methods and provider payments ----------------------------------------------

export interface PaymentMethod {
  id: string;
  title: string;
  /** "provider" marks a method paid through an outside provider by QR code. */
  kind: string;
  fiscalKind: PaymentKind;
  connectionId: string | null;
  /** Absent counts as enabled. */
  enabled?: boolean;
}

export interface PaymentGroup {
  id: string;
  title?: string;
  methods: PaymentMethod[];
}

export interface RegisterPayments {
  groups: PaymentGroup[];
}

/**
 * Sent to POST /pos/payments/provider, in this order: items, methodId, then
 * customerId and customer only with a customer, then discount when set.
 */
export interface ProviderPaymentRequest {
  items: SaleItem[];
  methodId: string;
  customerId?: string;
  customer?: CustomerInput;
  discount?: ReceiptDiscount;
}

export interface ProviderPayment {
  paymentId: string;
  orderId: string;
  amount: number;
  paid: boolean;
  /** Empty: no code yet. */
  qrValue: string;
  /** "kaspi_pay" selects the styled code. */
  providerKey: string;
  qrDeepLink?: string;
  payUrl?: string;
}

// ---- parked receipts ---------------------------------------------------------------------

export interface ParkedReceipt {
  id: string;
  label: string | null;
  customerId: string | null;
  customerName: string | null;
  customerPhone: string | null;
  createdAt: string;
  total: number;
}

/** Sent to POST /pos/parked, in this order; the customer carries no `email`. */
export interface ParkReceiptRequest {
  items: SaleItem[];
  label?: string;
  customerId?: string;
  customer?: Omit<CustomerInput, 'email'>;
}

export interface ParkedItem {
  productId: string;
  title?: string;
  sku?: string;
  price?: number;
  quantity: number;
  imageUrl?: string | null;
}

export interface ResumedReceipt {
  items: ParkedItem[];
}

// ---- lock --------------------------------------------------------------------------------

export interface UnlockRequest {
  password: string;
}

// ---- returns -----------------------------------------------------------------------------

export interface ReturnableItem {
  productId: string;
  variantId?: string | null;
  title?: string;
  /** The unit price refunded. */
  price: number;
  /** Units that may still come back. */
  returnable: number;
}

export interface ReturnableSale {
  id: string;
  receiptNumber: number | string;
  orderNumber?: string;
  customerName?: string;
  createdAt?: string;
  total: number;
  refundedTotal: number;
  items: ReturnableItem[];
}

/** In this order; `variantId` only when the line has one. */
export interface ReturnItem {
  productId: string;
  variantId?: string;
  quantity: number;
}

/**
 * Sent to POST /pos/returns, in this order. Without `payments` the refund goes the way
 * the sale was paid; with it, exactly one entry holding the whole refund.
 */
export interface PosReturnRequest {
  saleId: string;
  items: ReturnItem[];
  payments?: PaymentAmount[];
  reason?: string;
  idempotencyKey: string;
}

export interface ReturnReceipt {
  total: number;
  [member: string]: unknown;
}

export interface PosReturnResponse {
  receipt: ReturnReceipt;
  totals: Pick<ShiftTotals, 'expectedCash'> & Partial<ShiftTotals>;
}

// ---- printable receipt -------------------------------------------------------------------

export interface ReceiptSeller {
  name?: string;
  bin?: string;
}

export interface ReceiptPoint {
  city?: string;
  address?: string;
  name?: string;
}

export interface ReceiptLine {
  title: string;
  quantity: number;
  price: number;
  total: number;
}

export interface FiscalInfo {
  receiptNumber: string | number;
  fiscalSign?: string;
  qrPayload?: string;
  url?: string;
}

export interface SaleReceipt {
  seller: ReceiptSeller;
  point?: ReceiptPoint;
  receiptNumber: number | string;
  orderNumber?: string;
  createdAt: string;
  customerName?: string;
  items: ReceiptLine[];
  discountTotal: number;
  subtotal: number;
  total: number;
  payments: PaymentAmount[];
  changeGiven: number;
  /** Absent: the receipt is not fiscal. */
  fiscal?: FiscalInfo;
}

// ---- updates -----------------------------------------------------------------------------

/**
 * The query of GET /pos-app/updates/check, form-encoded with the keys in this order;
 * `oldestQueuedAt` only when there is a value.
 */
export interface UpdateCheckQuery {
  deviceId: string;
  platform: 'windows' | 'android';
  arch: string;
  version: string;
  build: string;
  channel: string;
  queueSize: string;
  oldestQueuedAt?: string;
}

export interface ReleaseArtifact {
  /** An https address of an update manifest. */
  manifestUrl: string;
}

export interface Release {
  id: string;
  version: string;
  build: number;
  notes: string;
  /** List only. */
  current?: boolean;
  cancelReason?: string;
  /** List only. */
  artifact?: ReleaseArtifact;
}

export type UpdateAction = 'none' | 'update' | 'downgrade' | 'wait' | 'block';

export interface UpdateCheck {
  action: UpdateAction;
  mandatory: boolean;
  release?: Release;
  artifact?: ReleaseArtifact;
}

/** Sent to POST /pos-app/updates/report, in this order; `error` is null when installed. */
export interface UpdateReport {
  deviceId: string;
  fromBuild: number;
  toBuild: number;
  action: 'update' | 'downgrade';
  result: 'installed' | 'failed';
  error: string | null;
}

// ---- readers -----------------------------------------------------------------------------

/** The longest token or identifier the till puts into a header. */
const headerTextLimit = 8192;

/**
 * A text that travels in an HTTP header exactly as it is: 1 to 8192 visible
 * ASCII characters, without spaces (a header drops outer white space and
 * refuses line breaks and most letters outside ASCII).
 */
export function isHeaderText(value: unknown): value is string {
  return (
    typeof value === 'string' && value.length <= headerTextLimit && /^[\x21-\x7e]+$/.test(value)
  );
}

/** The two tokens of a sign-in or renewal answer, when both can travel in a header; else null. */
export function readTokenPair(value: unknown): TokenPair | null {
  const record = plainObject(value);
  if (!record) return null;
  const { accessToken, refreshToken } = record;
  if (!isHeaderText(accessToken) || !isHeaderText(refreshToken)) return null;
  return { accessToken, refreshToken };
}

/** A user record whose `id`, `tenantId` and `email` are texts, kept whole; else null. */
export function readCurrentUser(value: unknown): CurrentUser | null {
  const record = plainObject(value);
  if (!record) return null;
  const { id, tenantId, email } = record;
  if (typeof id !== 'string' || typeof tenantId !== 'string' || typeof email !== 'string') {
    return null;
  }
  return { ...record, id, tenantId, email };
}
