import type {
  PaymentAmount,
  PaymentGroup,
  Release,
  UpdateCheck,
  UpdateReport,
} from '../../interface/api/wire';

/**
 * The control API of the stand-in back office (under "/__control/", outside the API) and a
 * small client for it. Suites use the client; the demo needs none of it.
 */

export type FaultMode = 'offline' | 'drop-after-commit' | 'delay' | 'hold' | 'refuse' | 'page';

export interface FaultSpec {
  /** "GET", "POST", …; absent: any method. */
  method?: string;
  /** A path under /api/v1 ("/pos/sales", "/pos/shifts/*\/close", "/pos/**"); absent: every call. */
  route?: string;
  /**
   * offline: the connection is destroyed without an answer.
   * drop-after-commit: the call is carried out (a sale is booked), then the connection is
   * destroyed: the answer is lost.
   * delay: the call waits `delayMs`, then goes on.
   * hold: the call waits until released through the control API.
   * refuse: answers `status` with `body` as JSON, an HTML page or an empty body.
   * page: answers with a page that is not the back office's (a captive portal's or a
   * proxy's login or maintenance page): `status` (200 by default) with an HTML body.
   */
  mode: FaultMode;
  /** Calls it applies to; absent: every call. */
  times?: number;
  delayMs?: number;
  status?: number;
  /** For "refuse": the JSON body (kind "json") or the page text (kind "html"). */
  body?: unknown;
  bodyKind?: 'json' | 'html' | 'empty';
  /**
   * For "refuse" and "page": the call is carried out first (a sale is booked) and its answer
   * replaced by the refusal or the page, as a gateway that gave up waiting would answer.
   */
  afterCommit?: boolean;
  /**
   * For "hold" and "delay": a call whose caller stopped waiting meanwhile (its client's deadline
   * passed) is carried out all the same once it goes on, as a back office that received the whole
   * request does; its answer goes nowhere. Absent: such a call is dropped.
   */
  evenIfCallerGone?: boolean;
}

export interface Fault extends FaultSpec {
  id: string;
  /** Calls it has applied to so far. */
  hits: number;
}

export interface HeldRequest {
  id: string;
  faultId: string;
  method: string;
  path: string;
}

/** One call as the back office received it. */
export interface LoggedRequest {
  seq: number;
  time: string;
  method: string;
  /** The path and query exactly as sent ("/api/v1/pos/products?query=a+b&warehouseId=w"). */
  url: string;
  /** The path without the query, still encoded. */
  path: string;
  /** The raw query text without "?" ("" for none). */
  query: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  /** The body text exactly as sent ("" for none). */
  body: string;
}

export interface BackofficeSettings {
  /** Lifetime of new access tokens. */
  accessTokenTtlMs?: number;
  /** Polls after which a waiting provider payment turns paid; 0 at once, null never. */
  providerPaidAfterPolls?: number | null;
}

export interface SeedInfo {
  seed: string;
  pairingCode: string;
  cashier: { name: string; phone: string; password: string; email: string };
  register?: { registerId: string; token: string; storeId: string; pointId: string };
  /** The device id the seeded register was paired on. */
  deviceId?: string;
  [member: string]: unknown;
}

export class BackofficeControl {
  /** `origin`: the server's address without a path, e.g. "http://127.0.0.1:43001". */
  constructor(readonly origin: string) {}

