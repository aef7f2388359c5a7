import type { DeviceDescriptor } from '../shell/device';
import { isPlainObject } from '../shell/plainObject';
import { isTextBody, UnreadableAnswer } from './errors';
import type { Transport } from './transport';
import type {
  CashMovementRequest,
  CashMovementResponse,
  ClosedShiftSummary,
  CloseShiftRequest,
  CustomerInput,
  OpenShiftRequest,
  ParkedReceipt,
  ParkReceiptRequest,
  PosCustomer,
  PosProduct,
  PosReturnRequest,
  PosReturnResponse,
  PosSaleRequest,
  PosSaleResponse,
  ProfilePatch,
  ProfileResponse,
  ProviderPayment,
  ProviderPaymentRequest,
  RegisterPayments,
  Release,
  ResumedReceipt,
  ReturnableSale,
  SaleReceipt,
  Shift,
  ShiftReport,
  ShiftState,
  TenantSettings,
  UnlockRequest,
  UpdateCheck,
  UpdateCheckQuery,
  UpdateReport,
  Warehouse,
} from './wire';

/** A path parameter, escaped as a URI component (a space is "%20"). */
const segment = encodeURIComponent;

/** Pairs in the given order, form-encoded (a space is "+"); empty values are sent too. */
function formQuery(pairs: [string, string][]): string {
  return new URLSearchParams(pairs).toString();
}

/** The body of the calls that send an empty object. */
const emptyBody = '{}';

/**
 * The answer of a money call, let through only when it is a JSON object with
 * the members its caller reads (`carries`); anything else (a portal's page
 * answered 200, JSON of another shape, an empty answer) fails the call with
 * `UnreadableAnswer`, so nothing is taken as booked on it.
 */
function moneyAnswer<T>(carries: (record: Record<string, unknown>) => boolean) {
  return (answer: unknown): T => {
    if (isTextBody(answer) || !isPlainObject(answer) || !carries(answer)) {
      throw new UnreadableAnswer(200, answer);
    }
    return answer as T;
  };
}

const saleAnswer = moneyAnswer<PosSaleResponse>((record) => isPlainObject(record.sale));
const returnAnswer = moneyAnswer<PosReturnResponse>((record) => isPlainObject(record.receipt));
const cashAnswer = moneyAnswer<CashMovementResponse>((record) => isPlainObject(record.totals));
/** The cancel's answer is not read: any JSON object of the back office's does. */
const cancelAnswer = moneyAnswer<unknown>(() => true);

/** The 21 calls of the cashier workspace, bound to one transport. */
export function createPosApi(transport: Transport) {
  const get = <T>(path: string) => transport.request(path) as Promise<T>;
  const post = <T>(path: string, body: string) =>
    transport.request(path, { method: 'POST', body }) as Promise<T>;
  const send = <T>(path: string, record: unknown) => post<T>(path, JSON.stringify(record));

  return {
    fetchShiftState: () => get<ShiftState>('/pos/shifts/current'),
    openShift: (request: OpenShiftRequest) => send<Shift>('/pos/shifts/open', request),
    fetchShiftReport: (shiftId: string) =>
      get<ShiftReport>(`/pos/shifts/${segment(shiftId)}/report`),
    recordCashMovement: (request: CashMovementRequest) =>
      send<unknown>('/pos/cash', request).then(cashAnswer),
    closeShift: (shiftId: string, request: CloseShiftRequest) =>
      send<ClosedShiftSummary>(`/pos/shifts/${segment(shiftId)}/close`, request),
    fetchPosProducts: (query: string, warehouseId: string) =>
      get<PosProduct[]>(
        `/pos/products?${formQuery([
          ['query', query],
          ['warehouseId', warehouseId],
        ])}`,
      ),
    createPosSale: (request: PosSaleRequest) =>
      send<unknown>('/pos/sales', request).then(saleAnswer),
    fetchRegisterWarehouses: () => get<Warehouse[]>('/pos/warehouses'),
    fetchRegisterPayments: (warehouseId: string) =>
      get<RegisterPayments>(`/pos/register/${segment(warehouseId)}/payments`),
    searchPosCustomers: (query: string) =>
      get<PosCustomer[]>(`/pos/customers?${formQuery([['query', query]])}`),
    createPosCustomer: (input: CustomerInput) => send<PosCustomer>('/pos/customers', input),
    fetchParkedReceipts: () => get<ParkedReceipt[]>('/pos/parked'),
    parkPosReceipt: (request: ParkReceiptRequest) => send<unknown>('/pos/parked', request),
    resumeParkedReceipt: (parkedId: string) =>
      post<ResumedReceipt>(`/pos/parked/${segment(parkedId)}/resume`, emptyBody),
    unlockPos: (password: string) => {
      const request: UnlockRequest = { password };
      return send<unknown>('/pos/unlock', request);
    },
    fetchSalesForReturn: (query: string) =>
      get<ReturnableSale[]>(`/pos/returns/sales?${formQuery([['query', query]])}`),
    createPosReturn: (request: PosReturnRequest) =>
      send<unknown>('/pos/returns', request).then(returnAnswer),
    startProviderPayment: (request: ProviderPaymentRequest) =>
      send<ProviderPayment>('/pos/payments/provider', request),
    fetchProviderPayment: (paymentId: string) =>
      get<ProviderPayment>(`/pos/payments/provider/${segment(paymentId)}`),
    cancelProviderPayment: (paymentId: string) =>
      post<unknown>(`/pos/payments/provider/${segment(paymentId)}/cancel`, emptyBody).then(
        cancelAnswer,
      ),
    fetchSaleReceipt: (saleId: string) => get<SaleReceipt>(`/pos/sales/${segment(saleId)}/receipt`),
  };
}

