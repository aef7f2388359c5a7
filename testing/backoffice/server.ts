import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { addAccessRoutes } from './access';
import { addAssetRoutes } from './assets';
import { apiPrefix, type ApiAnswer, type Handler } from './context';
import { BackofficeControl, type Fault, type LoggedRequest } from './control';
import { controlRouter, type ControlContext } from './control-routes';
import { Refusal } from './errors';
import { FaultBoard } from './faults';
import { addPosRoutes } from './pos';
import { MalformedPath, Router } from './router';
import { seeds } from './seed';
import type { BackofficeState, SeedInfo } from './state';
import { requireJsonType } from './validate';

export interface BackofficeOptions {
  /** 0 (the default) takes a free port. */
  port?: number;
  host?: string;
  seed?: string;
  /**
   * Polls after which a waiting provider payment turns paid, for every seed
   * this run loads (resets included); null: only the control's "paid" call
   * pays it. The seed's own count (2) when absent.
   */
  providerPaidAfterPolls?: number | null;
}

export interface Backoffice {
  /** "http://127.0.0.1:PORT" */
  origin: string;
  /** The API base address the till is configured with: origin + "/api/v1". */
  baseUrl: string;
  control: BackofficeControl;
  seedInfo(): SeedInfo;
  state(): BackofficeState;
  close(): Promise<void>;
}

const bodyLimit = 1 << 20;
/** The request log keeps the latest calls only, so a long demo does not grow without end. */
const logLimit = 10_000;

export function seedState(seed: string): BackofficeState {
  const make = seeds[seed];
  if (!make) throw new Error(`unknown seed "${seed}" (known: ${Object.keys(seeds).join(', ')})`);
  return make(Date.now());
}

function apiRouter(): Router<Handler> {
  const router = new Router<Handler>();
  addAccessRoutes(router);
  addPosRoutes(router);
  addAssetRoutes(router);
  return router;
}

