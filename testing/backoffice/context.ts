import type { IncomingHttpHeaders } from 'node:http';
import type { CurrentUser, PosProduct, Shift, ShiftTotals } from '../../interface/api/wire';
import { refuse, refuseWith } from './errors';
import { roundMoney } from './money';
import type { Params } from './router';
import type {
  BackofficeState,
  PersonRecord,
  ProductRecord,
  RegisterRecord,
  SessionRecord,
  ShiftRecord,
  StoreRecord,
  TenantRecord,
} from './state';

export interface ApiRequest {
  method: string;
  params: Params;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  rawBody: string;
  state: BackofficeState;
  now: number;
}

export interface ApiAnswer {
  status: number;
  /** JSON body; undefined sends an empty body. */
  body?: unknown;
  /** A non-JSON body, such as a picture. */
  binary?: { type: string; data: Buffer };
}

export type Handler = (request: ApiRequest) => ApiAnswer;

export const ok = (body: unknown): ApiAnswer => ({ status: 200, body });
export const created = (body: unknown): ApiAnswer => ({ status: 201, body });

/** Who is calling a group A endpoint. */
export interface Caller {
  session: SessionRecord;
  person: PersonRecord;
  tenant: TenantRecord;
  store: StoreRecord;
  register: RegisterRecord;
}

/** Group B calls take neither a token nor a store: a client that sends them is at fault. */
export function refuseCredentials(request: ApiRequest): void {
  if (request.headers.authorization !== undefined || request.headers['x-store-id'] !== undefined) {
    refuse(400, 'This call takes no authorization and no store header', 'unexpected_credentials');
  }
}

/**
 * A bearer access token that is live; with `store`, also the matching "x-store-id", and
 * without it no "x-store-id" at all (the update calls are made for the device, not a store).
 */
export function authenticate(request: ApiRequest, store: boolean): Caller {
  const { state } = request;
  const header = request.headers.authorization ?? '';
  const token = /^Bearer (\S+)$/.exec(header)?.[1];
  const session = token ? state.sessions.find((s) => s.accessToken === token) : undefined;
  if (!session || !session.active) refuse(401, 'Unauthorized');
  if (session.accessExpiresAt <= request.now) refuse(401, 'Access token expired');

  if (!store && request.headers['x-store-id'] !== undefined) {
    refuse(400, 'This call takes no store header', 'unexpected_store');
  }
  if (store) {
    const storeId = request.headers['x-store-id'];
    if (storeId === undefined || storeId === '') {
      refuse(400, 'The header x-store-id is required', 'store_required');
    }
    if (storeId !== session.storeId) {
      refuse(403, 'The store is not the one this session works in', 'store_forbidden');
    }
  }
  const person = state.people.get(session.personId);
  const tenant = state.tenants.get(session.tenantId);
  const storeRecord = state.stores.get(session.storeId);
  const register = state.registers.get(session.registerId);
  if (!person || !tenant || !storeRecord || !register) refuse(401, 'Unauthorized');
  return { session, person, tenant, store: storeRecord, register };
}

export function userOf(
  person: PersonRecord,
  tenantId: string,
  withPreferences = false,
): CurrentUser {
  const user: CurrentUser = { id: person.id, tenantId, email: person.email, name: person.name };
  if (withPreferences) {
    if (person.uiTheme !== undefined) user.uiTheme = person.uiTheme;
    if (person.locale !== undefined) user.locale = person.locale;
  }
  return user;
}

// ---- shifts ------------------------------------------------------------------------------

export const shiftLifetimeMs = 24 * 3_600_000;

export function openShiftOf(state: BackofficeState, registerId: string): ShiftRecord | null {
  for (const shift of state.shifts.values()) {
    if (shift.registerId === registerId && shift.closedAt === null) return shift;
  }
  return null;
}

export function isExpired(shift: ShiftRecord, now: number): boolean {
  return shift.forcedExpired || now - shift.openedAt > shiftLifetimeMs;
}

export function shiftWire(shift: ShiftRecord): Shift & Record<string, unknown> {
  return {
    id: shift.id,
    warehouseId: shift.warehouseId,
    openedAt: new Date(shift.openedAt).toISOString(),
    openingCash: shift.openingCash,
    ...(shift.closedAt !== null ? { closedAt: new Date(shift.closedAt).toISOString() } : {}),
  };
}

/**
 * The open shift of the caller's register, for a step that books money. A key that names a
 * shift already closed (a sale kept offline through the close) is refused as shift_closed.
 */
