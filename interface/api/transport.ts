import { isDesktopShell } from '../platform/shell';
import { ApiError, isTextBody, parseResponseBody } from './errors';
import { loadSession, updateSessionTokens, type PosSession } from './session';
import { readTokenPair, type CurrentUser, type TokenRefreshRequest } from './wire';

/** Performs one HTTP exchange, as the web's fetch does. */
export type FetchFunction = (input: string, init?: RequestInit) => Promise<Response>;

let shellFetch: Promise<FetchFunction> | undefined;

/**
 * The fetch of this call: inside the desktop shell the shell's HTTP client
 * (its page module loaded on first use; it reaches only addresses on the
 * shell's allow-list), elsewhere the page's own fetch. Asked afresh for every call.
 */
export async function resolveFetch(): Promise<FetchFunction> {
  if (!isDesktopShell()) return (input, init) => globalThis.fetch(input, init);
  shellFetch ??= import('../platform/http').then(
    (module) => module.fetch,
    (error: unknown) => {
      // A module that did not load is tried again by the next call.
      shellFetch = undefined;
      throw error;
    },
  );
  return shellFetch;
}

/**
 * The fetch for product images: the same road as every other call. Images are
 * plain GETs without any header (no authorization, no store id).
 */
export const resolveImageFetch: () => Promise<FetchFunction> = resolveFetch;

/** What the owner of a transport supplies; read afresh on every attempt. */
export interface TransportOptions {
  /** The back-office base address; paths are appended as they stand. */
  baseUrl(): string;
  /** The current session, or null. */
  session(): PosSession | null;
  /** Called after renewed tokens have been stored. */
  onTokensRefreshed(accessToken: string, refreshToken: string): void;
  /** Called when a renewal failed; its result is not awaited. */
  onSessionLost(): void | Promise<void>;
  /**
   * Called whenever the back office answered a call: with JSON whatever the
   * status, or with an empty 2xx answer. A page or a text that is not JSON
   * (a portal's, a proxy's) and a call without an answer do not count.
   */
  onAnswer?(): void;
}

export interface RequestOptions {
  /** "GET" when absent. */
  method?: string;
  headers?: Record<string, string>;
  /** A finished body text (JSON, or "{}"); none when absent. */
  body?: string;
  /** Leaves out "x-store-id". */
  skipActiveStore?: boolean;
}

/** The authenticated client of one window. */
export interface Transport {
  /** Resolves to the parsed answer; rejects with `ApiError` or the HTTP client's own failure. */
  request(path: string, options?: RequestOptions): Promise<unknown>;
  baseUrl(): string;
  /** The current user only; tokens and store id stay inside the transport. */
  session(): { user: CurrentUser } | null;
}

function inRange(status: number): boolean {
  return status >= 200 && status <= 299;
}

/**
 * Reads the answer: empty is null, else parsed; outside 200 to 299 an
 * `ApiError`. `answered` hears of an answer that is the back office's own.
 */
async function readAnswer(response: Response, answered?: () => void): Promise<unknown> {
  const text = await response.text();
  const body = text === '' ? null : parseResponseBody(text);
  if (body === null ? inRange(response.status) : !isTextBody(body)) answered?.();
  if (!inRange(response.status)) throw new ApiError(response.status, body);
  return body;
}

function discardBody(response: Response): void {
  response.body?.cancel().catch(() => {});
}

