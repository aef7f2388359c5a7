import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetch } from './http';

type Args = Record<string, unknown>;
type Handler = (args: Args) => unknown;

const REQUEST_ID = 7;
const BODY_ID = 8;

const head = {
  status: 201,
  statusText: 'Created',
  url: 'http://127.0.0.1:8080/final',
  headers: [
    ['Content-Type', 'text/plain; charset=utf-8'],
    ['X-Trace', 'a1'],
  ],
  rid: BODY_ID,
};

const never = () => new Promise(() => {});

function base64(bytes: Uint8Array): string {
  return btoa(String.fromCharCode(...bytes));
}

/** A shell whose http plugin answers from `handlers`, the rest from a plain 201 exchange. */
function fakeShell(handlers: Partial<Record<string, Handler>> = {}) {
  const plugin: Record<string, Handler> = {
    fetch: () => REQUEST_ID,
    fetch_send: () => head,
    fetch_read_body: () => null,
    fetch_cancel: () => null,
    fetch_cancel_body: () => null,
    ...handlers,
  };
  const invoke = vi.fn(async (cmd: string, args?: Args) => {
    const handler = plugin[cmd.replace(/^plugin:http\|/, '')];
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args ?? {});
  });
  window.__shell__ = { label: 'main', invoke, listen: () => () => {} };
  const calls = (command: string) =>
    invoke.mock.calls.filter(([cmd]) => cmd === `plugin:http|${command}`).map(([, args]) => args);
  return { invoke, calls };
}

/** fetch_read_body handing out `chunks` in turn, then the end (or `after` once they run out). */
function chunks(parts: Uint8Array[], after: () => unknown = () => null): Handler {
  let next = 0;
  return () => (next < parts.length ? base64(parts[next++]) : after());
}

afterEach(() => {
  delete window.__shell__;
});

describe('fetch through the shell', () => {
  it.each([
    [
      'a string and init',
      () =>
        fetch('http://127.0.0.1:8080/a?b=1', {
          method: 'POST',
          headers: { 'X-Client': '7' },
          body: JSON.stringify({ a: 1 }),
        }),
      {
        method: 'POST',
        url: 'http://127.0.0.1:8080/a?b=1',
        headers: [
          ['content-type', 'text/plain;charset=UTF-8'],
          ['x-client', '7'],
        ],
        body: btoa('{"a":1}'),
      },
    ],
    [
      'a URL',
      () => fetch(new URL('https://cloud.example/x')),
      { method: 'GET', url: 'https://cloud.example/x', headers: [], body: null },
    ],
    [
      'a Request with bytes',
      () =>
        fetch(
          new Request('http://shop.test/up', { method: 'PUT', body: Uint8Array.of(0, 255, 10) }),
        ),
      { method: 'PUT', url: 'http://shop.test/up', headers: [], body: 'AP8K' },
    ],
  ])('sends %s as method, url, headers and base64 body', async (_, send, expected) => {
    const { calls } = fakeShell();
    await send();
    expect(calls('fetch')).toEqual([expected]);
    expect(calls('fetch_send')).toEqual([{ rid: REQUEST_ID }]);
  });

  it('answers with the status, headers and final address of the response', async () => {
    fakeShell();
    const response = await fetch('http://127.0.0.1:8080/start');
    expect([response.status, response.statusText, response.ok]).toEqual([201, 'Created', true]);
    expect(response.headers.get('x-trace')).toBe('a1');
    expect(response.headers.get('content-type')).toBe('text/plain; charset=utf-8');
    expect(response.url).toBe('http://127.0.0.1:8080/final');
  });

  it('streams the body chunk by chunk, whatever the chunks split', async () => {
    const text = 'Қазақ тілі — receipt №42';
    const bytes = new TextEncoder().encode(text);
    // Cuts through the middle of two-byte letters.
    const parts = [
      bytes.subarray(0, 1),
      bytes.subarray(1, 6),
      bytes.subarray(6, 17),
      bytes.subarray(17),
    ];
    const { calls } = fakeShell({ fetch_read_body: chunks(parts) });
    const response = await fetch('http://127.0.0.1:8080/receipt');
    expect(await response.text()).toBe(text);
    expect(calls('fetch_read_body')).toEqual(Array(parts.length + 1).fill({ rid: BODY_ID }));
    expect(calls('fetch_cancel_body')).toEqual([]);
  });

  it.each([
    ['no content', 204, 'GET'],
    ['not modified', 304, 'GET'],
    ['a HEAD request', 200, 'HEAD'],
  ])('has no body for %s, and drops it in the shell', async (_, status, method) => {
    const { calls } = fakeShell({ fetch_send: () => ({ ...head, status, statusText: '' }) });
    const response = await fetch('http://127.0.0.1:8080/', { method });
    expect(response.status).toBe(status);
    expect(response.body).toBeNull();
    expect(calls('fetch_cancel_body')).toEqual([{ rid: BODY_ID }]);
    expect(calls('fetch_read_body')).toEqual([]);
  });
});