export function sellingShift(request: ApiRequest, caller: Caller, key?: string): ShiftRecord {
  const named = key === undefined ? undefined : request.state.shifts.get(key.split(':')[0]);
  if (named && named.storeId === caller.store.id && named.closedAt !== null) {
    refuseWith(409, 'shift_closed', 'Смена этого чека уже закрыта');
  }
  const shift = openShiftOf(request.state, caller.register.id);
  if (!shift) refuseWith(409, 'shift_required', 'Смена не открыта');
  if (isExpired(shift, request.now)) {
    refuseWith(409, 'shift_expired', 'Смена идёт больше суток: закройте её и откройте новую');
  }
  return shift;
}

/** The store's shift by id, open or closed. */
export function shiftOfStore(request: ApiRequest, caller: Caller, id: string): ShiftRecord {
  const shift = request.state.shifts.get(id);
  if (!shift || shift.storeId !== caller.store.id) refuse(404, 'Смена не найдена');
  return shift;
}

export interface FullShiftTotals extends ShiftTotals {
  openingCash: number;
  salesCount: number;
  salesTotal: number;
  cashRefunds: number;
}

/** Expected cash = opening + cash taken less change + cash in − cash out − cash refunds. */
export function shiftTotals(state: BackofficeState, shift: ShiftRecord): FullShiftTotals {
  const byPayment = { cash: 0, card: 0, mobile: 0 };
  let salesCount = 0;
  let salesTotal = 0;
  for (const sale of state.sales.values()) {
    if (sale.shiftId !== shift.id) continue;
    salesCount += 1;
    salesTotal += sale.total;
    for (const payment of sale.payments) byPayment[payment.kind] += payment.amount;
  }
  let refundsTotal = 0;
  let cashRefunds = 0;
  for (const refund of state.returns.values()) {
    if (refund.shiftId !== shift.id) continue;
    refundsTotal += refund.total;
    for (const payment of refund.payments)
      if (payment.kind === 'cash') cashRefunds += payment.amount;
  }
  let cashIn = 0;
  let cashOut = 0;
  for (const movement of shift.movements) {
    if (movement.direction === 'in') cashIn += movement.amount;
    else cashOut += movement.amount;
  }
  return {
    byPayment: {
      cash: roundMoney(byPayment.cash),
      card: roundMoney(byPayment.card),
      mobile: roundMoney(byPayment.mobile),
    },
    cashIn,
    cashOut,
    refundsTotal: roundMoney(refundsTotal),
    expectedCash: roundMoney(shift.openingCash + byPayment.cash + cashIn - cashOut - cashRefunds),
    openingCash: shift.openingCash,
    salesCount,
    salesTotal: roundMoney(salesTotal),
    cashRefunds: roundMoney(cashRefunds),
  };
}

// ---- goods -------------------------------------------------------------------------------

export const apiPrefix = '/api/v1';

/**
 * Closes the shift with the counted cash, as the till's close or the back office's own staff
 * do; its parked receipts go with it. Gives its totals at the close.
 */
export function closeShiftRecord(
  state: BackofficeState,
  shift: ShiftRecord,
  countedCash: number,
  now: number,
): FullShiftTotals {
  const totals = shiftTotals(state, shift);
  shift.closedAt = now;
  shift.countedCash = roundMoney(countedCash);
  for (const [id, parked] of state.parked) {
    if (parked.shiftId === shift.id) state.parked.delete(id);
  }
  return totals;
}

export function productImageUrl(product: ProductRecord): string | null {
  if (product.image === null) return null;
  if (/^https?:\/\//.test(product.image)) return product.image;
  return `${apiPrefix}/public/store-assets/${product.tenantId}/${product.image}-w1200.png`;
}

export function productWire(product: ProductRecord, available: number | null): PosProduct {
  return {
    id: product.id,
    sku: product.sku,
    barcode: product.barcode,
    titleTranslations: { ...product.titleTranslations },
    price: product.price,
    available,
    imageUrl: productImageUrl(product),
  };
}

/** The title printed on receipts: Russian, else any, else the sku. */
export function productTitle(product: ProductRecord): string {
  const titles = product.titleTranslations;
  return (
    [titles.ru, titles.kk, titles.en].find((title) => title !== undefined && title.trim() !== '') ??
    product.sku
  );
}

/** A product of the caller's company that the warehouse sells. */
export function productForSale(
  request: ApiRequest,
  caller: Caller,
  warehouseId: string,
  productId: string,
): ProductRecord {
  const product = request.state.products.get(productId);
  if (!product || product.tenantId !== caller.tenant.id) {
    refuse(422, `Товар ${productId} не найден`, 'product_unknown');
  }
  if (!request.state.stock.get(warehouseId)?.has(productId)) {
    refuse(422, `Товар ${productId} не продаётся на этой точке`, 'product_not_here');
  }
  return product;
}

export function warehouseOfStore(request: ApiRequest, caller: Caller, id: string) {
  const warehouse = request.state.warehouses.get(id);
  if (!warehouse || warehouse.storeId !== caller.store.id) refuse(404, 'Склад не найден');
  return warehouse;
}
