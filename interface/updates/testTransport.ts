// Test support: a transport that answers from a function and keeps every
// request, with the path and options exactly as the caller gave them.
import { vi } from 'vitest';
import type { RequestOptions, Transport } from '../api/transport';

export interface SentCall {
  path: string;
  options: RequestOptions;
}

/** An answer throws when it is an error (an `ApiError` is a refusal, anything else no answer). */
export function testTransport(answer: (path: string, options: RequestOptions) => unknown) {
  const sent: SentCall[] = [];
  const transport: Transport = {
    request: vi.fn(async (path: string, options: RequestOptions = {}) => {
      sent.push({ path, options });
      const reply = await answer(path, options);
      if (reply instanceof Error) throw reply;
      return reply;
    }),
    baseUrl: () => 'https://bo.test/api/v1',
    session: () => null,
  };
  return { transport, sent };
}