describe('failures', () => {
  it.each([
    [
      'refuses the address',
      'fetch',
      'url not allowed on the configured scope: http://example.com/',
    ],
    [
      'cannot connect',
      'fetch_send',
      'Failed to connect to example.com port 80: Connection refused',
    ],
  ])('reject with a TypeError when the shell %s', async (_, command, text) => {
    const { calls } = fakeShell({
      [command]: () => {
        throw text;
      },
    });
    const failure = fetch('http://example.com/');
    await expect(failure).rejects.toThrow(TypeError);
    await expect(failure).rejects.toThrow(text);
    if (command === 'fetch') expect(calls('fetch_send')).toEqual([]);
  });

  it('fails the body when the transfer fails on the way', async () => {
    fakeShell({
      fetch_read_body: chunks([Uint8Array.of(65)], () => {
        throw 'timed out: nothing received for 30000 ms';
      }),
    });
    const response = await fetch('http://127.0.0.1:8080/');
    await expect(response.text()).rejects.toThrow(
      new TypeError('timed out: nothing received for 30000 ms'),
    );
  });

  it('never turns to the shell with a signal that is already aborted', async () => {
    const { invoke } = fakeShell();
    const controller = new AbortController();
    controller.abort();
    await expect(fetch('http://127.0.0.1:8080/', { signal: controller.signal })).rejects.toThrow(
      expect.objectContaining({ name: 'AbortError' }),
    );
    expect(invoke).not.toHaveBeenCalled();
  });

  it('cancels the request when aborted before the response', async () => {
    const { calls } = fakeShell({ fetch_send: never });
    const controller = new AbortController();
    const pending = fetch('http://127.0.0.1:8080/', { signal: controller.signal });
    await vi.waitFor(() => expect(calls('fetch_send')).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls('fetch_cancel')).toEqual([{ rid: REQUEST_ID }]);
    expect(calls('fetch_cancel_body')).toEqual([]);
  });

  it('drops the body when aborted in the middle of it', async () => {
    const { calls } = fakeShell({ fetch_read_body: chunks([Uint8Array.of(1, 2, 3)], never) });
    const controller = new AbortController();
    const response = await fetch('http://127.0.0.1:8080/', { signal: controller.signal });
    const reader = response.body!.getReader();
    expect(await reader.read()).toEqual({ done: false, value: Uint8Array.of(1, 2, 3) });
    const next = reader.read();
    controller.abort();
    await expect(next).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls('fetch_cancel_body')).toEqual([{ rid: BODY_ID }]);
    expect(calls('fetch_cancel')).toEqual([]);
  });

  it('drops the body when the reader cancels it', async () => {
    const { calls } = fakeShell({ fetch_read_body: chunks([Uint8Array.of(1)], never) });
    const response = await fetch('http://127.0.0.1:8080/');
    const reader = response.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(calls('fetch_cancel_body')).toEqual([{ rid: BODY_ID }]);
  });
});
