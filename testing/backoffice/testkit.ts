import { afterAll, beforeAll, beforeEach } from 'vitest';
import type {
  DeviceDescriptor,
  PosLoginResponse,
  PosSaleRequest,
  Shift,
} from '../../interface/api/wire';
import type { SeedInfo } from './control';
import { frontDeviceId } from './seed';
import { startBackoffice, type Backoffice } from './server';

/**
 * What the contract suites share: one back office per file on a free port, reset to the demo
 * seed before every test, and a plain-fetch client that sends calls the way the till does.
 */

export interface Answer<T = unknown> {
  status: number;
  body: T;
  text: string;
}

export interface Session {
  accessToken: string;
  refreshToken: string;
  storeId: string;
}

/** The till of the suites: the device the demo's front register is paired on. */
export const device: DeviceDescriptor = {
  id: frontDeviceId,
  name: 'Касса у входа',
  platform: 'windows',
  arch: 'x86_64',
  model: null,
  appVersion: '0.1.1',
  buildNumber: 3,
};

export function useBackoffice() {
  const world = {} as { backoffice: Backoffice; seed: SeedInfo };
  beforeAll(async () => {
    world.backoffice = await startBackoffice({ seed: 'demo' });
  });
  afterAll(async () => {
    await world.backoffice?.close();
  });
  beforeEach(async () => {
    world.seed = await world.backoffice.control.reset('demo');
  });
  return world;
}

export class Till {
  session: Session | null = null;

  constructor(private readonly world: { backoffice: Backoffice; seed: SeedInfo }) {}

  get control() {
    return this.world.backoffice.control;
  }

  get seed() {
    return this.world.seed;
  }

  /** One call: group B without credentials, group A with the session's (store unless `noStore`). */
  async call<T = unknown>(
    method: string,
    path: string,
    options: {
      body?: unknown;
      raw?: string;
      noStore?: boolean;
      headers?: Record<string, string>;
      /** Stops waiting for the answer, as a client whose deadline passed. */
      signal?: AbortSignal;
    } = {},
  ): Promise<Answer<T>> {
    const headers: Record<string, string> = { ...options.headers };
    const body =
      options.raw ?? (options.body === undefined ? undefined : JSON.stringify(options.body));
    if (body !== undefined) headers['content-type'] ??= 'application/json';
    if (this.session) {
      headers.authorization ??= `Bearer ${this.session.accessToken}`;
      if (!options.noStore) headers['x-store-id'] ??= this.session.storeId;
    }
    const response = await fetch(`${this.world.backoffice.baseUrl}${path}`, {
      method,
      headers,
      body,
      signal: options.signal,
    });
    const text = await response.text();
    let parsed: unknown = null;
    if (text !== '') {
      try {
        parsed = JSON.parse(text);
      } catch {
        parsed = { message: text };
      }
    }
    return { status: response.status, body: parsed as T, text };
  }

  get<T = unknown>(path: string, options?: { noStore?: boolean }) {
    return this.call<T>('GET', path, options);
  }

  post<T = unknown>(path: string, body?: unknown, options?: { noStore?: boolean }) {
    return this.call<T>('POST', path, { ...options, body });
  }

  /** Signs the demo cashier in on the already paired register. */
  async signIn(
    who: { phone: string; password: string } = this.seed.cashier,
  ): Promise<PosLoginResponse> {
    const register = this.seed.register!;
    const answer = await this.post<PosLoginResponse>('/auth/pos/login', {
      phone: who.phone,
      password: who.password,
      device,
      register: { registerId: register.registerId, token: register.token },
    });
    if (answer.status !== 200) throw new Error(`sign-in refused: ${answer.status} ${answer.text}`);
    this.session = {
      accessToken: answer.body.accessToken,
      refreshToken: answer.body.refreshToken,
      storeId: register.storeId,
    };
    return answer.body;
  }

  async openShift(openingCash = 10_000, warehouseId = 'wh-hall'): Promise<Shift> {
    const answer = await this.post<Shift>('/pos/shifts/open', { warehouseId, openingCash });
    if (answer.status !== 201) throw new Error(`shift refused: ${answer.status} ${answer.text}`);
    return answer.body;
  }

  /** A cash sale of the given lines, paid exactly. */
  cashSale(
    items: [string, number][],
    total: number,
    key = `sale:${Math.random()}`,
  ): Promise<Answer> {
    const request: PosSaleRequest = {
      items: items.map(([productId, quantity]) => ({ productId, quantity })),
      payments: total > 0 ? [{ kind: 'cash', amount: total }] : [],
      cashTendered: total,
      idempotencyKey: key,
    };
    return this.post('/pos/sales', request);
  }
}

/** A fetch that must fail without an HTTP status (the connection was dropped). */
export async function failsWithoutStatus(call: Promise<unknown>): Promise<boolean> {
  try {
    await call;
    return false;
  } catch (error) {
    return error instanceof TypeError;
  }
}
