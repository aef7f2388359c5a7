// Token renewal, once against a fake back office that answers in memory and
// once against the stand-in back office over real HTTP.
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { isApiError } from './errors';
import { loadSession, saveSession, type PosSession } from './session';
import { createTransport, postJson, type FetchFunction } from './transport';
import type { PosLoginResponse } from './wire';

const shiftPath = '/pos/shifts/current';

/** What the cases need of a back office. */
interface Peer {
  baseUrl(): string;
  fetch: FetchFunction;
  signIn(): Promise<PosSession>;
  /** Every access token issued so far stops working; renewal still works. */
  expireTokens(): Promise<void>;
  refuseRenewal(): Promise<void>;
  /** The next two calls of the shift path answer 401 whatever their token. */
  refuseTwice(): Promise<void>;
  /** The authorization of every call to a path, in order. */
  bearers(path: string): Promise<string[]>;
}

function sessionOf(answer: PosLoginResponse, storeId: string): PosSession {
  return {
    accessToken: answer.accessToken,
    refreshToken: answer.refreshToken,
    user: answer.user,
    tenantId: answer.user.tenantId,
    storeId,
    storeName: 'Зал',
    cashierName: 'kassa',
    phone: '+7 701 111 22 33',
    signedInAt: new Date().toISOString(),
  };
}

/** A back office in memory: one valid token pair that each renewal rotates. */
function fakePeer(): Peer {
  let generation = 0;
  let access: string | null = 'acc-0';
  let refresh = 'ref-0';
  let renewalRefused = false;
  let refusals = 0;
  const log: { path: string; authorization: string }[] = [];
  const answer = (status: number, value: unknown) =>
    new Response(JSON.stringify(value), { status });

  return {
    baseUrl: () => 'https://fake.test/api/v1',
    async fetch(input, init = {}) {
      const path = input.slice('https://fake.test/api/v1'.length);
      const authorization = new Headers(init.headers).get('authorization') ?? '';
      log.push({ path, authorization });
      if (path === '/auth/refresh') {
        const { refreshToken } = JSON.parse(String(init.body)) as { refreshToken: string };
        if (renewalRefused || refreshToken !== refresh) return answer(401, { message: 'no' });
        generation += 1;
        access = `acc-${generation}`;
        refresh = `ref-${generation}`;
        return answer(200, { accessToken: access, refreshToken: refresh });
      }
      if (refusals > 0 || authorization !== `Bearer ${access}`) {
        refusals = Math.max(0, refusals - 1);
        return answer(401, { message: 'Unauthorized' });
      }
      return answer(200, { shift: null, expired: false });
    },
    signIn: async () =>
      sessionOf(
        {
          accessToken: access!,
          refreshToken: refresh,
          user: { id: 'u1', tenantId: 't1', email: 'kassa@shop.kz' },
        },
        'st-1',
      ),
    expireTokens: async () => {
      access = null;
    },
    refuseRenewal: async () => {
      renewalRefused = true;
    },
    refuseTwice: async () => {
      refusals = 2;
    },
    bearers: async (path) =>
      log.filter((entry) => entry.path === path).map((entry) => entry.authorization),
  };
}

/** The stand-in back office, reset to its demo data before every case. */
function standInPeer(): Peer & { start(): Promise<void>; stop(): Promise<void> } {
  let backoffice: Backoffice;
  // The network's own fetch, taken before any test puts another in its place.
  const networkFetch = globalThis.fetch;
  const fetch: FetchFunction = (input, init) => networkFetch(input, init);
  return {
    async start() {
      backoffice ??= await startBackoffice({ seed: 'demo' });
      await backoffice.control.reset('demo');
    },
    stop: async () => backoffice?.close(),
    baseUrl: () => backoffice.baseUrl,
    fetch,
    async signIn() {
      const { cashier, register } = backoffice.seedInfo();
      const answer = (await postJson(backoffice.baseUrl, '/auth/pos/login', {
        phone: cashier.phone,
        password: cashier.password,
        device: {
          id: 'dev-1',
          name: 'Касса',
          platform: 'linux',
          arch: 'x86_64',
          model: null,
          appVersion: '0.0.0-dev',
          buildNumber: 3,
        },
        register: { registerId: register!.registerId, token: register!.token },
      })) as PosLoginResponse;
      return sessionOf(answer, register!.storeId);
    },
    expireTokens: async () => {
      await backoffice.control.expireTokens();
    },
    refuseRenewal: async () => {
      await backoffice.control.refuseRefresh();
    },
    refuseTwice: async () => {
      await backoffice.control.addFault({
        mode: 'refuse',
        method: 'GET',
        route: shiftPath,
        status: 401,
        body: { message: 'Unauthorized' },
        times: 2,
      });
    },
    async bearers(path) {
      return (await backoffice.control.requests())
        .filter((request) => request.path === `/api/v1${path}`)
        .map((request) => request.headers.authorization ?? '');
    },
  };
}

/**
 * The page's fetch in front of the peer. The renewal waits until `refusals`
 * calls have been answered 401, so they are all refused before it ends; with
 * `dropRefreshToken` the renewal's answer loses its refresh token on the way.
 */
