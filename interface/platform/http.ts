// Loaded on demand only (dynamic import), so it ships as a chunk of its own.
//
// fetch() through the shell's HTTP client, for addresses the page's own fetch
// may not reach. The shell checks every address (and every redirect) against
// its allow-list; the body streams in chunk by chunk as it arrives, and ends
// only when the shell says all of it has arrived: anything else fails it.
//
// A body's life in the shell is not tied to the stream object here: the web
// view may collect that object while the Response still reads from it. The
// shell lets go of a body once it is read to the end, dropped (the reader
// cancels it, or the signal aborts), or past the shell's deadline for the
// whole exchange.
import { invoke } from './core';

type HeaderList = [string, string][];

/** What fetch_send answers: the response head and the id of its body. */
interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: HeaderList;
  rid: number;
}

// Responses to these carry no body, and a Response refuses one.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

const ignore = () => {};

/** A shell command; its refusal (a plain string) becomes a TypeError, as fetch fails. */
async function http<T>(command: string, args: Record<string, unknown>): Promise<T> {
  try {
    return (await invoke(`plugin:http|${command}`, args)) as T;
  } catch (error) {
    throw typeof error === 'string' ? new TypeError(error) : error;
  }
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

export async function fetch(input: string | URL | Request, init?: RequestInit): Promise<Response> {
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw abortReason(signal);
  // The signal is watched here, not by the Request.
  const request = new Request(input, { ...init, signal: null });
  const body = request.body ? toBase64(new Uint8Array(await request.arrayBuffer())) : null;
  const rid = await http<number>('fetch', {
    method: request.method,
    url: request.url,
    headers: [...request.headers],
    body,
  });

  let onAbort = ignore;
  const abort = () => onAbort();
  signal?.addEventListener('abort', abort, { once: true });
  const stopWatching = () => signal?.removeEventListener('abort', abort);

  let head: ResponseHead;
  try {
    head = await new Promise<ResponseHead>((resolve, reject) => {
      onAbort = () => {
        http('fetch_cancel', { rid }).catch(ignore);
        reject(abortReason(signal!));
      };
      if (signal?.aborted) return onAbort();
      http<ResponseHead>('fetch_send', { rid }).then(resolve, reject);
    });
  } catch (error) {
    stopWatching();
    throw error;
  }

  const bodyRid = head.rid;
  let done = false;
  const finish = () => {
    done = true;
    stopWatching();
  };
  const drop = () => {
    if (done) return;
    finish();
    http('fetch_cancel_body', { rid: bodyRid }).catch(ignore);
  };

  let stream: ReadableStream<Uint8Array<ArrayBuffer>> | null = null;
  if (NULL_BODY_STATUSES.has(head.status) || request.method === 'HEAD') {
    drop();
  } else {
    let controller!: ReadableStreamDefaultController<Uint8Array<ArrayBuffer>>;
    stream = new ReadableStream<Uint8Array<ArrayBuffer>>({
      start(c) {
        controller = c;
      },
      async pull(c) {
        let chunk: string | null;
        try {
          chunk = await http<string | null>('fetch_read_body', { rid: bodyRid });
        } catch (error) {
          if (done) return;
          finish();
          throw error;
        }
        if (done) return; // aborted or cancelled meanwhile
        if (chunk === null) {
          finish();
          c.close();
        } else {
          c.enqueue(fromBase64(chunk));
        }
      },
      cancel: drop,
    });
    onAbort = () => {
      if (done) return;
      drop();
      controller.error(abortReason(signal!));
    };
  }

  let response: Response;
  try {
    response = new Response(stream, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
  } catch (error) {
    drop();
    throw new TypeError(`unusable response: ${(error as Error).message}`, { cause: error });
  }
  // A Response's url is read-only; this one reports where the redirects ended.
  Object.defineProperty(response, 'url', { value: head.url });
  return response;
}
