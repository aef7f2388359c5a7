// Test support: the page's fetch replaced by a recorder that answers from a
// function, so a test sees every request exactly as it left the page.
import { vi } from 'vitest';

export interface SentRequest {
  url: string;
  method: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  /** The body text; null for none. */
  body: string | null;
}

/** An answer: a status with a body text (none when absent), or a failure without status. */
export type FakeAnswer = { status: number; body?: string } | Error;

export function stubFetch(answer: (request: SentRequest) => FakeAnswer | Promise<FakeAnswer>) {
  const sent: SentRequest[] = [];
  const fetch = vi.fn(async (input: string, init: RequestInit = {}) => {
    const request: SentRequest = {
      url: input,
      method: init.method ?? 'GET',
      headers: Object.fromEntries(new Headers(init.headers)),
      body: typeof init.body === 'string' ? init.body : null,
    };
    sent.push(request);
    const reply = await answer(request);
    if (reply instanceof Error) throw reply;
    return new Response(reply.body ?? null, { status: reply.status });
  });
  vi.stubGlobal('fetch', fetch);
  return { fetch, sent };
}

/** A JSON answer. */
export function json(value: unknown, status = 200): FakeAnswer {
  return { status, body: JSON.stringify(value) };
}