/** Starts the stand-in back office on 127.0.0.1 (by default on a free port). */
export async function startBackoffice(options: BackofficeOptions = {}): Promise<Backoffice> {
  const seeded = (seed: string) => {
    const fresh = seedState(seed);
    if (options.providerPaidAfterPolls !== undefined) {
      fresh.providerPaidAfterPolls = options.providerPaidAfterPolls;
    }
    return fresh;
  };
  let state = seeded(options.seed ?? 'demo');
  const faults = new FaultBoard();
  const log: LoggedRequest[] = [];
  let seq = 0;
  const api = apiRouter();
  let origin = '';

  const context: ControlContext = {
    state: () => state,
    reset: (seed) => {
      state = seeded(seed);
      faults.clear();
      faults.release();
      log.length = 0;
      return state.seedInfo;
    },
    faults,
    log,
    baseUrl: () => `${origin}${apiPrefix}`,
  };
  const control = controlRouter();

  const server = createServer((request, response) => {
    handle(request, response).catch((error: unknown) => {
      // A fault here is ours; the caller still gets an answer and the server goes on.
      console.error('back office: unexpected failure', error);
      if (!response.headersSent)
        send(response, request, { status: 500, body: { message: 'Internal error' } });
      else response.destroy();
    });
  });
  server.on('clientError', (_error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nconnection: close\r\n\r\n');
    else socket.destroy();
  });

  async function handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    const url = request.url ?? '/';
    const method = request.method ?? 'GET';
    const queryAt = url.indexOf('?');
    const path = queryAt < 0 ? url : url.slice(0, queryAt);
    const query = queryAt < 0 ? '' : url.slice(queryAt + 1);

    const raw = await readBody(request);
    if (raw === null) {
      send(response, request, { status: 413, body: { message: 'The body is too large' } });
      return;
    }
    if (method === 'OPTIONS') {
      preflight(request, response);
      return;
    }

    if (path === '/__control' || path.startsWith('/__control/')) {
      const answer = dispatch(control, method, path.slice('/__control'.length), (params) => ({
        params,
        query: new URLSearchParams(query),
        rawBody: raw,
        context,
      }));
      send(response, request, answer);
      return;
    }

    if (log.length >= logLimit) log.splice(0, log.length - logLimit + 1);
    log.push({
      seq: (seq += 1),
      time: new Date().toISOString(),
      method,
      url,
      path,
      query,
      headers: flatHeaders(request),
      body: raw,
    });

    if (path !== apiPrefix && !path.startsWith(`${apiPrefix}/`)) {
      send(response, request, { status: 404, body: { message: 'Not found' } });
      return;
    }
    const apiPath = path.slice(apiPrefix.length) || '/';

    const fault = faults.take(method, apiPath);
    if (fault?.mode === 'offline') {
      request.socket.destroy();
      return;
    }
    if (fault && replacesAnswer(fault) && fault.afterCommit !== true) {
      sendFaultAnswer(response, request, fault);
      return;
    }
    if (fault?.mode === 'delay') await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
    if (fault?.mode === 'hold') await faults.hold(fault, method, apiPath);
    // A caller that stopped waiting meanwhile gets no answer; its call is dropped
    // unless the switch says to carry it out all the same.
    const callerGone = () => response.destroyed || request.socket.destroyed;
    if (callerGone() && fault?.evenIfCallerGone !== true) return;

    const answer = dispatch(api, method, apiPath, (params) => {
      requireJsonType(request.headers, raw);
      return {
        method,
        params,
        query: new URLSearchParams(query),
        headers: request.headers,
        rawBody: raw,
        state,
        now: Date.now(),
      };
    });
    if (callerGone()) return;
    if (fault?.mode === 'drop-after-commit') {
      request.socket.destroy();
      return;
    }
    if (fault && replacesAnswer(fault)) {
      sendFaultAnswer(response, request, fault);
      return;
    }
    send(response, request, answer);
  }

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, options.host ?? '127.0.0.1', () => resolve());
  });
  const address = server.address() as AddressInfo;
  const host = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  origin = `http://${host}:${address.port}`;

  return {
    origin,
    baseUrl: `${origin}${apiPrefix}`,
    control: new BackofficeControl(origin),
    seedInfo: () => state.seedInfo,
    state: () => state,
    close: () =>
      new Promise<void>((resolve) => {
        faults.release();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** Finds and runs the handler; a refusal becomes its answer, a bad path a 400. */
function dispatch<R>(
  router: Router<(request: R) => ApiAnswer>,
  method: string,
  path: string,
  makeRequest: (params: Record<string, string>) => R,
): ApiAnswer {
  try {
    const match = router.match(method, path);
    if (match.kind === 'none') return { status: 404, body: { message: 'Not found' } };
    if (match.kind === 'wrong-method') {
      return { status: 405, body: { message: `Use ${match.allowed.join(' or ')}` } };
    }
    return match.handler(makeRequest(match.params));
  } catch (error) {
    if (error instanceof Refusal) return { status: error.status, body: error.body };
    if (error instanceof MalformedPath) return { status: 400, body: { message: error.message } };
    console.error('back office: handler failed', error);
    return {
      status: 500,
      body: { message: error instanceof Error ? error.message : 'Internal error' },
    };
  }
}

function readBody(request: IncomingMessage): Promise<string | null> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let tooLarge = false;
    request.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size > bodyLimit) tooLarge = true;
      else chunks.push(chunk);
    });
    request.on('end', () => resolve(tooLarge ? null : Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

function flatHeaders(request: IncomingMessage): Record<string, string> {
  const headers: Record<string, string> = {};
  for (const [name, value] of Object.entries(request.headers)) {
    if (value !== undefined) headers[name] = Array.isArray(value) ? value.join(', ') : value;
  }
  return headers;
}

/** Pages served from another origin (the plain-browser mode) may call the back office. */
function corsHeaders(request: IncomingMessage): Record<string, string> {
  return {
    'access-control-allow-origin': request.headers.origin ?? '*',
    vary: 'origin',
  };
}

function preflight(request: IncomingMessage, response: ServerResponse): void {
  response.writeHead(204, {
    ...corsHeaders(request),
    'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'access-control-allow-headers':
      request.headers['access-control-request-headers'] ??
      'authorization, content-type, x-store-id',
    'access-control-max-age': '600',
  });
  response.end();
}

function send(response: ServerResponse, request: IncomingMessage, answer: ApiAnswer): void {
  if (answer.binary) {
    response.writeHead(answer.status, {
      ...corsHeaders(request),
      'content-type': answer.binary.type,
      'content-length': answer.binary.data.length,
      'cache-control': 'public, max-age=3600',
    });
    response.end(answer.binary.data);
    return;
  }
  if (answer.body === undefined) {
    response.writeHead(answer.status, corsHeaders(request));
    response.end();
    return;
  }
  const text = JSON.stringify(answer.body);
  response.writeHead(answer.status, {
    ...corsHeaders(request),
    'content-type': 'application/json; charset=utf-8',
    'content-length': Buffer.byteLength(text),
  });
  response.end(text);
}

/** A refusal and a page replace the back office's answer. */
function replacesAnswer(fault: Fault): boolean {
  return fault.mode === 'refuse' || fault.mode === 'page';
}

function sendFaultAnswer(response: ServerResponse, request: IncomingMessage, fault: Fault): void {
  if (fault.mode === 'page') {
    const page =
      typeof fault.body === 'string'
        ? fault.body
        : '<html><head><title>Sign in</title></head><body><h1>Welcome</h1><p>Accept the terms to go on.</p></body></html>';
    sendRefusal(response, request, fault.status ?? 200, 'html', page);
    return;
  }
  sendRefusal(response, request, fault.status!, fault.bodyKind ?? 'json', fault.body);
}

function sendRefusal(
  response: ServerResponse,
  request: IncomingMessage,
  status: number,
  kind: 'json' | 'html' | 'empty',
  body: unknown,
): void {
  if (kind === 'empty') {
    response.writeHead(status, corsHeaders(request));
    response.end();
    return;
  }
  if (kind === 'html') {
    const page =
      typeof body === 'string'
        ? body
        : `<html><head><title>${status}</title></head><body><h1>${status}</h1><p>Service unavailable</p></body></html>`;
    response.writeHead(status, {
      ...corsHeaders(request),
      'content-type': 'text/html; charset=utf-8',
    });
    response.end(page);
    return;
  }
  send(response, request, { status, body: body ?? { message: `Refused with ${status}` } });
}