function pageFetch(peer: Peer, refusals: number, dropRefreshToken: boolean): FetchFunction {
  let refused = 0;
  let allRefused!: () => void;
  const gate = new Promise<void>((resolve) => (allRefused = resolve));
  return async (input, init) => {
    const renewal = input.endsWith('/auth/refresh');
    if (renewal) await gate;
    const response = await peer.fetch(input, init);
    if (renewal && dropRefreshToken && response.ok) {
      const pair = (await response.json()) as Record<string, unknown>;
      delete pair.refreshToken;
      return new Response(JSON.stringify(pair), { status: response.status });
    }
    if (!renewal && response.status === 401 && ++refused === refusals) {
      // Let the refused calls reach the renewal before it goes out.
      setTimeout(allRefused, 0);
    }
    return response;
  };
}

const cases: {
  name: string;
  calls: number;
  setup(peer: Peer): Promise<void>;
  dropRefreshToken?: boolean;
  outcomes: (number | 'ok')[];
  lost: number;
  renewed: boolean;
}[] = [
  {
    name: 'three calls refused at once share one renewal and are each sent once more',
    calls: 3,
    setup: (peer) => peer.expireTokens(),
    outcomes: ['ok', 'ok', 'ok'],
    lost: 0,
    renewed: true,
  },
  {
    name: 'a refused renewal loses the session once per call, and each call fails with 401',
    calls: 3,
    setup: async (peer) => {
      await peer.expireTokens();
      await peer.refuseRenewal();
    },
    outcomes: [401, 401, 401],
    lost: 3,
    renewed: false,
  },
  {
    name: 'a 401 on the repeated call fails without a second renewal',
    calls: 1,
    setup: (peer) => peer.refuseTwice(),
    outcomes: [401],
    lost: 0,
    renewed: true,
  },
  {
    name: 'a renewal answer without refreshToken keeps the stored tokens and loses the session',
    calls: 1,
    setup: (peer) => peer.expireTokens(),
    dropRefreshToken: true,
    outcomes: [401],
    lost: 1,
    renewed: false,
  },
];

const standIn = standInPeer();
afterAll(() => standIn.stop());

describe.each([
  ['a fake back office', fakePeer],
  ['the stand-in back office', () => standIn],
])('renewing the tokens with %s', (_, makePeer) => {
  let peer: Peer;
  let owner: {
    session: PosSession;
    lost: ReturnType<typeof vi.fn<() => void>>;
    renewals: string[][];
  };

  beforeEach(async () => {
    peer = makePeer();
    if (peer === standIn) await standIn.start();
    const session = await peer.signIn();
    await saveSession(session);
    owner = { session, lost: vi.fn(), renewals: [] };
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  function transport() {
    return createTransport({
      baseUrl: () => peer.baseUrl(),
      session: () => owner.session,
      onTokensRefreshed(accessToken, refreshToken) {
        owner.renewals.push([accessToken, refreshToken]);
        owner.session = { ...owner.session, accessToken, refreshToken };
      },
      onSessionLost: owner.lost,
    });
  }

  const settle = (call: Promise<unknown>) =>
    call.then(
      () => 'ok' as const,
      (error: unknown) => (isApiError(error) ? error.status : error),
    );

  it.each(cases)('$name', async (scenario) => {
    const signedIn = owner.session;
    await scenario.setup(peer);
    vi.stubGlobal('fetch', pageFetch(peer, scenario.calls, scenario.dropRefreshToken ?? false));
    const client = transport();
    const outcomes = await Promise.all(
      Array.from({ length: scenario.calls }, () => settle(client.request(shiftPath))),
    );

    expect(outcomes).toEqual(scenario.outcomes);
    expect(await peer.bearers('/auth/refresh')).toEqual(['']);
    expect(owner.lost).toHaveBeenCalledTimes(scenario.lost);
    const stored = await loadSession();
    const tokens = [stored?.accessToken, stored?.refreshToken];
    if (scenario.renewed) {
      expect(owner.renewals).toEqual([tokens]);
      expect(tokens).not.toEqual([signedIn.accessToken, signedIn.refreshToken]);
      // First attempts with the old token, then one repeat each with the new one.
      expect(await peer.bearers(shiftPath)).toEqual([
        ...Array(scenario.calls).fill(`Bearer ${signedIn.accessToken}`),
        ...Array(scenario.calls).fill(`Bearer ${tokens[0]}`),
      ]);
    } else {
      expect(owner.renewals).toEqual([]);
      expect(tokens).toEqual([signedIn.accessToken, signedIn.refreshToken]);
      expect(await peer.bearers(shiftPath)).toHaveLength(scenario.calls);
    }
  });

  it('starts a new renewal for a 401 that comes after the last one ended', async () => {
    vi.stubGlobal('fetch', peer.fetch);
    const client = transport();
    for (const round of [1, 2]) {
      await peer.expireTokens();
      await expect(client.request(shiftPath)).resolves.toEqual({ shift: null, expired: false });
      expect(await peer.bearers('/auth/refresh')).toHaveLength(round);
    }
    expect(owner.renewals).toHaveLength(2);
    expect(owner.lost).not.toHaveBeenCalled();
  });
});