  private async call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.origin}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    const value = text === '' ? null : (JSON.parse(text) as unknown);
    if (!response.ok) {
      const message = (value as { message?: string } | null)?.message ?? text;
      throw new Error(`control ${method} ${path}: ${response.status} ${message}`);
    }
    return value as T;
  }

  /** Throws away every record and starts again from a seed ("demo" by default). */
  reset(seed = 'demo'): Promise<SeedInfo> {
    return this.call('POST', '/reset', { seed });
  }

  info(): Promise<{ seedInfo: SeedInfo; baseUrl: string }> {
    return this.call('GET', '/info');
  }

  requests(): Promise<LoggedRequest[]> {
    return this.call('GET', '/requests');
  }

  clearRequests(): Promise<void> {
    return this.call('DELETE', '/requests');
  }

  addFault(spec: FaultSpec): Promise<Fault> {
    return this.call('POST', '/faults', spec);
  }

  faults(): Promise<Fault[]> {
    return this.call('GET', '/faults');
  }

  removeFault(id: string): Promise<void> {
    return this.call('DELETE', `/faults/${encodeURIComponent(id)}`);
  }

  clearFaults(): Promise<void> {
    return this.call('DELETE', '/faults');
  }

  /** Every call (or those of one route) is dropped without an answer. */
  offline(route?: string, times?: number): Promise<Fault> {
    return this.addFault({ mode: 'offline', route, times });
  }

  /** The next call of the route answers 401 once, whatever its token. */
  unauthorizedOnce(route?: string): Promise<Fault> {
    return this.addFault({
      mode: 'refuse',
      route,
      status: 401,
      body: { message: 'Unauthorized' },
      times: 1,
    });
  }

  /** The next POST of the route is carried out, then a gateway answers 504 with its page instead. */
  bookedBehindGatewayTimeout(route: string): Promise<Fault> {
    return this.addFault({
      mode: 'refuse',
      method: 'POST',
      route,
      times: 1,
      status: 504,
      bodyKind: 'html',
      afterCommit: true,
    });
  }

  /**
   * The next `times` calls of the route (every one when absent) are answered 200 with a
   * portal's HTML page; the back office never sees them.
   */
  portalPage(route?: string, times?: number): Promise<Fault> {
    return this.addFault({ mode: 'page', route, times });
  }

  /** Token renewals are refused with 401 until the switch is removed. */
  refuseRefresh(): Promise<Fault> {
    return this.addFault({
      mode: 'refuse',
      method: 'POST',
      route: '/auth/refresh',
      status: 401,
      body: { message: 'Refresh token is not valid' },
    });
  }

  held(): Promise<HeldRequest[]> {
    return this.call('GET', '/held');
  }

  /** Lets held calls go on: those of one switch, or all. Gives how many went. */
  async release(faultId?: string): Promise<number> {
    return (await this.call<{ released: number }>('POST', '/held/release', { faultId })).released;
  }

  /** Makes every access token issued so far expired; renewal still works. */
  expireTokens(): Promise<{ expired: number }> {
    return this.call('POST', '/tokens/expire');
  }

  settings(settings: BackofficeSettings): Promise<BackofficeSettings> {
    return this.call('POST', '/settings', settings);
  }

  /** A fresh six-digit code for a point of sale (the demo hall by default). */
  async pairingCode(options: { pointId?: string; omitToken?: boolean } = {}): Promise<string> {
    return (await this.call<{ code: string }>('POST', '/pairing-codes', options)).code;
  }

  /**
   * Disconnects a register: its pairing check and sign-in answer POS_PAIRING_REVOKED with
   * `status` (409 by default), and its sessions end unless `keepSessions`.
   */
  revokeRegister(
    registerId: string,
    options: { status?: 404 | 409; keepSessions?: boolean } = {},
  ): Promise<void> {
    return this.call('POST', `/registers/${encodeURIComponent(registerId)}/revoke`, options);
  }

  /** Makes an open shift count as older than a day. */
  expireShift(shiftId: string): Promise<void> {
    return this.call('POST', `/shifts/${encodeURIComponent(shiftId)}/expire`);
  }

  /**
   * Closes an open shift as the back office's staff would, away from the till; the counted
   * cash is the shift's expected cash unless given.
   */
  closeShift(shiftId: string, countedCash?: number): Promise<void> {
    return this.call('POST', `/shifts/${encodeURIComponent(shiftId)}/close`, { countedCash });
  }

  /** The customer pays a waiting provider payment. */
  markPaid(paymentId: string): Promise<void> {
    return this.call('POST', `/provider-payments/${encodeURIComponent(paymentId)}/paid`);
  }

  /** Every update check answers `check`; null goes back to answering from the releases. */
  setUpdateCheck(check: UpdateCheck | null): Promise<void> {
    return this.call('PUT', '/update-check', { check });
  }

  setReleases(releases: (Release & { platform: string; channel: string })[]): Promise<void> {
    return this.call('PUT', '/releases', releases);
  }

  updateReports(): Promise<UpdateReport[]> {
    return this.call('GET', '/update-reports');
  }

  setPayments(warehouseId: string, groups: PaymentGroup[]): Promise<void> {
    return this.call('PUT', `/warehouses/${encodeURIComponent(warehouseId)}/payments`, { groups });
  }

  renameWarehouse(warehouseId: string, name: string): Promise<void> {
    return this.call('PATCH', `/warehouses/${encodeURIComponent(warehouseId)}`, { name });
  }

  /** A read-only view of the records, for assertions. */
  state(): Promise<StateView> {
    return this.call('GET', '/state');
  }
}

export interface StateView {
  sales: {
    id: string;
    receiptNumber: number;
    shiftId: string;
    idempotencyKey: string;
    total: number;
    orderId: string | null;
    payments: PaymentAmount[];
    /** Each line with the quantity sold and the quantity returned so far. */
    lines: { productId: string; quantity: number; returned: number }[];
  }[];
  returns: {
    id: string;
    saleId: string;
    shiftId: string;
    total: number;
    payments: PaymentAmount[];
    reason: string | null;
    items: { productId: string; quantity: number }[];
  }[];
  shifts: {
    id: string;
    registerId: string;
    warehouseId: string;
    closedAt: string | null;
    /** The cash the drawer should hold by the stand-in's own figures. */
    expectedCash: number;
    countedCash: number | null;
    openingCash: number;
    /** The drawer's cash put in and taken out, in the order made. */
    movements: { id: string; direction: 'in' | 'out'; amount: number; reason: string | null }[];
  }[];
  stock: Record<string, Record<string, number | null>>;
  providerPayments: { paymentId: string; orderId: string; status: string; polls: number }[];
  parked: { id: string; shiftId: string }[];
  registers: { id: string; pointId: string; revoked: number | null }[];
  activeSessions: number;
}