export function createTransport(options: TransportOptions): Transport {
  async function attempt(path: string, request: RequestOptions, retry: boolean): Promise<unknown> {
    const fetch = await resolveFetch();
    const session = options.session();
    const headers = new Headers(request.headers);
    if (request.body !== undefined && !headers.has('content-type')) {
      headers.set('content-type', 'application/json');
    }
    if (session?.accessToken) headers.set('authorization', `Bearer ${session.accessToken}`);
    if (session?.storeId && !headers.has('x-store-id') && request.skipActiveStore !== true) {
      headers.set('x-store-id', session.storeId);
    }
    const response = await fetch(`${options.baseUrl()}${path}`, {
      method: request.method ?? 'GET',
      headers,
      body: request.body,
    });
    if (response.status === 401 && session?.refreshToken && !retry) {
      const current = options.session();
      if (current?.accessToken && current.accessToken !== session.accessToken) {
        // The tokens were renewed while this attempt was on its way: a new
        // renewal would only end the pair the other calls now use.
        discardBody(response);
        return attempt(path, request, true);
      }
      const renewal = await refreshTokens(fetch, options);
      if (renewal.kind === 'renewed') {
        discardBody(response);
        return attempt(path, request, true);
      }
      if (renewal.kind === 'unreachable') {
        // No answer is no refusal: the session stays, and the call fails as offline.
        discardBody(response);
        throw renewal.failure;
      }
      void options.onSessionLost();
    }
    return readAnswer(response, options.onAnswer);
  }

  return {
    request: (path, request = {}) => attempt(path, request, false),
    baseUrl: () => options.baseUrl(),
    session() {
      const session = options.session();
      return session ? { user: session.user } : null;
    },
  };
}

/**
 * How a renewal ended: new tokens are in place, the back office refused (or
 * answered without two usable tokens), or it could not be reached.
 */
export type RenewalOutcome =
  { kind: 'renewed' } | { kind: 'refused' } | { kind: 'unreachable'; failure: unknown };

// The renewal in progress in this page, shared by every transport of the page.
let refreshSlot: Promise<RenewalOutcome> | null = null;

const renewed: RenewalOutcome = { kind: 'renewed' };
const refused: RenewalOutcome = { kind: 'refused' };

async function renew(fetch: FetchFunction, options: TransportOptions): Promise<RenewalOutcome> {
  const held = options.session();
  if (!held?.refreshToken) return refused;

  // Another window of the till may have renewed the shared session already;
  // the back office has then ended the pair this page holds. Its pair is
  // taken over as if this page had renewed, and nothing is posted.
  const stored = await loadSession().catch(() => null);
  if (stored && stored.refreshToken !== held.refreshToken && stored.user.id === held.user?.id) {
    options.onTokensRefreshed(stored.accessToken, stored.refreshToken);
    return renewed;
  }

  const request: TokenRefreshRequest = { refreshToken: held.refreshToken };
  let text: string;
  try {
    const response = await fetch(`${options.baseUrl()}/auth/refresh`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(request),
    });
    if (!inRange(response.status)) {
      discardBody(response);
      return refused;
    }
    text = await response.text();
  } catch (failure) {
    return { kind: 'unreachable', failure };
  }
  try {
    const pair = readTokenPair(parseResponseBody(text));
    if (!pair) return refused;
    await updateSessionTokens(pair.accessToken, pair.refreshToken);
    options.onTokensRefreshed(pair.accessToken, pair.refreshToken);
    return renewed;
  } catch {
    return refused;
  }
}

/**
 * Renews both tokens; never fails. Calls refused while a renewal runs share
 * that renewal and its outcome; once it ends, the next refusal starts a new one.
 */
export function refreshTokens(
  fetch: FetchFunction,
  options: TransportOptions,
): Promise<RenewalOutcome> {
  if (refreshSlot) return refreshSlot;
  const renewal = renew(fetch, options).finally(() => {
    refreshSlot = null;
  });
  refreshSlot = renewal;
  return renewal;
}

/** Sends `value` as JSON and gives the answer's text; outside 200 to 299 an `ApiError`. */
export async function postJsonText(baseUrl: string, path: string, value: unknown): Promise<string> {
  const fetch = await resolveFetch();
  const response = await fetch(`${baseUrl}${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(value),
  });
  const text = await response.text();
  if (!inRange(response.status)) {
    throw new ApiError(response.status, text === '' ? null : parseResponseBody(text));
  }
  return text;
}

/** One POST without token or store id (pairing, pairing check, sign-in); no 401 handling. */
export async function postJson(baseUrl: string, path: string, value: unknown): Promise<unknown> {
  const text = await postJsonText(baseUrl, path, value);
  return text === '' ? null : parseResponseBody(text);
}
