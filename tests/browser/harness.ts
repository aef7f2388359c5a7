import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import {
  createServer,
  request as httpRequest,
  type IncomingMessage,
  type ServerResponse,
} from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { coldStartMs, noteStart } from '../../testing/starts';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));

/** The built page under test: WEB_DIST, or build/web when unset. */
export const distDir = resolve(repoRoot, process.env.WEB_DIST ?? 'build/web');

export function readBuiltPage(): string {
  const file = join(distDir, 'index.html');
  if (!existsSync(file)) throw new Error(`${file} is missing: run "npm run build" first`);
  return readFileSync(file, 'utf8');
}

/** Bodies of the page's scripts that have no src attribute. */
export function inlineScripts(html: string): string[] {
  return [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)]
    .filter(([, attributes]) => !/\bsrc\s*=/i.test(attributes))
    .map(([, , body]) => body);
}

/** The policy the shell serves the page with, allowing exactly its inline scripts. */
export function contentSecurityPolicy(html: string): string {
  const hashes = inlineScripts(html).map(
    (body) => `'sha256-${createHash('sha256').update(body, 'utf8').digest('base64')}'`,
  );
  return [
    "default-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob: https: http:",
    "font-src 'self' data:",
    "connect-src 'self' ipc:",
    `script-src 'self' ${hashes.join(' ')}`,
  ].join('; ');
}

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

async function isFile(path: string): Promise<boolean> {
  return (await stat(path).catch(() => null))?.isFile() ?? false;
}

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Requests under `prefix` go to the server at `origin`, path and all. */
export interface Forward {
  prefix: string;
  origin: string;
}

/**
 * Hands the request to `origin` and its answer back. When that server drops
 * the connection without an answer, so does this one: the page sees a failed
 * connection, not a status.
 */
function forwardRequest(origin: string, request: IncomingMessage, response: ServerResponse): void {
  const upstream = httpRequest(
    new URL(request.url ?? '/', origin),
    { method: request.method, headers: request.headers },
    (answer) => {
      response.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(response);
      answer.once('error', () => response.destroy());
    },
  );
  upstream.once('error', () => response.destroy());
  request.pipe(upstream);
}

/**
 * Serves `root` on 127.0.0.1 at a free port; paths that name no file get
 * index.html. Every response carries `headers`. With `forward`, requests
 * under its prefix go to another server instead, so that a page and the
 * server it talks to share one origin.
 */
export async function serveStatic(
  root: string,
  headers: Record<string, string>,
  forward?: Forward,
): Promise<StaticServer> {
  async function fileFor(url: string): Promise<string> {
    const file = resolve(root, `.${decodeURIComponent(new URL(url, 'http://localhost').pathname)}`);
    return file.startsWith(root + sep) && (await isFile(file)) ? file : join(root, 'index.html');
  }

  const server = createServer((request, response) => {
    if (forward && (request.url ?? '/').startsWith(forward.prefix)) {
      forwardRequest(forward.origin, request, response);
      return;
    }
    fileFor(request.url ?? '/')
      .then(async (file) => {
        const body = await readFile(file);
        const type = contentTypes[extname(file)] ?? 'application/octet-stream';
        response.writeHead(200, { ...headers, 'Content-Type': type });
        response.end(body);
      })
      .catch(() => {
        response.writeHead(500);
        response.end();
      });
  });
  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () =>
      new Promise<void>((closed) => {
        server.closeAllConnections();
        server.close(() => closed());
      }),
  };
}

/**
 * Debian's Chromium, headless, with a fresh profile of its own. A start that
 * takes longer than a cold one fails with what the browser printed.
 */
export async function launchChromium(): Promise<Browser> {
  const since = Date.now();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    timeout: coldStartMs,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  noteStart('Chromium', since);
  return browser;
}

/**
 * The page's errors from now on: uncaught exceptions and console errors,
 * the browser's reports of policy violations among them.
 */
export function collectErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(error.message));
  return errors;
}