export type PosApi = ReturnType<typeof createPosApi>;

// Calls made directly through a window's transport.

export function fetchProfile(transport: Transport): Promise<ProfileResponse> {
  return transport.request('/profile') as Promise<ProfileResponse>;
}

export function updateProfile(transport: Transport, patch: ProfilePatch): Promise<unknown> {
  return transport.request('/profile', { method: 'PATCH', body: JSON.stringify(patch) });
}

export function fetchTenantSettings(
  transport: Transport,
  tenantId: string,
): Promise<TenantSettings> {
  return transport.request(`/tenants/${segment(tenantId)}/settings`) as Promise<TenantSettings>;
}

/** What the update check tells the back office about the offline queue. */
export interface OfflineQueueStats {
  size: number;
  /** The earliest creation time among the queued sales, or null. */
  oldestAt: string | null;
}

/** The platform name the update calls send. */
function updatePlatform(device: Pick<DeviceDescriptor, 'platform'>): 'windows' | 'android' {
  return device.platform === 'android' ? 'android' : 'windows';
}

/** The query of the update check, members in the order they are sent. */
function updateCheckQuery(
  device: DeviceDescriptor,
  channel: string,
  stats: OfflineQueueStats,
): UpdateCheckQuery {
  const query: UpdateCheckQuery = {
    deviceId: device.id,
    platform: updatePlatform(device),
    arch: device.arch,
    version: device.appVersion,
    build: String(device.buildNumber),
    channel,
    queueSize: String(stats.size),
  };
  if (typeof stats.oldestAt === 'string' && stats.oldestAt !== '') {
    query.oldestQueuedAt = stats.oldestAt;
  }
  return query;
}

const updateCheckKeys = [
  'deviceId',
  'platform',
  'arch',
  'version',
  'build',
  'channel',
  'queueSize',
  'oldestQueuedAt',
] as const;

export function fetchUpdateCheck(
  transport: Transport,
  device: DeviceDescriptor,
  channel: string,
  stats: OfflineQueueStats,
): Promise<UpdateCheck> {
  const query = updateCheckQuery(device, channel, stats);
  const pairs = updateCheckKeys.flatMap((key): [string, string][] =>
    query[key] === undefined ? [] : [[key, query[key]]],
  );
  return transport.request(`/pos-app/updates/check?${formQuery(pairs)}`, {
    skipActiveStore: true,
  }) as Promise<UpdateCheck>;
}

/** `platform` is "android" or "windows", as the update check sends it. */
export function fetchReleases(
  transport: Transport,
  platform: string,
  channel: string,
): Promise<Release[]> {
  const query = `platform=${segment(platform)}&channel=${segment(channel)}`;
  return transport.request(`/pos-app/releases?${query}`, {
    skipActiveStore: true,
  }) as Promise<Release[]>;
}

/** Sends the outcome of an installation; the answer is not read. */
export function reportUpdateResult(transport: Transport, report: UpdateReport): Promise<unknown> {
  return transport.request('/pos-app/updates/report', {
    method: 'POST',
    body: JSON.stringify(report),
    skipActiveStore: true,
  });
}
